// The record store inside corvane: the handle, the file layout and the slot
// operations that the exported store calls (store.cpp) and the typed job and
// adapter-entry calls (typed_records.cpp) are built from.
//
// File layout, all integers 32-bit little-endian:
//   header (24 bytes): magic 0x07020100, head, free, count, capacity,
//   recordSize;
//   then blocks of 32 slots: a slot table of 32 entries {prev, next} (256
//   bytes), then the 32 record areas of those slots, recordSize bytes each.
// A used slot's prev is never -1 (the head's prev is the tail); a free
// slot's prev is -1 and its next links the free slots in ascending order.
// A record area is written only when a record is inserted there, so the
// file may end before the record areas of slots that never held one.
#ifndef TELVAR_CORVANE_STORE_H
#define TELVAR_CORVANE_STORE_H

#include <cstdint>
#include <vector>

#include "common/corvane.h"
#include "corvane/record_file.h"
#include "common/text.h"

namespace corvane {

inline constexpr int32_t kMagic = 0x07020100;
inline constexpr int32_t kSlotsPerBlock = 32;
inline constexpr uint32_t kRecordSizeUnit = 128;
inline constexpr uint64_t kHeaderSize = 24;
inline constexpr uint64_t kSlotEntrySize = 8;
inline constexpr uint64_t kSlotTableSize = kSlotEntrySize * kSlotsPerBlock;
// The longest store path, in characters of the flavour.
inline constexpr size_t kMaxPathLength = 127;

struct StoreHeader {
  int32_t magic = kMagic;
  RID head = -1;
  RID free = 0;
  int32_t count = 0;
  int32_t capacity = kSlotsPerBlock;
  int32_t recordSize = 0;
};

struct SlotEntry {
  RID prev = -1;
  RID next = -1;
};

}  // namespace corvane

// The handle behind the C interface's RecordStore.
struct RecordStore {
  corvane::RecordFile file;
  // The header as last read from or written to the file.
  corvane::StoreHeader header;
  // The store's path as the system writes it (prefix and name).
  text::tstring path;
  // A record's bytes and padding, gathered for one write.
  std::vector<uint8_t> recordBuffer;
};

namespace corvane {

// The record size that a requested size is stored as (a multiple of 128), or
// 0 when the request is 0 or the rounded size does not fit the header.
uint32_t roundedRecordSize(unsigned requested);

// True when a header can be used: a record size that is a positive multiple
// of 128 and a capacity that is a non-negative multiple of 32. The magic is
// not checked.
bool headerIsSound(const StoreHeader& header);

// Reads the header from the file into the handle. False, leaving the handle's
// copy as it was, when it cannot be read or is not sound.
bool refreshHeader(RecordStore& store);

// Reads the slot entry of rid when rid names a used slot: not -1, below the
// handle's capacity, and its slot entry's prev is not -1. False otherwise.
bool readUsedSlot(RecordStore& store, RID rid, SlotEntry& entry);

// Reads the successor and the kind (the first character) of the used record
// rid, through the file's mapping as confGetNext reads them; false when rid
// is not in use or its record cannot be read.
bool readLinkAndKind(RecordStore& store, RID rid, RID& next, tchar& kind);

// The most records a walk over the list or the free list can meet: the
// capacity, and no more than the slots whose slot tables the file holds, so
// that a damaged file cannot keep a walk going.
int32_t walkLimit(RecordStore& store);

// Writes the kind character at the start of a caller's record buffer.
void setKind(void* buffer, unsigned size, tchar kind);

}  // namespace corvane

#endif
