// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// From the kernel's <asm-generic/fcntl.h>, the same on ARM, for SDK C
// libraries whose headers predate it. A kernel older than the flag (2.6.39)
// ignores it and opens the root read-only, where writes fail with EBADF too.
#ifndef O_PATH
#define O_PATH 010000000
#endif

// Before anything is looked up or opened.
static void prepare_standard_streams()
{
	// A reader that has gone away is a write error like any other: reported,
	// with its own status, after deinit has run. Left to kill us, SIGPIPE
	// would leave the display library initialised.
	std::signal(SIGPIPE, SIG_IGN);

	// Started with 0, 1 or 2 closed, the next open (the display library's
	// driver node, /dev/fb0) would take that number, and a result or a
	// diagnostic would be written into a device. Each is filled with a path
	// descriptor for "/": reads and writes on it fail with EBADF, as on the
	// closed descriptor it stands for, so a result on a closed stdout is a
	// write error still. /dev/null is not always there to open (a chroot or
	// initramfs without /dev, a nodev mount, a security policy); the root
	// always is, a path descriptor needs no permission on it and meets no
	// security module's open check, and it takes one free number, not two as
	// a pipe would. Only open and close: fcntl would raise the glibc the
	// portable binary needs to 2.28 on ARM. The open fails only when the
	// system's file table is full.
	int fd;
	do
		fd = open("/", O_PATH);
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
