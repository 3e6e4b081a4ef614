#include "vistrel.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

void report(const char *format, ...)
{
	// Assembled first so that the line reaches the unbuffered stderr in one
	// write and cannot interleave with another process's output.
	char line[1024];
	int prefix = std::snprintf(line, sizeof line, "%s", DIAG_PREFIX);
	va_list args;
	va_start(args, format);
	int length = std::vsnprintf(line + prefix, sizeof line - prefix, format, args);
	va_end(args);
	// A cut line must still end the line, or the caller's next read merges it.
	if (length >= 0 && static_cast<std::size_t>(prefix + length) >= sizeof line)
		line[sizeof line - 2] = '\n';
	std::fputs(line, stderr);
}

void report_errno(const char *what)
{
	int saved = errno;
	char text[256];
	std::snprintf(text, sizeof text, "%s%s", DIAG_PREFIX, what);
	errno = saved;
	std::perror(text);
}
