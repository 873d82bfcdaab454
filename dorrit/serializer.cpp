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

// Writes through a cursor of its own: each piece first makes room for all
// of its bytes, then stores them one after another. The writer lives on the
// stack of the flatten and its open and close are inlined into the walk, so
// that the cursor and the end of the buffer stay in registers for the whole
// tree; the output's length is set when the buffer has to grow and at the
// end (finish).
class WbxmlWriter {
 public:
  explicit WbxmlWriter(Serializer* serializer)
      : s_(*serializer), out_(serializer->output), lookup_(serializer->lookup) {
    p_ = out_.data + out_.length;
    limit_ = out_.data + out_.capacity;
  }

  void writeHeader() {
    uint8_t* p = room(1 + 3 * kMultiByteMost);
    if (p == nullptr) return;
    *p++ = kVersion;
    p = putMultiByte(p, s_.publicId);
    p = putMultiByte(p, static_cast<uint32_t>(s_.charset));
    *p++ = 0;  // the string table is always empty
    p_ = p;
  }

  [[gnu::always_inline]] bool open(Node* node) {
    switch (node->type) {
      case NODE_DOCUMENT:
        return true;
      case NODE_ELEMENT:
        return openElement(node);
      case NODE_TEXT:
        writeString(node->text, node->text != nullptr && node->textLength > 0 ? node->textLength : 0);
        return false;
      case NODE_BINARY: {
        int32_t length = node->opaque != nullptr && node->opaqueLength > 0 ? node->opaqueLength : 0;
        uint8_t* p = room(1 + kMultiByteMost + int64_t{length});
        if (p == nullptr) return false;
        *p++ = kOpaque;
        p = putMultiByte(p, static_cast<uint32_t>(length));
        p_ = dorrit::copyBytes(p, node->opaque, static_cast<size_t>(length));
        return false;
      }
      default:
        return false;
    }
  }

  [[gnu::always_inline]] void close(Node* node) {
    if (node->type != NODE_ELEMENT) return;
    uint8_t* p = room(1);
    if (p == nullptr) return;
    *p++ = kEnd;
    p_ = p;
  }

  // Sets the output's length to what was written.
  void finish() {
    if (!out_.failed) out_.length = static_cast<int32_t>(p_ - out_.data);
  }

 private:
  static constexpr int64_t kMultiByteMost = 5;  // bytes of a 32-bit mb_u_int32

  // Room for n more bytes: where to write them (the cursor); NULL when the
  // output is lost.
  [[gnu::always_inline]] uint8_t* room(int64_t n) {
    if (limit_ - p_ < n) return grow(n);
    return p_;
  }

  [[gnu::noinline]] uint8_t* grow(int64_t n) {
    if (!out_.failed) out_.length = static_cast<int32_t>(p_ - out_.data);
    if (!out_.reserve(n)) {
      p_ = limit_ = nullptr;
      return nullptr;
    }
    p_ = out_.data + out_.length;
    limit_ = out_.data + out_.capacity;
    return p_;
  }

  [[gnu::always_inline]] bool openElement(Node* node) {
    bool hasChildren = dorrit::hasChildNodes(node);
    bool hasAttributes = dorrit::hasAttributeItems(node);
    uint8_t* p = room(3);
    if (p == nullptr) return false;
    uint8_t page = static_cast<uint8_t>(nodeTagPage(node));
    if (page != tagPage_) {
      *p++ = kSwitchPage;
      *p++ = page;
      tagPage_ = page;
    }
    *p++ = static_cast<uint8_t>(node->tag | (hasChildren ? kHasContent : 0) | (hasAttributes ? kHasAttributes : 0));
    p_ = p;
    if (hasAttributes && !writeAttributes(node->attributes)) return false;
    return hasChildren;
  }

  // Writes the attribute list; false when the output is lost.
  bool writeAttributes(AttributeMap* map) {
    uint8_t attributePage = attributePage_;
    for (ListPosition* position = map->head; position != nullptr; position = position->next) {
      const AttributeItem* item = static_cast<const AttributeItem*>(position->element);
      __builtin_prefetch(position->next);  // the next item's record
      const tchar* value = item->value != nullptr ? item->value : T("");
      uint16_t token = lookup_ != nullptr ? lookup_(CODEPAGE_VALUE, value) : 0;
      int64_t bytes = 0;
      if (token == 0) {
        int64_t length = item->value != nullptr ? dorrit::storedValueLength(position) : 0;
        if (length < 0) length = static_cast<int64_t>(text::length(value));
        bytes = length * static_cast<int64_t>(sizeof(tchar));
      }
      uint8_t* p = room(3 + 1 + bytes + static_cast<int64_t>(sizeof(tchar)));
      if (p == nullptr) return false;
      if (item->page != attributePage) {
        *p++ = kSwitchPage;
        *p++ = item->page;
        attributePage = item->page;
      }
      *p++ = item->code;
      if (token != 0) {
        *p++ = static_cast<uint8_t>(token & 0xFF);
      } else {
        p = putString(p, value, bytes);
      }
      p_ = p;
    }
    attributePage_ = attributePage;
    uint8_t* p = room(1);
    if (p == nullptr) return false;
    *p++ = kEnd;
    p_ = p;
    return true;
  }

  // STR_I: the characters (NULs inside included) and a NUL character.
  void writeString(const tchar* characters, int64_t count) {
    int64_t bytes = count * static_cast<int64_t>(sizeof(tchar));
    uint8_t* p = room(1 + bytes + static_cast<int64_t>(sizeof(tchar)));
    if (p != nullptr) p_ = putString(p, characters, bytes);
  }

  static uint8_t* putString(uint8_t* p, const tchar* characters, int64_t bytes) {
    *p++ = kInlineString;
    p = dorrit::copyBytes(p, characters, static_cast<size_t>(bytes));
    for (size_t i = 0; i < sizeof(tchar); ++i) *p++ = 0;
    return p;
  }

  static uint8_t* putMultiByte(uint8_t* p, uint32_t value) {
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

  Serializer& s_;
  dorrit::OutputBuffer<uint8_t>& out_;
  const CodePageTokenLookup lookup_;
  uint8_t* p_;                 // where the next byte goes
  uint8_t* limit_;             // the end of the buffer
  uint8_t tagPage_ = 0;        // in force in the output
  uint8_t attributePage_ = 0;  // in force in the output
};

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
  WbxmlWriter writer(serializer);
  writer.writeHeader();
  bool walked = dorrit::walkTree(serializer->node, writer);
  writer.finish();
  if (!walked && !output.failed) output.abandon();
  if (output.failed) return serializer->result = -1;
  output.shrinkTo(int64_t{output.length} / 8 * 8 + 8);
  return serializer->result;
}

uint8_t* serializerDetachResult(Serializer* serializer, int* length) { return serializer->output.detach(length); }

}  // extern "C"
