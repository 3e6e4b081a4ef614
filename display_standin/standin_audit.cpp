// SPDX-License-Identifier: MIT
// The loader's auditing interface (glibc's LD_AUDIT), for vistrel-dryrun
// --library: whatever asks the loader for VISTREL_STANDIN_LIBRARY, the path
// the box's scripts load the vendor library from, gets the stand-in beside
// this file instead; any other path, and no path, are left as on the box.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace {

constexpr char STANDIN[] = "libdisplay-standin.so";

// The stand-in's path: this file's directory, as the loader found it.
const char *standin_path()
{
	static char path[PATH_MAX];
	Dl_info found;
	// The buffer itself is in this file's data, and tells dladdr where.
	if (path[0] != '\0' || dladdr(path, &found) == 0)
		return path;
	const char *slash = std::strrchr(found.dli_fname, '/');
	std::size_t directory = slash != nullptr ? slash + 1 - found.dli_fname : 0;
	if (directory + sizeof STANDIN > sizeof path)
		return path;
	std::memcpy(path, found.dli_fname, directory);
	std::memcpy(path + directory, STANDIN, sizeof STANDIN);
	return path;
}

} // namespace

extern "C" unsigned int la_version(unsigned int version)
{
	return version < LAV_CURRENT ? version : LAV_CURRENT;
}

// Asked once with the name as given (LA_SER_ORIG), then for each place the
// loader searches; only the name as given is the script's.
extern "C" char *la_objsearch(const char *name, std::uintptr_t *cookie, unsigned int flag)
{
	(void)cookie;
	const char *library = std::getenv("VISTREL_STANDIN_LIBRARY");
	const char *standin = standin_path();
	if (flag == LA_SER_ORIG && library != nullptr && std::strcmp(name, library) == 0 &&
	    standin[0] != '\0')
		return const_cast<char *>(standin);
	return const_cast<char *>(name);
}
