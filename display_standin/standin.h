// SPDX-License-Identifier: MIT
#pragma once

#include <cstdarg>
#include <cstdint>

// Statuses of the stand-in's own making; injected statuses are passed
// through unchanged. The vendor's failures have the top bit set, so these do.
constexpr std::uint32_t STANDIN_FAILED = 0x80110001;          // bad setting, state or log
constexpr std::uint32_t STANDIN_NOT_INITIALISED = 0x80110002; // call outside init/deinit
constexpr std::uint32_t STANDIN_INVALID_DISPLAY = 0x80110003; // not display 1
constexpr std::uint32_t STANDIN_NULL_POINTER = 0x80110004;

struct standin_size {
	std::uint32_t width;
	std::uint32_t height;
};

enum fill_places { FILL_BOTH, FILL_WIDTH, FILL_HEIGHT, FILL_NONE };

// One line on standard error, "display-standin: <message>".
void standin_warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Each reads the n-th comma-separated item of a variable (the last item
// stands for every later call) into *value, which keeps its default when the
// variable is unset. False, after a warning, when the item does not parse.
bool injected_status(const char *variable, unsigned call, std::uint32_t *value);
bool injected_fill(const char *variable, unsigned call, fill_places *value);
// An errno by its name, "0" for none.
bool injected_errno(const char *variable, unsigned call, int *value);
bool injected_size(const char *variable, unsigned call, standin_size *value);
bool injected_delay(const char *variable, unsigned call, std::uint32_t *milliseconds);
// The error every result line fails with ("0" for none), one value.
bool injected_result_error(const char *variable, int *value);
// Marks that a read this process asked for has been answered, so that the
// result line that reports it may be made to fail.
void result_follows();
// Every VISTREL_STANDIN_* variable set is a setting, whose every item
// parses; false after a warning naming the first that is not.
bool settings_parse();
// Whether this process only checks the settings (VISTREL_STANDIN_CHECK_SETTINGS
// is 1), and ends once it has.
bool checking_settings();

// The size a read reports: the one asked for in VISTREL_STANDIN_READBACK_SIZE
// once a change has been made in this run, otherwise the stored one.
bool parse_size(const char *text, standin_size *size); // "WIDTHxHEIGHT"
bool current_size(bool changed, standin_size *size);
bool save_state(standin_size size);

// The four entry points, then the framebuffer's open and request.
enum entry_point {
	ENTRY_INIT,
	ENTRY_DEINIT,
	ENTRY_GET,
	ENTRY_SET,
	ENTRY_FB_OPEN,
	ENTRY_FB_REQUEST,
	ENTRY_POINTS
};

// How many calls of the entry point came before this one, which it counts.
// Beside a state file named by VISTREL_STANDIN_STATE (vistrel-dryrun always
// names one), in every process that used that state, so that a list of
// injected statuses spans a script's several runs; otherwise in this
// process alone. False, after a warning, when the count cannot be kept.
bool count_call(entry_point called, unsigned *before);

// Appends "<call> = 0x<status>" to VISTREL_STANDIN_LOG when it is set, or
// warns that it could not.
void log_call(std::uint32_t status, const char *format, va_list args);

// Whether every file the settings name can be used as a run will use it:
// the state file's directory there, private and writable, the log
// openable for appending, the held device readable and writable; false
// after a warning naming the first that cannot.
bool places_usable();

// The audit module's. A library of the kit's by name, in the audit module's
// directory as the loader found it; empty when that cannot be told.
void kit_path(const char *name, char *path);
// The address a binding of name to the C library takes instead: one of the
// framebuffer's entry points is sent on to the kit's framebuffer library,
// any other name keeps found.
std::uintptr_t framebuffer_rebind(std::uintptr_t found, const char *name);
