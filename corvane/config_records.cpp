// Walks over the configuration adapter's stores: see config_records.h.
#include "corvane/config_records.h"

#include "corvane/store.h"

namespace corvane {
namespace {

// Follows the cursor from start with the given step call, collecting the
// RIDs it visits, at most walkLimit of them.
template <typename Step>
std::vector<RID> collect(RecordStore* store, RID start, Step step) {
  std::vector<RID> rids;
  if (store == nullptr) return rids;
  RID cursor = start;
  for (int32_t steps = walkLimit(*store); cursor != -1 && steps > 0; --steps) {
    rids.push_back(cursor);
    step(&cursor);
  }
  return rids;
}

}  // namespace

std::vector<RID> listRecords(RecordStore* store) {
  return collect(store, confGetHeadRID(store), [store](RID* cursor) { confGetNext(store, nullptr, 0, cursor); });
}

std::vector<RID> listJobs(RecordStore* store) {
  return collect(store, confGetHeadJobRID(store), [store](RID* cursor) { confGetNextJob(store, nullptr, 0, cursor); });
}

std::vector<RID> listAdapterEntries(RecordStore* store, RID job) {
  return collect(store, confGetHeadAdapterEntryRID(store, job),
                 [store](RID* cursor) { confGetNextAdapterEntry(store, nullptr, 0, cursor); });
}

}  // namespace corvane
