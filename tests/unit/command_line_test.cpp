// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace {

constexpr std::uint32_t UNTOUCHED = 0xdeadbeef;

struct dimension_case {
	const char *text;
	bool accepted;
	std::uint32_t value;
};

// strtoul's rules, less the wrap of a negative number into range.
constexpr dimension_case DIMENSION_CASES[] = {
    {"64", true, 64},
    {"8192", true, 8192},
    {"720", true, 720},
    {"0640", true, 640},
    {" 640", true, 640},
    {"\t+480", true, 480},
    {"+64", true, 64},
    {"63", false, 0},
    {"8193", false, 0},
    {"0", false, 0},
    {"", false, 0},
    {" ", false, 0},
    {"480x", false, 0},
    {"640x480", false, 0},
    {"640 ", false, 0},
    {"0x100", false, 0},
    {"++64", false, 0},
    {"-64", false, 0},
    {" -64", false, 0},
    {"-0", false, 0},
    {"-4294967232", false, 0},           // 64 after strtoul where long is 32 bits
    {"-18446744073709551552", false, 0}, // 64 after strtoul where long is 64 bits
    {"4294967360", false, 0},            // 64 if cut to 32 bits after conversion
    {"18446744073709551616", false, 0},  // ERANGE everywhere
    {"abc", false, 0},
};

TEST(parse_dimension, accepts_only_decimal_sizes_in_range)
{
	for (const auto &row : DIMENSION_CASES) {
		std::uint32_t value = UNTOUCHED;
		EXPECT_EQ(parse_dimension(row.text, &value), row.accepted)
		    << '"' << row.text << '"';
		EXPECT_EQ(value, row.accepted ? row.value : UNTOUCHED) << '"' << row.text << '"';
	}
}

struct command_case {
	std::initializer_list<const char *> arguments;
	bool accepted;
	run_mode mode;
	screen_size requested;
};

const command_case COMMAND_CASES[] = {
    {{"--fb-get"}, true, MODE_FB_GET, {0, 0}},
    {{"--get"}, true, MODE_GET, {0, 0}},
    {{"720", "576"}, true, MODE_SET, {720, 576}},
    {{}, false, MODE_SET, {0, 0}},
    {{"--get", "1"}, false, MODE_SET, {0, 0}},
    {{"--fb-get", "--get"}, false, MODE_SET, {0, 0}},
    {{"--GET"}, false, MODE_SET, {0, 0}},
    {{"--ge"}, false, MODE_SET, {0, 0}},
    {{"--get "}, false, MODE_SET, {0, 0}},
    {{"720"}, false, MODE_SET, {0, 0}},
    {{"720", "576", "1"}, false, MODE_SET, {0, 0}},
    {{"63", "576"}, false, MODE_SET, {0, 0}},
};

TEST(parse_command_line, selects_the_mode_and_size)
{
	for (const auto &row : COMMAND_CASES) {
		std::vector<const char *> argv = {"vistrel"};
		argv.insert(argv.end(), row.arguments);
		command_line parsed = {MODE_SET, {0, 0}};
		bool accepted =
		    parse_command_line(static_cast<int>(argv.size()), argv.data(), &parsed);
		SCOPED_TRACE(testing::PrintToString(argv));
		EXPECT_EQ(accepted, row.accepted);
		EXPECT_EQ(parsed.mode, row.mode);
		if (accepted && row.mode == MODE_SET) {
			EXPECT_EQ(parsed.requested.width, row.requested.width);
			EXPECT_EQ(parsed.requested.height, row.requested.height);
		}
	}
}

TEST(parse_command_line, leaves_the_height_alone_after_a_rejected_width)
{
	const char *argv[] = {"vistrel", "63", "576"};
	command_line parsed = {MODE_SET, {0, 0}};
	EXPECT_FALSE(parse_command_line(3, argv, &parsed));
	EXPECT_EQ(parsed.requested.height, 0u);
}

} // namespace
