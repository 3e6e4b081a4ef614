// SPDX-License-Identifier: MIT
#include "display_api.h"

#include "../vistrel.h"

#include <sys/ioctl.h>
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

// Vendor builds of the library print banners and log lines on standard
// output, straight or through stdio flushed at exit, and a script reading
// our one line would take them for the result. Closed first: where standard
// error was closed at start and could not be filled, dup2 fails, and 1 must
// not stay the caller's standard output. No spare number is needed.
static void stdout_to_stderr()
{
	close(STDOUT_FILENO);
	dup2(STDERR_FILENO, STDOUT_FILENO);
}

// A copy of the caller's standard output above the standard numbers, so
// that neither the library nor anything it opens gets it on 0, 1 or 2, and
// closed on exec, so that a helper the library starts does not hold the
// caller's pipe open after we exit. dup lands on a standard number only
// where one closed at start could not be filled: those are held until a
// higher one is had, then let go. -1 with no number to spare. FIOCLEX, not
// fcntl, which would raise the glibc the portable binary needs on ARM.
static int copy_above_standard()
{
	unsigned held = 0;
	int copy = dup(STDOUT_FILENO);
	while (copy >= 0 && copy <= STDERR_FILENO) {
		held |= 1u << copy;
		copy = dup(STDOUT_FILENO);
	}
	for (int fd = STDIN_FILENO; held != 0; ++fd, held >>= 1)
		if (held & 1u)
			close(fd);
	if (copy >= 0)
		ioctl(copy, FIOCLEX);
	return copy;
}

// Decided once, before init, from what was closed at start and what the
// mode needs: the descriptor the result goes to, and what 1 is while the
// library runs. A --get writes to a copy of standard output, or, with no
// number to spare, to 1 itself, which the library then shares; -1 where
// there is nothing to write to (a change, a standard output closed at
// start). A standard output closed at start leaves 1 holding its fill, or,
// where that failed, the device the library opened at load, which is left
// alone; only a free 1 goes over to standard error.
static int plan_standard_descriptors(run_mode mode)
{
	bool stdout_closed = (closed_at_start & (1u << STDOUT_FILENO)) != 0;
	int result_fd = -1;
	if (mode == MODE_GET && !stdout_closed) {
		result_fd = copy_above_standard();
		if (result_fd < 0)
			return STDOUT_FILENO;
	}
	if (!stdout_closed || dup2(STDOUT_FILENO, STDOUT_FILENO) < 0)
		stdout_to_stderr();
	return result_fd;
}

// Everything between a successful init and its deinit. Returns the status of
// the first failure, leaving deinit to the caller on every path; result_fd
// is closed before it returns, with the result written or without.
static exit_status run_open_bracket(const display_api &api, run_mode mode, screen_size requested,
                                    int result_fd)
{
	screen_size current;
	std::uint32_t result = read_virtual_screen(api, &current);
	if (result != 0) {
		report("%s failed: 0x%08x\n", GET_VIRTUAL_SCREEN_NAME, result);
		if (result_fd >= 0)
			close(result_fd);
		return STATUS_GET_FAILED;
	}
	if (mode == MODE_GET) {
		// Written and closed before deinit: a line lost on the way, even at
		// the close, is the earlier failure and outranks a failing deinit.
		exit_status status = print_result(result_fd, current.width, current.height);
		// Shared, 1 is taken back as soon as the result has closed it:
		// nothing deinit opens gets the number, and what the library
		// flushes at exit goes to standard error.
		if (result_fd == STDOUT_FILENO)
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

exit_status run_virtual_screen(run_mode mode, screen_size requested)
{
	display_api api;
	if (!bind_display_api(&api))
		return STATUS_MISSING_SYMBOL;

	int result_fd = plan_standard_descriptors(mode);
	std::uint32_t result = api.init();
	if (result != 0) {
		report("%s failed: 0x%08x\n", INIT_NAME, result);
		if (result_fd >= 0)
			close(result_fd);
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
