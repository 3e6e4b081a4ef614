// SPDX-License-Identifier: MIT
#include "display_api.h"

#include "../vistrel.h"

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
	report("missing %s: %s\n", name, reason != nullptr ? reason : "not found");
	return nullptr;
}

template <typename function> static void resolve_into(function *&slot, const char *name)
{
	slot = reinterpret_cast<function *>(resolve_symbol(name));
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
