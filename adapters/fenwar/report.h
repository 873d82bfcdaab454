// How the database adapter talks to the engine's listener. Every other part
// of the adapter reports through these routines:
//
//   call                 code              text              flags
//   cancel poll          0                 none              0   (non-zero answer: stop)
//   trace                1                 SQL text or step  0
//   report line          2                 one report line   0
//   reportAdapterError   the caller's      the error text    1   (-2 fails the
//                                                                 subscription; 1, 2 counted)
//
// Without a listener every call answers 0.
#ifndef TELVAR_ADAPTERS_FENWAR_REPORT_H
#define TELVAR_ADAPTERS_FENWAR_REPORT_H

#include <string>

#include "adapters/fenwar/sync_state.h"

namespace fenwar {

// The codes of reportSqlError and reportAdapterError besides
// MSG_ADAPTER_FAILURE (-2, which fails the subscription): a failure of the
// adapter's own statement that ends its step, and a problem that is counted
// and stepped over.
inline constexpr int kStepFailed = -1;
inline constexpr int kCountedProblem = 1;

// The text with every control character (below U+0020, U+007F and, in
// UTF-16 text, U+0080 to U+009F and the line and paragraph separators)
// replaced by '?', so that a text from the server stays on one line of the
// log. Every error text (reportAdapterError) passes through it.
text::tstring loggable(text::tstring_view text);

// Calls the listener with flags 0 and returns its answer (0 without one).
int notifyListener(DatabaseSyncState& state, int code, const tchar* text);

// The cancel poll: true when the listener asks the adapter to stop.
bool cancelRequested(DatabaseSyncState& state);

// Traces a SQL text just run, or a step name (code 1, flags 0).
int trace(DatabaseSyncState& state, text::tstring_view text);

// Keeps the text, cut to 99 characters, as the error text and gives it to
// the listener with the code and flags 1. Returns the listener's answer.
int reportAdapterError(DatabaseSyncState& state, int code, text::tstring_view text);

// Reports the statement's failure: "KRTC419E: ..." followed by the engine's
// diagnostic message (as much as fits in 100 characters) and, unless the
// engine gives the message's full length as 80 to 100 characters,
// " sqlstate=" and the SQLSTATE; the whole cut to 99 characters.
// "Error checking failed!" when no diagnostic can be read. Code -1 for a
// failure that ends the step, 1 for one that is counted and stepped over.
int reportSqlError(DatabaseSyncState& state, int code, SQLHSTMT statement);

// Reads the statement's SQLSTATE into state.sqlState (empty when there is
// no diagnostic) and its message into the error text; returns the SQLSTATE.
const std::string& readSqlState(DatabaseSyncState& state, SQLHSTMT statement);

}  // namespace fenwar

#endif
