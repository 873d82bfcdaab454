// Jobs and adapter entries in "CONFIG1", and the file entry search of
// "FILES1": the typed calls over the record store.
//
// "CONFIG1" holds jobs and adapter entries in one list: each job record is
// followed by its adapter entries (J E E J E J), and an entry belongs to the
// nearest job before it. The calls trust that shape: they tell records apart
// only by the first character of the records they step over, 'J' or 'E'.
// Every walk here is bounded by walkLimit(), so a damaged list with a cycle
// ends the walk instead of the caller's patience.
#include "common/corvane.h"
#include "corvane/store_messages.h"
#include "corvane/store.h"
#include "platform/sys/platform_hooks.h"

namespace corvane {
namespace {

// The record after rid when rid is in use; -1 otherwise.
RID successor(RecordStore& store, RID rid) {
  RID cursor = rid;
  confGetNext(&store, nullptr, 0, &cursor);
  return cursor;
}

// The kind of the used record rid; 0 when rid is not in use.
tchar kindAt(RecordStore& store, RID rid) {
  RID next;
  tchar kind;
  return readLinkAndKind(store, rid, next, kind) ? kind : 0;
}

// The first character of a record the caller has read, or 0 when the buffer
// is too small to hold one.
tchar bufferKind(const void* buffer, unsigned size) {
  tchar kind = 0;
  if (buffer != nullptr && size >= sizeof(tchar)) {
    field_layout::Decoder(static_cast<const uint8_t*>(buffer)).character(0, kind);
  }
  return kind;
}

// Reads a record with confGetAt and prints the message when the record read
// is not of the expected kind.
int getRecordOfKind(RecordStore* store, void* buffer, unsigned size, RID rid, tchar kind, const tchar* message) {
  int read = confGetAt(store, buffer, size, rid);
  if (bufferKind(buffer, size) != kind) printIfNot(0, message);
  return read;
}

// Moves cursor forward from start to the first record of the given kind
// (when stopAtKind) or the first record of another kind (otherwise). Returns
// that record, or -1 at the end of the list. `last` receives the last record
// passed over, -1 when none.
RID skipRecords(RecordStore& store, RID start, tchar kind, bool stopAtKind, RID* last = nullptr) {
  if (last != nullptr) *last = -1;
  RID cursor = start;
  for (int32_t steps = walkLimit(store); cursor != -1 && steps > 0; --steps) {
    RID next;
    tchar found;
    if (!readLinkAndKind(store, cursor, next, found)) return -1;
    if ((found == kind) == stopAtKind) return cursor;
    if (last != nullptr) *last = cursor;
    cursor = next;
  }
  return -1;
}

// Inserts a record in front of the first job that follows the given job, or
// at the tail when the given job is the last one: so the record lands after
// the job and all its adapter entries.
RID insertBeforeNextJob(RecordStore* store, void* buffer, unsigned size, RID job) {
  if (store == nullptr || !refreshHeader(*store)) return -1;
  SlotEntry entry;
  if (!readUsedSlot(*store, job, entry)) {
    printIfNot(0, messages::kNoSuchRecord);
    return -1;
  }
  RID nextJob = skipRecords(*store, entry.next, JOB_KIND, true);
  if (nextJob != -1) return confInsertBefore(store, buffer, size, nextJob);
  return confAddTail(store, buffer, size);
}

}  // namespace
}  // namespace corvane

using namespace corvane;

