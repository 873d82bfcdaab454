// The WBXML serializer: writes a Node tree as the WBXML document that the
// system sends.
//
// The document is version 0x02, the public id of the tree's document, the
// charset and an empty string table, then the body. Tags and attribute codes
// are written as stored in the tree; only attribute values go through the
// caller's token lookup, and a value it does not know is written as an inline
// string. Page switches are written when an element's tag page or an
// attribute's page differs from the one in force.
//
// The output buffer belongs to the serializer until serializerDetachResult
// hands it over; the caller releases it with bulkFree.
#include <cstring>

#include "platform/sys/platform_hooks.h"
#include "common/text.h"
#include "dorrit/wbxml.h"
#include "dorrit/writer.h"

struct Serializer {
  Node* node;
  dorrit::OutputBuffer<uint8_t> output;
  int32_t result;        // what the flatten returns: 0, or -1 when the output was lost
  int32_t charset;       // MIBenum of the current flatten
  uint32_t publicId;     // of the tree's document
  CodePageTokenLookup lookup;
};

namespace {

using namespace dorrit::wbxml;

// The writer's cursor: where the next byte goes and the end of the buffer.
// Every piece first makes room for all of its bytes, then stores them one
// after another.
struct Cursor {
  uint8_t* p;      // where the next byte goes; NULL when the output is lost
  uint8_t* limit;  // the end of the buffer
};

constexpr int64_t kMultiByteMost = 5;  // bytes of a 32-bit mb_u_int32

// Room for n more bytes after p: the output's length is set to what was
// written, the buffer grows, and the cursor comes back in the new buffer.
[[gnu::noinline]] Cursor grow(dorrit::OutputBuffer<uint8_t>& out, uint8_t* p, int64_t n) {
  out.length = static_cast<int32_t>(p - out.data);
  if (!out.reserve(n)) return Cursor{nullptr, nullptr};
  return Cursor{out.data + out.length, out.data + out.capacity};
}

// STR_I: the characters (NULs inside included) and a NUL character.
inline uint8_t* putString(uint8_t* p, const tchar* characters, int64_t bytes) {
  *p++ = kInlineString;
  p = dorrit::copyBytes(p, characters, static_cast<size_t>(bytes));
  for (size_t i = 0; i < sizeof(tchar); ++i) *p++ = 0;
  return p;
}

inline uint8_t* putMultiByte(uint8_t* p, uint32_t value) {
  uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) *p++ = static_cast<uint8_t>(groups[--count] | 0x80);
  *p++ = groups[0];
  return p;
}

// What an attribute list's writer needs besides its cursor and list.
struct AttributeState {
  dorrit::OutputBuffer<uint8_t>* out;
  uint8_t page;  // the attribute page in force in the output
};

// Writes the attribute list that starts at position, and its END. Only the
// cursor, the position and the lookup live across the lookup's calls.
[[gnu::noinline]] Cursor writeAttributes(uint8_t* p, uint8_t* limit, const ListPosition* position,
                                         CodePageTokenLookup lookup, AttributeState* state) {
  do {
    const AttributeItem* item = static_cast<const AttributeItem*>(position->element);
    const tchar* value = item->value != nullptr ? item->value : T("");
    uint16_t token = lookup != nullptr ? lookup(CODEPAGE_VALUE, value) : 0;
    item = static_cast<const AttributeItem*>(position->element);  // read again rather than kept across the call
    int64_t bytes = 0;
    if (token == 0) {
      int64_t length = dorrit::storedValueLength(position, value);
      if (length < 0) length = static_cast<int64_t>(text::length(value));
      bytes = length * static_cast<int64_t>(sizeof(tchar));
    }
    int64_t most = 3 + 1 + bytes + static_cast<int64_t>(sizeof(tchar));
    if (limit - p < most) [[unlikely]] {
      Cursor grown = grow(*state->out, p, most);
      if (grown.p == nullptr) return grown;
      p = grown.p;
      limit = grown.limit;
    }
    if (item->page != state->page) [[unlikely]] {
      *p++ = kSwitchPage;
      *p++ = item->page;
      state->page = item->page;
    }
    *p++ = item->code;
    if (token != 0) {
      *p++ = static_cast<uint8_t>(token & 0xFF);
    } else {
      p = putString(p, value, bytes);
    }
    position = position->next;
  } while (position != nullptr);
  if (limit - p < 1) [[unlikely]] {
    Cursor grown = grow(*state->out, p, 1);
    if (grown.p == nullptr) return grown;
    p = grown.p;
    limit = grown.limit;
  }
  *p++ = kEnd;
  return Cursor{p, limit};
}

