// The engine's view of the configuration store "CONFIG1": its subscription
// sets (job records) and subscriptions (adapter entry records), read and
// written whole through the record codecs of corvane.h.
//
// Every read checks the record's kind, so a set handle used where a
// subscription is expected (or the reverse) reads as no record and is never
// rewritten as the other kind.
#ifndef TELVAR_ENGINE_CONFIG_STORE_H
#define TELVAR_ENGINE_CONFIG_STORE_H

#include <string>
#include <vector>

#include "common/corvane.h"
#include "common/text.h"

namespace engine {

// Opens "CONFIG1", creating it when it cannot be opened. NULL when neither
// works.
RecordStore* openConfigStore();
void closeConfigStore(RecordStore* store);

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

// A record field as a view up to its NUL.
template <size_t N>
text::tstring_view fieldView(const tchar (&field)[N]) {
  return text::tstring_view(field, text::boundedLength(field, N));
}

// Sets a record field, cut to the field.
template <size_t N>
void setField(tchar (&field)[N], text::tstring_view value) {
  text::copyBounded(field, N, value);
}

}  // namespace engine

#endif
