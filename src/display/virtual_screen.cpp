// SPDX-License-Identifier: MIT
#include "display_api.h"

#include "../vistrel.h"

#include <unistd.h>

// The vendor's identifier for the display whose virtual screen the device's
// user interface is drawn on.
static constexpr std::int32_t DISPLAY_ID = 1;

static std::uint32_t read_virtual_screen(const display_api &api, screen_size *current)
{
	// The library may fail without writing; a stale value must not pass for
	// what it reported.
	*current = {0, 0};
	return api.get_virtual_screen(DISPLAY_ID, &current->width, &current->height);
}

// Everything between a successful init and its deinit. Returns the status of
// the first failure, leaving deinit to the caller on every path. A --get
// hands *result_fd over to the result, which closes it, and leaves -1 there.
static exit_status run_open_bracket(const display_api &api, run_mode mode, screen_size requested,
                                    int *result_fd)
{
	screen_size current;
	std::uint32_t result = read_virtual_screen(api, &current);
	if (result != 0) {
		report("%s failed: 0x%08x\n", GET_VIRTUAL_SCREEN_NAME, result);
		return STATUS_GET_FAILED;
	}
	if (mode == MODE_GET) {
		// Written and closed before deinit: a line lost on the way, even at
		// the close, is the earlier failure and outranks a failing deinit.
		int fd = *result_fd;
		*result_fd = -1;
		exit_status status = print_result(fd, current.width, current.height);
		// With no descriptor to spare the line went out on 1 itself, which
		// the close has just freed: standard error takes the number back at
		// once, so that nothing deinit opens gets it and the library's output
		// flushed at exit goes where the rest of its output went.
		if (fd == STDOUT_FILENO)
			dup2(STDERR_FILENO, STDOUT_FILENO);
		return status;
	}
	if (current.width == requested.width && current.height == requested.height)
		return STATUS_OK;

	result = api.set_virtual_screen(DISPLAY_ID, requested.width, requested.height);
	if (result != 0) {
		report("%s(%ux%u) failed: 0x%08x\n", SET_VIRTUAL_SCREEN_NAME, requested.width,
		       requested.height, result);
		return STATUS_SET_FAILED;
	}

	result = read_virtual_screen(api, &current);
	if (result != 0 || current.width != requested.width || current.height != requested.height) {
		report("verification failed: result=0x%08x size=%ux%u\n", result, current.width,
		       current.height);
		return STATUS_VERIFY_FAILED;
	}
	return STATUS_OK;
}

static exit_status run_display_bracket(const display_api &api, run_mode mode, screen_size requested,
                                       int *result_fd)
{
	std::uint32_t result = api.init();
	if (result != 0) {
		report("%s failed: 0x%08x\n", INIT_NAME, result);
		return STATUS_INIT_FAILED;
	}

	exit_status status = run_open_bracket(api, mode, requested, result_fd);
	result = api.deinit();
	// Only the normal close may turn a run into a failure; after an earlier
	// failure (a result that could not be written among them) the first
	// cause is the one a script needs to see.
	if (status == STATUS_OK && result != 0) {
		report("%s failed: 0x%08x\n", DEINIT_NAME, result);
		return STATUS_DEINIT_FAILED;
	}
	return status;
}

// A copy of standard output above the standard numbers. dup lands on one of
// them only where a closed one could not be filled at start; that copy is
// let go once a higher one is held, so that no standard number carries the
// caller's output to the library. -1 with no number to spare, or when
// standard output itself is closed.
static int keep_aside()
{
	int copy = dup(STDOUT_FILENO);
	if (copy < 0 || copy > STDERR_FILENO)
		return copy;
	int higher = keep_aside();
	close(copy);
	return higher;
}

exit_status run_virtual_screen(run_mode mode, screen_size requested)
{
	display_api api;
	if (!bind_display_api(&api))
		return STATUS_MISSING_SYMBOL;

	// Vendor builds of the library print banners and log lines on standard
	// output, straight or through stdio flushed at exit, and a script reading
	// our one line would take them for the result. From here on descriptor 1
	// is standard error, and only the result goes to the caller's standard
	// output, kept aside. With no descriptor to spare, the run goes on with
	// the library on the caller's standard output rather than fail; a
	// standard output closed at start is never written, spare or not. Close
	// first: where standard error was closed and could not be filled, dup2
	// fails and would otherwise leave the caller's standard output on 1.
	// dup2, not dup, whatever is free below 1: with 0 closed and unfilled,
	// dup would put standard error there and leave 1 to the library's device.
	int result_fd = keep_aside();
	bool stdout_closed = (closed_at_start & (1u << STDOUT_FILENO)) != 0;
	if (result_fd >= 0 || stdout_closed) {
		close(STDOUT_FILENO);
		dup2(STDERR_FILENO, STDOUT_FILENO);
	} else {
		result_fd = STDOUT_FILENO;
	}

	exit_status status = run_display_bracket(api, mode, requested, &result_fd);
	// Above 2 only while still kept: -1 once the result has taken it, 1 when
	// there was none to spare.
	if (result_fd > STDERR_FILENO)
		close(result_fd);
	return status;
}
