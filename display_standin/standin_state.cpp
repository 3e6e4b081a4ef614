// SPDX-License-Identifier: MIT
#include "standin.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// What a freshly booted box of this kind reports before anyone changes it.
static constexpr standin_size DEFAULT_SIZE = {1280, 720};

// state_path appends this to the XDG or home directory; the directory part is made on demand, the
// file itself only by a save.
static constexpr const char STATE_LEAF[] = "vistrel-standin/display1";

// mkdir -p for the directories above a default state file, private to the
// user, as the XDG base directory rules ask.
static bool make_parents(char *path)
{
	// Starting after the first character keeps mkdir from being given an empty path. Each slash is
	// cut in turn, so "/home/u/.local/state/vistrel-standin/display1" tries "/home", then
	// "/home/u", and so on down to "vistrel-standin"; "display1" has no slash after it and is not
	// made a directory.
	for (char *slash = std::strchr(path + 1, '/'); slash != nullptr;
	     slash = std::strchr(slash + 1, '/')) {
		*slash = '\0';
		bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
		*slash = '/';
		if (!made) {
			standin_warn("cannot create the state directory for %s: %s", path,
			             std::strerror(errno));
			return false;
		}
	}
	return true;
}

// The directory part of path, "." for a bare name; directory has PATH_MAX.
static void directory_of(const char *path, char *directory)
{
	std::snprintf(directory, PATH_MAX, "%s", path);
	char *slash = std::strrchr(directory, '/');
	if (slash == directory)
		slash[1] = '\0';
	else if (slash != nullptr)
		*slash = '\0';
	else
		std::strcpy(directory, ".");
}

// Anyone could plant or swap a file with a known name in a directory that all
// may write to, so a state file is never kept in one.
static bool directory_is_private(const char *path)
{
	char directory[PATH_MAX];
	directory_of(path, directory);
	struct stat info;
	if (stat(directory, &info) != 0) {
		standin_warn("cannot use the state directory %s: %s", directory,
		             std::strerror(errno));
		return false;
	}
	if (info.st_mode & S_IWOTH) {
		standin_warn("refusing a state file in %s, which anyone may write to; "
		             "set VISTREL_STANDIN_STATE to a private path",
		             directory);
		return false;
	}
	return true;
}

// Picks the first usable setting: VISTREL_STANDIN_STATE as it stands, then an absolute
// XDG_STATE_HOME, then an absolute HOME. Parent directories are made only for the two defaults;
// those of a chosen path must already exist, or the check at the end fails. The caller's room
// decides how long a path may be.
static bool state_path(char *path, std::size_t room)
{
	const char *chosen = std::getenv("VISTREL_STANDIN_STATE");
	const char *xdg = std::getenv("XDG_STATE_HOME");
	const char *home = std::getenv("HOME");
	int length;
	if (chosen != nullptr && chosen[0] != '\0')
		length = std::snprintf(path, room, "%s", chosen);
	else if (xdg != nullptr && xdg[0] == '/')
		length = std::snprintf(path, room, "%s/%s", xdg, STATE_LEAF);
	else if (home != nullptr && home[0] == '/')
		length = std::snprintf(path, room, "%s/.local/state/%s", home, STATE_LEAF);
	else {
		standin_warn("no state file: set VISTREL_STANDIN_STATE, XDG_STATE_HOME or HOME");
		return false;
	}
	if (length < 0 || static_cast<std::size_t>(length) >= room) {
		standin_warn("the state file path is too long");
		return false;
	}
	if (chosen == nullptr || chosen[0] == '\0') {
		if (!make_parents(path))
			return false;
	}
	return directory_is_private(path);
}

// The size before the first change: VISTREL_STANDIN_SIZE, or what a box
// of this kind reports freshly booted.
static bool initial_size(standin_size *size)
{
	const char *chosen = std::getenv("VISTREL_STANDIN_SIZE");
	*size = DEFAULT_SIZE;
	if (chosen == nullptr || parse_size(chosen, size))
		return true;
	standin_warn("VISTREL_STANDIN_SIZE: cannot parse \"%s\" (WIDTHxHEIGHT)", chosen);
	return false;
}

static bool load_state(standin_size *size)
{
	char path[PATH_MAX];
	if (!state_path(path, sizeof path))
		return false;
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0 && errno == ENOENT)
		return initial_size(size);
	if (fd < 0) {
		standin_warn("cannot open the state file %s: %s", path, std::strerror(errno));
		return false;
	}
	char text[32];
	ssize_t length = read(fd, text, sizeof text);
	close(fd);
	if (length > 1 && static_cast<std::size_t>(length) < sizeof text &&
	    text[length - 1] == '\n') {
		text[length - 1] = '\0';
		if (parse_size(text, size))
			return true;
	}
	standin_warn("the state file %s is damaged; remove it to start from %ux%u", path,
	             DEFAULT_SIZE.width, DEFAULT_SIZE.height);
	return false;
}

bool current_size(bool changed, standin_size *size)
{
	const char *readback = std::getenv("VISTREL_STANDIN_READBACK_SIZE");
	// Before a change, or with no readback size set, the stored size is the answer; the override
	// plays a driver that reports something other than what was asked.
	if (!changed || readback == nullptr)
		return load_state(size);
	if (parse_size(readback, size))
		return true;
	standin_warn("VISTREL_STANDIN_READBACK_SIZE: cannot parse \"%s\" (WIDTHxHEIGHT)", readback);
	return false;
}

