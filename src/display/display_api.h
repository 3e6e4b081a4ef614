// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The vendor library's four entry points, as its callers see them. The
// library is never linked: each pointer is found by name at run time and is
// null when the running process does not have it.
struct display_api {
	std::uint32_t (*init)();
	std::uint32_t (*deinit)();
	std::uint32_t (*get_virtual_screen)(std::int32_t display, std::uint32_t *width,
	                                    std::uint32_t *height);
	std::uint32_t (*set_virtual_screen)(std::int32_t display, std::uint32_t width,
	                                    std::uint32_t height);
};

// The vendor's exported names, looked up at run time and quoted in the
// diagnostics of the calls that fail.
constexpr const char *INIT_NAME = "HI_UNF_DISP_Init";
constexpr const char *DEINIT_NAME = "HI_UNF_DISP_DeInit";
constexpr const char *GET_VIRTUAL_SCREEN_NAME = "HI_UNF_DISP_GetVirtualScreen";
constexpr const char *SET_VIRTUAL_SCREEN_NAME = "HI_UNF_DISP_SetVirtualScreen";

bool bind_display_api(display_api *api);
