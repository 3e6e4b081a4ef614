// SPDX-License-Identifier: MIT
// The loader's auditing interface (glibc's LD_AUDIT), for vistrel-dryrun
// --library: whatever asks the loader for VISTREL_STANDIN_LIBRARY, the path
// the box's scripts load the vendor library from, gets the stand-in beside
// this file instead; any other path, and no path, are left as on the box.
// A process whose own LD_PRELOAD line left out the kit's framebuffer library
// binds the framebuffer's calls to the C library: those bindings are sent
// on to that library (standin_rebind.cpp).

#include "standin.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace {

// The path as the loader's open finds the file: the directory's links
// resolved where it exists (/lib linking to usr/lib), else "//", "/./" and
// "/../" read as the kernel reads them; the name itself, and a bare name,
// as they are.
void canonical(const char *path, char *out)
{
	const char *slash = std::strrchr(path, '/');
	if (slash == nullptr) {
		std::snprintf(out, PATH_MAX, "%s", path);
		return;
	}
	char directory[PATH_MAX];
	std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
	if (length >= sizeof directory) {
		std::snprintf(out, PATH_MAX, "%s", path);
		return;
	}
	std::memcpy(directory, path, length);
	directory[length] = '\0';
	char resolved[PATH_MAX];
	if (realpath(directory, resolved) == nullptr) {
		// Component by component: what is kept so far ends at kept.
		std::size_t kept = 0;
		resolved[0] = '\0';
		for (char *part = std::strtok(directory, "/"); part != nullptr;
		     part = std::strtok(nullptr, "/")) {
			if (std::strcmp(part, ".") == 0)
				continue;
			if (std::strcmp(part, "..") == 0) {
				char *last = std::strrchr(resolved, '/');
				kept =
				    last != nullptr ? static_cast<std::size_t>(last - resolved) : 0;
				resolved[kept] = '\0';
				continue;
			}
			int added = std::snprintf(resolved + kept, sizeof resolved - kept, "%s%s",
			                          kept == 0 && path[0] != '/' ? "" : "/", part);
			if (added < 0 || kept + added >= sizeof resolved)
				break;
			kept += added;
		}
		if (kept == 0 && path[0] == '/')
			std::strcpy(resolved, "/");
	}
	const char *separator =
	    resolved[0] != '\0' && resolved[std::strlen(resolved) - 1] == '/' ? "" : "/";
	if (std::snprintf(out, PATH_MAX, "%s%s%s", resolved, separator, slash + 1) >= PATH_MAX)
		std::snprintf(out, PATH_MAX, "%s", path);
}

// Calls each item of a colon-separated list, as a path of its own, until
// one is a match.
template <typename test> bool any_item(const char *list, test matches)
{
	while (list != nullptr && *list != '\0') {
		std::size_t length = std::strcspn(list, ":");
		char item[PATH_MAX];
		if (length < sizeof item) {
			std::memcpy(item, list, length);
			item[length] = '\0';
			if (matches(item))
				return true;
		}
		list += length;
		if (*list == ':')
			++list;
	}
	return false;
}

// Whether the loader would find a bare name, asked for as it is, as PATH: in
// a directory of LD_LIBRARY_PATH, or one of the default ones. The host may
// have no such directory, and its loader then offers no place in it here.
bool found_as(const char *name, const char *path)
{
	auto holds = [&](const char *directory) {
		char place[PATH_MAX];
		char found[PATH_MAX];
		if (std::snprintf(place, sizeof place, "%s/%s", directory, name) >= PATH_MAX)
			return false;
		canonical(place, found);
		return std::strcmp(found, path) == 0;
	};
	return any_item(std::getenv("LD_LIBRARY_PATH"), holds) || any_item("/lib:/usr/lib", holds);
}

// Whether name, as given or as a place the loader searches, is the file of
// one of the libraries in VISTREL_STANDIN_LIBRARY (separated by colons): a
// path, or a bare name, which stands for the file the loader finds by it.
bool is_box_library(const char *name)
{
	char wanted[PATH_MAX];
	canonical(name, wanted);
	bool bare = std::strchr(name, '/') == nullptr;
	return any_item(std::getenv("VISTREL_STANDIN_LIBRARY"), [&](const char *library) {
		// Matched at the places the loader then asks about, not as asked for.
		if (std::strchr(library, '/') == nullptr)
			return found_as(library, wanted);
		char path[PATH_MAX];
		canonical(library, path);
		return bare ? found_as(name, path) : std::strcmp(path, wanted) == 0;
	});
}

