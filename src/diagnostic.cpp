// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

// Every line on standard error leaves in one gathered write, so that it cannot
// interleave with another process's output.
static void write_stderr(const iovec *parts, int count)
{
	// Nothing is left to tell if standard error itself fails, or was closed
	// to begin with: what holds its number now is not the caller's.
	if (closed_at_start & (1u << STDERR_FILENO))
		return;
	ssize_t written = writev(STDERR_FILENO, parts, count);
	(void)written;
}

static iovec text_part(const char *text)
{
	iovec part = {const_cast<char *>(text), std::strlen(text)};
	return part;
}

void report(const char *format, ...)
{
	char message[1024];
	va_list args;
	va_start(args, format);
	int length = std::vsnprintf(message, sizeof message, format, args);
	va_end(args);
	// Only the tool's own texts are formatted here, none a tenth of the
	// buffer; a text of another's, of any length, goes out through the parts
	// of a line, as report_missing sends the loader's.
	if (length < 0 || static_cast<std::size_t>(length) >= sizeof message)
		return;
	const iovec parts[] = {text_part(DIAG_PREFIX), {message, static_cast<std::size_t>(length)}};
	write_stderr(parts, sizeof parts / sizeof parts[0]);
}

void report_errno(const char *what)
{
	// perror's own layout, "<text>: <errno text>", without formatting: --fb-get
	// on a box without a framebuffer should cost little more than starting.
	const iovec parts[] = {text_part(DIAG_PREFIX), text_part(what), text_part(": "),
	                       text_part(std::strerror(errno)), text_part("\n")};
	write_stderr(parts, sizeof parts / sizeof parts[0]);
}

void report_missing(const char *name, const char *reason)
{
	// glibc's reason begins with the path the program was invoked by, which
	// may be longer than any buffer: the line goes out whole, never cut.
	const iovec parts[] = {text_part(DIAG_PREFIX), text_part("missing "), text_part(name),
	                       text_part(": "),        text_part(reason),     text_part("\n")};
	write_stderr(parts, sizeof parts / sizeof parts[0]);
}

// The one line without DIAG_PREFIX: it answers a person at a prompt, and does
// not say which argument was wrong.
void report_usage(const char *invocation_name)
{
	const iovec parts[] = {text_part("usage: "), text_part(invocation_name),
	                       text_part(" --get | --fb-get | WIDTH HEIGHT\n")};
	write_stderr(parts, sizeof parts / sizeof parts[0]);
}
