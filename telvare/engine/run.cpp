// The run loop: telvarGo, the walk over subscription sets and their
// subscriptions, the end-of-run reports and the cancel poll.
//
// telvarGo holds the run's connection, key store and transfer block for the
// length of the run and releases them however the run ends; an exception (no memory)
// ends the run as GO_FAILED at the export.
#include "telvare/engine/run.h"

#include "common/export_guard.h"
#include "common/sync_mode.h"
#include "telvare/engine/config_store.h"
#include "telvare/engine/key_store.h"
#include "telvare/engine/engine_messages.h"
#include "telvare/engine/subscription.h"
#include "telvare/engine/subscription_sets.h"
#include "telvare/protocol/transport.h"

namespace engine {

namespace {

// Where an adapter entry came from (its origin character).
enum EntryOrigin : tchar {
  // The origin characters an entry may carry; any other origin makes the walk step over the entry.
  ORIGIN_FILE = '1',    // a file subscription
  ORIGIN_SERVER = '2',  // from the server, or built in
};

// Whether the walk runs an entry: one that is not skipped, of a known origin.
bool isRunnableEntry(const AdapterEntryRecord& entry) {
  return entry.mode != MODE_SKIP && (entry.origin == ORIGIN_FILE || entry.origin == ORIGIN_SERVER);
}

// Logs a message code's text and sends it to the listener as the kind.
void logAndNotify(SyncSession* session, int code, const text::tstring& message, int kind) {
  logLine(session, code, message.c_str());
  notify(session, code, message.c_str(), nullptr, kind);
}

// A run is a resume when any active job holds a resume RID; one such job is enough.
bool hasResumePoint(SyncSession* session) {
  for (RID rid : jobRIDs(session->configStore)) {
    JobRecord job;
    if (readJob(session->configStore, rid, job) && sync_mode::isActive(job.mode) && job.resumeRID != -1) return true;
  }
  return false;
}

// A fresh run empties the log and writes its banner before the start line, while a resumed run
// appends to the log it already has. Both reset the run's error count.
void startRun(SyncSession* session) {
  session->resumed = hasResumePoint(session);
  session->errorCount = 0;
  if (!session->resumed) {
    if (session->log != nullptr) {
      session->log->truncate();
      session->log->writeBanner();
    }
    logLine(session, MSG_SYNC_STARTED, nullptr);
  } else {
    logLine(session, MSG_SYNC_RESUMED, nullptr);
  }
}

// The RID of the job after rid in store order, -1 at the end.
RID nextJob(RecordStore* store, RID rid) {
  uint8_t bytes[JOB_RECORD_SIZE];
  RID cursor = rid;
  // The cursor is advanced in place to the next job's RID; a result of 0 or less ends the walk.
  if (confGetNextJob(store, bytes, sizeof bytes, &cursor) <= 0) return -1;
  return cursor;
}

// The RID of the adapter entry after rid, -1 when the next record is not one.
RID nextEntry(RecordStore* store, RID rid) {
  uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
  RID cursor = rid;
  int read = confGetNextAdapterEntry(store, bytes, sizeof bytes, &cursor);
  // The copied record is cleared whether or not the read succeeded.
  explicit_bzero(bytes, sizeof bytes);
  return read > 0 ? cursor : -1;
}

// Walks a job's adapter entries from its resume point on a resumed run, else from its first entry,
// and stops when a record cannot be read, a cancel is polled, or the run state says stopping. The
// run state left by the entries then sets the run result and the final report of the set.
void runJob(SyncSession* session, RID jobRid, const JobRecord& job) {
  RecordStore* store = session->configStore;
  session->setErrorCount = 0;
  text::tstring_view displayName = fieldView(job.name);
  RID rid = session->resumed ? job.resumeRID : confGetHeadAdapterEntryRID(store, jobRid);

  logAndNotify(session, MSG_SYNCHRONIZING, formatMessageText(MSG_SYNCHRONIZING, displayName), LISTEN_STATUS);
  text::tstring startText = T("id=");
  startText += fieldView(job.id);
  startText += T(";name=");
  startText += displayName;
  startText += T(";signature=");
  startText += fieldView(job.signature);
  notify(session, MSG_JOB_START, startText.c_str(), nullptr, LISTEN_EVENT);

  while (rid != -1) {
    AdapterEntryRecord entry;
    if (!readEntry(store, rid, entry)) break;
    if (!isRunnableEntry(entry)) {
      rid = nextEntry(store, rid);
      continue;
    }
    // A wait of 0 asks the listener without delay, once for each runnable entry.
    if (pollCancel(session, 0)) break;
    text::tstring_view entryName = fieldView(entry.name);
    if (!entryName.empty()) {
      text::tstring eventText = T("<");
      eventText += displayName;
      eventText += T(">;<");
      eventText += entryName;
      eventText += T(">");
      notify(session, MSG_SUBSCRIPTION, eventText.c_str(), nullptr, LISTEN_EVENT);
      logLine(session, MSG_SUBSCRIPTION, formatMessageText(MSG_SUBSCRIPTION, entryName).c_str());
    }
    // Taken before the entry is run and cleared, since the record is wiped right after.
    bool configuration = fieldView(entry.id) == kConfigEntryId;
    runSubscriptionEntry(session, rid, entry);
    explicit_bzero(&entry, sizeof entry);
    if (isRunStopping(session)) break;
    // The configuration subscription may have changed the store: file
    // subscriptions are rebuilt, and the walk goes on after its record.
    if (configuration) buildFileSubscriptions(session);
    rid = nextEntry(store, rid);
  }

  // Set failed and aborted both fail the run; otherwise GO_OK turns into GO_ERRORS when this set
  // logged errors, and an earlier result is kept.
  switch (session->runState) {
    case RUN_CANCELED: {
      session->runResult = GO_CANCELED;
      text::tstring message = formatMessageText(MSG_SET_CANCELED, displayName);
      logAndNotify(session, MSG_SET_CANCELED, message, LISTEN_STATUS);
      notify(session, MSG_JOB_CANCELED, message.c_str(), nullptr, LISTEN_EVENT);
      break;
    }
    case RUN_SET_FAILED:
    case RUN_ABORTED: {
      session->runResult = GO_FAILED;
      text::tstring message = formatMessageText(MSG_SET_FAILED, displayName);
      logAndNotify(session, MSG_SET_FAILED, message, LISTEN_STATUS);
      notify(session, MSG_JOB_FAILED, message.c_str(), nullptr, LISTEN_EVENT);
      break;
    }
    default:
      if (session->runResult == GO_OK && session->setErrorCount > 0) session->runResult = GO_ERRORS;
      // The success event carries the same id, name and signature text as the start event.
      notify(session, MSG_JOB_OK, startText.c_str(), nullptr, LISTEN_EVENT);
      break;
  }
}

// Checked in order: an inactive job is skipped; on a resumed run, a job without a resume point is
// skipped; with no set text every remaining job runs; the configuration job runs unless
// SYNC_NO_CONFIG is given; any other job runs only when jobMatches it.
bool skipJob(const SyncSession* session, const JobRecord& job, const tchar* setText, int flags) {
  if (!sync_mode::isActive(job.mode)) return true;
  if (session->resumed && job.resumeRID == -1) return true;
  if (setText == nullptr) return false;
  if (isConfigJob(job)) return (flags & SYNC_NO_CONFIG) != 0;
  return !jobMatches(job, setText, flags);
}

// Runs each chosen job in store order. A stop inside the configuration job aborts the whole run,
// unless it was a cancel. A set failure elsewhere puts the state back to active, so the next job
// still runs.
void runJobs(SyncSession* session, const tchar* setText, int flags) {
  RecordStore* store = session->configStore;
  startRun(session);
  bool aborted = false;
  RID rid = store != nullptr ? confGetHeadJobRID(store) : -1;
  while (rid != -1 && !isRunOver(session)) {
    JobRecord job;
    if (!readJob(store, rid, job)) break;
    if (!skipJob(session, job, setText, flags)) {
      runJob(session, rid, job);
      // Example: the configuration job ends in RUN_SET_FAILED, so the state becomes RUN_ABORTED
      // and no later job runs.
      if (isRunStopping(session) && fieldView(job.id) == kConfigJobId) {
        if (session->runState == RUN_CANCELED) break;
        session->runState = RUN_ABORTED;
        notify(session, ERR_CONFIG_ABORTED, messageText(ERR_CONFIG_ABORTED), nullptr, LISTEN_ENGINE_ERROR);
        aborted = true;
        break;
      }
      if (isRunOver(session)) break;
      // Only RUN_SET_FAILED reaches here, because the other stopping states are also "over" and
      // broke out above.
      if (isRunStopping(session)) session->runState = RUN_ACTIVE;
    }
    rid = nextJob(store, rid);
  }
  // A run that ran out of jobs is marked ended, which gives it the "ended" end report.
  if (session->runState == RUN_ACTIVE) session->runState = RUN_ENDED;
  // An aborted run has already reported its own error, so the pointer to the log is left out.
  if (session->errorCount > 0 && !aborted) {
    notify(session, MSG_ERRORS_IN_LOG, messageText(MSG_ERRORS_IN_LOG), nullptr, LISTEN_ENGINE_ERROR);
  }
}

// Announces the run, runs the jobs and sends one end report chosen by the final state, then marks
// the run finished so isRunOver holds afterwards.
void runSynchronization(SyncSession* session, const tchar* setText, int flags) {
  notify(session, MSG_IN_PROGRESS, messageText(MSG_IN_PROGRESS), nullptr, LISTEN_STATUS);
  notify(session, MSG_ADAPTER_INFO, T(""), nullptr, LISTEN_STATUS);  // an empty information line
  session->runState = RUN_ACTIVE;
  runJobs(session, setText, flags);
  auto end = [session](MessageCode code) { logAndNotify(session, code, messageText(code), LISTEN_END); };
  switch (session->runState) {
    case RUN_CANCELED: end(MSG_SYNC_CANCELED); break;
    case RUN_ABORTED: end(MSG_SYNC_FAILED); break;
    case RUN_ENDED: end(MSG_SYNC_ENDED); break;
    default: break;
  }
  session->runState = RUN_FINISHED;
}

}  // namespace

// Unlike isRunOver, this includes a failed set, which ends only the current job, and leaves out
// finished.
bool isRunStopping(const SyncSession* session) {
  int s = session->runState;
  return s == RUN_CANCELED || s == RUN_ENDED || s == RUN_SET_FAILED || s == RUN_ABORTED;
}

bool isRunOver(const SyncSession* session) {
  int s = session->runState;
  return s == RUN_CANCELED || s == RUN_ENDED || s == RUN_FINISHED || s == RUN_ABORTED;
}

void setRunState(SyncSession* session, RunState state) {
  // Any other state replaces the current one, a cancel included.
  if (session->runState == RUN_CANCELED && state == RUN_SET_FAILED) return;
  session->runState = state;
}

bool pollCancel(SyncSession* session, int waitMs) {
  if (session->runState == RUN_CANCELED) return true;
  // The listener reads the wait from values[0]; values[1] is 0.
  int values[2] = {waitMs, 0};
  int answer = notify(session, MSG_CANCEL_POLL, T(""), values, LISTEN_CANCEL_POLL);
  // Only the cancel bit of the answer counts; its other bits are ignored.
  if ((answer & ANSWER_CANCEL_BIT) == 0) return false;
  notify(session, MSG_CANCELING, messageText(MSG_CANCELING), nullptr, LISTEN_STATUS);
  session->runState = RUN_CANCELED;
  return true;
}

namespace {

// The run's connection, key store and transfer block, released however the
// run ends.
class RunResources {
 public:
  // Constructed only once the connection is open. The destructor closes the connection when one is
  // still held, then the key store, then the transfer block.
  explicit RunResources(SyncSession* session) : session_(session) {}
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;
  ~RunResources() {
    if (session_->connection != nullptr) {
      int closed = xptClose(&session_->connection);
      trace(session_, T("xptClose():") + text::formatInt<tchar>(closed));
    }
    closeCrypto(&session_->keyStore);
    session_->transfer.release();
  }

