// What the WBXML serializer and the XML formatter share: the output buffer
// that grows in steps (or is sized beforehand) and is handed over to the
// caller and the making and freeing of their records; and the formatter's
// walk over a tree in document order (the serializer, the hot one of the
// two, writes its bytes from a walk of its own that keeps its cursor in
// locals).
//
// The walk keeps its own stack of open nodes on the heap, so the depth of a
// tree is limited by memory, not by the machine stack. When the buffer cannot
// grow (or the walk's stack cannot), the output is dropped and the flatten
// fails, instead of handing over part of a document.
#ifndef TELVAR_DORRIT_WRITER_H
#define TELVAR_DORRIT_WRITER_H

#include <cstring>
#include <new>

#include "dorrit/internal.h"
#include "dorrit/dorrit_messages.h"
#include "platform/sys/platform_hooks.h"

namespace dorrit {

// A buffer of Units (bytes for WBXML, characters for XML text) that belongs to
// the writer until it is detached.
template <typename Unit>
struct OutputBuffer {
  static constexpr int64_t kGrowthStep = 500;

  Unit* data = nullptr;
  int32_t capacity = 0;  // in units
  int32_t length = 0;    // in units
  bool failed = false;

  // Starts a new output: the first buffer holds one growth step.
  bool begin() {
    length = 0;
    failed = false;
    if (data == nullptr && !resize(kGrowthStep)) return abandon();
    return true;
  }

  // Starts a new output in a buffer of at least units units, for a writer
  // that can tell beforehand about how much it writes; when the heap does not
  // have that much at once, as begin does.
  bool beginSized(int64_t units) {
    length = 0;
    failed = false;
    if ((data != nullptr && units <= capacity) || resize(units)) return true;
    return begin();
  }

  // Room for n more units: the buffer grows to the smallest multiple of the
  // growth step above length + n, or when that is less, to twice its
  // capacity rounded up to the step, so that a large output is copied a few
  // times rather than once every step.
  bool reserve(int64_t n) {
    if (failed) return false;
    int64_t needed = int64_t{length} + n;
    if (needed <= capacity) return true;
    int64_t stepped = kGrowthStep * (needed / kGrowthStep + 1);
    int64_t doubled = (2 * int64_t{capacity} + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    if (!resize(stepped > doubled ? stepped : doubled)) return abandon();
    return true;
  }

  void put(Unit unit) {
    if (length < capacity || reserve(1)) data[length++] = unit;
  }

  void put(const void* units, int64_t count) {
    if (count <= 0 || (count > int64_t{capacity} - length && !reserve(count))) return;
    std::memcpy(data + length, units, static_cast<size_t>(count) * sizeof(Unit));
    length += static_cast<int32_t>(count);
  }

  // Gives back what is not used, keeping newCapacity units; a refused shrink
  // keeps the buffer as it is.
  void shrinkTo(int64_t newCapacity) {
    if (failed || length >= capacity || newCapacity == capacity) return;
    resize(newCapacity);
  }

  // Hands the buffer to the caller; the writer forgets it.
  Unit* detach(int* detachedLength) {
    Unit* detached = data;
    *detachedLength = detached != nullptr ? length : 0;
    data = nullptr;
    capacity = 0;
    length = 0;
    return detached;
  }

  // Drops the output after a failure to grow it or to walk the tree.
  bool abandon() {
    printIfNot(0, message::kOutputGrowthFailed);
    release();
    failed = true;
    return false;
  }

  void release() {
    heapFree(data);
    data = nullptr;
    capacity = 0;
    length = 0;
  }

 private:
  bool resize(int64_t units) {
    if (units > INT32_MAX) return false;
    void* grown = heapReallocate(data, static_cast<size_t>(units) * sizeof(Unit));
    if (grown == nullptr) return false;
    data = static_cast<Unit*>(grown);
    capacity = static_cast<int32_t>(units);
    return true;
  }
};

// A new writer record (a Serializer or an XmlFormatter: node, output,
// lookup) for node, on the library's heap; NULL when it cannot be had.
template <typename Writer, typename Lookup>
Writer* newWriter(Node* node, Lookup lookup) {
  Writer* writer = static_cast<Writer*>(heapAllocateZeroed(sizeof(Writer)));
  if (writer == nullptr) return nullptr;
  new (&writer->output) decltype(writer->output)();
  writer->node = node;
  writer->lookup = lookup;
  return writer;
}

// Frees a writer record with the output it still holds.
template <typename Writer>
void deleteWriter(Writer* writer) {
  if (writer == nullptr) return;
  writer->output.release();
  heapFree(writer);
}

// A walk's open node and the next of its children to visit. A walk keeps its
// frames in an array of kInlineWalkFrames on the machine stack, then on the
// heap.
struct WalkFrame {
  Node* node;
  ListPosition* next;
};
constexpr size_t kInlineWalkFrames = 32;

// Doubles a walk's stack of capacity frames (all in use), which started in
// inlineFrames; false when the heap refuses, the stack then as it was.
inline bool growWalkStack(WalkFrame*& frames, size_t& capacity, WalkFrame* inlineFrames) {
  WalkFrame* grown = static_cast<WalkFrame*>(heapAllocate(2 * capacity * sizeof(WalkFrame)));
  if (grown == nullptr) return false;
  std::memcpy(grown, frames, capacity * sizeof(WalkFrame));
  if (frames != inlineFrames) heapFree(frames);
  frames = grown;
  capacity *= 2;
  return true;
}

// Walks the tree under top in document order. visitor.open(node) writes what
// comes before a node's children and returns whether to go into them;
// visitor.close(node) writes what comes after them and is called only for
// nodes that open went into. Returns false when the walk's stack cannot grow.
template <typename Visitor>
bool walkTree(Node* top, Visitor& visitor) {
  if (!visitor.open(top)) return true;
  WalkFrame inlineFrames[kInlineWalkFrames];
  WalkFrame* frames = inlineFrames;
  size_t capacity = kInlineWalkFrames;
  size_t depth = 0;
  frames[depth++] = WalkFrame{top, top->children != nullptr ? top->children->head : nullptr};
  bool ok = true;
  while (depth > 0) {
    WalkFrame& frame = frames[depth - 1];
    if (frame.next == nullptr) {
      visitor.close(frame.node);
      --depth;
      continue;
    }
    Node* child = static_cast<Node*>(frame.next->element);
    frame.next = frame.next->next;
    // The walk waits on memory more than on anything else: fetch the next
    // sibling's position (made with the sibling, in the same block) while
    // this child is written. Its element is not loaded here: that would wait.
    // A tree made in document order lies in memory in that order: what
    // follows the child is fetched ahead as well.
    if (frame.next != nullptr) __builtin_prefetch(frame.next);
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(child) + 512));
    if (!visitor.open(child)) continue;
    if (depth == capacity && !growWalkStack(frames, capacity, inlineFrames)) {
      ok = false;
      break;
    }
    frames[depth++] = WalkFrame{child, child->children != nullptr ? child->children->head : nullptr};
  }
  if (frames != inlineFrames) heapFree(frames);
  return ok;
}

}  // namespace dorrit

#endif
