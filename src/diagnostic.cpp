#include "vistrel.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

static void write_stderr(const iovec *parts, int count)
{
	// Nothing is left to tell if standard error itself fails.
	ssize_t written = writev(STDERR_FILENO, parts, count);
	(void)written;
}

// Every line on standard error comes through here, assembled first so that
// it leaves in one write and cannot interleave with another process's output.
static void write_diagnostic(bool prefixed, const char *format, va_list args)
{
	char line[1024];
	std::size_t length = 0;
	if (prefixed) {
		length = std::strlen(DIAG_PREFIX);
		std::memcpy(line, DIAG_PREFIX, length);
	}
	int message = std::vsnprintf(line + length, sizeof line - length, format, args);
	if (message < 0)
		return;
	length += message;
	// A cut line must still end the line, or the caller's next read merges it.
	if (length >= sizeof line) {
		length = sizeof line - 1;
		line[length - 1] = '\n';
	}
	iovec whole = {line, length};
	write_stderr(&whole, 1);
}

void report(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	write_diagnostic(true, format, args);
	va_end(args);
}

void report_errno(const char *what)
{
	// perror's own layout, "<text>: <errno text>", gathered into one write.
	// No formatting is needed, and --fb-get on a box without a framebuffer
	// should cost little more than starting the program.
	char *reason = std::strerror(errno);
	iovec parts[] = {
	    {const_cast<char *>(DIAG_PREFIX), std::strlen(DIAG_PREFIX)},
	    {const_cast<char *>(what), std::strlen(what)},
	    {const_cast<char *>(": "), 2},
	    {reason, std::strlen(reason)},
	    {const_cast<char *>("\n"), 1},
	};
	write_stderr(parts, sizeof parts / sizeof parts[0]);
}

static void __attribute__((format(printf, 1, 2))) report_unprefixed(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	write_diagnostic(false, format, args);
	va_end(args);
}

// The one line without DIAG_PREFIX: it answers a person at a prompt, and does
// not say which argument was wrong.
void report_usage(const char *invocation_name)
{
	report_unprefixed("usage: %s --get | --fb-get | WIDTH HEIGHT\n", invocation_name);
}