// Writes the header and the tree under top in document order; false when the
// output is lost or the walk's stack cannot grow (the caller then drops the
// output). The walk and the writing of each node are one loop in which the
// cursor, the end of the buffer and the position in the current child list
// stay in locals (registers); the parents wait on a stack of their own (on
// the heap past its first 32 entries), so the depth of a tree is limited by
// memory, not by the machine stack. The attribute lists, which call the
// caller's lookup, are written by a function of their own, so that the loop
// keeps its registers across those calls.
bool writeDocument(Serializer* serializer, Node* top) {
  dorrit::OutputBuffer<uint8_t>& out = serializer->output;
  const CodePageTokenLookup lookup = serializer->lookup;
  uint8_t* p = out.data + out.length;
  uint8_t* limit = out.data + out.capacity;
  // Makes room for n more bytes; false when the output is lost.
  auto room = [&](int64_t n) __attribute__((always_inline)) {
    if (limit - p >= n) [[likely]] return true;
    Cursor grown = grow(out, p, n);
    p = grown.p;
    limit = grown.limit;
    return p != nullptr;
  };

  if (!room(1 + 3 * kMultiByteMost)) return false;
  *p++ = kVersion;
  p = putMultiByte(p, serializer->publicId);
  p = putMultiByte(p, static_cast<uint32_t>(serializer->charset));
  *p++ = 0;  // the string table is always empty

  bool ok = true;
  uint8_t tagPage = 0;  // in force in the output
  AttributeState attributes{&out, 0};

  // Writes what comes before a node's children; returns the first of them
  // when they are to be written (a document's or an element's), else NULL.
  // Clears ok when the output is lost.
  auto writeNode = [&](Node* node) __attribute__((always_inline)) -> ListPosition* {
    switch (node->type) {
      case NODE_DOCUMENT:
        return node->children != nullptr ? node->children->head : nullptr;
      case NODE_ELEMENT: {
        ListPosition* children = node->children != nullptr ? node->children->head : nullptr;
        ListPosition* attributeList = node->attributes != nullptr ? node->attributes->head : nullptr;
        if (!room(3)) break;
        uint8_t page = static_cast<uint8_t>(nodeTagPage(node));
        if (page != tagPage) [[unlikely]] {
          *p++ = kSwitchPage;
          *p++ = page;
          tagPage = page;
        }
        *p++ = static_cast<uint8_t>(node->tag | (children != nullptr ? kHasContent : 0) |
                                    (attributeList != nullptr ? kHasAttributes : 0));
        if (attributeList != nullptr) {
          Cursor written = writeAttributes(p, limit, attributeList, lookup, &attributes);
          p = written.p;
          limit = written.limit;
          if (p == nullptr) break;
        }
        return children;
      }
      case NODE_TEXT: {
        int64_t count = node->text != nullptr && node->textLength > 0 ? node->textLength : 0;
        int64_t bytes = count * static_cast<int64_t>(sizeof(tchar));
        if (!room(1 + bytes + static_cast<int64_t>(sizeof(tchar)))) break;
        p = putString(p, node->text, bytes);
        return nullptr;
      }
      case NODE_BINARY: {
        int32_t length = node->opaque != nullptr && node->opaqueLength > 0 ? node->opaqueLength : 0;
        if (!room(1 + kMultiByteMost + int64_t{length})) break;
        *p++ = kOpaque;
        p = putMultiByte(p, static_cast<uint32_t>(length));
        p = dorrit::copyBytes(p, node->opaque, static_cast<size_t>(length));
        return nullptr;
      }
      default:
        return nullptr;
    }
    ok = false;
    return nullptr;
  };

  ListPosition* next = writeNode(top);

  dorrit::WalkFrame inlineFrames[dorrit::kInlineWalkFrames];
  dorrit::WalkFrame* frames = inlineFrames;
  size_t capacity = dorrit::kInlineWalkFrames;
  size_t depth = 0;
  // The node whose children are being written, and next its next child.
  // Only a document or an element with children is gone into.
  Node* current = top;
  bool walking = ok && next != nullptr;  // until a break
  while (walking) {
    if (next == nullptr) {
      // The current node is done: an element's END, then its parent.
      if (current->type == NODE_ELEMENT) {
        if (!room(1)) {
          ok = false;
          break;
        }
        *p++ = kEnd;
      }
      if (depth == 0) break;
      --depth;
      current = frames[depth].node;
      next = frames[depth].next;
      continue;
    }
    Node* node = static_cast<Node*>(next->element);
    next = next->next;
    // The walk waits on memory more than on anything else: fetch the next
    // sibling's position (made with the sibling, in the same block) while
    // this child is written. Its element is not loaded here: that would
    // wait. A tree made in document order lies in memory in that order:
    // what follows the child is fetched ahead as well.
    if (next != nullptr) __builtin_prefetch(next);
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(node) + 512));
    ListPosition* first = writeNode(node);
    if (first == nullptr) {
      if (!ok) break;
      continue;
    }
    if (depth == capacity && !dorrit::growWalkStack(frames, capacity, inlineFrames)) [[unlikely]] {
      ok = false;
      break;
    }
    frames[depth++] = dorrit::WalkFrame{current, next};
    current = node;
    next = first;
  }
  if (frames != inlineFrames) dorrit::heapFree(frames);
  if (p != nullptr && !out.failed) out.length = static_cast<int32_t>(p - out.data);
  return ok;
}

}  // namespace

