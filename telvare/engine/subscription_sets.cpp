// Subscription sets and sync modes: consolidateModes, the configuration
// set, file subscriptions, and the set and subscription exports.
#include "telvare/engine/subscription_sets.h"

#include <algorithm>

#include "telvare/engine/engine_messages.h"
#include "telvare/engine/pair_text.h"

namespace engine {

namespace {

bool isActiveMode(tchar mode) { return mode == 'S' || mode == 'R' || mode == 'M'; }

tchar characterOfMode(int mode, tchar keep) {
  switch (mode) {
    case 1: return 'S';
    case 2: return 'R';
    case 0: return 'N';
    default: return keep;
  }
}

// The mode value of a set: 4 with a resume point, else by its character.
int describeJob(const JobRecord& job) {
  if (job.resumeRID != -1) return SYNC_RESUME;
  switch (job.mode) {
    case 'M': return SYNC_MIXED;
    case 'S': return SYNC_SYNCHRONIZE;
    case 'R': return SYNC_REFRESH;
    default: return SYNC_SKIP;
  }
}

int describeEntry(const AdapterEntryRecord& entry) {
  switch (entry.mode) {
    case 'M': return SYNC_MIXED;
    case 'S': return SYNC_SYNCHRONIZE;
    case 'R': return SYNC_REFRESH;
    default: return SYNC_SKIP;
  }
}

template <size_t N>
void copyOut(tchar* out, size_t capacity, const tchar (&field)[N]) {
  if (out != nullptr) text::copyBounded(out, capacity, fieldView(field));
}

void describeOut(const tchar (&id)[30], const tchar (&name)[20], const tchar (&signature)[20], tchar* idOut,
                 tchar* nameOut, tchar* typeOut) {
  copyOut(idOut, 30, id);
  copyOut(nameOut, 20, name);
  copyOut(typeOut, 20, signature);
}

}  // namespace

tchar modeCharacter(int flags) {
  if (flags & SYNC_MIXED) return 'M';
  if (flags & SYNC_SYNCHRONIZE) return 'S';
  if (flags & SYNC_REFRESH) return 'R';
  return 'N';
}

bool isConfigJob(const JobRecord& job) { return fieldView(job.signature) == kConfigJobId; }

bool jobMatches(const JobRecord& job, text::tstring_view setText, int flags) {
  if (flags & SYNC_BY_SIGNATURE) return fieldView(job.signature) == setText;
  if (flags & SYNC_BY_NAME) return fieldView(job.id) == setText;
  return fieldView(job.name) == setText;
}

void createConfigJob(SyncSession* session) {
  JobRecord job{};
  job.kind = JOB_KIND;
  job.mode = 'R';
  setField(job.id, kConfigJobId);
  setField(job.name, messageText(MSG_CONFIGURATION));
  setField(job.signature, kConfigJobId);
  job.resumeRID = -1;
  RID jobRid = appendJob(session->configStore, job);
  if (jobRid < 0) return;

  AdapterEntryRecord entry{};
  entry.kind = ADAPTER_ENTRY_KIND;
  entry.mode = 'R';
  entry.origin = '2';
  setField(entry.id, kConfigEntryId);
  setField(entry.signature, kConfigEntryId);
  setField(entry.target, T("ConfigAdapter"));
  setField(entry.adapter, T("libname=corvane.dll;"));
  entry.digest = 1;
  appendEntry(session->configStore, jobRid, entry);
}

void consolidateModes(SyncSession* session) {
  RecordStore* store = session->configStore;
  if (store == nullptr) return;
  if (confGetHeadJobRID(store) == -1) createConfigJob(session);

  for (RID jobRid : jobRIDs(store)) {
    JobRecord job;
    if (!readJob(store, jobRid, job) || !isActiveMode(job.mode)) continue;
    RID resumePoint = -1;
    bool previousFinished = false;
    tchar accumulated = 0;
    bool configuration = isConfigJob(job);

    for (RID entryRid : entryRIDs(store, jobRid)) {
      AdapterEntryRecord entry;
      if (!readEntry(store, entryRid, entry)) continue;
      ResumeRecord r = parseResumeText(fieldView(entry.resume));
      bool remove = false;
      switch (r.state) {
        case SUBS_PUSH:
        case SUBS_PULL_FIRST:
        case SUBS_PULL:
          resumePoint = entryRid;
          previousFinished = false;
          break;
        case SUBS_CONFIRM:
          r.state = r.session = r.message = -1;
          if (r.task[0] != 0) {
            resumePoint = entryRid;
            previousFinished = false;
          } else {
            previousFinished = true;
            r.mode = 1;
            remove = entry.origin == '1';
          }
          break;
        case SUBS_FAILED:
          r.state = r.session = r.message = -1;
          previousFinished = false;
          break;
        default:
          if (previousFinished) resumePoint = entryRid;
          r.state = 0;
          r.session = r.message = -1;
          previousFinished = false;
          break;
      }
      // A configuration set never resumes in the middle.
      if (configuration && resumePoint != -1) {
        resumePoint = -1;
        r.state = r.session = r.message = -1;
        previousFinished = true;
      }
      entry.mode = characterOfMode(r.mode, entry.mode);
      if (accumulated == 0) accumulated = entry.mode;
      else if (accumulated != entry.mode) accumulated = 'M';

      if (remove) {
        confRemoveAdapterEntryAt(store, entryRid);
      } else {
        setField(entry.resume, formatResumeText(r));
        writeEntry(store, entryRid, entry);
      }
    }
    if (resumePoint != job.resumeRID || (accumulated != 0 && accumulated != job.mode)) {
      job.resumeRID = resumePoint;
      if (accumulated != 0) job.mode = accumulated;
      writeJob(store, jobRid, job);
    }
  }
}

void buildFileSubscriptions(SyncSession* session) {
  RecordStore* store = session->configStore;
  if (store == nullptr) return;
  std::vector<text::tstring> refreshSets;
  for (RID jobRid : jobRIDs(store)) {
    JobRecord job;
    if (!readJob(store, jobRid, job)) continue;
    for (RID entryRid : entryRIDs(store, jobRid)) {
      AdapterEntryRecord entry;
      if (readEntry(store, entryRid, entry) && fieldView(entry.signature) == kFileEntrySignature) {
        confRemoveAdapterEntryAt(store, entryRid);
      }
    }
    if (job.mode == 'R') refreshSets.emplace_back(fieldView(job.id));
  }

  RecordStore* files = confOpenDB(FILES_STORE_NAME);
  if (files == nullptr) return;
  RID cursor = confGetHeadRID(files);
  std::vector<RID> seen;
  while (cursor != -1 && std::find(seen.begin(), seen.end(), cursor) == seen.end()) {
    seen.push_back(cursor);
    uint8_t bytes[FILE_ENTRY_RECORD_SIZE];
    if (confGetNext(files, bytes, sizeof bytes, &cursor) != static_cast<int>(sizeof bytes)) break;
    FileEntryRecord file;
    decodeFileEntryRecord(bytes, file);
    text::tstring_view jobId = fieldView(file.jobID);
    bool inRefreshSet = std::find(refreshSets.begin(), refreshSets.end(), jobId) != refreshSets.end();
    if (file.status != 'N' && file.status != 'U' && !inRefreshSet) continue;

    JobRecord job;
    RID jobRid = findJobById(store, jobId, job);
    if (jobRid == -1) continue;
    AdapterEntryRecord entry{};
    entry.kind = ADAPTER_ENTRY_KIND;
    entry.mode = 'R';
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
    appendEntry(store, jobRid, entry);
    explicit_bzero(&entry, sizeof entry);
    explicit_bzero(&file, sizeof file);
    explicit_bzero(bytes, sizeof bytes);
  }
  confCloseDB(files);
}

void applyJobMode(SyncSession* session, RID rid, JobRecord& job, int flags) {
  if (flags & SYNC_RESUME) return;
  tchar c = modeCharacter(flags);
  if (c == 'S' && job.mode == 'R') return;
  RecordStore* store = session->configStore;
  if (c != job.mode || job.resumeRID != -1) {
    job.mode = c;
    job.resumeRID = -1;
    writeJob(store, rid, job);
  }
  if (flags & SYNC_MIXED) return;
  for (RID entryRid : entryRIDs(store, rid)) {
    AdapterEntryRecord entry;
    if (!readEntry(store, entryRid, entry)) continue;
    if (entry.mode != c || entry.resume[0] != 0) {
      entry.mode = c;
      entry.resume[0] = 0;
      writeEntry(store, entryRid, entry);
    }
  }
}

}  // namespace engine

