// SPDX-License-Identifier: MIT
// The result line's write, for VISTREL_STANDIN_RESULT_ERROR: vistrel writes
// its one line with writev to a descriptor other than standard error, once
// the read it reports has been answered here. Every other write, and every
// write of a process that has read nothing from the stand-in, goes on
// untouched.

#include "standin.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

// Shared by the stand-in and its framebuffer-only part when both are loaded:
// the first definition serves both.
extern "C" {
__attribute__((visibility("default"))) bool vistrel_standin_result_follows;
}

void result_follows()
{
	vistrel_standin_result_follows = true;
}

typedef ssize_t writev_function(int, const iovec *, int);
// Whatever comes next, another preloaded library's writev among them. Found
// as the library loads: a dlsym at the call would overwrite the loader's
// error text that vistrel may be writing out.
static writev_function *next_writev;

__attribute__((constructor)) static void find_next_writev()
{
	void *address = dlsym(RTLD_NEXT, "writev");
	// Copied, not cast: the cast is conditionally supported.
	std::memcpy(&next_writev, &address, sizeof next_writev);
}

// Named explicitly: a definition of the C library's own name would have to
// repeat the throw() its header declares it with.
extern "C" ssize_t standin_writev(int fd, const iovec *parts, int count) __asm__("writev");

ssize_t standin_writev(int fd, const iovec *parts, int count)
{
	int error = 0;
	if (vistrel_standin_result_follows && fd != STDERR_FILENO &&
	    (!injected_result_error("VISTREL_STANDIN_RESULT_ERROR", &error) || error != 0)) {
		vistrel_standin_result_follows = false;
		errno = error != 0 ? error : EIO;
		return -1;
	}
	if (next_writev == nullptr)
		return syscall(SYS_writev, fd, parts, count);
	return next_writev(fd, parts, count);
}
