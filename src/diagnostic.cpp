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
	if (length < 0)
		return;
	// A cut line must still end the line, or the caller's next read merges it.
	if (static_cast<std::size_t>(length) >= sizeof message) {
		length = sizeof message - 1;
		message[length - 1] = '\n';
	}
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

// The one line without DIAG_PREFIX: it answers a person at a prompt, and does
// not say which argument was wrong.
void report_usage(const char *invocation_name)
{
	const iovec parts[] = {text_part("usage: "), text_part(invocation_name),
	                       text_part(" --get | --fb-get | WIDTH HEIGHT\n")};
	write_stderr(parts, sizeof parts / sizeof parts[0]);
}
