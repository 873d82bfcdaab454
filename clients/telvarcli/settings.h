// The sync settings of telvarcli: the session opened with its missing
// preferences filled in at start-up, and the settings screen that shows and
// changes device ID, server, port, user name, password, trace switch and
// receive time-out.
//
// Every change goes to the engine at once (telvarSetPref), which writes its
// preferences file; the results of telvarSetPref are not checked.
#ifndef TELVAR_CLIENTS_TELVARCLI_SETTINGS_H
#define TELVAR_CLIENTS_TELVARCLI_SETTINGS_H

#include <optional>
#include <string>
#include <string_view>

#include "telvare.h"

// Sizes, in characters with the terminator, of the buffers into which the
// client reads each preference. The device ID's buffer holds the longest
// device ID the engine keeps (55 characters), so a valid one survives a
// start.
constexpr int kDeviceIdSize = 56;
constexpr int kServerSize = 50;
constexpr int kPortSize = 6;
constexpr int kUserSize = 256;
constexpr int kPasswordSize = 56;
constexpr int kTraceSize = 2;
constexpr int kTimeoutSize = 12;

// Opens the session, gives every preference that cannot be read whole its
// default, and prints the blank lines that lead to the menu. NULL when the
// session cannot be opened.
SyncSession* OpenEngineWithDefaults();

// The settings screen. Returns false when the input ended during it (the
// settings typed until then are kept).
bool EditSettings(SyncSession* session);

// The receive time-out in seconds for a typed time-out line, or nothing when
// the line is not valid: only '-' and digits count, the number is read as
// the C library's strtol reads it, whole minutes above 0 become seconds, 0
// (minimum) and negative values (-1 never) stay as they are, and a value
// that does not fit an int is refused.
std::optional<int> timeoutSecondsFromLine(std::string_view line);

#endif
