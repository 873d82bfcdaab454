// The chunked allocator that holds all memory of one document tree, and the
// library's heap.
//
// A BulkAllocator hands out zero-filled blocks from chunks obtained from the
// heap. Chunks are chained from the newest to the oldest through their link
// word; nothing is freed by itself, the whole chain goes with bulkDestroy.
// Byte requests are rounded up to a multiple of 4; records of the library
// (nodes, list positions, attribute items) additionally start on their own
// alignment, so no access into a chunk is misaligned. Every size is worked
// out in 64 bits, so a request that cannot be met fails cleanly and leaves
// the allocator as it was. A tree's allocator starts larger chunks once the
// tree is large (kLargestTreeChunk), so that a large message does not cost a
// heap block for every kilobyte. The common case of an allocation, a block
// that fits the current chunk, is bulkTake in internal.h.
#include <cstdlib>
#include <cstring>

#include "dorrit/internal.h"
#include "dorrit/dorrit_messages.h"
#include "platform/sys/platform_hooks.h"

namespace dorrit {

namespace {

HeapRefusal heapRefusal = nullptr;

bool refused(size_t size) { return heapRefusal != nullptr && heapRefusal(size); }

constexpr uint64_t roundUp4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The largest request bulkAlloc can be given, rounded.
constexpr uint64_t kLargestRequest = roundUp4(UINT32_MAX);

// Chunks grow only once the allocator holds this many normal chunks' worth,
// so that a small message takes no more memory than it would otherwise.
constexpr uint64_t kChunksBeforeGrowth = 16;

// The usable size of the next normal chunk: the chunk size, or under
// growth (a tree's allocator, kLargestTreeChunk) twice the current chunk's,
// within the largest.
uint64_t grownChunkSize(const BulkAllocator* allocator) {
  if (allocator->largestChunkSize <= allocator->chunkSize || allocator->currentChunk == nullptr ||
      allocator->totalBytes < kChunksBeforeGrowth * allocator->chunkSize) {
    return allocator->chunkSize;
  }
  uint64_t doubled = 2 * uint64_t{allocator->currentChunkSize - kChunkLinkSize};
  if (doubled < allocator->chunkSize) return allocator->chunkSize;
  return doubled < allocator->largestChunkSize ? doubled : allocator->largestChunkSize;
}

}  // namespace

void* heapAllocate(size_t size) { return refused(size) ? nullptr : std::malloc(size); }

// The C library's calloc does not take blocks from the per-thread cache of
// small blocks that malloc and free use, so the small records and chunks
// that every parse creates and frees would each go through the slow path.
// Up to the cache's largest block they are taken with malloc and cleared here.
constexpr size_t kLargestCachedBlock = 1032;

void* heapAllocateZeroed(size_t size) {
  if (refused(size)) return nullptr;
  if (size > kLargestCachedBlock) return std::calloc(1, size);
  void* block = std::malloc(size);
  if (block == nullptr) return nullptr;
  // Hidden from the optimizer, which would otherwise merge malloc and memset
  // back into calloc.
  asm volatile("" : "+r"(block));
  std::memset(block, 0, size);
  return block;
}

void* heapReallocate(void* block, size_t size) {
  return refused(size) ? nullptr : std::realloc(block, size);
}

void heapFree(void* block) { std::free(block); }

void setHeapRefusal(HeapRefusal refusal) { heapRefusal = refusal; }

void reportOutOfBounds() { printIfNot(0, message::kPreviousWriteOutOfBounds); }

// The block allocation behind bulkAlloc and the records when the current
// chunk cannot hold the block (the common case is bulkTake's, inline): a new
// chunk, normal or grown, zero-filled, or one of the block's own. A chunk of
// the block's own that the caller overwrites in part (from kept to keptEnd)
// is not zero-filled: the block is zeroed outside those bytes only, since
// zeroing them first would be wasted work.
void* takeFromNewChunk(BulkAllocator* allocator, uint64_t size, size_t alignment, uint64_t kept, uint64_t keptEnd) {
  if (size > kLargestRequest) {
    printIfNot(0, message::kOutOfMemory);
    return nullptr;
  }
  uint64_t rounded = roundUp4(size);
  bool ownChunk = rounded > allocator->chunkSize;
  bool skipZero = ownChunk && keptEnd > kept;
  uint64_t total = (ownChunk ? rounded : allocator->chunkSize) + kChunkLinkSize;
  uint8_t* chunk = nullptr;
  uint64_t grown = grownChunkSize(allocator);
  if (grown > allocator->chunkSize && rounded <= grown) {
    // When the heap refuses a grown chunk, the chunk the block would
    // otherwise get is asked for.
    chunk = static_cast<uint8_t*>(heapAllocateZeroed(static_cast<size_t>(grown + kChunkLinkSize)));
    if (chunk != nullptr) {
      total = grown + kChunkLinkSize;
      skipZero = false;
    }
  }
  if (chunk == nullptr && total <= SIZE_MAX) {
    size_t bytes = static_cast<size_t>(total);
    chunk = static_cast<uint8_t*>(skipZero ? heapAllocate(bytes) : heapAllocateZeroed(bytes));
  }
  if (chunk == nullptr) {
    printIfNot(0, message::kOutOfMemory);
    return nullptr;
  }
  uint8_t* block = chunk + kChunkLinkSize;
  if (skipZero) {
    std::memset(block, 0, static_cast<size_t>(kept));
    std::memset(block + keptEnd, 0, static_cast<size_t>(rounded - keptEnd));
  }
  std::memcpy(chunk, &allocator->currentChunk, sizeof(allocator->currentChunk));
  allocator->currentChunk = chunk;
  allocator->currentChunkSize = static_cast<size_t>(total);
  allocator->totalBytes += static_cast<size_t>(total);
  allocator->position = static_cast<size_t>(kChunkLinkSize + rounded);
  return block;
}

void* bulkAllocCopy(BulkAllocator* allocator, const void* source, uint64_t bytes, uint64_t size) {
  uint8_t* block = static_cast<uint8_t*>(bulkTake(allocator, size, alignof(tchar), 0, bytes, false));
  if (block != nullptr && bytes > 0) std::memcpy(block, source, static_cast<size_t>(bytes));
  return block;
}

tchar* copyText(BulkAllocator* allocator, const void* source, int64_t units) {
  if (units < 0) return nullptr;
  uint64_t bytes = static_cast<uint64_t>(units) * sizeof(tchar);
  // The block is zero beyond the copied characters: the NUL is already there.
  return static_cast<tchar*>(bulkAllocCopy(allocator, source, bytes, bytes + sizeof(tchar)));
}

}  // namespace dorrit

using namespace dorrit;

extern "C" {

BulkAllocator* bulkCreate(unsigned chunkSize) {
  BulkAllocator* allocator = static_cast<BulkAllocator*>(heapAllocateZeroed(sizeof(BulkAllocator)));
  printIfNot(allocator != nullptr, message::kAllocatorRecordFailed);
  if (allocator == nullptr) return nullptr;
  allocator->chunkSize = chunkSize < 128 ? 256 : static_cast<size_t>(roundUp4(chunkSize));
  return allocator;
}

void bulkDestroy(BulkAllocator* allocator) {
  if (allocator == nullptr) return;
  uint8_t* chunk = allocator->currentChunk;
  while (chunk != nullptr) {
    uint8_t* previous;
    std::memcpy(&previous, chunk, sizeof(previous));
    heapFree(chunk);
    chunk = previous;
  }
  heapFree(allocator);
}

void* bulkAlloc(BulkAllocator* allocator, unsigned size) { return bulkTake(allocator, size, 1, 0, 0, true); }

void bulkFree(void* block) { heapFree(block); }

}  // extern "C"
