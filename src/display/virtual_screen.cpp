// SPDX-License-Identifier: MIT
#include "display_api.h"

#include "../vistrel.h"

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
// the first failure, leaving deinit to the caller on every path.
static exit_status run_open_bracket(const display_api &api, run_mode mode, screen_size requested)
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
		return print_result(current.width, current.height);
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

	std::uint32_t result = api.init();
	if (result != 0) {
		report("%s failed: 0x%08x\n", INIT_NAME, result);
		return STATUS_INIT_FAILED;
	}

	exit_status status = run_open_bracket(api, mode, requested);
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
