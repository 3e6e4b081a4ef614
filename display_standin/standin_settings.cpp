// SPDX-License-Identifier: MIT
#include "standin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void standin_warn(const char *format, ...)
{
	char line[512];
	int prefix = std::snprintf(line, sizeof line, "display-standin: ");
	va_list args;
	va_start(args, format);
	std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, args);
	va_end(args);
	std::strcat(line, "\n");
	std::fputs(line, stderr);
}

// Copies the call-th item of a comma-separated list, or the last one when the
// list is shorter. False when the item does not fit.
static bool list_item(const char *list, unsigned call, char *item, std::size_t room)
{
	const char *start = list;
	// With "5,0", call 0 gets "5" and call 1 and later ones get "0", since the walk stops once no
	// comma is left.
	for (unsigned i = 0; i < call; ++i) {
		const char *comma = std::strchr(start, ',');
		if (comma == nullptr)
			break;
		start = comma + 1;
	}
	std::size_t length = std::strcspn(start, ",");
	if (length >= room)
		return false;
	std::memcpy(item, start, length);
	item[length] = '\0';
	return true;
}

// Digits of the base and nothing else: no sign, no blank, no prefix.
static bool parse_u32(const char *text, int base, std::uint32_t *value)
{
	const char *digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
	// strtoull would skip blanks, take a sign and stop at trailing text, so the whole text is
	// checked first.
	if (text[0] == '\0' || text[std::strspn(text, digits)] != '\0')
		return false;
	errno = 0;
	// The type is wider than 32 bits, so 4294967296 shows up as too large instead of wrapping to
	// 0.
	unsigned long long converted = std::strtoull(text, nullptr, base);
	if (errno != 0 || converted > 0xffffffffULL)
		return false;
	*value = static_cast<std::uint32_t>(converted);
	return true;
}

// Decimal, or hexadecimal after "0x" as the vendor's statuses are written; a
// leading zero is not octal.
static bool parse_status(const char *text, std::uint32_t *value)
{
	if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
		return parse_u32(text + 2, 16, value);
	return parse_u32(text, 10, value);
}

bool parse_size(const char *text, standin_size *size)
{
	char width[16];
	const char *cross = std::strchr(text, 'x');
	// For "1280x720" the cross is at 4, leaving "1280" and "720"; a second "x" stays in the height
	// and fails there.
	if (cross == nullptr || static_cast<std::size_t>(cross - text) >= sizeof width)
		return false;
	std::memcpy(width, text, cross - text);
	width[cross - text] = '\0';
	return parse_u32(width, 10, &size->width) && parse_u32(cross + 1, 10, &size->height);
}

// What setting_item gives for an item too long, after its warning.
static const char TOO_LONG[] = "";

// The call-th item of the variable's list; nullptr when it is unset.
static const char *setting_item(const char *variable, unsigned call, char *item, std::size_t room)
{
	const char *list = std::getenv(variable);
	if (list == nullptr)
		return nullptr;
	if (!list_item(list, call, item, room)) {
		standin_warn("%s: item %u is too long in \"%s\"", variable, call + 1, list);
		return TOO_LONG;
	}
	return item;
}

// The call-th item of the variable's list, read by parse into value, which
// keeps its default when the variable is unset; form ends the warning for
// an item that does not parse.
template <typename value_type>
static bool parsed_item(const char *variable, unsigned call,
                        bool (*parse)(const char *, value_type *), const char *form,
                        value_type *value)
{
	char item[32];
	const char *text = setting_item(variable, call, item, sizeof item);
	if (text == nullptr)
		return true;
	if (text == TOO_LONG)
		return false;
	if (parse(text, value))
		return true;
	standin_warn("%s: cannot parse \"%s\" %s", variable, text, form);
	return false;
}

bool injected_status(const char *variable, unsigned call, std::uint32_t *value)
{
	return parsed_item(variable, call, parse_status, "as a status (decimal or 0x hexadecimal)",
	                   value);
}

bool injected_size(const char *variable, unsigned call, standin_size *value)
{
	return parsed_item(variable, call, parse_size, "(WIDTHxHEIGHT)", value);
}

