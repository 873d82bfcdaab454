// The record file store: the exported store calls (confCreateDB ..
// confRemoveAt) over the file layout of store.h.
//
// Every call works on the file itself: writes reach it before the call
// returns, and the head, tail, insert, remove and empty calls read the
// header back from the file first. confGetNext, the typed walks and
// confUpdateAt read slots and records through the file's shared mapping
// (record_file.h), which shows every write made before the read, by any
// handle of any process, without a system call; the other calls read the
// file with pread. The handle's
// header copy serves the read and update calls (its capacity bounds the
// valid RIDs and its record size places the record areas); a caller that
// enumerates while another handle inserts starts with confGetHeadRID.
//
// A damaged file cannot crash a caller or keep a call going: the header is
// checked whenever it is read, every RID is checked against the capacity
// before its slot is touched, the search of the free list only moves
// towards the removed RID, and the list walks of typed_records.cpp are
// bounded by walkLimit().
#include "corvane/store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <unistd.h>

#include "common/byte_fields.h"
#include "corvane/store_messages.h"
#include "common/data_folder.h"
#include "common/export_guard.h"
#include "platform/sys/platform_hooks.h"
#include "platform/sys/sys.h"

namespace corvane {

namespace {

// The full path of a store as the system writes it, or nothing when the name
// is missing or the path would be longer than kMaxPathLength.
std::optional<text::tstring> storePath(const tchar* name) {
  if (name == nullptr) return std::nullopt;
  text::tstring path(kDataFolder);
  size_t nameLength = text::boundedLength(name, kMaxPathLength + 1);
  if (path.size() + nameLength > kMaxPathLength) return std::nullopt;
  path.append(name, nameLength);
  return path;
}

// The Linux path of a store path: CE paths live under the device root.
std::string linuxPath(const text::tstring& path) {
#if defined(TELVAR_CE) && TELVAR_CE
  return hostPath(text::toNarrow(text::tstring_view(path)));
#else
  return path;
#endif
}

uint64_t blockStart(const StoreHeader& header, int32_t block) {
  return kHeaderSize +
         static_cast<uint64_t>(block) * (kSlotTableSize + kSlotsPerBlock * static_cast<uint64_t>(header.recordSize));
}

uint64_t slotOffset(const StoreHeader& header, RID rid) {
  return blockStart(header, rid / kSlotsPerBlock) + kSlotEntrySize * static_cast<uint64_t>(rid % kSlotsPerBlock);
}

uint64_t recordOffset(const StoreHeader& header, RID rid) {
  return kHeaderSize + kSlotTableSize * (static_cast<uint64_t>(rid / kSlotsPerBlock) + 1) +
         static_cast<uint64_t>(header.recordSize) * static_cast<uint64_t>(rid);
}

bool inRange(const StoreHeader& header, RID rid) { return rid >= 0 && rid < header.capacity; }

// Reads the slot entry of rid. REQUIRES: rid in range.
bool readSlot(RecordStore& store, RID rid, SlotEntry& entry) {
  uint8_t bytes[kSlotEntrySize];
  if (!store.file.readExactly(slotOffset(store.header, rid), bytes, sizeof bytes)) return false;
  entry.prev = bytes::getI32(bytes);
  entry.next = bytes::getI32(bytes + 4);
  return true;
}

// Reads the slot entry of rid for confGetNext, the typed walks and
// confUpdateAt: through the file's mapping (record_file.h), which sees every
// write made before it, by any handle of any process. REQUIRES: rid in
// range.
bool readSlotCurrent(RecordStore& store, RID rid, SlotEntry& entry) {
  uint8_t bytes[kSlotEntrySize];
  if (!store.file.readCurrentExactly(slotOffset(store.header, rid), bytes, sizeof bytes)) return false;
  entry.prev = bytes::getI32(bytes);
  entry.next = bytes::getI32(bytes + 4);
  return true;
}

bool writeHeader(RecordStore& store) {
  const StoreHeader& h = store.header;
  uint8_t bytes[kHeaderSize];
  const int32_t fields[] = {h.magic, h.head, h.free, h.count, h.capacity, h.recordSize};
  for (size_t i = 0; i < 6; ++i) bytes::putI32(bytes + 4 * i, fields[i]);
  return store.file.writeAt(0, bytes, sizeof bytes);
}

bool writeSlot(RecordStore& store, RID rid, const SlotEntry& entry) {
  uint8_t bytes[kSlotEntrySize];
  bytes::putI32(bytes, entry.prev);
  bytes::putI32(bytes + 4, entry.next);
  return store.file.writeAt(slotOffset(store.header, rid), bytes, sizeof bytes);
}

// Writes one link of a slot entry without touching the other, so that links
// of one slot set one after the other (the head that is also the tail) never
// undo each other.
bool writePrev(RecordStore& store, RID rid, RID prev) {
  uint8_t bytes[4];
  bytes::putI32(bytes, prev);
  return store.file.writeAt(slotOffset(store.header, rid), bytes, sizeof bytes);
}

bool writeNext(RecordStore& store, RID rid, RID next) {
  uint8_t bytes[4];
  bytes::putI32(bytes, next);
  return store.file.writeAt(slotOffset(store.header, rid) + 4, bytes, sizeof bytes);
}

// Writes the slot table of one block with all its slots free, chained in
// ascending order; the last slot's next is lastNext.
bool writeFreeSlotTable(RecordStore& store, int32_t block, RID lastNext) {
  uint8_t bytes[kSlotTableSize];
  RID first = block * kSlotsPerBlock;
  for (int32_t i = 0; i < kSlotsPerBlock; ++i) {
    bytes::putI32(bytes + kSlotEntrySize * i, -1);
    bytes::putI32(bytes + kSlotEntrySize * i + 4, i + 1 < kSlotsPerBlock ? first + i + 1 : lastNext);
  }
  return store.file.writeAt(blockStart(store.header, block), bytes, sizeof bytes);
}

// Adds a block of 32 free slots behind the last one and makes its first slot
// the first free slot. Called only when no slot is free.
bool growStore(RecordStore& store) {
  StoreHeader& h = store.header;
  if (h.capacity > std::numeric_limits<int32_t>::max() - kSlotsPerBlock) return false;
  RID first = h.capacity;
  h.free = first;
  h.capacity += kSlotsPerBlock;
  if (!writeFreeSlotTable(store, first / kSlotsPerBlock, -1)) return false;
  return writeHeader(store);
}

// Writes the caller's bytes and zero padding up to the record size into the
// record area of rid, in one write.
bool writeRecordArea(RecordStore& store, RID rid, const void* data, unsigned size) {
  size_t recordSize = static_cast<size_t>(store.header.recordSize);
  if (store.recordBuffer.size() != recordSize) {
    // A damaged header may name a record size too large to hold in memory.
    try {
      store.recordBuffer.assign(recordSize, 0);
    } catch (const std::bad_alloc&) {
      store.recordBuffer.clear();
      return false;
    }
  }
  uint8_t* bytes = store.recordBuffer.data();
  if (size > 0) std::memcpy(bytes, data, size);
  std::memset(bytes + size, 0, recordSize - size);
  return store.file.writeAt(recordOffset(store.header, rid), bytes, recordSize);
}

// Links a new record behind `after` (-1: as the new head) and returns its
// RID, or -1. The record area is written first, then the slot links, then
// the header: a failed or interrupted insert never leaves a linked slot
// without its record. REQUIRES: a fresh header; after is -1 or in use.
RID insertRecord(RecordStore& store, const void* data, unsigned size, RID after) {
  StoreHeader& h = store.header;
  if (size > static_cast<uint32_t>(h.recordSize) || (data == nullptr && size > 0)) return -1;
  if (h.free == -1 && !growStore(store)) return -1;
  RID n = h.free;
  SlotEntry slot;
  if (!inRange(h, n) || !readSlot(store, n, slot) || slot.prev != -1) return -1;  // a damaged free list

  if (!writeRecordArea(store, n, data, size)) {
    printIfNot(0, messages::kWriteFailed);
    return -1;
  }

  SlotEntry linked;
  if (after == -1) {
    if (h.head == -1) {
      linked = {n, -1};
      if (!writeSlot(store, n, linked)) return -1;
    } else {
      SlotEntry head;
      if (!inRange(h, h.head) || !readSlot(store, h.head, head)) return -1;
      linked = {head.prev, h.head};
      if (!writeSlot(store, n, linked) || !writePrev(store, h.head, n)) return -1;
    }
    h.head = n;
  } else {
    SlotEntry previous;
    if (!inRange(h, after) || !readSlot(store, after, previous)) return -1;
    RID m = previous.next;
    if (m != -1) {
      if (!inRange(h, m)) return -1;
      linked = {after, m};
      if (!writeSlot(store, n, linked) || !writeNext(store, after, n) || !writePrev(store, m, n)) return -1;
    } else {
      linked = {after, -1};
      if (!inRange(h, h.head)) return -1;
      if (!writeSlot(store, n, linked) || !writeNext(store, after, n) || !writePrev(store, h.head, n)) return -1;
    }
  }
  h.free = slot.next;
  h.count += 1;
  if (!writeHeader(store)) return -1;
  return n;
}

// The place of a freed slot in the free list: the last free slot below it
// and that slot's next.
struct FreeListPlace {
  RID slot;
  RID next;
};

// Finds the last free slot below rid; {-1, first free slot} when rid belongs
// at the front of the free list. False when a slot table cannot be read. Two searches take turns, and the first to
// finish answers: one walks the ascending free list up from its first slot,
// the other reads the slot tables down from rid, a block's entries at a
// time, to the first free slot. So removals in list order and removals far
// above a short free list both stay cheap. Each search only moves towards
// the other (a damaged free list that stops ascending ends the walk), so the
// loop ends within rid steps.
bool findFreeListPlace(RecordStore& store, RID rid, FreeListPlace& place) {
  const StoreHeader& h = store.header;
  if (h.free == -1 || h.free > rid || !inRange(h, h.free)) {
    place = {-1, h.free};
    return true;
  }
  RID forward = h.free;
  SlotEntry forwardEntry;
  if (!readSlot(store, forward, forwardEntry)) return false;
  RID low = rid;  // slots low .. rid - 1 are known to be in use
  uint8_t table[kSlotTableSize];
  for (;;) {
    if (forwardEntry.next <= forward || forwardEntry.next >= rid) break;
    if (low > forward + 1) {
      RID start = std::max(static_cast<RID>((low - 1) / kSlotsPerBlock * kSlotsPerBlock), forward + 1);
      size_t size = kSlotEntrySize * static_cast<size_t>(low - start);
      if (!store.file.readExactly(slotOffset(h, start), table, size)) return false;
      for (RID slot = low - 1; slot >= start; --slot) {
        const uint8_t* entry = table + kSlotEntrySize * static_cast<size_t>(slot - start);
        if (bytes::getI32(entry) == -1) {
          place = {slot, bytes::getI32(entry + 4)};
          return true;
        }
      }
      low = start;
    }
    if (low <= forward + 1) break;
    forward = forwardEntry.next;
    if (!readSlot(store, forward, forwardEntry)) return false;
  }
  place = {forward, forwardEntry.next};
  return true;
}

// Unlinks the used record rid and gives its slot to the free list, keeping
// the free list ascending. REQUIRES: a fresh header; slot is rid's entry
// and rid is in use.
int removeRecord(RecordStore& store, RID rid, const SlotEntry& slot) {
  StoreHeader& h = store.header;
  RID p = slot.prev;
  RID m = slot.next;
  if (rid == h.head) {
    h.head = m;
  } else if (!inRange(h, p) || !writeNext(store, p, m)) {
    return -1;
  }
  if (m != -1) {
    if (!inRange(h, m) || !writePrev(store, m, p)) return -1;
  } else if (h.head != -1) {
    if (!inRange(h, h.head) || !writePrev(store, h.head, p)) return -1;
  }
  h.count -= 1;

  FreeListPlace place;
  if (!findFreeListPlace(store, rid, place)) return -1;
  SlotEntry freed{-1, place.next};
  if (place.slot != -1) {
    if (!writeNext(store, place.slot, rid)) return -1;
  } else {
    h.free = rid;
  }
  if (!writeSlot(store, rid, freed)) return -1;
  return writeHeader(store) ? 0 : -1;
}

}  // namespace

uint32_t roundedRecordSize(unsigned requested) {
  if (requested == 0) return 0;
  uint64_t rounded = (static_cast<uint64_t>(requested - 1) / kRecordSizeUnit + 1) * kRecordSizeUnit;
  return rounded > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? 0 : static_cast<uint32_t>(rounded);
}

bool headerIsSound(const StoreHeader& header) {
  return header.recordSize > 0 && header.recordSize % static_cast<int32_t>(kRecordSizeUnit) == 0 &&
         header.capacity >= 0 && header.capacity % kSlotsPerBlock == 0;
}

bool refreshHeader(RecordStore& store) {
  // Another process may have cut the file short since the walks last read
  // it, even below a header: the next read through the mapping looks first.
  store.file.markLengthUnknown();
  uint8_t bytes[kHeaderSize];
  if (!store.file.readExactly(0, bytes, sizeof bytes)) return false;
  StoreHeader header;
  header.magic = bytes::getI32(bytes);
  header.head = bytes::getI32(bytes + 4);
  header.free = bytes::getI32(bytes + 8);
  header.count = bytes::getI32(bytes + 12);
  header.capacity = bytes::getI32(bytes + 16);
  header.recordSize = bytes::getI32(bytes + 20);
  if (!headerIsSound(header)) return false;
  store.header = header;
  return true;
}

bool readUsedSlot(RecordStore& store, RID rid, SlotEntry& entry) {
  return inRange(store.header, rid) && readSlot(store, rid, entry) && entry.prev != -1;
}

int32_t walkLimit(RecordStore& store) {
  const StoreHeader& h = store.header;
  uint64_t length = store.file.length();
  uint64_t firstBlockEnd = kHeaderSize + kSlotTableSize;
  if (length < firstBlockEnd) return 0;
  uint64_t blockSize = kSlotTableSize + kSlotsPerBlock * static_cast<uint64_t>(h.recordSize);
  uint64_t slotsInFile = ((length - firstBlockEnd) / blockSize + 1) * kSlotsPerBlock;
  return static_cast<int32_t>(std::min<uint64_t>(slotsInFile, static_cast<uint64_t>(h.capacity)));
}

bool readLinkAndKind(RecordStore& store, RID rid, RID& next, tchar& kind) {
  SlotEntry entry;
  uint8_t bytes[sizeof(tchar)];
  if (!inRange(store.header, rid) || !readSlotCurrent(store, rid, entry) || entry.prev == -1 ||
      !store.file.readCurrentExactly(recordOffset(store.header, rid), bytes, sizeof bytes)) {
    return false;
  }
  next = entry.next;
  field_layout::Decoder(bytes).character(0, kind);
  return true;
}

void setKind(void* buffer, unsigned size, tchar kind) {
  if (buffer == nullptr || size < sizeof(tchar)) return;
  field_layout::Encoder(static_cast<uint8_t*>(buffer)).character(0, kind);
}

}  // namespace corvane

