// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// isspace as strtoul applies it: the program never leaves the C locale.
static bool is_c_locale_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

bool parse_dimension(const char *text, std::uint32_t *value)
{
	// strtoul negates a leading minus in unsigned arithmetic, so a large
	// enough negative number wraps round into range ("-4294967232" is 64
	// where unsigned long has 32 bits). No size is negative: refuse the sign.
	const char *first = text;
	while (is_c_locale_space(*first))
		++first;
	if (*first == '-')
		return false;

	errno = 0;
	char *end = nullptr;
	unsigned long converted = std::strtoul(text, &end, 10);
	if (errno != 0)
		return false;
	if (end == nullptr)
		return false;
	if (*end != '\0')
		return false;
	if (converted < DIMENSION_MIN || converted > DIMENSION_MAX)
		return false;
	*value = static_cast<std::uint32_t>(converted);
	return true;
}

bool parse_command_line(int argc, const char *const *argv, command_line *parsed)
{
	if (argc == 2 && std::strcmp(argv[1], "--fb-get") == 0) {
		parsed->mode = MODE_FB_GET;
		return true;
	}
	if (argc == 2 && std::strcmp(argv[1], "--get") == 0) {
		parsed->mode = MODE_GET;
		return true;
	}
	parsed->mode = MODE_SET;
	if (argc != 3)
		return false;
	return parse_dimension(argv[1], &parsed->requested.width) &&
	       parse_dimension(argv[2], &parsed->requested.height);
}