static bool parse_milliseconds(const char *text, std::uint32_t *value)
{
	return parse_u32(text, 10, value);
}

bool injected_delay(const char *variable, unsigned call, std::uint32_t *value)
{
	return parsed_item(variable, call, parse_milliseconds, "as milliseconds", value);
}

// A word of a list and what it stands for.
template <typename value_type> struct named {
	const char *name;
	value_type value;
};

// The call-th item of a list of names, one of choices (listed, for the
// warning, as a person would read them).
template <typename value_type, std::size_t count>
static bool named_item(const char *variable, unsigned call,
                       const named<value_type> (&choices)[count], const char *listed,
                       value_type *value)
{
	char item[32];
	const char *text = setting_item(variable, call, item, sizeof item);
	if (text == nullptr)
		return true;
	if (text == TOO_LONG)
		return false;
	for (const auto &choice : choices) {
		if (std::strcmp(text, choice.name) == 0) {
			*value = choice.value;
			return true;
		}
	}
	standin_warn("%s: cannot parse \"%s\" (%s)", variable, text, listed);
	return false;
}

bool injected_fill(const char *variable, unsigned call, fill_places *value)
{
	static constexpr named<fill_places> choices[] = {
	    {"both", FILL_BOTH},
	    {"width", FILL_WIDTH},
	    {"height", FILL_HEIGHT},
	    {"none", FILL_NONE},
	};
	return named_item(variable, call, choices, "both, width, height or none", value);
}

bool injected_errno(const char *variable, unsigned call, int *value)
{
	static constexpr named<int> names[] = {
	    {"0", 0},           {"ENOENT", ENOENT}, {"EACCES", EACCES},
	    {"ENODEV", ENODEV}, {"ENXIO", ENXIO},   {"EBUSY", EBUSY},
	    {"EIO", EIO},       {"EINVAL", EINVAL}, {"ENOTTY", ENOTTY},
	};
	return named_item(variable, call, names,
	                  "0, ENOENT, EACCES, ENODEV, ENXIO, EBUSY, EIO, EINVAL or ENOTTY", value);
}

bool injected_result_error(const char *variable, int *value)
{
	static constexpr named<int> names[] = {
	    {"0", 0}, {"ENOSPC", ENOSPC}, {"EPIPE", EPIPE}, {"EIO", EIO}, {"EFBIG", EFBIG},
	};
	return named_item(variable, 0, names, "0, ENOSPC, EPIPE, EIO or EFBIG", value);
}

void log_call(std::uint32_t status, const char *format, va_list args)
{
	const char *path = std::getenv("VISTREL_STANDIN_LOG");
	if (path == nullptr)
		return;
	// The calls' own texts, none near the buffer's size.
	char line[256];
	int length = std::vsnprintf(line, sizeof line, format, args);
	if (length < 0 || static_cast<std::size_t>(length) >= sizeof line - 16)
		return;
	length += std::snprintf(line + length, sizeof line - length, " = 0x%08x\n", status);
	int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0) {
		standin_warn("VISTREL_STANDIN_LOG: cannot open %s: %s", path, std::strerror(errno));
		return;
	}
	bool written = write(fd, line, length) == length;
	close(fd);
	if (!written)
		standin_warn("VISTREL_STANDIN_LOG: cannot write %s", path);
}

