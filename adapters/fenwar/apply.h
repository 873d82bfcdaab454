// The apply of the server's rows (vostApplyMessage): the reply of a
// synchronize (SYNCHRONIZE) or of a refresh (REFRESH_RESULT), its error
// report, the emptying of the tables when a refresh starts, and every
// RELATION_DATA_BLOCK applied to the listed table it names: plain blocks by
// their verb (keyed removes; inserts and updates that fall back on each
// other), "conflict" blocks reported row by row (rejected_reports.h),
// "denied" blocks by marking the local rows as changed again. See README.md.
#ifndef TELVAR_ADAPTERS_FENWAR_APPLY_H
#define TELVAR_ADAPTERS_FENWAR_APPLY_H

#include "adapters/fenwar/sync_state.h"
#include "common/dorrit.h"

namespace fenwar {

// vostApplyMessage: applies one received message element. The result of the
// last block step: 0, or -1 after a report (the remaining blocks of the
// message are then not applied). The Windows CE and desktop builds run the
// message with autocommit off: a synchronize message commits once at its
// end, a refresh every 512 rows of its insert and update blocks and once at
// the end of the message; both commit whatever the result, so that a failed
// message stays committed up to its failure, and turn autocommit on again.
// The EPOC build makes no transaction calls.
int applyMessage(DatabaseSyncState& state, Node* message);

}  // namespace fenwar

#endif
