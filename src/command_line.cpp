// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <cstdlib>

bool parse_dimension(const char *text, std::uint32_t *value)
{
	// Signed, so that no negative number wraps round into range. A number
	// too large for long comes back clamped, and out of range.
	char *end = nullptr;
	long converted = std::strtol(text, &end, 10);
	if (end == nullptr)
		return false;
	if (*end != '\0')
		return false;
	if (converted < static_cast<long>(DIMENSION_MIN) ||
	    converted > static_cast<long>(DIMENSION_MAX))
		return false;
	*value = static_cast<std::uint32_t>(converted);
	return true;
}

// strcmp's equality, by hand: it would be the one import of the start-up
// path besides the system calls, and its binding costs more than the bytes.
static bool same_text(const char *text, const char *keyword)
{
	while (*text == *keyword && *keyword != '\0') {
		++text;
		++keyword;
	}
	return *text == *keyword;
}

run_mode select_mode(int argc, const char *const *argv)
{
	if (argc == 2 && same_text(argv[1], "--fb-get"))
		return MODE_FB_GET;
	if (argc == 2 && same_text(argv[1], "--get"))
		return MODE_GET;
	return MODE_SET;
}

bool parse_command_line(int argc, const char *const *argv, command_line *parsed)
{
	parsed->mode = select_mode(argc, argv);
	if (parsed->mode != MODE_SET)
		return true;
	if (argc != 3)
		return false;
	return parse_dimension(argv[1], &parsed->requested.width) &&
	       parse_dimension(argv[2], &parsed->requested.height);
}
