// SPDX-License-Identifier: MIT
#include "vistrel.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void prepare_standard_streams()
{
	// A reader that has gone away is a write error like any other: reported,
	// with its own status, after deinit has run. Left to kill us, SIGPIPE
	// would leave the display library initialised.
	std::signal(SIGPIPE, SIG_IGN);

	// Started with 0, 1 or 2 closed, the next open (the display library's
	// driver node, /dev/fb0) would take that number, and a result or a
	// diagnostic would be written into a device. Read-only /dev/null makes a
	// result on a closed stdout a write error still. Only open and close:
	// fcntl would raise the glibc the portable binary needs to 2.28 on ARM.
	int fd = open("/dev/null", O_RDONLY);
	while (fd >= 0 && fd <= STDERR_FILENO)
		fd = open("/dev/null", O_RDONLY);
	if (fd > STDERR_FILENO)
		close(fd);
}
