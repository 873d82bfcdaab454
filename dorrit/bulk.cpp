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
// the allocator as it was.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "messages.h"
#include "sys.h"

namespace dorrit {

namespace {

HeapRefusal heapRefusal = nullptr;

bool refused(size_t size) { return heapRefusal != nullptr && heapRefusal(size); }

constexpr uint64_t roundUp4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The largest request bulkAlloc can be given, rounded.
constexpr uint64_t kLargestRequest = roundUp4(UINT32_MAX);

// Looks at the first byte of a block that is about to be handed out: in a
// zero-filled chunk it is still 0 unless an earlier block was written past
// its end.
void checkUntouched(const BulkAllocator* allocator, size_t offset) {
  if (offset < allocator->currentChunkSize) {
    printIfNot(allocator->currentChunk[offset] == 0, message::kPreviousWriteOutOfBounds);
  }
}

}  // namespace

void* heapAllocate(size_t size) { return refused(size) ? nullptr : std::malloc(size); }

void* heapAllocateZeroed(size_t size) { return refused(size) ? nullptr : std::calloc(1, size); }

void* heapReallocate(void* block, size_t size) {
  return refused(size) ? nullptr : std::realloc(block, size);
}

void heapFree(void* block) { std::free(block); }

void setHeapRefusal(HeapRefusal refusal) { heapRefusal = refusal; }

void* bulkAllocAligned(BulkAllocator* allocator, uint64_t size, size_t alignment) {
  if (size > kLargestRequest) {
    printIfNot(0, message::kOutOfMemory);
    return nullptr;
  }
  uint64_t rounded = roundUp4(size);
  if (allocator->currentChunk != nullptr) {
    uint64_t start = (uint64_t{allocator->position} + alignment - 1) & ~uint64_t{alignment - 1};
    if (start <= allocator->currentChunkSize && allocator->currentChunkSize - start >= rounded) {
      allocator->position = static_cast<size_t>(start + rounded);
      checkUntouched(allocator, static_cast<size_t>(start));
      return allocator->currentChunk + start;
    }
  }
  uint64_t usable = allocator->chunkSize >= rounded ? allocator->chunkSize : rounded;
  uint64_t total = usable + kChunkLinkSize;
  uint8_t* chunk = total <= SIZE_MAX ? static_cast<uint8_t*>(heapAllocateZeroed(static_cast<size_t>(total)))
                                     : nullptr;
  if (chunk == nullptr) {
    printIfNot(0, message::kOutOfMemory);
    return nullptr;
  }
  std::memcpy(chunk, &allocator->currentChunk, sizeof(allocator->currentChunk));
  allocator->currentChunk = chunk;
  allocator->currentChunkSize = static_cast<size_t>(total);
  allocator->position = static_cast<size_t>(kChunkLinkSize + rounded);
  return chunk + kChunkLinkSize;
}

tchar* copyText(BulkAllocator* allocator, const void* source, int64_t units) {
  if (units < 0) return nullptr;
  uint64_t bytes = static_cast<uint64_t>(units) * sizeof(tchar);
  tchar* copy = static_cast<tchar*>(bulkAllocAligned(allocator, bytes + sizeof(tchar), alignof(tchar)));
  if (copy == nullptr) return nullptr;
  if (bytes > 0) std::memcpy(copy, source, static_cast<size_t>(bytes));
  // The block is zero-filled, so the NUL after the characters is already there.
  return copy;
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

void* bulkAlloc(BulkAllocator* allocator, unsigned size) { return bulkAllocAligned(allocator, size, 1); }

void bulkFree(void* block) { heapFree(block); }

}  // extern "C"