namespace {

enum setting_kind { ANY_TEXT, SWITCH, STATUSES, FILLS, SIZE, SIZES, DELAYS, ERRORS, RESULT_ERROR };

// Every setting the stand-in reads, and how its value is read.
constexpr struct {
	const char *name;
	setting_kind kind;
} SETTINGS[] = {
    {"VISTREL_STANDIN_STATE", ANY_TEXT},
    {"VISTREL_STANDIN_LOG", ANY_TEXT},
    {"VISTREL_STANDIN_SIZE", SIZE},
    {"VISTREL_STANDIN_INIT_STATUS", STATUSES},
    {"VISTREL_STANDIN_INIT_DELAY", DELAYS},
    {"VISTREL_STANDIN_DEINIT_STATUS", STATUSES},
    {"VISTREL_STANDIN_GET_STATUS", STATUSES},
    {"VISTREL_STANDIN_SET_STATUS", STATUSES},
    {"VISTREL_STANDIN_GET_FILL", FILLS},
    {"VISTREL_STANDIN_READBACK_SIZE", SIZE},
    {"VISTREL_STANDIN_HOLD_DEVICE", ANY_TEXT},
    {"VISTREL_STANDIN_HOLD_DEVICE_AT_LOAD", SWITCH},
    {"VISTREL_STANDIN_TALK", SWITCH},
    {"VISTREL_STANDIN_TALK_AT_LOAD", SWITCH},
    {"VISTREL_STANDIN_FB", SIZES},
    {"VISTREL_STANDIN_FB_OPEN_ERROR", ERRORS},
    {"VISTREL_STANDIN_FB_REQUEST_ERROR", ERRORS},
    {"VISTREL_STANDIN_RESULT_ERROR", RESULT_ERROR},
    {"VISTREL_STANDIN_CHECK_SETTINGS", ANY_TEXT},
    {"VISTREL_STANDIN_LIBRARY", ANY_TEXT},
};

constexpr char PREFIX[] = "VISTREL_STANDIN_";

// Each item of a list as the call of that number would read it.
bool items_parse(const char *variable, const char *value, setting_kind kind)
{
	unsigned items = 1;
	for (const char *comma = std::strchr(value, ','); comma != nullptr;
	     comma = std::strchr(comma + 1, ','))
		++items;
	for (unsigned call = 0; call < items; ++call) {
		std::uint32_t status = 0;
		fill_places fill = FILL_BOTH;
		standin_size size = {};
		int error = 0;
		bool parsed = kind == STATUSES ? injected_status(variable, call, &status)
		              : kind == FILLS  ? injected_fill(variable, call, &fill)
		              : kind == SIZES  ? injected_size(variable, call, &size)
		              : kind == DELAYS ? injected_delay(variable, call, &status)
		                               : injected_errno(variable, call, &error);
		if (!parsed)
			return false;
	}
	return true;
}

bool value_parses(const char *variable, const char *value, setting_kind kind)
{
	standin_size size = {};
	switch (kind) {
	case ANY_TEXT:
		return true;
	case SWITCH:
		if (std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0)
			return true;
		standin_warn("%s: cannot parse \"%s\" (0 or 1)", variable, value);
		return false;
	case SIZE:
		if (parse_size(value, &size))
			return true;
		standin_warn("%s: cannot parse \"%s\" (WIDTHxHEIGHT)", variable, value);
		return false;
	case RESULT_ERROR: {
		int error = 0;
		if (std::strchr(value, ',') == nullptr)
			return injected_result_error(variable, &error);
		standin_warn("%s: one error, not a list: \"%s\"", variable, value);
		return false;
	}
	default:
		return items_parse(variable, value, kind);
	}
}

} // namespace

bool settings_parse()
{
	for (char **entry = environ; *entry != nullptr; ++entry) {
		if (std::strncmp(*entry, PREFIX, sizeof PREFIX - 1) != 0)
			continue;
		std::size_t length = std::strcspn(*entry, "=");
		const char *value = (*entry)[length] == '=' ? *entry + length + 1 : "";
		bool known = false;
		for (const auto &setting : SETTINGS) {
			if (std::strncmp(*entry, setting.name, length) != 0 ||
			    setting.name[length] != '\0')
				continue;
			known = true;
			if (!value_parses(setting.name, value, setting.kind))
				return false;
		}
		if (!known) {
			standin_warn("%.*s: no such setting (man 7 vistrel-standin lists them)",
			             static_cast<int>(length), *entry);
			return false;
		}
	}
	return true;
}

bool checking_settings()
{
	const char *check = std::getenv("VISTREL_STANDIN_CHECK_SETTINGS");
	return check != nullptr && std::strcmp(check, "1") == 0;
}

// vistrel-dryrun has a process load the stand-in with this set before it runs
// anything: the process ends at once, 0 when every setting can be read and
// every file it names used, 2 after the one line that names the first that
// cannot.
__attribute__((constructor)) static void check_settings_at_load()
{
	if (checking_settings())
		_exit(settings_parse() && places_usable() ? 0 : 2);
}
