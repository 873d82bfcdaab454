// The writer locks of the subscription's tables (platform/kvoe/table_lock.h),
// so that no CSV import or Palm restore writes a table while the adapter
// works on it.
//
// They are taken before the set-up changes any table and held until the
// adapter closes: a refresh drops and creates its tables at the set-up and
// fills them over several messages, a synchronize sends changed rows, clears
// their marks once the server has them and applies the server's rows, and
// the close reorganises every table. Another writer between any two of
// these steps would mix its rows with the server's, or lose its changes
// when their marks are cleared, so a lock per message would not do.
#ifndef TELVAR_ADAPTERS_FENWAR_WRITER_LOCKS_H
#define TELVAR_ADAPTERS_FENWAR_WRITER_LOCKS_H

#include "adapters/fenwar/sync_state.h"
#include "common/corvane.h"

namespace fenwar {

// Takes the writer lock of every table that a table record of the state's
// entry in `store` names (plain names only: the set-up skips others), each
// name once and in one order (upper case, sorted), so that two adapters
// never wait for each other's next table. Waits up to the lock's bounded
// time for a table another program holds. 0, or -1 after reporting why
// (code -2) with no lock held and no table touched.
int lockTables(DatabaseSyncState& state, RecordStore* store);

// Lets every table go.
void unlockTables(DatabaseSyncState& state);

}  // namespace fenwar

#endif
