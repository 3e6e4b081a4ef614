// SPDX-License-Identifier: MIT
// Coverage-guided fuzzing of the front end: the input, split at NUL bytes, is
// the argument vector after the program name. Mode selection and the size
// parser must agree on every input with a reference written from the rules
// alone (blanks, one plus sign, decimal digits, nothing after, 64 to 8192),
// without strtoul.

#include "vistrel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool held, const char *property, const std::vector<std::string> &arguments)
{
	if (held)
		return;
	std::fprintf(stderr, "property broken: %s; arguments:", property);
	for (const auto &argument : arguments)
		std::fprintf(stderr, " \"%s\"", argument.c_str());
	std::fprintf(stderr, "\n");
	std::abort();
}

bool is_blank(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

bool reference_dimension(const std::string &text, std::uint32_t *value)
{
	std::size_t at = 0;
	while (at < text.size() && is_blank(text[at]))
		++at;
	if (at < text.size() && text[at] == '+')
		++at;
	std::size_t first_digit = at;
	// Capped well above the range, so that long numbers cannot wrap.
	std::uint64_t number = 0;
	for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
		number = std::min<std::uint64_t>(number * 10 + (text[at] - '0'), 1u << 20);
	if (at == first_digit || at != text.size())
		return false;
	if (number < DIMENSION_MIN || number > DIMENSION_MAX)
		return false;
	*value = static_cast<std::uint32_t>(number);
	return true;
}

std::vector<std::string> split_arguments(const std::uint8_t *data, std::size_t size)
{
	std::vector<std::string> arguments;
	if (size == 0)
		return arguments;
	std::string current;
	for (std::size_t i = 0; i < size; ++i) {
		if (data[i] == '\0') {
			arguments.push_back(current);
			current.clear();
		} else {
			current.push_back(static_cast<char>(data[i]));
		}
	}
	arguments.push_back(current);
	return arguments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const std::vector<std::string> arguments = split_arguments(data, size);

	for (const auto &argument : arguments) {
		constexpr std::uint32_t UNTOUCHED = 0xdeadbeef;
		std::uint32_t value = UNTOUCHED;
		std::uint32_t expected = 0;
		bool accepted = parse_dimension(argument.c_str(), &value);
		bool should_accept = reference_dimension(argument, &expected);
		require(accepted == should_accept,
		        "size accepted exactly when it spells 64 to 8192", arguments);
		require(!accepted || value == expected, "accepted size equals the number spelled",
		        arguments);
		require(accepted || value == UNTOUCHED, "rejected size leaves the place untouched",
		        arguments);
		require(!accepted || (value >= DIMENSION_MIN && value <= DIMENSION_MAX),
		        "accepted size within 64 to 8192", arguments);
		require(!accepted || argument.find_first_of("-xX") == std::string::npos,
		        "no accepted size has a minus sign or a hexadecimal prefix", arguments);
	}

	std::vector<const char *> argv = {"vistrel"};
	for (const auto &argument : arguments)
		argv.push_back(argument.c_str());
	argv.push_back(nullptr);
	const int argc = static_cast<int>(argv.size() - 1);
	command_line parsed = {MODE_SET, {0, 0}};
	bool accepted = parse_command_line(argc, argv.data(), &parsed);

	bool alone = arguments.size() == 1;
	if (alone && arguments[0] == "--fb-get") {
		require(accepted && parsed.mode == MODE_FB_GET, "--fb-get alone", arguments);
		return 0;
	}
	if (alone && arguments[0] == "--get") {
		require(accepted && parsed.mode == MODE_GET, "--get alone", arguments);
		return 0;
	}
	// Anything else is the size form: a keyword counts only exactly and
	// alone, and main reads no mode from a command line it refuses.
	require(!accepted || parsed.mode == MODE_SET, "keywords only exactly and alone", arguments);
	screen_size expected = {0, 0};
	bool should_accept = arguments.size() == 2 &&
	                     reference_dimension(arguments[0], &expected.width) &&
	                     reference_dimension(arguments[1], &expected.height);
	require(accepted == should_accept, "a size pair accepted exactly when both are sizes",
	        arguments);
	require(!accepted || (parsed.requested.width == expected.width &&
	                      parsed.requested.height == expected.height),
	        "the requested size is the one spelled", arguments);
	return 0;
}
