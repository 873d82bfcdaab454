// Sweep marks and the sweep: see config_sweep.h.
#include "corvane/config_sweep.h"

#include "corvane/config_records.h"
#include "common/text.h"

namespace corvane {
namespace {

// Reads the record at rid and writes it back with the new mark when its
// mark differs. False when it could not be read or written.
template <typename Record>
bool markRecord(ConfigSyncState& state, RecordStore* store, RID rid, tchar mark) {
  Record record;
  if (!readRecord(state, store, rid, record)) return false;
  if (record.sweepMark == mark) return true;
  record.sweepMark = mark;
  return updateRecord(state, store, rid, record);
}

// The jobs of "CONFIG1" that the download may mark and remove: all but the
// first.
std::vector<RID> serverJobs(RecordStore* config) {
  std::vector<RID> jobs = listJobs(config);
  if (!jobs.empty()) jobs.erase(jobs.begin());
  return jobs;
}

// The jobs of the Palm databases, which the sweep keeps whatever the server
// sends.
bool isPalmDatabaseJob(const tchar* id) {
  static constexpr const tchar* kPalmJobs[] = {T("AddressDB"), T("DateDB"), T("MailDB"), T("MemoDB"), T("TodoDB")};
  for (const tchar* palm : kPalmJobs) {
    if (text::equalsNoCaseAscii(text::tstring_view(id), text::tstring_view(palm))) return true;
  }
  return false;
}

// Removes the marked entries of a job that stays; a resume point on a
// removed entry goes with it.
void sweepEntries(ConfigSyncState& state, RID jobRid, JobRecord& job) {
  RecordStore* config = state.config.get();
  bool resumeRemoved = false;
  for (RID entryRid : listAdapterEntries(config, jobRid)) {
    AdapterEntryRecord entry;
    if (!readRecord(state, config, entryRid, entry) || entry.sweepMark == 0) continue;
    if (confRemoveAdapterEntryAt(config, entryRid) == 0 && entryRid == job.resumeRID) resumeRemoved = true;
  }
  if (resumeRemoved) {
    job.resumeRID = -1;
    updateRecord(state, config, jobRid, job);
  }
}

void sweepJobs(ConfigSyncState& state) {
  RecordStore* config = state.config.get();
  for (RID jobRid : serverJobs(config)) {
    JobRecord job;
    if (!readRecord(state, config, jobRid, job) || isPalmDatabaseJob(job.id)) continue;
    if (job.sweepMark != 0) {
      confRemoveJobAt(config, jobRid);
    } else {
      sweepEntries(state, jobRid, job);
    }
  }
}

void sweepFiles(ConfigSyncState& state, bool byMark) {
  RecordStore* files = state.files.get();
  for (RID rid : listRecords(files)) {
    FileEntryRecord entry;
    if (!readRecord(state, files, rid, entry)) continue;
    if (entry.status == 'D' || (byMark && entry.sweepMark != 0)) confRemoveAt(files, rid);
  }
}

}  // namespace

bool setMarks(ConfigSyncState& state, Section section, tchar mark) {
  RecordStore* store = state.store(section);
  bool sound = true;
  switch (section) {
    case Section::kConfig:
      for (RID jobRid : serverJobs(store)) {
        sound = markRecord<JobRecord>(state, store, jobRid, mark) && sound;
        for (RID entryRid : listAdapterEntries(store, jobRid)) {
          sound = markRecord<AdapterEntryRecord>(state, store, entryRid, mark) && sound;
        }
      }
      break;
    case Section::kMisc:
      for (RID rid : listRecords(store)) sound = markRecord<MiscRecord>(state, store, rid, mark) && sound;
      break;
    case Section::kFiles:
      for (RID rid : listRecords(store)) sound = markRecord<FileEntryRecord>(state, store, rid, mark) && sound;
      break;
  }
  return sound;
}

int sweep(ConfigSyncState& state) {
  bool byMark = !state.downloadFailed;
  if (byMark) sweepJobs(state);
  sweepFiles(state, byMark);
  return 0;
}

}  // namespace corvane
