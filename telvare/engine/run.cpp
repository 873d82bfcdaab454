// The run loop: telvarGo, the walk over subscription sets and their
// subscriptions, the end-of-run reports and the cancel poll.
#include "telvare/engine/run.h"

#include "telvare/engine/config_store.h"
#include "telvare/engine/key_store.h"
#include "telvare/engine/engine_messages.h"
#include "telvare/engine/subscription.h"
#include "telvare/engine/subscription_sets.h"
#include "telvare/protocol/transport.h"

namespace engine {

namespace {

bool isActiveMode(tchar mode) { return mode == 'S' || mode == 'R' || mode == 'M'; }

// Logs a message code's text and sends it to the listener as the kind.
void logAndNotify(SyncSession* session, int code, const text::tstring& message, int kind) {
  logLine(session, code, message.c_str());
  notify(session, code, message.c_str(), nullptr, kind);
}

bool hasResumePoint(SyncSession* session) {
  for (RID rid : jobRIDs(session->configStore)) {
    JobRecord job;
    if (readJob(session->configStore, rid, job) && isActiveMode(job.mode) && job.resumeRID != -1) return true;
  }
  return false;
}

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
  if (confGetNextJob(store, bytes, sizeof bytes, &cursor) <= 0) return -1;
  return cursor;
}

// The RID of the adapter entry after rid, -1 when the next record is not one.
RID nextEntry(RecordStore* store, RID rid) {
  uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
  RID cursor = rid;
  int read = confGetNextAdapterEntry(store, bytes, sizeof bytes, &cursor);
  explicit_bzero(bytes, sizeof bytes);
  return read > 0 ? cursor : -1;
}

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
    if (entry.mode == 'N' || (entry.origin != '1' && entry.origin != '2')) {
      rid = nextEntry(store, rid);
      continue;
    }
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
    bool configuration = fieldView(entry.id) == kConfigEntryId;
    runSubscriptionEntry(session, rid, entry);
    explicit_bzero(&entry, sizeof entry);
    if (isRunStopping(session)) break;
    // The configuration subscription may have changed the store: file
    // subscriptions are rebuilt, and the walk goes on after its record.
    if (configuration) buildFileSubscriptions(session);
    rid = nextEntry(store, rid);
  }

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
      notify(session, MSG_JOB_OK, startText.c_str(), nullptr, LISTEN_EVENT);
      break;
  }
}

bool skipJob(const SyncSession* session, const JobRecord& job, const tchar* setText, int flags) {
  if (!isActiveMode(job.mode)) return true;
  if (session->resumed && job.resumeRID == -1) return true;
  if (setText == nullptr) return false;
  if (isConfigJob(job)) return (flags & SYNC_NO_CONFIG) != 0;
  return !jobMatches(job, setText, flags);
}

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
      if (isRunStopping(session) && fieldView(job.id) == kConfigJobId) {
        if (session->runState == RUN_CANCELED) break;
        session->runState = RUN_ABORTED;
        notify(session, -303, messageText(-303), nullptr, LISTEN_ENGINE_ERROR);
        aborted = true;
        break;
      }
      if (isRunOver(session)) break;
      if (isRunStopping(session)) session->runState = RUN_ACTIVE;
    }
    rid = nextJob(store, rid);
  }
  if (session->runState == RUN_ACTIVE) session->runState = RUN_ENDED;
  if (session->errorCount > 0 && !aborted) {
    notify(session, MSG_ERRORS_IN_LOG, messageText(MSG_ERRORS_IN_LOG), nullptr, LISTEN_ENGINE_ERROR);
  }
}

void runSynchronization(SyncSession* session, const tchar* setText, int flags) {
  notify(session, MSG_IN_PROGRESS, messageText(MSG_IN_PROGRESS), nullptr, LISTEN_STATUS);
  notify(session, 1, T(""), nullptr, LISTEN_STATUS);
  session->runState = RUN_ACTIVE;
  runJobs(session, setText, flags);
  int code = 0;
  switch (session->runState) {
    case RUN_CANCELED: code = MSG_SYNC_CANCELED; break;
    case RUN_ABORTED: code = MSG_SYNC_FAILED; break;
    case RUN_ENDED: code = MSG_SYNC_ENDED; break;
    default: break;
  }
  if (code != 0) logAndNotify(session, code, messageText(code), LISTEN_END);
  session->runState = RUN_FINISHED;
}

}  // namespace

bool isRunStopping(const SyncSession* session) {
  int s = session->runState;
  return s == RUN_CANCELED || s == RUN_ENDED || s == RUN_SET_FAILED || s == RUN_ABORTED;
}

bool isRunOver(const SyncSession* session) {
  int s = session->runState;
  return s == RUN_CANCELED || s == RUN_ENDED || s == RUN_FINISHED || s == RUN_ABORTED;
}

void setRunState(SyncSession* session, RunState state) {
  if (session->runState == RUN_CANCELED && state == RUN_SET_FAILED) return;
  session->runState = state;
}

bool pollCancel(SyncSession* session, int waitMs) {
  if (session->runState == RUN_CANCELED) return true;
  int values[2] = {waitMs, 0};
  int answer = notify(session, MSG_CANCEL_POLL, T(""), values, LISTEN_CANCEL_POLL);
  if ((answer & 1) == 0) return false;
  notify(session, MSG_CANCELING, messageText(MSG_CANCELING), nullptr, LISTEN_STATUS);
  session->runState = RUN_CANCELED;
  return true;
}

}  // namespace engine

using namespace engine;

extern "C" int telvarGo(SyncSession* session, const tchar* setText, int flags) {
  telvarSetSyncMode(session, setText, flags);
  session->runState = RUN_IDLE;
  consolidateModes(session);
  session->runResult = GO_OK;
  if (tracing(session)) logLine(session, 1, T("xptOpen..."));
  int error = 0;
  session->connection = xptOpen(session->prefs.serverAddress, &error);
  if (tracing(session)) logLine(session, 1, (T("xptOpen():") + text::formatInt<tchar>(error)).c_str());
  if (session->connection == nullptr) {
    int code = error == XPT_ERROR_RESOLVE ? -609 : -606;
    notify(session, code, messageText(code), nullptr, LISTEN_ENGINE_ERROR);
    return GO_FAILED;
  }
  runSynchronization(session, setText, flags);
  int closed = xptClose(&session->connection);
  if (tracing(session)) logLine(session, 1, (T("xptClose():") + text::formatInt<tchar>(closed)).c_str());
  closeCrypto(&session->keyStore);
  return session->runResult;
}
