// SPDX-License-Identifier: MIT
// The framebuffer device, for --fb-get under the dry-run kit: with one of the
// VISTREL_STANDIN_FB settings set, the open of /dev/fb0 and the one request
// on it are answered here, and the host's own device is never touched.
// Without any, every open and request goes to the C library untouched.

// Fortified headers define open as an inline wrapper of their own; this file
// defines the real thing.
#undef _FORTIFY_SOURCE

#include "standin.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef O_PATH
#define O_PATH 010000000
#endif
// From the kernel's <asm-generic/fcntl.h>, with O_DIRECTORY as on ARM and
// x86, for C libraries whose headers predate it (Linux 3.11).
#ifndef O_TMPFILE
#define O_TMPFILE (020000000 | O_DIRECTORY)
#endif

namespace {

const char FRAMEBUFFER[] = "/dev/fb0";

// The descriptor handed out for /dev/fb0: a real one, so that the caller's
// close works, on which only the request below is answered.
int framebuffer_fd = -1;

bool modelled()
{
	return std::getenv("VISTREL_STANDIN_FB") != nullptr ||
	       std::getenv("VISTREL_STANDIN_FB_OPEN_ERROR") != nullptr ||
	       std::getenv("VISTREL_STANDIN_FB_REQUEST_ERROR") != nullptr;
}

// The error injected into this call of the open or the request, counted as
// the display's calls are: 0 for none, EIO where the setting does not parse
// or the count cannot be kept (after a warning). before is how many came
// before it.
int injected_error(const char *variable, entry_point called, unsigned *before)
{
	int error = 0;
	if (!count_call(called, before) || !injected_errno(variable, *before, &error))
		return EIO;
	return error;
}

// The modelled device's answer to open; -2 when /dev/fb0 is not modelled.
int open_framebuffer(const char *path)
{
	if (std::strcmp(path, FRAMEBUFFER) != 0 || !modelled())
		return -2;
	unsigned before = 0;
	int error = injected_error("VISTREL_STANDIN_FB_OPEN_ERROR", ENTRY_FB_OPEN, &before);
	if (error != 0) {
		errno = error;
		return -1;
	}
	// A path descriptor of the root: it takes the lowest free number and
	// needs no device, and any other request on it fails with EBADF.
	framebuffer_fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/", O_PATH | O_CLOEXEC));
	return framebuffer_fd;
}

int answer_request(unsigned long request, void *argument)
{
	unsigned before = 0;
	int error = injected_error("VISTREL_STANDIN_FB_REQUEST_ERROR", ENTRY_FB_REQUEST, &before);
	if (error != 0) {
		errno = error;
		return -1;
	}
	standin_size size = {1280, 720};
	if (!injected_size("VISTREL_STANDIN_FB", before, &size)) {
		errno = EINVAL;
		return -1;
	}
	if (request != FBIOGET_VSCREENINFO) {
		errno = ENOTTY;
		return -1;
	}
	// The visible screen inside a virtual one twice as tall, as a driver
	// with double buffering reports it.
	fb_var_screeninfo info = {};
	info.xres = size.width;
	info.yres = size.height;
	info.xres_virtual = size.width;
	info.yres_virtual = 2 * size.height;
	info.bits_per_pixel = 32;
	std::memcpy(argument, &info, sizeof info);
	result_follows();
	return 0;
}

int forward_open(const char *name, const char *path, int flags, mode_t mode)
{
	typedef int open_function(const char *, int, ...);
	// Copied, not cast: the cast is conditionally supported, and GCC before
	// 4.9 rejects it under -Wpedantic.
	void *address = dlsym(RTLD_NEXT, name);
	open_function *next;
	std::memcpy(&next, &address, sizeof next);
	if (next == nullptr) {
		errno = ENOSYS;
		return -1;
	}
	return next(path, flags, mode);
}

int standin_open(const char *name, const char *path, int flags, va_list args)
{
	// The C library fetches a mode for both: a file created, or made
	// without a name.
	bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
	mode_t mode = creates ? static_cast<mode_t>(va_arg(args, int)) : 0;
	int fd = open_framebuffer(path);
	return fd == -2 ? forward_open(name, path, flags, mode) : fd;
}

int standin_ioctl(int fd, unsigned long request, void *argument)
{
	if (fd >= 0 && fd == framebuffer_fd && modelled())
		return answer_request(request, argument);
	return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

} // namespace

// The entry points take their symbol names explicitly: where the C library's
// headers send open to open64 and ioctl to __ioctl_time64 (64-bit file
// offsets and time on a 32-bit target, as Debian 13's armhf compiles by
// default), the plain names would turn into those and clash. vistrel opens
// the device with open, or open64 where it was built that way, or, built
// fortified by clang against glibc 2.40 or later, __open_2 or __open64_2,
// which take no mode.
extern "C" int standin_open_entry(const char *path, int flags, ...) __asm__("open");
extern "C" int standin_open64_entry(const char *path, int flags, ...) __asm__("open64");
extern "C" int standin_open_2_entry(const char *path, int flags) __asm__("__open_2");
extern "C" int standin_open64_2_entry(const char *path, int flags) __asm__("__open64_2");
extern "C" int standin_ioctl_entry(int fd, unsigned long request, ...) __asm__("ioctl");
extern "C" int standin_close_entry(int fd) __asm__("close");
extern "C" int standin_ioctl_time64_entry(int fd, unsigned long request,
                                          ...) __asm__("__ioctl_time64");

int standin_open_entry(const char *path, int flags, ...)
{
	va_list args;
	va_start(args, flags);
	int fd = standin_open("open", path, flags, args);
	va_end(args);
	return fd;
}

int standin_open64_entry(const char *path, int flags, ...)
{
	va_list args;
	va_start(args, flags);
	int fd = standin_open("open64", path, flags, args);
	va_end(args);
	return fd;
}

int standin_open_2_entry(const char *path, int flags)
{
	int fd = open_framebuffer(path);
	return fd == -2 ? forward_open("__open_2", path, flags, 0) : fd;
}

int standin_open64_2_entry(const char *path, int flags)
{
	int fd = open_framebuffer(path);
	return fd == -2 ? forward_open("__open64_2", path, flags, 0) : fd;
}

int standin_ioctl_entry(int fd, unsigned long request, ...)
{
	va_list args;
	va_start(args, request);
	void *argument = va_arg(args, void *);
	va_end(args);
	return standin_ioctl(fd, request, argument);
}

int standin_ioctl_time64_entry(int fd, unsigned long request, ...)
{
	va_list args;
	va_start(args, request);
	void *argument = va_arg(args, void *);
	va_end(args);
	return standin_ioctl(fd, request, argument);
}

// Once the device is closed its number may be reused by anything, a pipe
// say, whose requests are not the framebuffer's.
int standin_close_entry(int fd)
{
	if (fd == framebuffer_fd)
		framebuffer_fd = -1;
	// On to whatever comes next, another preloaded library's close among
	// them.
	typedef int close_function(int);
	void *address = dlsym(RTLD_NEXT, "close");
	close_function *next;
	std::memcpy(&next, &address, sizeof next);
	if (next == nullptr)
		return static_cast<int>(syscall(SYS_close, fd));
	return next(fd);
}
