// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// From the kernel's <asm-generic/fcntl.h> and <linux/fcntl.h>, the same on
// ARM, for SDK C libraries whose headers predate them. A kernel older than
// O_PATH (2.6.39) ignores it and opens the root read-only, where writes fail
// with EBADF too; one older than F_DUPFD_CLOEXEC (2.6.24) refuses it, and the
// result then shares 1 as with no number to spare.
#ifndef O_PATH
#define O_PATH 010000000
#endif
#ifndef F_DUPFD_CLOEXEC
#define F_DUPFD_CLOEXEC 1030
#endif

unsigned closed_at_start;

int result_fd = -1;

// A library's driver node, or /dev/fb0, opened on a standard number the
// caller closed would receive what is written there. Each closed one is
// noted and filled with a path descriptor for "/", on which writes fail with
// EBADF as on the closed one: the root is always there, needs no permission
// and takes one number. The open fails only when the system's file table is
// full.
//
// The plan's descriptor calls go through syscall(2): the C library's fcntl
// is fcntl64, from glibc 2.28 on ARM, and one import binds faster at
// start-up than three. dup3, not dup2, which 64-bit ARM lacks.
static void fill_standard_streams()
{
	for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
		if (syscall(SYS_fcntl, fd, F_GETFD) >= 0)
			continue;
		closed_at_start |= 1u << fd;
		// Lands on fd where every lower fill worked, else on a lower one.
		int filler = open("/", O_PATH);
		(void)filler;
	}
}

// A copy of standard output above 2, where nothing the library opens can
// take it, closed on exec from the moment it exists, so that a helper the
// library starts does not hold the caller's pipe.
static int copy_above_standard()
{
	return static_cast<int>(
	    syscall(SYS_fcntl, STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// The one plan for 0, 1 and 2, made before any library code runs, since a
// vendor library prints and opens its device from the moment it is loaded.
// Standard output is kept aside for the result alone; 1 becomes standard
// error, where banners and log lines belong, or is left free when that is
// closed and unfilled. With no number to spare the result shares 1 with the
// library, and print_result takes 1 back once the line is out.
static void start(int argc, const char *const *argv)
{
	fill_standard_streams();
	// A reader gone, or a file at its size limit, is a write error like any
	// other, reported after deinit; the signals would end us inside the
	// bracket.
	std::signal(SIGPIPE, SIG_IGN);
	std::signal(SIGXFSZ, SIG_IGN);
	bool stdout_open = (closed_at_start & (1u << STDOUT_FILENO)) == 0;
	if (stdout_open && select_mode(argc, argv) != MODE_SET) {
		result_fd = copy_above_standard();
		if (result_fd < 0) {
			result_fd = STDOUT_FILENO;
			ioctl(STDOUT_FILENO, FIOCLEX);
			return;
		}
	}
	if (syscall(SYS_dup3, STDERR_FILENO, STDOUT_FILENO, 0) < 0)
		close(STDOUT_FILENO);
}

// glibc and uClibc-ng run the executable's .preinit_array before any shared
// library's initialisers, preloaded ones included. musl runs none: there
// main starts, after the libraries' constructors.
#if defined(__GLIBC__) || defined(__UCLIBC__)
#define START_BEFORE_LIBRARIES 1
#ifdef __UCLIBC__
// uClibc-ng passes no arguments, its loader having set __environ first; the
// kernel put argc, argv and argv's null right below the environment.
extern "C" char **__environ;
static void start_early()
{
	char **argv_end = __environ - 1;
	int argc = 0;
	while (reinterpret_cast<std::intptr_t>(argv_end[-1 - argc]) != argc)
		++argc;
	start(argc, argv_end - argc);
}
#else
// glibc passes main's arguments.
static void start_early(int argc, char **argv, char **)
{
	start(argc, argv);
}
#endif
typedef decltype(start_early) start_function;
__attribute__((section(".preinit_array"),
               used)) static start_function *const start_before_libraries = start_early;
#else
#define START_BEFORE_LIBRARIES 0
#endif

// "vistrel VERSION" for strings(1) to find on a box, which has no package
// database to ask. In a section that is not loaded it takes no memory and
// none of the code's page, and strip keeps it.
__asm__(".section .vistrel_version,\"\",%progbits\n"
        ".asciz \"vistrel " VISTREL_VERSION "\"\n"
        ".previous");

static exit_status run(const command_line &parsed)
{
	if (parsed.mode == MODE_FB_GET)
		return query_framebuffer();
	return run_virtual_screen(parsed.mode, parsed.requested);
}

int main(int argc, char **argv)
{
	if (!START_BEFORE_LIBRARIES)
		start(argc, argv);
	command_line parsed = {MODE_SET, {0, 0}};
	if (!parse_command_line(argc, argv, &parsed)) {
		// Started with no argument vector, argv[0] is its terminating null
		// (kernels before 5.18) or an empty name (since).
		const char *name = argv[0];
		if (name == nullptr || *name == '\0')
			name = "vistrel";
		report_usage(name);
		return STATUS_USAGE;
	}
	exit_status status = run(parsed);
	// A run that failed before its result leaves the copy unwritten; closed
	// through syscall(2) as the plan's other calls, since a --fb-get
	// without /dev/fb0 calls close nowhere else.
	if (result_fd >= 0)
		syscall(SYS_close, result_fd);
	return status;
}
