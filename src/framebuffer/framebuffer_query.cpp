// SPDX-License-Identifier: MIT
#include "../vistrel.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

exit_status query_framebuffer()
{
	// Zero-filled as static storage is, without a call to memset: the run
	// asks once, and an import costs the armhf binary its page budget.
	static fb_var_screeninfo info;
	int fd = open("/dev/fb0", O_RDONLY);
	if (fd < 0) {
		report_errno("open /dev/fb0");
		return STATUS_FB_OPEN_FAILED;
	}
	int result = ioctl(fd, FBIOGET_VSCREENINFO, &info);
	// Reported before the close, which may overwrite errno: the request's own
	// cause is the one to report, and the descriptor is released on every
	// path.
	if (result < 0)
		report_errno("FBIOGET_VSCREENINFO");
	close(fd);
	if (result < 0)
		return STATUS_FB_IOCTL_FAILED;
	return print_result(info.xres, info.yres);
}
