// SPDX-License-Identifier: MIT
// A stand-in for the vendor display library, for hosts that lack the real
// one: it exports the same four entry points and keeps display 1's virtual
// screen in a state file, so that a change survives until the next run.
// Everything it does beyond that is steered by VISTREL_STANDIN_* variables,
// described in its manual page, man/vistrel-standin.7.

#include "standin.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The display the stand-in models; other identifiers are refused the way
// the vendor refuses a display it does not have.
constexpr std::int32_t MODELLED_DISPLAY = 1;

// One process is one run of the tool: reads after a change in it may report
// something else.
bool initialised;
bool changed;
// The driver node a real library opens in init and holds until deinit; it
// takes the lowest free descriptor, as the real one would.
int held_device = -1;

bool hold_device()
{
	const char *path = std::getenv("VISTREL_STANDIN_HOLD_DEVICE");
	if (path == nullptr)
		return true;
	held_device = open(path, O_RDWR);
	if (held_device < 0)
		standin_warn("VISTREL_STANDIN_HOLD_DEVICE: cannot open %s: %s", path,
		             std::strerror(errno));
	return held_device >= 0;
}

void release_device()
{
	if (held_device >= 0)
		close(held_device);
	held_device = -1;
}

bool switched_on(const char *variable)
{
	const char *value = std::getenv(variable);
	return value != nullptr && std::strcmp(value, "1") == 0;
}

// Vendor builds of the library talk on standard output: in init one line
// straight to descriptor 1 and one through stdio, in deinit one more through
// stdio, which leaves only when the process exits.
bool talkative()
{
	return switched_on("VISTREL_STANDIN_TALK");
}

void talk_on_init()
{
	static const char direct[] = "display-standin: init\n";
	ssize_t written = write(STDOUT_FILENO, direct, sizeof direct - 1);
	(void)written;
	std::printf("display-standin: ready\n");
}

// Some vendor libraries open their device, and print a banner straight to
// descriptor 1 and through stdio, as soon as they are loaded, in a
// constructor, before the program's main runs. A process that only checks
// the settings does neither.
__attribute__((constructor)) void at_load()
{
	if (checking_settings())
		return;
	// A device it cannot open is tried again, and reported, by init.
	if (switched_on("VISTREL_STANDIN_HOLD_DEVICE_AT_LOAD"))
		hold_device();
	if (switched_on("VISTREL_STANDIN_TALK_AT_LOAD")) {
		static const char direct[] = "display-standin: loaded\n";
		ssize_t written = write(STDOUT_FILENO, direct, sizeof direct - 1);
		(void)written;
		std::printf("display-standin: banner\n");
	}
}

std::uint32_t finish(std::uint32_t status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// A call's status is what it did: a log that cannot be written is a warning
// of its own, never a failure of a call that has had its effect.
std::uint32_t finish(std::uint32_t status, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	log_call(status, format, args);
	va_end(args);
	return status;
}

} // namespace

extern "C" std::uint32_t HI_UNF_DISP_Init()
{
	std::uint32_t status = 0;
	std::uint32_t delay = 0;
	unsigned before = 0;
	if (!count_call(ENTRY_INIT, &before) ||
	    !injected_status("VISTREL_STANDIN_INIT_STATUS", before, &status) ||
	    !injected_delay("VISTREL_STANDIN_INIT_DELAY", before, &delay))
		status = STANDIN_FAILED;
	else if (status == 0 && held_device < 0 && !hold_device())
		status = STANDIN_FAILED;
	// A driver that is slow to come up, for a script that times vistrel out.
	if (delay != 0) {
		timespec wait = {static_cast<time_t>(delay / 1000),
		                 static_cast<long>(delay % 1000) * 1000000};
		while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
		}
	}
	if (status == 0)
		initialised = true;
	if (talkative())
		talk_on_init();
	return finish(status, "HI_UNF_DISP_Init()");
}

extern "C" std::uint32_t HI_UNF_DISP_DeInit()
{
	std::uint32_t status = 0;
	unsigned before = 0;
	if (!count_call(ENTRY_DEINIT, &before) ||
	    !injected_status("VISTREL_STANDIN_DEINIT_STATUS", before, &status))
		status = STANDIN_FAILED;
	else if (!initialised)
		status = STANDIN_NOT_INITIALISED;
	release_device();
	initialised = false;
	if (talkative())
		std::printf("display-standin: bye\n");
	return finish(status, "HI_UNF_DISP_DeInit()");
}

extern "C" std::uint32_t HI_UNF_DISP_GetVirtualScreen(std::int32_t display, std::uint32_t *width,
                                                      std::uint32_t *height)
{
	unsigned before = 0;
	std::uint32_t injected = 0;
	std::uint32_t status = 0;
	fill_places fill = FILL_BOTH;
	standin_size size = {};
	if (!count_call(ENTRY_GET, &before) ||
	    !injected_status("VISTREL_STANDIN_GET_STATUS", before, &injected) ||
	    !injected_fill("VISTREL_STANDIN_GET_FILL", before, &fill))
		status = STANDIN_FAILED;
	else if (!initialised)
		status = STANDIN_NOT_INITIALISED;
	else if (display != MODELLED_DISPLAY)
		status = STANDIN_INVALID_DISPLAY;
	else if (width == nullptr || height == nullptr)
		status = STANDIN_NULL_POINTER;
	else if (!current_size(changed, &size))
		status = STANDIN_FAILED;
	else
		status = injected;

	if (status == 0)
		result_follows();
	if (width != nullptr && (fill == FILL_BOTH || fill == FILL_WIDTH))
		*width = size.width;
	if (height != nullptr && (fill == FILL_BOTH || fill == FILL_HEIGHT))
		*height = size.height;
	return finish(status, "HI_UNF_DISP_GetVirtualScreen(%d)", static_cast<int>(display));
}

#ifndef STANDIN_OMIT_SET
extern "C" std::uint32_t HI_UNF_DISP_SetVirtualScreen(std::int32_t display, std::uint32_t width,
                                                      std::uint32_t height)
{
	std::uint32_t status = 0;
	unsigned before = 0;
	if (!count_call(ENTRY_SET, &before) ||
	    !injected_status("VISTREL_STANDIN_SET_STATUS", before, &status))
		status = STANDIN_FAILED;
	else if (!initialised)
		status = STANDIN_NOT_INITIALISED;
	else if (display != MODELLED_DISPLAY)
		status = STANDIN_INVALID_DISPLAY;
	else if (status == 0 && !save_state({width, height}))
		status = STANDIN_FAILED;
	if (status == 0)
		changed = true;
	return finish(status, "HI_UNF_DISP_SetVirtualScreen(%d, %u, %u)", static_cast<int>(display),
	              width, height);
}
#endif
