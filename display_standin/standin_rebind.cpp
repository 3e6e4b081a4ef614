// SPDX-License-Identifier: MIT
// The framebuffer for a process whose own LD_PRELOAD line left out the
// kit's framebuffer library, under vistrel-dryrun --library: the audit
// module (standin_audit.cpp) sends its bindings of the framebuffer's entry
// points to the C library here, and each call goes on to that library,
// loaded into the program's namespace when /dev/fb0 is first opened, or to
// the C library until then. This code runs in the audit module's own
// namespace, whose C library and errno are not the program's: it sets no
// errno and answers nothing itself.

#include "standin.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace {

// The framebuffer's entry points, as standin_framebuffer.cpp and
// standin_result.cpp define them, and the C library's own definitions,
// kept as they are bound.
enum redirected { OPEN, OPEN64, OPEN_2, OPEN64_2, IOCTL, IOCTL_TIME64, CLOSE, WRITEV, REDIRECTED };
const char *const REDIRECTED_NAMES[REDIRECTED] = {
    "open", "open64", "__open_2", "__open64_2", "ioctl", "__ioctl_time64", "close", "writev"};
std::uintptr_t c_definition[REDIRECTED];
void *framebuffer_definition[REDIRECTED];
bool framebuffer_loaded;

// Where a redirected call goes: the framebuffer library's entry point once it
// is loaded, which opening (of /dev/fb0) does first; else the C library's.
template <typename function> function *destination(redirected call, bool opening)
{
	if (!framebuffer_loaded && opening) {
		char path[PATH_MAX];
		kit_path("libdisplay-standin-framebuffer.so", path);
		void *library = dlmopen(LM_ID_BASE, path, RTLD_NOW | RTLD_LOCAL);
		for (int each = 0; library != nullptr && each < REDIRECTED; ++each)
			framebuffer_definition[each] = dlsym(library, REDIRECTED_NAMES[each]);
		framebuffer_loaded = library != nullptr;
	}
	void *address = framebuffer_definition[call];
	if (address == nullptr)
		address = reinterpret_cast<void *>(c_definition[call]);
	// Copied, not cast: the cast is conditionally supported.
	function *chosen;
	std::memcpy(&chosen, &address, sizeof chosen);
	return chosen;
}

typedef int open_function(const char *, int, ...);
typedef int open_2_function(const char *, int);
typedef int ioctl_function(int, unsigned long, ...);
typedef int close_function(int);
typedef ssize_t writev_function(int, const iovec *, int);

bool is_framebuffer(const char *path)
{
	return std::strcmp(path, "/dev/fb0") == 0;
}

mode_t mode_of(int flags, va_list args)
{
	// The C library fetches a mode for both: a file created, or made
	// without a name.
	bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
	return creates ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int redirected_open(const char *path, int flags, ...)
{
	va_list args;
	va_start(args, flags);
	mode_t mode = mode_of(flags, args);
	va_end(args);
	return destination<open_function>(OPEN, is_framebuffer(path))(path, flags, mode);
}

int redirected_open64(const char *path, int flags, ...)
{
	va_list args;
	va_start(args, flags);
	mode_t mode = mode_of(flags, args);
	va_end(args);
	return destination<open_function>(OPEN64, is_framebuffer(path))(path, flags, mode);
}

int redirected_open_2(const char *path, int flags)
{
	return destination<open_2_function>(OPEN_2, is_framebuffer(path))(path, flags);
}

int redirected_open64_2(const char *path, int flags)
{
	return destination<open_2_function>(OPEN64_2, is_framebuffer(path))(path, flags);
}

int redirected_ioctl(int fd, unsigned long request, ...)
{
	va_list args;
	va_start(args, request);
	void *argument = va_arg(args, void *);
	va_end(args);
	return destination<ioctl_function>(IOCTL, false)(fd, request, argument);
}

int redirected_ioctl_time64(int fd, unsigned long request, ...)
{
	va_list args;
	va_start(args, request);
	void *argument = va_arg(args, void *);
	va_end(args);
	return destination<ioctl_function>(IOCTL_TIME64, false)(fd, request, argument);
}

int redirected_close(int fd)
{
	return destination<close_function>(CLOSE, false)(fd);
}

ssize_t redirected_writev(int fd, const iovec *parts, int count)
{
	return destination<writev_function>(WRITEV, false)(fd, parts, count);
}

template <typename function> std::uintptr_t address_of(function *chosen)
{
	std::uintptr_t address;
	std::memcpy(&address, &chosen, sizeof address);
	return address;
}

std::uintptr_t redirect(redirected call)
{
	switch (call) {
	case OPEN:
		return address_of(redirected_open);
	case OPEN64:
		return address_of(redirected_open64);
	case OPEN_2:
		return address_of(redirected_open_2);
	case OPEN64_2:
		return address_of(redirected_open64_2);
	case IOCTL:
		return address_of(redirected_ioctl);
	case IOCTL_TIME64:
		return address_of(redirected_ioctl_time64);
	case CLOSE:
		return address_of(redirected_close);
	default:
		return address_of(redirected_writev);
	}
}

} // namespace

std::uintptr_t framebuffer_rebind(std::uintptr_t found, const char *name)
{
	for (int call = 0; call < REDIRECTED; ++call)
		if (std::strcmp(name, REDIRECTED_NAMES[call]) == 0) {
			c_definition[call] = found;
			return redirect(static_cast<redirected>(call));
		}
	return found;
}