extern "C" {

RID confGetHeadJobRID(RecordStore* store) { return confGetHeadRID(store); }

RID confGetTailJobRID(RecordStore* store) {
  RID head = confGetHeadRID(store);
  if (head == -1) return -1;
  RID last = -1;
  RID cursor = head;
  for (int32_t steps = walkLimit(*store); cursor != -1 && steps > 0; --steps) {
    RID next;
    tchar kind;
    if (!readLinkAndKind(*store, cursor, next, kind)) break;
    if (kind == JOB_KIND) last = cursor;
    cursor = next;
  }
  return last;
}

int confGetJobAt(RecordStore* store, void* buffer, unsigned size, RID rid) {
  return getRecordOfKind(store, buffer, size, rid, JOB_KIND, messages::kJobExpected);
}

int confGetNextJob(RecordStore* store, void* buffer, unsigned size, RID* cursor) {
  int read = confGetNext(store, buffer, size, cursor);
  if (store != nullptr && cursor != nullptr && *cursor != -1) *cursor = skipRecords(*store, *cursor, JOB_KIND, true);
  return read;
}

RID confInsertJobBefore(RecordStore* store, void* buffer, unsigned size, RID rid) {
  setKind(buffer, size, JOB_KIND);
  return confInsertBefore(store, buffer, size, rid);
}

RID confInsertJobAfter(RecordStore* store, void* buffer, unsigned size, RID job) {
  setKind(buffer, size, JOB_KIND);
  return insertBeforeNextJob(store, buffer, size, job);
}

RID confAddHeadJob(RecordStore* store, void* buffer, unsigned size) {
  setKind(buffer, size, JOB_KIND);
  return confAddHead(store, buffer, size);
}

RID confAddTailJob(RecordStore* store, void* buffer, unsigned size) {
  setKind(buffer, size, JOB_KIND);
  return confAddTail(store, buffer, size);
}

int confUpdateJobAt(RecordStore* store, void* buffer, unsigned size, RID rid) {
  setKind(buffer, size, JOB_KIND);
  return confUpdateAt(store, buffer, size, rid);
}

int confRemoveJobAt(RecordStore* store, RID job) {
  if (store == nullptr || !refreshHeader(*store)) return -1;
  if (kindAt(*store, job) != JOB_KIND) printIfNot(0, messages::kJobExpected);
  RID cursor = successor(*store, job);
  int result = confRemoveAt(store, job);
  if (result != 0) return result;
  for (int32_t steps = walkLimit(*store); cursor != -1 && steps > 0; --steps) {
    RID next;
    tchar kind;
    if (!readLinkAndKind(*store, cursor, next, kind) || kind == JOB_KIND) break;
    confRemoveAt(store, cursor);
    cursor = next;
  }
  return result;
}

RID confGetHeadAdapterEntryRID(RecordStore* store, RID job) {
  if (store == nullptr) return -1;
  RID first = successor(*store, job);
  return first != -1 && kindAt(*store, first) == ADAPTER_ENTRY_KIND ? first : -1;
}

RID confGetTailAdapterEntryRID(RecordStore* store, RID job) {
  if (store == nullptr) return -1;
  if (kindAt(*store, job) != JOB_KIND) printIfNot(0, messages::kJobExpected);
  RID last;
  skipRecords(*store, successor(*store, job), ADAPTER_ENTRY_KIND, false, &last);
  return last;
}

int confGetAdapterEntryAt(RecordStore* store, void* buffer, unsigned size, RID rid) {
  return getRecordOfKind(store, buffer, size, rid, ADAPTER_ENTRY_KIND, messages::kAdapterEntryExpected);
}

int confGetNextAdapterEntry(RecordStore* store, void* buffer, unsigned size, RID* cursor) {
  int read = confGetNext(store, buffer, size, cursor);
  if (store != nullptr && cursor != nullptr && *cursor != -1 && kindAt(*store, *cursor) != ADAPTER_ENTRY_KIND) *cursor = -1;
  return read;
}

RID confInsertAdapterEntryBefore(RecordStore* store, void* buffer, unsigned size, RID rid) {
  setKind(buffer, size, ADAPTER_ENTRY_KIND);
  return confInsertBefore(store, buffer, size, rid);
}

RID confInsertAdapterEntryAfter(RecordStore* store, void* buffer, unsigned size, RID rid) {
  setKind(buffer, size, ADAPTER_ENTRY_KIND);
  return confInsertAfter(store, buffer, size, rid);
}

RID confAddHeadAdapterEntry(RecordStore* store, void* buffer, unsigned size, RID job) {
  return confInsertAdapterEntryAfter(store, buffer, size, job);
}

RID confAddTailAdapterEntry(RecordStore* store, void* buffer, unsigned size, RID job) {
  setKind(buffer, size, ADAPTER_ENTRY_KIND);
  return insertBeforeNextJob(store, buffer, size, job);
}

int confUpdateAdapterEntryAt(RecordStore* store, void* buffer, unsigned size, RID rid) {
  setKind(buffer, size, ADAPTER_ENTRY_KIND);
  return confUpdateAt(store, buffer, size, rid);
}

int confRemoveAdapterEntryAt(RecordStore* store, RID rid) { return confRemoveAt(store, rid); }

RID confFindFileEntryByID(RecordStore* store, const tchar* id) {
  if (id == nullptr) return -1;
  RID cursor = confGetHeadRID(store);
  if (cursor == -1) return -1;
  // The id is the record's leading field; only that field is read.
  FileEntryRecord probe;
  constexpr size_t kIdBytes = sizeof probe.id;
  uint8_t bytes[kIdBytes];
  text::tstring_view wanted(id, text::length(id));
  for (int32_t steps = walkLimit(*store); cursor != -1 && steps > 0; --steps) {
    RID rid = cursor;
    if (confGetNext(store, bytes, kIdBytes, &cursor) != static_cast<int>(kIdBytes)) continue;
    field_layout::Decoder(bytes).text(0, probe.id);
    if (text::tstring_view(probe.id, text::length(probe.id)) == wanted) return rid;
  }
  return -1;
}

}  // extern "C"
