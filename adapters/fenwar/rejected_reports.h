// Reports of rows that did not take effect: rows the server rejected as
// conflicting, and a row of a received block that the adapter could not
// apply. Each goes to the engine's log through the listener: a header
// counted as an adapter error ("KRTC418E: Records rejected by server:" +
// table + " - " + verb word, code 2, flags 1), then "Rejected record info:"
// and one line per value (code 2, flags 0).
//
// Values in these lines come from the server: every control character in
// them is replaced (loggable, report.h), so that no value can forge a line
// of the log.
#ifndef TELVAR_ADAPTERS_FENWAR_REJECTED_REPORTS_H
#define TELVAR_ADAPTERS_FENWAR_REJECTED_REPORTS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "adapters/fenwar/sync_state.h"

namespace fenwar {

// The verbs of a RELATION_DATA_BLOCK, numbered as the reports name them.
enum BlockVerb { kVerbNone = 0, kVerbRemove = 1, kVerbInsert = 2, kVerbUpdate = 3 };

// Reports every row of a conflict block of the current table: each row is
// two values that are skipped and one value per column in table order.
// 0, or -1 after reporting a value that cannot be read (KRTC414E, KRTC411E).
int reportConflictRows(DatabaseSyncState& state, std::span<const uint8_t> data, int verb);

// Reports the one row of a received block that begins at `rowStart`: every
// column in table order, only the key columns for a remove ("(Only primary
// key shown)"). 0, or -1 after reporting a value that cannot be read.
int reportRejectedRow(DatabaseSyncState& state, std::span<const uint8_t> data, int verb, size_t rowStart);

}  // namespace fenwar

#endif
