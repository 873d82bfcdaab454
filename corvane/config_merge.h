// The merge of one configuration section into its store: "CONFIG" into the
// jobs and adapter entries of "CONFIG1", "MISC" into "MISC1", "FILES" into
// "FILES1".
//
// Each record of the section is matched with the stored one by its key (a
// job by id; an adapter entry by id among its job's entries; a misc record
// by adapterEntryID and name; a file entry by id). A new job or entry is
// stored in refresh mode ('R'); a known one keeps its stored mode (a job
// also its resume point) when the server sends no mode. Misc records and
// file entries get the status the database and file adapters act on: 'N'
// new, 'U' changed, 'O' unchanged; a stored 'N' or 'U' stays while the
// server sends the same definition or timestamp, so that work the adapters
// have not finished is done again. A file entry that changes while it names
// a target is preceded by a copy of its stored form with an empty id,
// status 'D' and its mark set, which the sweep removes. Every record the
// section names is stored unmarked.
#ifndef TELVAR_CORVANE_CONFIG_MERGE_H
#define TELVAR_CORVANE_CONFIG_MERGE_H

#include "corvane/config_sync_state.h"
#include "common/dorrit.h"
#include "common/text.h"

namespace corvane {

// Merges the section named `name` (compared without regard to case; other
// names are ignored), whose records are the DATA_ELEM children of
// `dataColumn`. The first time the handle sees the section, every record
// of its store is marked first. Returns false when a store call failed:
// that record stays as it was and the rest of the section is still merged.
// REQUIRES: the work buffer is allocated.
bool mergeSection(ConfigSyncState& state, text::tstring_view name, Node* dataColumn);

}  // namespace corvane

#endif
