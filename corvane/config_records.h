// Records of the three stores read and written through the configuration
// adapter's work buffer, with the record codecs of common/corvane.h.
//
// REQUIRES (every call): the handle's work buffer is allocated.
#ifndef TELVAR_CORVANE_CONFIG_RECORDS_H
#define TELVAR_CORVANE_CONFIG_RECORDS_H

#include <cstring>
#include <vector>

#include "corvane/config_sync_state.h"
#include "common/corvane.h"

namespace corvane {

static_assert(RecordLayout<MiscRecord>::kSize <= ConfigSyncState::kWorkBufferSize);
static_assert(RecordLayout<AdapterEntryRecord>::kSize <= ConfigSyncState::kWorkBufferSize);

// Reads the record at rid; false when rid is not in use (record untouched).
// A record shorter than the kind (a store of smaller records) reads as
// zeros past its end.
template <typename Record>
bool readRecord(ConfigSyncState& state, RecordStore* store, RID rid, Record& record) {
  uint8_t* bytes = state.buffer();
  memset(bytes, 0, RecordLayout<Record>::kSize);
  if (confGetAt(store, bytes, RecordLayout<Record>::kSize, rid) <= 0) return false;
  decodeRecord(bytes, record);
  return true;
}

// Encodes the record into the work buffer and returns it, ready for a store
// call with RecordLayout<Record>::kSize bytes.
template <typename Record>
uint8_t* encodeToWorkBuffer(ConfigSyncState& state, const Record& record) {
  encodeRecord(record, state.buffer());
  return state.buffer();
}

// Overwrites the record at rid (a record the caller has just read); false
// when the write failed.
template <typename Record>
bool updateRecord(ConfigSyncState& state, RecordStore* store, RID rid, const Record& record) {
  return confUpdateAt(store, encodeToWorkBuffer(state, record), RecordLayout<Record>::kSize, rid) == 0;
}

// The RIDs of a store's records in list order, of the jobs of "CONFIG1" in
// list order, and of one job's adapter entries. A damaged list cannot keep
// a walk going past the store's capacity.
std::vector<RID> listRecords(RecordStore* store);
std::vector<RID> listJobs(RecordStore* store);
std::vector<RID> listAdapterEntries(RecordStore* store, RID job);

}  // namespace corvane

#endif
