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

// The size and the codec of each record kind.
template <typename Record>
struct RecordKind;

template <>
struct RecordKind<JobRecord> {
  static constexpr unsigned kSize = JOB_RECORD_SIZE;
  static void encode(const JobRecord& r, uint8_t* bytes) { encodeJobRecord(r, bytes); }
  static void decode(const uint8_t* bytes, JobRecord& r) { decodeJobRecord(bytes, r); }
};
template <>
struct RecordKind<AdapterEntryRecord> {
  static constexpr unsigned kSize = ADAPTER_ENTRY_RECORD_SIZE;
  static void encode(const AdapterEntryRecord& r, uint8_t* bytes) { encodeAdapterEntryRecord(r, bytes); }
  static void decode(const uint8_t* bytes, AdapterEntryRecord& r) { decodeAdapterEntryRecord(bytes, r); }
};
template <>
struct RecordKind<MiscRecord> {
  static constexpr unsigned kSize = MISC_RECORD_SIZE;
  static void encode(const MiscRecord& r, uint8_t* bytes) { encodeMiscRecord(r, bytes); }
  static void decode(const uint8_t* bytes, MiscRecord& r) { decodeMiscRecord(bytes, r); }
};
template <>
struct RecordKind<FileEntryRecord> {
  static constexpr unsigned kSize = FILE_ENTRY_RECORD_SIZE;
  static void encode(const FileEntryRecord& r, uint8_t* bytes) { encodeFileEntryRecord(r, bytes); }
  static void decode(const uint8_t* bytes, FileEntryRecord& r) { decodeFileEntryRecord(bytes, r); }
};

static_assert(RecordKind<MiscRecord>::kSize <= ConfigSyncState::kWorkBufferSize);
static_assert(RecordKind<AdapterEntryRecord>::kSize <= ConfigSyncState::kWorkBufferSize);

// Reads the record at rid; false when rid is not in use (record untouched).
// A record shorter than the kind (a store of smaller records) reads as
// zeros past its end.
template <typename Record>
bool readRecord(ConfigSyncState& state, RecordStore* store, RID rid, Record& record) {
  uint8_t* bytes = state.buffer();
  memset(bytes, 0, RecordKind<Record>::kSize);
  if (confGetAt(store, bytes, RecordKind<Record>::kSize, rid) <= 0) return false;
  RecordKind<Record>::decode(bytes, record);
  return true;
}

// Encodes the record into the work buffer and returns it, ready for a store
// call with RecordKind<Record>::kSize bytes.
template <typename Record>
uint8_t* encodeRecord(ConfigSyncState& state, const Record& record) {
  RecordKind<Record>::encode(record, state.buffer());
  return state.buffer();
}

// Overwrites the record at rid (a record the caller has just read); false
// when the write failed.
template <typename Record>
bool updateRecord(ConfigSyncState& state, RecordStore* store, RID rid, const Record& record) {
  return confUpdateAt(store, encodeRecord(state, record), RecordKind<Record>::kSize, rid) == 0;
}

// The RIDs of a store's records in list order, of the jobs of "CONFIG1" in
// list order, and of one job's adapter entries. A damaged list cannot keep
// a walk going past the store's capacity.
std::vector<RID> listRecords(RecordStore* store);
std::vector<RID> listJobs(RecordStore* store);
std::vector<RID> listAdapterEntries(RecordStore* store, RID job);

}  // namespace corvane

#endif
