// File subscriptions: see subscription_sets.h. After the configuration
// subscription has run, every file subscription is built anew from the file
// entries of "FILES1", so the sets hold exactly the files still to fetch.
#include "telvare/engine/subscription_sets.h"

#include <algorithm>
#include <cstring>

#include "common/sync_mode.h"

namespace engine {

namespace {

// The file subscription of one file entry.
AdapterEntryRecord fileSubscription(const FileEntryRecord& file) {
  AdapterEntryRecord entry{};
  entry.kind = ADAPTER_ENTRY_KIND;
  entry.mode = MODE_REFRESH;
  entry.origin = '1';
  setField(entry.id, fieldView(file.id));
  setField(entry.name, fieldView(file.subscription));
  setField(entry.signature, kFileEntrySignature);
  setField(entry.user, fieldView(file.user));
  setField(entry.password, fieldView(file.password));
  setField(entry.target, T("FileAdapter"));
  setField(entry.comm, fieldView(file.comm));
  setField(entry.adapter, T("libname=halvo.dll;"));
  entry.digest = 1;
  return entry;
}

}  // namespace

// Runs in two passes. The first removes every entry with the file signature from each job of the
// configuration store. The second appends one file subscription per matching "FILES1" record.
void buildFileSubscriptions(SyncSession* session) {
  RecordStore* store = session->configStore;
  if (store == nullptr) return;
  std::vector<text::tstring> refreshSets;
  // The first pass reads each job before its entries; a job that cannot be read keeps its entries
  // and is not counted as a refresh set.
  for (RID jobRid : jobRIDs(store)) {
    JobRecord job;
    if (!readJob(store, jobRid, job)) continue;
    for (RID entryRid : entryRIDs(store, jobRid)) {
      AdapterEntryRecord entry;
      if (readEntry(store, entryRid, entry) && fieldView(entry.signature) == kFileEntrySignature) {
        confRemoveAdapterEntryAt(store, entryRid);
      }
    }
    if (job.mode == MODE_REFRESH) refreshSets.emplace_back(fieldView(job.id));
  }

  StoreHandle files(confOpenDB(FILES_STORE_NAME));
  // Without "FILES1" the jobs keep no file entries at all.
  if (files == nullptr) return;
  RID cursor = confGetHeadRID(files.get());
  std::vector<RID> seen;
  // The seen list stops the walk at a cursor met before, so a chain that loops back ends instead
  // of running forever.
  while (cursor != -1 && std::find(seen.begin(), seen.end(), cursor) == seen.end()) {
    seen.push_back(cursor);
    uint8_t bytes[FILE_ENTRY_RECORD_SIZE];
    // A short or failed read ends the walk.
    if (confGetNext(files.get(), bytes, sizeof bytes, &cursor) != static_cast<int>(sizeof bytes)) break;
    FileEntryRecord file;
    decodeFileEntryRecord(bytes, file);
    // The record bytes and the decoded copy hold the user's password, so both are wiped.
    explicit_bzero(bytes, sizeof bytes);
    text::tstring_view jobId = fieldView(file.jobID);
    bool inRefreshSet = std::find(refreshSets.begin(), refreshSets.end(), jobId) != refreshSets.end();
    JobRecord job;
    RID jobRid = -1;
    // A file entry is kept when its status is 'N' or 'U', or when its job is a refresh set. A job
    // that is not found leaves jobRid at -1, and the file is skipped.
    if (file.status == 'N' || file.status == 'U' || inRefreshSet) jobRid = findJobById(store, jobId, job);
    if (jobRid != -1) {
      AdapterEntryRecord entry = fileSubscription(file);
      appendEntry(store, jobRid, entry);
      explicit_bzero(&entry, sizeof entry);
    }
    explicit_bzero(&file, sizeof file);
  }
}

}  // namespace engine
