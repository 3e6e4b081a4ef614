/* SPDX-License-Identifier: MIT */
/* vistrel's display calls without its checks or messages: "--get" prints the
 * size, "W H" changes it when it differs and reads it back. Like vistrel, it
 * points descriptor 1 at standard error before init, for "--get" after
 * keeping standard output aside, closed on exec, and checks the close of the
 * kept descriptor, so that like is compared with like. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

typedef uint32_t (*bracket_call)(void);
typedef uint32_t (*get_call)(int32_t, uint32_t *, uint32_t *);
typedef uint32_t (*set_call)(int32_t, uint32_t, uint32_t);

int main(int argc, char **argv)
{
	bracket_call init = (bracket_call)dlsym(RTLD_DEFAULT, "HI_UNF_DISP_Init");
	bracket_call deinit = (bracket_call)dlsym(RTLD_DEFAULT, "HI_UNF_DISP_DeInit");
	get_call get = (get_call)dlsym(RTLD_DEFAULT, "HI_UNF_DISP_GetVirtualScreen");
	set_call set = (set_call)dlsym(RTLD_DEFAULT, "HI_UNF_DISP_SetVirtualScreen");
	uint32_t width = 0, height = 0;
	int query = argc == 2 && strcmp(argv[1], "--get") == 0;
	int out = -1;
	if (!init || !deinit || !get || !set)
		return 3;
	if (query) {
		out = dup(1);
		ioctl(out, FIOCLEX);
	}
	dup2(2, 1);
	init();
	get(1, &width, &height);
	if (query) {
		dprintf(out, "%u %u\n", width, height);
	} else if (argc == 3) {
		uint32_t want_width = (uint32_t)strtoul(argv[1], NULL, 10);
		uint32_t want_height = (uint32_t)strtoul(argv[2], NULL, 10);
		if (width != want_width || height != want_height) {
			set(1, want_width, want_height);
			get(1, &width, &height);
		}
	}
	deinit();
	if (query)
		return close(out) == 0 ? 0 : 11;
	return 0;
}