using namespace corvane;

extern "C" {

// The calls that build a path (and so may run out of memory) run under
// guardExport: no exception leaves them. The other store calls allocate
// nothing that can throw.

int confCreateDB(const tchar* name, unsigned recordSize) {
  return guardExport(-1, [&] {
    std::optional<text::tstring> path = storePath(name);
    uint32_t rounded = roundedRecordSize(recordSize);
    if (!path || rounded == 0) return -1;
    RecordStore store;
    if (!store.file.create(linuxPath(*path))) return -1;
    store.header.recordSize = static_cast<int32_t>(rounded);
    if (!writeHeader(store) || !writeFreeSlotTable(store, 0, -1)) return -1;
    return 0;
  });
}

int confDestroyDB(const tchar* name) {
  return guardExport(1, [&] {
    std::optional<text::tstring> path = storePath(name);
    if (!path) return 1;
    std::string file = linuxPath(*path);
    RecordFile::forgetMapping(file);
    return ::unlink(file.c_str()) == 0 ? 0 : 1;
  });
}

int confEmptyDB(RecordStore* store) {
  if (store == nullptr || !refreshHeader(*store)) return 0;
  StoreHeader& h = store->header;
  h.head = -1;
  h.free = 0;
  h.count = 0;
  if (!writeHeader(*store)) return 0;
  int32_t blocks = h.capacity / kSlotsPerBlock;
  for (int32_t block = 0; block < blocks; ++block) {
    RID lastNext = block + 1 < blocks ? (block + 1) * kSlotsPerBlock : -1;
    if (!writeFreeSlotTable(*store, block, lastNext)) return 0;
  }
  return h.capacity;
}

RecordStore* confOpenDB(const tchar* name) {
  return guardExport(static_cast<RecordStore*>(nullptr), [&]() -> RecordStore* {
    std::optional<text::tstring> path = storePath(name);
    if (!path) return nullptr;
    std::unique_ptr<RecordStore> store(new (std::nothrow) RecordStore);
    if (!store || !store->file.open(linuxPath(*path)) || !refreshHeader(*store)) return nullptr;
    store->path = *path;
    return store.release();
  });
}

void confCloseDB(RecordStore* store) { delete store; }

RID confGetHeadRID(RecordStore* store) {
  if (store == nullptr || !refreshHeader(*store)) return -1;
  return store->header.head;
}

RID confGetTailRID(RecordStore* store) {
  if (store == nullptr || !refreshHeader(*store)) return -1;
  SlotEntry head;
  if (!inRange(store->header, store->header.head) || !readSlot(*store, store->header.head, head)) return -1;
  return head.prev;
}

int confGetAt(RecordStore* store, void* buffer, unsigned size, RID rid) {
  SlotEntry entry;
  if (store == nullptr || buffer == nullptr || !readUsedSlot(*store, rid, entry)) return 0;
  size = std::min(size, static_cast<unsigned>(store->header.recordSize));
  return static_cast<int>(store->file.readAt(recordOffset(store->header, rid), buffer, size));
}

int confGetNext(RecordStore* store, void* buffer, unsigned size, RID* cursor) {
  if (cursor == nullptr) return 0;
  RID rid = *cursor;
  SlotEntry entry;
  if (store == nullptr || !inRange(store->header, rid) || !readSlotCurrent(*store, rid, entry) || entry.prev == -1) {
    *cursor = -1;
    return 0;
  }
  int read = 0;
  if (buffer != nullptr) {
    size = std::min(size, static_cast<unsigned>(store->header.recordSize));
    read = static_cast<int>(store->file.readCurrent(recordOffset(store->header, rid), buffer, size));
  }
  *cursor = entry.next;
  return read;
}

RID confInsertBefore(RecordStore* store, const void* buffer, unsigned size, RID rid) {
  if (store == nullptr || !refreshHeader(*store)) return -1;
  SlotEntry entry;
  if (!readUsedSlot(*store, rid, entry)) {
    printIfNot(0, messages::kNoSuchRecord);
    return -1;
  }
  return insertRecord(*store, buffer, size, rid == store->header.head ? -1 : entry.prev);
}

RID confInsertAfter(RecordStore* store, const void* buffer, unsigned size, RID rid) {
  if (store == nullptr || !refreshHeader(*store)) return -1;
  SlotEntry entry;
  if (!readUsedSlot(*store, rid, entry)) {
    printIfNot(0, messages::kNoSuchRecord);
    return -1;
  }
  return insertRecord(*store, buffer, size, rid);
}

RID confAddHead(RecordStore* store, const void* buffer, unsigned size) {
  if (store == nullptr || !refreshHeader(*store)) return -1;
  return insertRecord(*store, buffer, size, -1);
}

RID confAddTail(RecordStore* store, const void* buffer, unsigned size) {
  if (store == nullptr || !refreshHeader(*store)) return -1;
  StoreHeader& h = store->header;
  if (h.head == -1) return insertRecord(*store, buffer, size, -1);
  SlotEntry head;
  if (!inRange(h, h.head) || !readSlot(*store, h.head, head) || !inRange(h, head.prev)) return -1;
  return insertRecord(*store, buffer, size, head.prev);
}

int confUpdateAt(RecordStore* store, const void* buffer, unsigned size, RID rid) {
  if (store == nullptr) return -1;
  if (size > static_cast<uint32_t>(store->header.recordSize) || (buffer == nullptr && size > 0)) return -1;
  SlotEntry entry;
  if (!inRange(store->header, rid) || !readSlotCurrent(*store, rid, entry) || entry.prev == -1) return 0;
  if (!store->file.writeAt(recordOffset(store->header, rid), buffer, size)) {
    printIfNot(0, messages::kWriteFailed);
    return -1;
  }
  return 0;
}

int confRemoveAt(RecordStore* store, RID rid) {
  SlotEntry entry;
  if (store == nullptr || !refreshHeader(*store) || !readUsedSlot(*store, rid, entry)) return -1;
  return removeRecord(*store, rid, entry);
}

}  // extern "C"
