// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// Before anything is looked up or opened.
static void prepare_standard_streams()
{
	// A reader that has gone away is a write error like any other: reported,
	// with its own status, after deinit has run. Left to kill us, SIGPIPE
	// would leave the display library initialised.
	std::signal(SIGPIPE, SIG_IGN);

	// Started with 0, 1 or 2 closed, the next open (the display library's
	// driver node, /dev/fb0) would take that number, and a result or a
	// diagnostic would be written into a device. Read-only /dev/null makes a
	// result on a closed stdout a write error still. Only open and close:
	// fcntl would raise the glibc the portable binary needs to 2.28 on ARM.
	int fd;
	do
		fd = open("/dev/null", O_RDONLY);
	while (fd >= 0 && fd <= STDERR_FILENO);
	if (fd >= 0)
		close(fd);
}

static exit_status run(const command_line &parsed)
{
	if (parsed.mode == MODE_FB_GET)
		return query_framebuffer();
	return run_virtual_screen(parsed.mode, parsed.requested);
}

int main(int argc, char **argv)
{
	prepare_standard_streams();
	command_line parsed = {MODE_SET, {0, 0}};
	if (!parse_command_line(argc, argv, &parsed)) {
		// The kernel allows an empty argument vector (argv[0] is then its
		// terminating null); the usage still goes out.
		const char *name = argv[0] != nullptr ? argv[0] : "vistrel";
		report_usage(name);
		return STATUS_USAGE;
	}
	return run(parsed);
}
