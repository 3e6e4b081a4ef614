// SPDX-License-Identifier: MIT
#include "display_api.h"

#include "../vistrel.h"

#include <cstring>
#include <dlfcn.h>

static void *resolve_symbol(const char *name)
{
	// A message left over from an earlier failure would otherwise be
	// reported against this name.
	dlerror();
	void *address = dlsym(RTLD_DEFAULT, name);
	if (address != nullptr)
		return address;
	const char *reason = dlerror();
	report_missing(name, reason != nullptr ? reason : "not found");
	return nullptr;
}

// dlsym hands back an object pointer; C++ before C++11 forbids casting it to
// a function pointer, which GCC before 4.9 still rejects under -Wpedantic,
// and C++11 leaves the cast conditionally supported. POSIX makes the two the
// same size and layout, so the bytes are copied; the copy is a single move.
template <typename function> static void resolve_into(function *&slot, const char *name)
{
	void *address = resolve_symbol(name);
	static_assert(sizeof slot == sizeof address, "POSIX function and object pointers");
	std::memcpy(&slot, &address, sizeof slot);
}

bool bind_display_api(display_api *api)
{
	// Every name is looked up, so that each absent one gets its own line.
	resolve_into(api->init, INIT_NAME);
	resolve_into(api->deinit, DEINIT_NAME);
	resolve_into(api->get_virtual_screen, GET_VIRTUAL_SCREEN_NAME);
	resolve_into(api->set_virtual_screen, SET_VIRTUAL_SCREEN_NAME);
	return api->init != nullptr && api->deinit != nullptr &&
	       api->get_virtual_screen != nullptr && api->set_virtual_screen != nullptr;
}
