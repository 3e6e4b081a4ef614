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

unsigned closed_at_start;

// Started with 0, 1 or 2 closed, the next open (a library's driver node,
// /dev/fb0) would take that number, and a result or a diagnostic would be
// written into a device. Each closed one is noted, and filled with a path
// descriptor for "/": reads and writes on it fail with EBADF, as on the
// closed descriptor it stands for. /dev/null is not always there to open (a
// chroot or initramfs without /dev, a nodev mount, a security policy); the
// root always is, a path descriptor needs no permission on it and meets no
// security module's open check, and it takes one free number, not two as a
// pipe would. dup2 onto itself tells an open number from a closed one
// without taking another; fcntl would raise the glibc the portable binary
// needs to 2.28 on ARM. The open fails only when the system's file table is
// full, and what was found closed is known all the same. Run again by main,
// where .preinit_array has run it already, it finds every number open, or
// fills one still free.
static void fill_standard_streams()
{
	for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
		if (dup2(fd, fd) >= 0)
			continue;
		closed_at_start |= 1u << fd;
		// The lowest free number: this one, the lower ones being open.
		int filler = open("/", O_PATH);
		(void)filler;
	}
}

// glibc and uClibc-ng run the executable's .preinit_array before the
// initialisers of every shared library, preloaded ones included, so that a
// library's constructor that opens its device never gets a standard number.
// musl runs no .preinit_array: there main fills them, after the libraries'
// constructors.
// "vistrel VERSION" for strings(1) to find on a box, which has no package
// database to ask. In a section that is not loaded it takes no memory and
// none of the code's page, and strip keeps it.
__asm__(".section .vistrel_version,\"\",%progbits\n"
        ".asciz \"vistrel " VISTREL_VERSION "\"\n"
        ".previous");

typedef void start_function();
__attribute__((section(".preinit_array"), used)) static start_function *const fill_early =
    fill_standard_streams;

static exit_status run(const command_line &parsed)
{
	if (parsed.mode == MODE_FB_GET)
		return query_framebuffer();
	return run_virtual_screen(parsed.mode, parsed.requested);
}

int main(int argc, char **argv)
{
	// A reader that has gone away is a write error like any other: reported,
	// with its own status, after deinit has run. Left to kill us, SIGPIPE
	// would leave the display library initialised.
	std::signal(SIGPIPE, SIG_IGN);
	fill_standard_streams();
	command_line parsed = {MODE_SET, {0, 0}};
	if (!parse_command_line(argc, argv, &parsed)) {
		// Started with no argument vector, argv[0] is its terminating null
		// (kernels before 5.18) or an empty name (since); the usage still
		// names the program.
		const char *name = argv[0];
		if (name == nullptr || *name == '\0')
			name = "vistrel";
		report_usage(name);
		return STATUS_USAGE;
	}
	return run(parsed);
}
