// The engine's view of "CONFIG1": see config_store.h.
#include "telvare/engine/config_store.h"

#include <cstring>
#include <unordered_set>

namespace engine {

RecordStore* openConfigStore() {
  // An existing store is used as it is; creation is tried only when opening fails.
  RecordStore* store = confOpenDB(CONFIG_STORE_NAME);
  if (store != nullptr) return store;
  // After creating the store, it opens it again. A failed create or a failed second open gives
  // NULL.
  if (confCreateDB(CONFIG_STORE_NAME, ADAPTER_ENTRY_RECORD_SIZE) != 0) return nullptr;
  return confOpenDB(CONFIG_STORE_NAME);
}

bool readJob(RecordStore* store, RID rid, JobRecord& job) {
  uint8_t bytes[JOB_RECORD_SIZE];
  if (store == nullptr || rid < 0) return false;
  // Only a read of exactly the record's size counts. A short or failing read is reported as no
  // record, and job is not decoded.
  if (confGetAt(store, bytes, sizeof bytes, rid) != static_cast<int>(sizeof bytes)) return false;
  decodeJobRecord(bytes, job);
  // The kind check makes an entry's RID read as no job. The decoded bytes are still left in job.
  return job.kind == JOB_KIND;
}

bool readEntry(RecordStore* store, RID rid, AdapterEntryRecord& entry) {
  uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
  if (store == nullptr || rid < 0) return false;
  if (confGetAt(store, bytes, sizeof bytes, rid) != static_cast<int>(sizeof bytes)) return false;
  decodeAdapterEntryRecord(bytes, entry);
  return entry.kind == ADAPTER_ENTRY_KIND;
}

bool writeJob(RecordStore* store, RID rid, const JobRecord& job) {
  uint8_t bytes[JOB_RECORD_SIZE];
  encodeJobRecord(job, bytes);
  // Success means the update returned 0. The store pointer is handed on without a null check.
  return confUpdateJobAt(store, bytes, sizeof bytes, rid) == 0;
}

bool writeEntry(RecordStore* store, RID rid, const AdapterEntryRecord& entry) {
  uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
  encodeAdapterEntryRecord(entry, bytes);
  bool ok = confUpdateAdapterEntryAt(store, bytes, sizeof bytes, rid) == 0;
  // The encoded entry holds its password and nonce fields, so the stack copy is cleared whether or
  // not the write worked.
  explicit_bzero(bytes, sizeof bytes);
  return ok;
}

RID appendJob(RecordStore* store, const JobRecord& job) {
  uint8_t bytes[JOB_RECORD_SIZE];
  encodeJobRecord(job, bytes);
  return confAddTailJob(store, bytes, sizeof bytes);
}

RID appendEntry(RecordStore* store, RID job, const AdapterEntryRecord& entry) {
  uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
  encodeAdapterEntryRecord(entry, bytes);
  RID rid = confAddTailAdapterEntry(store, bytes, sizeof bytes, job);
  explicit_bzero(bytes, sizeof bytes);
  return rid;
}

// The walks stop at a RID seen before, so a damaged list cannot loop.
std::vector<RID> jobRIDs(RecordStore* store) {
  std::vector<RID> rids;
  if (store == nullptr) return rids;
  RID cursor = confGetHeadJobRID(store);
  std::unordered_set<RID> seen;
  // A cursor of -1 ends the list. insert fails for a RID already met, which ends a cycle. For
  // example, the chain 5 → 9 → 5 yields [5, 9].
  while (cursor != -1 && seen.insert(cursor).second) {
    rids.push_back(cursor);
    uint8_t bytes[JOB_RECORD_SIZE];
    // Only the call's advance of cursor is used; the record bytes are discarded. A result of 0 or
    // less stops the walk after the current RID has already been listed.
    if (confGetNextJob(store, bytes, sizeof bytes, &cursor) <= 0) break;
  }
  return rids;
}

std::vector<RID> entryRIDs(RecordStore* store, RID job) {
  std::vector<RID> rids;
  if (store == nullptr) return rids;
  RID cursor = confGetHeadAdapterEntryRID(store, job);
  std::unordered_set<RID> seen;
  while (cursor != -1 && seen.insert(cursor).second) {
    rids.push_back(cursor);
    uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
    if (confGetNextAdapterEntry(store, bytes, sizeof bytes, &cursor) <= 0) break;
  }
  return rids;
}

RID findJobById(RecordStore* store, text::tstring_view id, JobRecord& job) {
  for (RID rid : jobRIDs(store)) {
    // The match is exact and case-sensitive, against the field up to its NUL, and the first job in
    // store order wins. When -1 is returned, job may still hold the last record read.
    if (readJob(store, rid, job) && fieldView(job.id) == id) return rid;
  }
  return -1;
}

}  // namespace engine
