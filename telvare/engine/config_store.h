// The engine's view of the configuration store "CONFIG1": its subscription
// sets (job records) and subscriptions (adapter entry records), read and
// written whole through the record codecs of corvane.h.
//
// Every read checks the record's kind, so a set handle used where a
// subscription is expected (or the reverse) reads as no record and is never
// rewritten as the other kind.
#ifndef TELVAR_ENGINE_CONFIG_STORE_H
#define TELVAR_ENGINE_CONFIG_STORE_H

#include <span>
#include <string>
#include <vector>

#include "common/corvane.h"
#include "common/text.h"

namespace engine {

// Opens "CONFIG1", creating it when it cannot be opened. NULL when neither
// works. The caller closes it with confCloseDB.
RecordStore* openConfigStore();

// Reads the whole job / entry at rid; false when rid holds no such record.
bool readJob(RecordStore* store, RID rid, JobRecord& job);
bool readEntry(RecordStore* store, RID rid, AdapterEntryRecord& entry);

// Writes the whole record back at rid. False when the write failed.
bool writeJob(RecordStore* store, RID rid, const JobRecord& job);
bool writeEntry(RecordStore* store, RID rid, const AdapterEntryRecord& entry);

// Appends a job at the tail, or an entry as the last of its job. The RID, or
// -1.
RID appendJob(RecordStore* store, const JobRecord& job);
RID appendEntry(RecordStore* store, RID job, const AdapterEntryRecord& entry);

// The RIDs of all jobs, in store order; of the entries of one job.
std::vector<RID> jobRIDs(RecordStore* store);
std::vector<RID> entryRIDs(RecordStore* store, RID job);

// The job whose id equals the text exactly; -1 when none.
RID findJobById(RecordStore* store, text::tstring_view id, JobRecord& job);

// A fixed text field of a record or of the preferences as a view up to its
// NUL.
inline text::tstring_view fieldView(std::span<const tchar> field) {
  return text::tstring_view(field.data(), text::boundedLength(field.data(), field.size()));
}

template <size_t N>
text::tstring_view fieldView(const tchar (&field)[N]) {
  return fieldView(std::span<const tchar>(field));
}

// Sets a fixed text field, cut to the field, and zeroes the rest of it:
// every text the engine puts into a field of a record or of the preferences
// goes through here, so no tail of an earlier, longer text survives behind
// the terminator.
inline void setField(std::span<tchar> field, text::tstring_view value) {
  text::copyZeroFilled(field.data(), field.size(), value);
}

template <size_t N>
void setField(tchar (&field)[N], text::tstring_view value) {
  setField(std::span<tchar>(field), value);
}

}  // namespace engine

#endif
