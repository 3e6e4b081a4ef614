// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

// The one result line goes out in a single write, the moment it is known,
// without stdio: its buffer, allocation and flush at exit would cost more
// than the rest of a --fb-get run.

// A short write (a disk filling up) is followed by another, which then
// reports the cause. writev, as for diagnostics, so that one call serves both.
static bool write_all(int fd, char *data, std::size_t length)
{
	while (length > 0) {
		iovec rest = {data, length};
		ssize_t written = writev(fd, &rest, 1);
		// Nothing written yet no cause given: errno would be left from before.
		if (written == 0)
			errno = EIO;
		if (written <= 0)
			return false;
		data += written;
		length -= written;
	}
	return true;
}

// A 32-bit number has at most ten decimal digits.
static constexpr int DECIMAL_DIGITS_MAX = 10;

static char *append_decimal(char *out, std::uint32_t value)
{
	char digits[DECIMAL_DIGITS_MAX];
	int count = 0;
	do {
		// value / 10 as a multiply by the rounded-up reciprocal 2^35 / 10,
		// exact for every 32-bit value: at -Os the compiler would call the
		// target's division helper instead, which 32-bit ARM takes from libgcc.
		std::uint32_t tenth = static_cast<std::uint32_t>(
		    (static_cast<std::uint64_t>(value) * 0xCCCCCCCDu) >> 35);
		digits[count++] = static_cast<char>('0' + (value - tenth * 10));
		value = tenth;
	} while (value != 0);
	while (count > 0)
		*out++ = digits[--count];
	return out;
}

exit_status print_result(std::uint32_t width, std::uint32_t height)
{
	int fd = result_fd;
	result_fd = -1;
	// "%u %u\n"
	char line[2 * DECIMAL_DIGITS_MAX + 2];
	char *end = append_decimal(line, width);
	*end++ = ' ';
	end = append_decimal(end, height);
	*end++ = '\n';
	// A script that reads our one line must never see success when that
	// line was lost (a full disk, a reader that has gone away). A failed
	// write is reported before the close, which would overwrite its errno;
	// -1 stands for a standard output closed at start, whose write fails
	// with EBADF and which is not closed.
	exit_status status = STATUS_OK;
	if (!write_all(fd, line, end - line)) {
		report_errno("write error");
		status = STATUS_WRITE_FAILED;
	}
	if (fd < 0)
		return status;
	// NFS, FUSE and other network filesystems may report a full disk or an
	// exceeded quota only when the file is closed, so the close is checked
	// like the write. The descriptor is released whatever the close says.
	if (close(fd) != 0 && status == STATUS_OK) {
		report_errno("write error");
		status = STATUS_WRITE_FAILED;
	}
	// A result that shared 1 with the library gives it back to standard
	// error: nothing deinit opens gets the number, and what the library
	// flushes at exit goes there.
	if (fd == STDOUT_FILENO)
		syscall(SYS_dup3, STDERR_FILENO, STDOUT_FILENO, 0);
	return status;
}
