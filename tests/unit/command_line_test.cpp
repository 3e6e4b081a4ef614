// SPDX-License-Identifier: MIT
// The front end in process, over the command lines the black-box suite also
// gives the built binary (tests/command_line_cases.txt, named by
// VISTREL_COMMAND_LINE_CASES).
#include "vistrel.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Replays a table of command lines through parse_command_line and compares each outcome with the
// one the table states. read_cases turns each tab-separated line into a record, decoding its
// arguments with unescaped, and the test puts a program name in front of them. Mode and size are
// compared only for accepted rows, and the size only for MODE_SET.
struct command_case {
	std::string line;
	std::vector<std::string> arguments;
	bool accepted;
	run_mode mode;
	screen_size requested;
};

std::string unescaped(const std::string &field)
{
	// Only a field that is exactly these two characters means an empty argument; within longer
	// text they stay as written.
	if (field == "\\0")
		return "";
	std::string text;
	for (std::size_t i = 0; i < field.size(); ++i) {
		// A tab inside an argument has to be spelled \t, since a real one would split the field.
		// Other backslashes, a trailing one included, are kept.
		if (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == 't') {
			text += '\t';
			++i;
		} else {
			text += field[i];
		}
	}
	return text;
}

std::vector<command_case> read_cases()
{
	std::vector<command_case> cases;
	const char *path = std::getenv("VISTREL_COMMAND_LINE_CASES");
	std::ifstream file(path != nullptr ? path : "");
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		std::vector<std::string> fields;
		std::size_t start = 0;
		for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
		     start = tab + 1)
			fields.push_back(line.substr(start, tab - start));
		// The last field has no tab after it. A line without tabs still gives one field, so
		// fields[0] exists.
		fields.push_back(line.substr(start));
		command_case row = {line, {}, true, MODE_SET, {0, 0}};
		for (std::size_t i = 1; i < fields.size(); ++i)
			row.arguments.push_back(unescaped(fields[i]));
		// "set 1280 720" expects MODE_SET with 1280 by 720; an unknown first word expects a
		// refusal.
		std::istringstream selected(fields[0]);
		std::string what;
		selected >> what;
		if (what == "fb-get")
			row.mode = MODE_FB_GET;
		else if (what == "get")
			row.mode = MODE_GET;
		else if (what == "set")
			selected >> row.requested.width >> row.requested.height;
		else
			row.accepted = false;
		cases.push_back(row);
	}
	return cases;
}

TEST(parse_command_line, selects_the_mode_and_size_of_every_case)
{
	std::vector<command_case> cases = read_cases();
	// Without rows the loop would check nothing and pass.
	ASSERT_GT(cases.size(), 10u) << "no cases: set VISTREL_COMMAND_LINE_CASES";
	for (const command_case &row : cases) {
		SCOPED_TRACE(row.line);
		// No terminating null is added, so argc alone bounds the vector.
		std::vector<const char *> argv = {"vistrel"};
		for (const std::string &argument : row.arguments)
			argv.push_back(argument.c_str());
		command_line parsed = {MODE_SET, {0, 0}};
		EXPECT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data(), &parsed),
		          row.accepted);
		if (!row.accepted)
			continue;
		EXPECT_EQ(parsed.mode, row.mode);
		if (row.mode == MODE_SET) {
			EXPECT_EQ(parsed.requested.width, row.requested.width);
			EXPECT_EQ(parsed.requested.height, row.requested.height);
		}
	}
}

} // namespace
