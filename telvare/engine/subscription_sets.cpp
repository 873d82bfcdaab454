// The set and subscription exports: enumeration and description by cursor
// and handle, and the mode exports (their logic is in subscription_modes.cpp).
//
// A handle is a record's RID + 1; 0 means none or the end. Each export runs
// behind guardExport, so an exception (no memory) never leaves it: it then
// answers as for the end, an unreadable handle, or a failed change.
#include "telvare/engine/subscription_sets.h"

#include <cstring>

#include "common/export_guard.h"
#include "common/sync_mode.h"

using namespace engine;

namespace {

template <size_t N>
void copyOut(tchar* out, const tchar (&field)[N]) {
  if (out != nullptr) text::copyBounded(out, N, fieldView(field));
}

// Fills the caller's name, display name and type (each may be NULL) from a
// record's id, name and signature.
template <typename Record>
void describeOut(const Record& record, tchar* idOut, tchar* nameOut, tchar* typeOut) {
  copyOut(idOut, record.id);
  copyOut(nameOut, record.name);
  copyOut(typeOut, record.signature);
}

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
  describeOut(job, name, displayName, type);
  if (mode != nullptr) *mode = jobModeValue(job);
  return 1;
}

// Puts the set cursor on the first set.
void rewindSets(SyncSession* session) {
  consolidateModes(session);
  session->setCursor = session->configStore != nullptr ? confGetHeadJobRID(session->configStore) : -1;
}

}  // namespace

extern "C" {

int telvarGetFirstApp(SyncSession* session, tchar* name, tchar* displayName, tchar* type, int* mode) {
  return guardExport(0, [&] {
    rewindSets(session);
    return describeAtCursor(session, name, displayName, type, mode);
  });
}

int telvarGetNextApp(SyncSession* session, tchar* name, tchar* displayName, tchar* type, int* mode) {
  return guardExport(0, [&] { return describeAtCursor(session, name, displayName, type, mode); });
}

int telvarSetSyncMode(SyncSession* session, const tchar* setText, int flags) {
  return guardExport(-1, [&] {
    consolidateModes(session);
    return setSyncModeOfSets(session, setText, flags);
  });
}

int telvarGetFirstSubsSet(SyncSession* session) {
  return guardExport(0, [&] {
    rewindSets(session);
    return session->setCursor + 1;
  });
}

int telvarGetNextSubsSet(SyncSession* session) {
  return guardExport(0, [&] {
    if (session->configStore == nullptr || session->setCursor == -1) return 0;
    uint8_t bytes[JOB_RECORD_SIZE];
    if (confGetNextJob(session->configStore, bytes, sizeof bytes, &session->setCursor) <= 0) session->setCursor = -1;
    return session->setCursor + 1;
  });
}

int telvarGetFirstSubs(SyncSession* session, int setHandle) {
  return guardExport(-2, [&] {
    JobRecord job;
    if (setHandle <= 0 || !readJob(session->configStore, setHandle - 1, job)) return -2;
    session->subscriptionSetRID = setHandle - 1;
    session->subscriptionCursor = confGetHeadAdapterEntryRID(session->configStore, setHandle - 1);
    return session->subscriptionCursor + 1;
  });
}

int telvarGetNextSubs(SyncSession* session, int setHandle) {
  return guardExport(0, [&] {
    if (setHandle <= 0 || setHandle - 1 != session->subscriptionSetRID) return -2;
    if (session->subscriptionCursor == -1) return 0;
    uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
    if (confGetNextAdapterEntry(session->configStore, bytes, sizeof bytes, &session->subscriptionCursor) <= 0) {
      session->subscriptionCursor = -1;
    }
    explicit_bzero(bytes, sizeof bytes);
    return session->subscriptionCursor + 1;
  });
}

int telvarDescribeSubsSet(SyncSession* session, int handle, tchar* name, tchar* displayName, tchar* type, int* mode) {
  return guardExport(0, [&] {
    JobRecord job;
    if (handle <= 0 || !readJob(session->configStore, handle - 1, job)) return 0;
    describeOut(job, name, displayName, type);
    if (mode != nullptr) *mode = jobModeValue(job);
    return 1;
  });
}

int telvarDescribeSubs(SyncSession* session, int handle, tchar* name, tchar* displayName, tchar* type, int* mode) {
  return guardExport(0, [&] {
    AdapterEntryRecord entry;
    if (handle <= 0 || !readEntry(session->configStore, handle - 1, entry)) return 0;
    describeOut(entry, name, displayName, type);
    if (mode != nullptr) *mode = sync_mode::flagsOfCharacter(entry.mode);
    explicit_bzero(&entry, sizeof entry);
    return 1;
  });
}

int telvarSetSubsSetSyncMode(SyncSession* session, int setHandle, int flags) {
  return guardExport(-1, [&] {
    consolidateModes(session);
    return setSyncModeOfSetAt(session, setHandle - 1, flags);
  });
}

int telvarSetSubsSyncMode(SyncSession* session, int handle, int flags) {
  return guardExport(-1, [&] { return setSyncModeOfSubscriptionAt(session, handle - 1, flags); });
}

}  // extern "C"