using namespace engine;

namespace {

// Reads the set at the cursor, moves the cursor to the next set and fills
// the outputs. 0 at the end.
int describeAtCursor(SyncSession* session, tchar* name, tchar* displayName, tchar* type, int* mode) {
  RecordStore* store = session->configStore;
  if (store == nullptr || session->setCursor == -1) return 0;
  RID rid = session->setCursor;
  uint8_t bytes[JOB_RECORD_SIZE];
  if (confGetNextJob(store, bytes, sizeof bytes, &session->setCursor) != static_cast<int>(sizeof bytes)) {
    session->setCursor = -1;
    return 0;
  }
  JobRecord job;
  if (!readJob(store, rid, job)) return 0;
  describeOut(job.id, job.name, job.signature, name, displayName, type);
  if (mode != nullptr) *mode = describeJob(job);
  return 1;
}

}  // namespace

extern "C" {

int telvarGetFirstApp(SyncSession* session, tchar* name, tchar* displayName, tchar* type, int* mode) {
  consolidateModes(session);
  session->setCursor = session->configStore != nullptr ? confGetHeadJobRID(session->configStore) : -1;
  return describeAtCursor(session, name, displayName, type, mode);
}

int telvarGetNextApp(SyncSession* session, tchar* name, tchar* displayName, tchar* type, int* mode) {
  return describeAtCursor(session, name, displayName, type, mode);
}

int telvarSetSyncMode(SyncSession* session, const tchar* setText, int flags) {
  consolidateModes(session);
  RecordStore* store = session->configStore;
  bool matched = false;
  text::tstring_view wanted = setText != nullptr ? text::tstring_view(setText) : text::tstring_view();
  for (RID rid : jobRIDs(store)) {
    JobRecord job;
    if (!readJob(store, rid, job)) continue;
    if (isConfigJob(job)) {
      if (flags & SYNC_NO_CONFIG) job.mode = 'N';
      else if (job.mode == 'N') job.mode = 'S';
      writeJob(store, rid, job);
      if (flags & SYNC_RESUME) return 0;
    } else if (setText == nullptr) {
      applyJobMode(session, rid, job, flags);
    } else if (jobMatches(job, wanted, flags)) {
      applyJobMode(session, rid, job, flags);
      matched = true;
    }
  }
  return (setText != nullptr && !matched) ? -1 : 0;
}

int telvarGetFirstSubsSet(SyncSession* session) {
  consolidateModes(session);
  session->setCursor = session->configStore != nullptr ? confGetHeadJobRID(session->configStore) : -1;
  return session->setCursor + 1;
}

int telvarGetNextSubsSet(SyncSession* session) {
  if (session->configStore == nullptr || session->setCursor == -1) return 0;
  uint8_t bytes[JOB_RECORD_SIZE];
  if (confGetNextJob(session->configStore, bytes, sizeof bytes, &session->setCursor) <= 0) session->setCursor = -1;
  return session->setCursor + 1;
}

int telvarGetFirstSubs(SyncSession* session, int setHandle) {
  JobRecord job;
  if (setHandle <= 0 || !readJob(session->configStore, setHandle - 1, job)) return -2;
  session->subscriptionSetRID = setHandle - 1;
  session->subscriptionCursor = confGetHeadAdapterEntryRID(session->configStore, setHandle - 1);
  return session->subscriptionCursor + 1;
}

int telvarGetNextSubs(SyncSession* session, int setHandle) {
  if (setHandle <= 0 || setHandle - 1 != session->subscriptionSetRID) return -2;
  if (session->subscriptionCursor == -1) return 0;
  uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
  if (confGetNextAdapterEntry(session->configStore, bytes, sizeof bytes, &session->subscriptionCursor) <= 0) {
    session->subscriptionCursor = -1;
  }
  explicit_bzero(bytes, sizeof bytes);
  return session->subscriptionCursor + 1;
}

int telvarDescribeSubsSet(SyncSession* session, int handle, tchar* name, tchar* displayName, tchar* type, int* mode) {
  JobRecord job;
  if (handle <= 0 || !readJob(session->configStore, handle - 1, job)) return 0;
  describeOut(job.id, job.name, job.signature, name, displayName, type);
  if (mode != nullptr) *mode = describeJob(job);
  return 1;
}

int telvarDescribeSubs(SyncSession* session, int handle, tchar* name, tchar* displayName, tchar* type, int* mode) {
  AdapterEntryRecord entry;
  if (handle <= 0 || !readEntry(session->configStore, handle - 1, entry)) return 0;
  describeOut(entry.id, entry.name, entry.signature, name, displayName, type);
  if (mode != nullptr) *mode = describeEntry(entry);
  explicit_bzero(&entry, sizeof entry);
  return 1;
}

int telvarSetSubsSetSyncMode(SyncSession* session, int setHandle, int flags) {
  RID target = setHandle - 1;
  consolidateModes(session);
  RecordStore* store = session->configStore;
  for (RID rid : jobRIDs(store)) {
    JobRecord job;
    if (!readJob(store, rid, job)) continue;
    if (isConfigJob(job)) {
      applyJobMode(session, rid, job, (flags & SYNC_NO_CONFIG) ? SYNC_SKIP : SYNC_SYNCHRONIZE);
      if (flags & SYNC_RESUME) return 0;
    } else if (target == -1 || rid == target) {
      applyJobMode(session, rid, job, flags);
      if (rid == target) return 0;
    }
  }
  return target == -1 ? 0 : -1;
}

int telvarSetSubsSyncMode(SyncSession* session, int handle, int flags) {
  AdapterEntryRecord entry;
  if (handle <= 0 || !readEntry(session->configStore, handle - 1, entry)) return -1;
  if (flags & SYNC_RESUME) return 0;
  entry.resume[0] = 0;
  entry.mode = modeCharacter(flags);
  bool ok = writeEntry(session->configStore, handle - 1, entry);
  explicit_bzero(&entry, sizeof entry);
  return ok ? 0 : -1;
}

}  // extern "C"