extern "C" {

Serializer* serializerCreate(Node* node, CodePageTokenLookup lookup) {
  Serializer* serializer = dorrit::newWriter<Serializer>(node, lookup);
  // A node that is not a document is written with its tree's public id.
  if (serializer != nullptr) serializer->publicId = node->root->publicId;
  return serializer;
}

void serializerDestroy(Serializer* serializer) { dorrit::deleteWriter(serializer); }

int serializerFlatten(Serializer* serializer) { return serializerFlattenEx(serializer, getNativeCharset()); }

int serializerFlattenEx(Serializer* serializer, int charset) {
  serializer->result = 0;
  serializer->charset = charset;
  dorrit::OutputBuffer<uint8_t>& output = serializer->output;
  // A document's WBXML is smaller than the memory of its tree, unless the
  // tree borrows texts or opaque data from elsewhere: a first buffer of that
  // size rarely has to grow. Part of a tree starts with one growth step.
  int64_t firstBuffer = dorrit::OutputBuffer<uint8_t>::kGrowthStep;
  Node* node = serializer->node;
  if (node->type == NODE_DOCUMENT && node->root == node) {
    firstBuffer += static_cast<int64_t>(dorrit::bulkTotalBytes(node->allocator));
  }
  if (!output.beginSized(firstBuffer)) return serializer->result = -1;
  bool walked = writeDocument(serializer, serializer->node);
  if (!walked && !output.failed) output.abandon();
  if (output.failed) return serializer->result = -1;
  output.shrinkTo(int64_t{output.length} / 8 * 8 + 8);
  return serializer->result;
}

uint8_t* serializerDetachResult(Serializer* serializer, int* length) { return serializer->output.detach(length); }

}  // extern "C"
