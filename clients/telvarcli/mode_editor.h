// The mode editor of telvarcli: lists the subscription sets after the
// configuration set, one at a time with its current sync mode, and sets the
// mode chosen for each through the engine.
#ifndef TELVAR_CLIENTS_TELVARCLI_MODE_EDITOR_H
#define TELVAR_CLIENTS_TELVARCLI_MODE_EDITOR_H

#include "common/telvare.h"

// Returns false when the input ended during the screen.
bool EditSubsSetModes(SyncSession* session);

#endif
