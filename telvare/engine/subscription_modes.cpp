// Sync modes of subscription sets and subscriptions: see subscription_sets.h.
//
// A mode lives in three forms (common/sync_mode.h): the character of a job or
// adapter entry record, the mode number of a resume text, and the SyncMode
// flags of the exports. Every conversion here goes through sync_mode::.
#include "telvare/engine/subscription_sets.h"

#include <cstring>

#include "common/sync_mode.h"
#include "telvare/engine/engine_messages.h"
#include "telvare/engine/pair_text.h"

namespace engine {

bool isConfigJob(const JobRecord& job) { return fieldView(job.signature) == kConfigJobId; }

bool jobMatches(const JobRecord& job, text::tstring_view setText, int flags) {
  if (flags & SYNC_BY_SIGNATURE) return fieldView(job.signature) == setText;
  if (flags & SYNC_BY_NAME) return fieldView(job.id) == setText;
  return fieldView(job.name) == setText;
}

int jobModeValue(const JobRecord& job) {
  return job.resumeRID != -1 ? SYNC_RESUME : sync_mode::flagsOfCharacter(job.mode);
}

void createConfigJob(SyncSession* session) {
  JobRecord job{};
  job.kind = JOB_KIND;
  job.mode = MODE_REFRESH;
  setField(job.id, kConfigJobId);
  setField(job.name, messageText(MSG_CONFIGURATION));
  setField(job.signature, kConfigJobId);
  job.resumeRID = -1;
  RID jobRid = appendJob(session->configStore, job);
  if (jobRid < 0) return;

  AdapterEntryRecord entry{};
  entry.kind = ADAPTER_ENTRY_KIND;
  entry.mode = MODE_REFRESH;
  entry.origin = '2';
  setField(entry.id, kConfigEntryId);
  setField(entry.signature, kConfigEntryId);
  setField(entry.target, T("ConfigAdapter"));
  setField(entry.adapter, T("libname=corvane.dll;"));
  entry.digest = 1;
  appendEntry(session->configStore, jobRid, entry);
}

// The rule, for every set whose character is 'S', 'R' or 'M' ('N' sets are
// left alone), walking its subscriptions in store order with R (the set's new
// resume point, first -1) and P (the subscription before finished, first
// false). By the state of a subscription's resume text:
//
//   state                  | state, session, message | R        | P     | also
//   -----------------------+-------------------------+----------+-------+------------------------
//   push, first pull, pull | kept                    | this one | false |
//   confirmed, task named  | -1, -1, -1              | this one | false |
//   confirmed, no task     | -1, -1, -1              | kept     | true  | mode 1 (synchronize);
//                          |                         |          |       | removed when origin '1'
//   failed                 | -1, -1, -1              | kept     | false |
//   any other (new, none)  | 0, -1, -1               | this one | false |
//                          |                         | when P   |       |
//
// In the configuration set a resume point is never kept: whenever R is set
// it goes back to -1, the subscription's state, session and message become
// -1 and P becomes true. The subscription's character then follows the
// resume mode (1 'S', 2 'R', 0 'N'; none keeps it), and the set's character
// becomes the one all its subscriptions share, or 'M' when they differ. The
// set is written back when R or that character changed it.
void consolidateModes(SyncSession* session) {
  RecordStore* store = session->configStore;
  if (store == nullptr) return;
  if (confGetHeadJobRID(store) == -1) createConfigJob(session);

  for (RID jobRid : jobRIDs(store)) {
    JobRecord job;
    if (!readJob(store, jobRid, job) || !sync_mode::isActive(job.mode)) continue;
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
            r.mode = RESUME_MODE_SYNCHRONIZE;
            remove = entry.origin == '1';
          }
          break;
        case SUBS_FAILED:
          r.state = r.session = r.message = -1;
          previousFinished = false;
          break;
        default:
          if (previousFinished) resumePoint = entryRid;
          r.state = SUBS_NEW;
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
      entry.mode = sync_mode::characterOfResumeMode(r.mode, entry.mode);
      if (accumulated == 0) accumulated = entry.mode;
      else if (accumulated != entry.mode) accumulated = MODE_MIXED;

      if (remove) {
        confRemoveAdapterEntryAt(store, entryRid);
      } else {
        setResumeText(entry.resume, r);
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

void applyJobMode(SyncSession* session, RID rid, JobRecord& job, int flags) {
  if (flags & SYNC_RESUME) return;
  tchar c = sync_mode::characterOfFlags(flags);
  // Synchronize does not replace a pending refresh.
  if (c == MODE_SYNCHRONIZE && job.mode == MODE_REFRESH) return;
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
      setField(entry.resume, T(""));
      writeEntry(store, entryRid, entry);
    }
  }
}

int setSyncModeOfSets(SyncSession* session, const tchar* setText, int flags) {
  RecordStore* store = session->configStore;
  bool matched = false;
  text::tstring_view wanted = setText != nullptr ? text::tstring_view(setText) : text::tstring_view();
  for (RID rid : jobRIDs(store)) {
    JobRecord job;
    if (!readJob(store, rid, job)) continue;
    if (isConfigJob(job)) {
      if (flags & SYNC_NO_CONFIG) job.mode = MODE_SKIP;
      else if (job.mode == MODE_SKIP) job.mode = MODE_SYNCHRONIZE;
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

int setSyncModeOfSetAt(SyncSession* session, RID target, int flags) {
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

int setSyncModeOfSubscriptionAt(SyncSession* session, RID rid, int flags) {
  AdapterEntryRecord entry;
  if (rid < 0 || !readEntry(session->configStore, rid, entry)) return -1;
  if (flags & SYNC_RESUME) return 0;
  // Here, unlike applyJobMode, synchronize does replace refresh.
  setField(entry.resume, T(""));
  entry.mode = sync_mode::characterOfFlags(flags);
  bool ok = writeEntry(session->configStore, rid, entry);
  explicit_bzero(&entry, sizeof entry);
  return ok ? 0 : -1;
}

}  // namespace engine
