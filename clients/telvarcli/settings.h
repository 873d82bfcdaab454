// The sync settings of telvarcli: the session opened with its missing
// preferences filled in at start-up, and the settings screen that shows and
// changes device ID, server, port, user name, password, trace switch and
// receive time-out.
//
// Every change goes to the engine at once (telvarSetPref), which writes its
// preferences file; the results of telvarSetPref are not checked.
#ifndef TELVAR_CLIENTS_TELVARCLI_SETTINGS_H
#define TELVAR_CLIENTS_TELVARCLI_SETTINGS_H

#include <string>

#include "common/telvare.h"

// Opens the session, gives every preference that cannot be read whole its
// default, and prints the blank lines that lead to the menu. NULL when the
// session cannot be opened, with nothing printed; `refusal` then gets the
// engine's text of why (another session holds the folder), or "" when the
// engine gave none.
SyncSession* OpenEngineWithDefaults(std::string* refusal);

// The settings screen. Returns false when the input ended during it (the
// settings typed until then are kept).
bool EditSettings(SyncSession* session);

#endif
