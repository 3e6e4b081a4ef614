// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool parse_dimension(const char *text, std::uint32_t *value)
{
	// A signed conversion: strtoul would negate a leading minus in unsigned
	// arithmetic, and a large enough negative number would wrap round into
	// range ("-4294967232" is 64 where unsigned long has 32 bits). Here every
	// negative number stays below the range, or fails to fit.
	errno = 0;
	char *end = nullptr;
	long converted = std::strtol(text, &end, 10);
	if (errno != 0)
		return false;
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
