// Internals of the tree library that its modules share: the records behind
// the handles of dorrit.h, the library's heap, the typed block allocation
// that every record of a tree goes through, and the calls that only the
// library itself makes (the parsed code pages of tags and attributes, and the
// copying setters that the tree builder feeds from unaligned input).
//
// Nothing here is exported; dorrit.exports lists the whole interface.
#ifndef TELVAR_DORRIT_INTERNAL_H
#define TELVAR_DORRIT_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/dorrit.h"

// A chunk starts with a link word that points to the chunk that was current
// before it; blocks follow it. The link word is pointer-sized, so blocks that
// start right after it are aligned for any record of the library.
constexpr size_t kChunkLinkSize = sizeof(void*);

struct BulkAllocator {
  size_t chunkSize;         // usable bytes of a normal chunk
  uint8_t* currentChunk;    // where blocks come from; NULL before the first allocation
  size_t position;          // offset of the next free byte in the current chunk
  size_t currentChunkSize;  // total bytes of the current chunk, link word included
  size_t totalBytes;        // of all chunks
  size_t largestChunkSize;  // above chunkSize for a tree's allocator: new chunks grow up to it
};

struct ListPosition {
  ListPosition* previous;
  ListPosition* next;
  void* element;  // the caller's
};

struct List {
  ListPosition* head;  // NULL when empty
  ListPosition* tail;  // NULL when empty
  BulkAllocator* allocator;
};

struct Node {
  uint16_t type;               // NodeType
  uint8_t tag;                 // element tag token; 0 for other nodes
  uint8_t tagPage;             // set by the tree builder from a parsed page switch
  uint32_t publicId;           // document only: the WBXML public identifier
  Node* parent;                // NULL for the document
  List* children;              // Node pointers; NULL until the first child
  AttributeMap* attributes;    // NULL until the first attribute
  const tchar* text;           // copied into the tree or borrowed
  int32_t textLength;          // in characters
  uint32_t spare;              // what the node's block holds and is not used yet (kSparePlace, kSpareLists)
  const uint8_t* opaque;       // copied into the tree or borrowed
  int32_t opaqueLength;        // in bytes
  Node* root;                  // the document; the document points to itself
  BulkAllocator* allocator;    // document only: the tree's allocator
};