 private:
  SyncSession* session_;
};

// Fixes the sync modes and resets the state and result, then opens the connection to the server
// address in the preferences. A failed open reports a resolve error or a network error and returns
// GO_FAILED before any resource holder exists.
int go(SyncSession* session, const tchar* setText, int flags) {
  telvarSetSyncMode(session, setText, flags);
  session->runState = RUN_IDLE;
  consolidateModes(session);
  session->runResult = GO_OK;
  trace(session, T("xptOpen..."));
  int error = XPT_OK;
  session->connection = xptOpen(session->prefs.serverAddress, &error);
  trace(session, T("xptOpen():") + text::formatInt<tchar>(error));
  if (session->connection == nullptr) {
    MessageCode code = error == XPT_ERROR_RESOLVE ? ERR_RESOLVE : ERR_NET_OPEN;
    notify(session, code, messageText(code), nullptr, LISTEN_ENGINE_ERROR);
    return GO_FAILED;
  }
  // From here on, a return or an exception runs the destructor that releases the run's resources.
  RunResources resources(session);
  runSynchronization(session, setText, flags);
  return session->runResult;
}

}  // namespace

}  // namespace engine

// Any exception escaping the run gives GO_FAILED instead of crossing the C boundary.
extern "C" int telvarGo(SyncSession* session, const tchar* setText, int flags) {
  return guardExport(static_cast<int>(GO_FAILED), [&] { return engine::go(session, setText, flags); });
}
