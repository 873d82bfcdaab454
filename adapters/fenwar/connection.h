// The connection to the device database engine: its settings, read from the
// environment, and the steps that open and close it.
//
// Settings (see README.md): FENWAR_DATA_SOURCE (default "\" in the Windows
// CE build, "c:\System\Data\Telvar\" in the EPOC and desktop builds),
// FENWAR_USER_ID (default empty) and FENWAR_PASSWORD (default empty, at most
// 12 characters). The user id and the password are never traced or logged.
#ifndef TELVAR_ADAPTERS_FENWAR_CONNECTION_H
#define TELVAR_ADAPTERS_FENWAR_CONNECTION_H

#include "adapters/fenwar/sync_state.h"

namespace fenwar {

struct ConnectionSettings {
  text::tstring dataSource;
  text::tstring userId;
  text::tstring password;
  ~ConnectionSettings();  // wipes the password
};

// The settings as the environment gives them now.
ConnectionSettings connectionSettings();

// Allocates the environment and the connection and connects, tracing each
// step. 0, or -1 after reporting KRTC400E, KRTC401E or KRTC402E (code -2);
// what was allocated stays in the state for closeConnection.
int openConnection(DatabaseSyncState& state);

// Frees the upload cursor, disconnects and frees the connection and the
// environment, each only when it exists (traced), and leaves the handles 0.
void closeConnection(DatabaseSyncState& state);

}  // namespace fenwar

#endif
