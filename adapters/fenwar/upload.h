// The upload of a database subscription: the refresh request, or the
// changed rows of the tables as row blocks over as many messages as the
// send budget needs, and the clearing of the change marks once the last
// message was accepted. See README.md.
#ifndef TELVAR_ADAPTERS_FENWAR_UPLOAD_H
#define TELVAR_ADAPTERS_FENWAR_UPLOAD_H

#include "adapters/fenwar/sync_state.h"
#include "common/dorrit.h"

namespace fenwar {

// vostPrepareMessage: 1 last message, 0 more follow, -1 after a report with
// code -2 (every failure reaches the listener as one that fails the
// subscription, so the engine never retries a failing upload).
int prepareMessage(DatabaseSyncState& state, Node* message, int budget);

// vostOnMessageSent: after the last message of a synchronize, clears the
// marks of what was sent. 0, or -1 after reporting.
int onMessageSent(DatabaseSyncState& state, int last);

// Counts the change marks of a table ("select $dirty from T where $dirty>0",
// rows marked deleted shown). False when the text fails; the failure is
// reported with `failureCode` unless it is 0.
struct MarkCounts {
  uint32_t deleted = 0, inserted = 0, updated = 0;
  uint32_t total() const { return deleted + inserted + updated; }
};
bool countMarks(DatabaseSyncState& state, text::tstring_view table, MarkCounts& counts, int failureCode);

}  // namespace fenwar

#endif
