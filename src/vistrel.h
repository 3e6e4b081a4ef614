// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

constexpr const char *DIAG_PREFIX = "vistrel: ";

constexpr std::uint32_t DIMENSION_MIN = 64;
constexpr std::uint32_t DIMENSION_MAX = 8192;

struct screen_size {
	std::uint32_t width;
	std::uint32_t height;
};

enum run_mode { MODE_FB_GET, MODE_GET, MODE_SET };

// Scripts on the device act on these numbers alone; never renumber them.
// 1 is left unused so that a status can never be mistaken for a generic
// failure.
enum exit_status {
	STATUS_OK = 0,
	STATUS_USAGE = 2,
	STATUS_MISSING_SYMBOL = 3,
	STATUS_INIT_FAILED = 4,
	STATUS_GET_FAILED = 5,
	STATUS_SET_FAILED = 6,
	STATUS_VERIFY_FAILED = 7,
	STATUS_DEINIT_FAILED = 8,
	STATUS_FB_OPEN_FAILED = 9,
	STATUS_FB_IOCTL_FAILED = 10,
	STATUS_WRITE_FAILED = 11,
};

struct command_line {
	run_mode mode;
	screen_size requested;
};

// Bit n is set when standard descriptor n was closed as the program
// started. The tool never writes to such a descriptor, whether or not it
// could be filled.
extern unsigned closed_at_start;
// Where the result line goes, chosen before any library code runs: a copy
// of standard output above 2, 1 itself with no number to spare, or -1 for
// nowhere. print_result closes it and sets -1; main closes one left unwritten.
extern int result_fd;

// One line on standard error: DIAG_PREFIX, then the formatted message, which
// carries its own newline.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One line on standard error in perror's form, "vistrel: <what>: <errno text>".
void report_errno(const char *what);
// "vistrel: missing <name>: <reason>", whole at any length.
void report_missing(const char *name, const char *reason);
void report_usage(const char *invocation_name);

// Writes "%u %u\n" (width, height) to result_fd at once, then closes it;
// STATUS_WRITE_FAILED, after the "write error" diagnostic, when the line
// could not be written whole or the close failed. It is closed either way,
// and 1 then made standard error again; -1 (a standard output closed at
// start) is a write error, EBADF.
// The size comes as two numbers rather than a screen_size: a record passed by
// value costs each caller, and the function itself, a trip through the stack
// on 32-bit ARM.
exit_status print_result(std::uint32_t width, std::uint32_t height);

bool parse_dimension(const char *text, std::uint32_t *value);
// The keyword's mode, or MODE_SET for anything else, sizes unread.
run_mode select_mode(int argc, const char *const *argv);
bool parse_command_line(int argc, const char *const *argv, command_line *parsed);

exit_status run_virtual_screen(run_mode mode, screen_size requested);
exit_status query_framebuffer();