// Written aside and renamed over the old file, so that a run cut short
// leaves either the old text or the new one, never part of either.
static bool replace_file(const char *path, const char *text, int length)
{
	char temporary[PATH_MAX + 8];
	std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", path);
	// The temporary file is made in the same directory, so the rename stays within one file system
	// and replaces the old file in one step.
	int fd = mkstemp(temporary);
	if (fd < 0) {
		standin_warn("cannot create a file beside %s: %s", path, std::strerror(errno));
		return false;
	}
	// The data is flushed before the rename, so the new name does not come to stand for text not
	// yet on disk.
	bool saved = write(fd, text, length) == length && fsync(fd) == 0;
	// close comes first in the condition so that the descriptor is released even after a failed
	// write.
	saved = close(fd) == 0 && saved;
	saved = saved && rename(temporary, path) == 0;
	if (!saved) {
		standin_warn("cannot save %s: %s", path, std::strerror(errno));
		unlink(temporary);
	}
	return saved;
}

bool save_state(standin_size size)
{
	// A display that reports another size after a change has taken that one.
	const char *readback = std::getenv("VISTREL_STANDIN_READBACK_SIZE");
	if (readback != nullptr && !parse_size(readback, &size)) {
		standin_warn("VISTREL_STANDIN_READBACK_SIZE: cannot parse \"%s\" (WIDTHxHEIGHT)",
		             readback);
		return false;
	}
	char path[PATH_MAX];
	if (!state_path(path, sizeof path))
		return false;
	char text[32];
	int length = std::snprintf(text, sizeof text, "%ux%u\n", size.width, size.height);
	return replace_file(path, text, length);
}

bool places_usable()
{
	char path[PATH_MAX];
	if (!state_path(path, sizeof path))
		return false;
	char directory[PATH_MAX];
	directory_of(path, directory);
	// The state is replaced through a file made beside it, as are the counts.
	if (access(directory, W_OK | X_OK) != 0) {
		standin_warn("cannot write in the state directory %s: %s", directory,
		             std::strerror(errno));
		return false;
	}
	const char *log = std::getenv("VISTREL_STANDIN_LOG");
	if (log != nullptr) {
		int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
		if (fd < 0) {
			standin_warn("VISTREL_STANDIN_LOG: cannot open %s: %s", log,
			             std::strerror(errno));
			return false;
		}
		close(fd);
	}
	const char *device = std::getenv("VISTREL_STANDIN_HOLD_DEVICE");
	if (device != nullptr && access(device, R_OK | W_OK) != 0) {
		standin_warn("VISTREL_STANDIN_HOLD_DEVICE: cannot open %s: %s", device,
		             std::strerror(errno));
		return false;
	}
	return true;
}

// The counts file sits beside the state file: STATE.calls, one line
// "INIT DEINIT GET SET FB_OPEN FB_REQUEST" in decimal; a line of the first
// four alone, as kits before 5.0.0 wrote it, goes on from there.
static constexpr const char CALLS_SUFFIX[] = ".calls";

// The directory a file is in, opened for a lock.
static int open_directory(const char *path)
{
	char directory[PATH_MAX];
	directory_of(path, directory);
	return open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

static bool load_counts(const char *path, unsigned *counts)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0 && errno == ENOENT)
		return true;
	if (fd < 0) {
		standin_warn("cannot open the call counts %s: %s", path, std::strerror(errno));
		return false;
	}
	// One byte more than the longest line, so that a longer file is seen.
	char text[64];
	ssize_t length = read(fd, text, sizeof text);
	close(fd);
	int used = -1;
	if (length > 0 && static_cast<std::size_t>(length) < sizeof text) {
		text[length] = '\0';
		std::sscanf(text, "%u %u %u %u\n%n", &counts[ENTRY_INIT], &counts[ENTRY_DEINIT],
		            &counts[ENTRY_GET], &counts[ENTRY_SET], &used);
		if (used != length)
			std::sscanf(text, "%u %u %u %u %u %u\n%n", &counts[ENTRY_INIT],
			            &counts[ENTRY_DEINIT], &counts[ENTRY_GET], &counts[ENTRY_SET],
			            &counts[ENTRY_FB_OPEN], &counts[ENTRY_FB_REQUEST], &used);
	}
	if (length > 0 && used == length)
		return true;
	standin_warn("the call counts %s are damaged; remove them to count from the start", path);
	return false;
}

bool count_call(entry_point called, unsigned *before)
{
	static unsigned in_this_process[ENTRY_POINTS];
	const char *chosen = std::getenv("VISTREL_STANDIN_STATE");
	if (chosen == nullptr || chosen[0] == '\0') {
		*before = in_this_process[called]++;
		return true;
	}
	char path[PATH_MAX];
	if (!state_path(path, sizeof path - (sizeof CALLS_SUFFIX - 1)))
		return false;
	std::strcat(path, CALLS_SUFFIX);
	// Runs that overlap (a script's jobs in the background) each take an
	// item of their own: the read, the count and the rename are done under
	// a lock on the directory, which the rename leaves in place.
	int directory = open_directory(path);
	if (directory < 0 || flock(directory, LOCK_EX) != 0) {
		standin_warn("cannot lock the call counts %s: %s", path, std::strerror(errno));
		if (directory >= 0)
			close(directory);
		return false;
	}
	unsigned counts[ENTRY_POINTS] = {};
	bool counted = load_counts(path, counts);
	if (counted) {
		*before = counts[called]++;
		char text[64];
		int length =
		    std::snprintf(text, sizeof text, "%u %u %u %u %u %u\n", counts[ENTRY_INIT],
		                  counts[ENTRY_DEINIT], counts[ENTRY_GET], counts[ENTRY_SET],
		                  counts[ENTRY_FB_OPEN], counts[ENTRY_FB_REQUEST]);
		counted = replace_file(path, text, length);
	}
	close(directory);
	return counted;
}