// Whether a loaded object is one of the kit's, in this file's directory:
// their own bindings, a forwarding dlsym among them, are left alone.
bool is_kit_object(const char *name)
{
	char own[PATH_MAX];
	char directory[PATH_MAX];
	char resolved[PATH_MAX];
	kit_path("", own);
	const char *slash = std::strrchr(name, '/');
	if (slash == nullptr ||
	    std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - name),
	                  name) >= PATH_MAX ||
	    realpath(directory, resolved) == nullptr)
		return false;
	char kit[PATH_MAX];
	if (realpath(own, kit) == nullptr)
		return false;
	return std::strcmp(kit, resolved) == 0;
}

std::uintptr_t *c_library;
// The kit's own objects' cookie.
constexpr std::uintptr_t KIT_OBJECT = 0;

} // namespace

// Beside this file: the item of LD_AUDIT that named it, as vistrel-dryrun
// sets it, whole. dladdr would tell where it was loaded from, but glibc
// 2.31's crashes in an audit module.
void kit_path(const char *name, char *path)
{
	path[0] = '\0';
	any_item(std::getenv("LD_AUDIT"), [&](const char *item) {
		const char *slash = std::strrchr(item, '/');
		if (slash == nullptr || std::strcmp(slash + 1, "libdisplay-standin-audit.so") != 0)
			return false;
		if (std::snprintf(path, PATH_MAX, "%.*s%s", static_cast<int>(slash + 1 - item),
		                  item, name) >= PATH_MAX)
			path[0] = '\0';
		return true;
	});
}

extern "C" unsigned int la_version(unsigned int version)
{
	return version < LAV_CURRENT ? version : LAV_CURRENT;
}

// Asked once with the name as given (LA_SER_ORIG), then for each place the
// loader searches (a bare name through LD_LIBRARY_PATH, the cache, the
// default directories): any of them that is the box's file gets the
// stand-in, as the box's loader would load that file.
extern "C" char *la_objsearch(const char *name, std::uintptr_t *cookie, unsigned int flag)
{
	(void)cookie;
	(void)flag;
	static char standin[PATH_MAX];
	if (standin[0] == '\0')
		kit_path("libdisplay-standin.so", standin);
	if (standin[0] != '\0' && is_box_library(name))
		return standin;
	return const_cast<char *>(name);
}

// Every object of the program's own namespace but the kit's has its
// bindings reported below. The C library is known by its cookie, the kit's
// objects by theirs, KIT_OBJECT: the loader also reports a dlsym by an
// object that asked for none, such as the framebuffer library's of the
// next close, which must reach the C library itself.
extern "C" unsigned int la_objopen(link_map *object, Lmid_t space, std::uintptr_t *cookie)
{
	if (space != LM_ID_BASE)
		return 0;
	if (is_kit_object(object->l_name)) {
		*cookie = KIT_OBJECT;
		return 0;
	}
	const char *slash = std::strrchr(object->l_name, '/');
	if (std::strncmp(slash != nullptr ? slash + 1 : object->l_name, "libc.so.", 8) == 0)
		c_library = cookie;
	return LA_FLG_BINDFROM | LA_FLG_BINDTO;
}

extern "C" std::uintptr_t la_symbind32(Elf32_Sym *symbol, unsigned int index, std::uintptr_t *from,
                                       std::uintptr_t *to, unsigned int *flags, const char *name)
{
	(void)index;
	// No call is watched once bound.
	*flags |= LA_SYMB_NOPLTENTER | LA_SYMB_NOPLTEXIT;
	return to == c_library && *from != KIT_OBJECT ? framebuffer_rebind(symbol->st_value, name)
	                                              : symbol->st_value;
}

extern "C" std::uintptr_t la_symbind64(Elf64_Sym *symbol, unsigned int index, std::uintptr_t *from,
                                       std::uintptr_t *to, unsigned int *flags, const char *name)
{
	(void)index;
	// No call is watched once bound.
	*flags |= LA_SYMB_NOPLTENTER | LA_SYMB_NOPLTEXIT;
	return to == c_library && *from != KIT_OBJECT ? framebuffer_rebind(symbol->st_value, name)
	                                              : symbol->st_value;
}