namespace dorrit {

// A node is made in one block with what it will most likely need next, so
// that a tree built in document order takes one block per node: its place
// in its parent's child list (used by the first append or insert), and for
// an element or a document its child list and its attribute map (used when
// the first child or attribute arrives). Node::spare says which of them are
// still unused.
constexpr uint32_t kSparePlace = 1;
constexpr uint32_t kSpareLists = 2;

struct NodeBlock {
  Node node;
  ListPosition place;
};

struct ElementBlock {
  Node node;
  ListPosition place;
  List children;
  List attributes;
};

// An attribute as the library makes it: its place in the map, the length of
// the value it stores, and the item; a copied value follows in the same
// block. A caller may link items of its own into a map (through the list
// functions), so a length is used only when the position's element is the
// record's own item and the item still holds the value measured.
struct AttributeRecord {
  ListPosition position;
  const tchar* measured;  // the value whose length is stored; NULL when none
  int64_t length;         // characters of measured
  AttributeItem item;
};

// The stored length of value, the value of the item at position; -1 when
// the map stored none for it. REQUIRES: value is not NULL.
inline int64_t storedValueLength(const ListPosition* position, const tchar* value) {
  const AttributeRecord* record = reinterpret_cast<const AttributeRecord*>(position);
  if (position->element != &record->item) return -1;
  return record->measured == value ? record->length : -1;
}

inline bool hasChildNodes(const Node* node) { return node->children != nullptr && node->children->head != nullptr; }

// The first and the last Size bytes of n (Size <= n <= 2 * Size) from
// source to p.
template <size_t Size>
inline void copyWords(uint8_t* p, const uint8_t* source, size_t n) {
  uint8_t head[Size], tail[Size];
  std::memcpy(head, source, Size);
  std::memcpy(tail, source + n - Size, Size);
  std::memcpy(p, head, Size);
  std::memcpy(p + n - Size, tail, Size);
}

// Copies n bytes from source (any address) to p; returns p + n. Most names,
// values and texts are short: they are copied in a few overlapping words,
// without a call.
inline uint8_t* copyBytes(uint8_t* p, const void* from, size_t n) {
  const uint8_t* source = static_cast<const uint8_t*>(from);
  if (n > 32) {
    std::memcpy(p, source, n);
  } else if (n >= 16) {
    copyWords<16>(p, source, n);
  } else if (n >= 8) {
    copyWords<8>(p, source, n);
  } else if (n >= 4) {
    copyWords<4>(p, source, n);
  } else {
    for (size_t i = 0; i < n; ++i) p[i] = source[i];
  }
  return p + n;
}

// The library's heap. Blocks handed to callers (serializer and formatter
// output) come from here and go back with bulkFree; in both builds that is
// the C library's heap.
void* heapAllocate(size_t size);
void* heapAllocateZeroed(size_t size);
void* heapReallocate(void* block, size_t size);
void heapFree(void* block);

// Test hook: while set, every heap request for which it returns true is
// refused, as the heap refuses when memory runs out. NULL removes it.
typedef bool (*HeapRefusal)(size_t size);
void setHeapRefusal(HeapRefusal refusal);

// The bytes of all chunks that the allocator holds.
inline size_t bulkTotalBytes(const BulkAllocator* allocator) { return allocator->totalBytes; }

// A tree's allocator (nodeCreate of a document) starts larger chunks once it
// holds sixteen normal chunks: each new chunk twice as large as the current
// one, up to this size, so that a large tree takes a few dozen chunks rather
// than a thousand and lies in memory in the order it was made. A larger
// chunk that the heap refuses is asked for again at the chunk size. Requests
// larger than the chunk size that do not fit a grown chunk get chunks of
// their own.
constexpr size_t kLargestTreeChunk = 64 * 1024;

void reportOutOfBounds();

void* takeFromNewChunk(BulkAllocator* allocator, uint64_t size, size_t alignment, uint64_t kept, uint64_t keptEnd);

// A block of size bytes (rounded up to a multiple of 4) that starts at a
// multiple of alignment within its chunk; zero but for the bytes from kept
// to keptEnd, which the caller overwrites at once (they may be zero or not).
// Sizes beyond what bulkAlloc can be asked for fail like a refused chunk:
// the allocator prints its message, stays unchanged and returns NULL.
//
// Chunks are zero-filled when obtained (zeroing a chunk in one go also
// brings it into the cache ahead of the blocks written into it), so a block
// of the current chunk is zero already. With check, its first byte is looked
// at before it is handed out: a byte that is not 0 was written past the end
// of an earlier block, and a warning is printed.
// REQUIRES: alignment is a power of two no larger than kChunkLinkSize.
inline void* bulkTake(BulkAllocator* allocator, uint64_t size, size_t alignment, uint64_t kept, uint64_t keptEnd,
                      bool check) {
  if (allocator->currentChunk != nullptr && size <= UINT32_MAX) {
    size_t start = (allocator->position + alignment - 1) & ~(alignment - 1);
    size_t rounded = (static_cast<size_t>(size) + 3) & ~size_t{3};
    size_t end = start + rounded;
    if (end <= allocator->currentChunkSize) {
      allocator->position = end;
      uint8_t* block = allocator->currentChunk + start;
      if (check && start < allocator->currentChunkSize && *block != 0) reportOutOfBounds();
      return block;
    }
  }
  return takeFromNewChunk(allocator, size, alignment, kept, keptEnd);
}

// A zeroed block as bulkTake makes it.
inline void* bulkAllocAligned(BulkAllocator* allocator, uint64_t size, size_t alignment) {
  return bulkTake(allocator, size, alignment, 0, 0, false);
}

// A block of recordBytes zero bytes, then a copy of bytes bytes of source
// (which need not be aligned), then terminatorBytes zero bytes, aligned for
// any record; NULL as bulkTake.
inline void* bulkAllocRecord(BulkAllocator* allocator, uint64_t recordBytes, const void* source, uint64_t bytes,
                             uint64_t terminatorBytes) {
  uint8_t* block = static_cast<uint8_t*>(
      bulkTake(allocator, recordBytes + bytes + terminatorBytes, kChunkLinkSize, recordBytes, recordBytes + bytes, false));
  if (block != nullptr) copyBytes(block + recordBytes, source, static_cast<size_t>(bytes));
  return block;
}

// A block of size bytes (rounded up to a multiple of 4, aligned for tchar)
// that starts with a copy of bytes bytes of source and is zero after them;
// NULL as bulkAllocAligned. REQUIRES: bytes <= size.
void* bulkAllocCopy(BulkAllocator* allocator, const void* source, uint64_t bytes, uint64_t size);

// A zeroed record of type T from the allocator, or NULL.
template <typename T>
T* bulkNew(BulkAllocator* allocator) {
  static_assert(alignof(T) <= kChunkLinkSize);
  return static_cast<T*>(bulkAllocAligned(allocator, sizeof(T), alignof(T)));
}

// Copies units characters from source (which need not be aligned) into a new
// block of the allocator and puts a NUL after them. NULL when the block
// cannot be had or units is negative.
tchar* copyText(BulkAllocator* allocator, const void* source, int64_t units);

}  // namespace dorrit

// Links a position of the caller's making at the tail of the list, or before
// position.
void listLinkTail(List* list, ListPosition* position);
void listLinkBefore(List* list, ListPosition* position, ListPosition* inserted);

// How an attribute value is set: the caller's text itself (NUL-terminated),
// or a copy of a number of characters, known to hold no NUL (so that the
// count is the value's length, kept for the serializer) or not.
enum class CopyKind { kNoCopy, kCopy, kCopyWithoutNul };

// amapSetNamedItem that returns the item now holding the value, or NULL when
// a block cannot be had (the map is then unchanged); *old gets the value it
// replaced, NULL for a new item. A copy takes units characters of value
// (which need not be aligned) into the map's allocator, with a NUL after
// them; without a copy units is not used.
AttributeItem* amapPutValue(AttributeMap* map, int code, const void* value, int64_t units, CopyKind copy,
                            const tchar** old);

inline void nodeSetTagPage(Node* node, int page) { node->tagPage = static_cast<uint8_t>(page); }
inline int nodeTagPage(const Node* node) { return node->tagPage; }

// amapPutValue on the node's attribute map, made when there is none yet; NULL
// when the map or the item cannot be had.
AttributeItem* nodePutAttribute(Node* node, int code, const void* value, int64_t units, CopyKind copy,
                                const tchar** old);

// A node of the given type and tag made from tree (as nodeCreate) and
// appended to parent, in one block with a copy of bytes bytes of data and
// then terminatorBytes zero bytes, which become the node's text (NODE_TEXT,
// bytes a whole number of characters) or its opaque data (NODE_BINARY);
// other types take no data. NULL (nothing made or appended) when no memory.
Node* nodeAppendNew(Node* parent, int type, int tag, const void* data, int64_t bytes);

// nodeAppendData with a source that may sit at any address.
const tchar* nodeAppendDataFrom(Node* node, const void* data, int length);

#endif
