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
  uint8_t tagPage;       // in force in the output
  uint8_t attributePage; // in force in the output
  CodePageTokenLookup lookup;
};

namespace {

using namespace dorrit::wbxml;

class WbxmlWriter {
 public:
  explicit WbxmlWriter(Serializer* serializer) : s_(*serializer), out_(serializer->output) {}

  void writeHeader() {
    out_.put(kVersion);
    writeMultiByte(s_.publicId);
    writeMultiByte(static_cast<uint32_t>(s_.charset));
    writeMultiByte(0);  // the string table is always empty
  }

  bool open(Node* node) {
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
        out_.put(kOpaque);
        writeMultiByte(static_cast<uint32_t>(length));
        out_.put(node->opaque, length);
        return false;
      }
      default:
        return false;
    }
  }

  void close(Node* node) {
    if (node->type == NODE_ELEMENT) out_.put(kEnd);
  }

 private:
  bool openElement(Node* node) {
    bool hasChildren = dorrit::hasChildNodes(node);
    bool hasAttributes = dorrit::hasAttributeItems(node);
    uint8_t page = static_cast<uint8_t>(nodeTagPage(node));
    if (page != s_.tagPage) {
      out_.put(kSwitchPage);
      out_.put(page);
      s_.tagPage = page;
    }
    out_.put(static_cast<uint8_t>(node->tag | (hasChildren ? kHasContent : 0) | (hasAttributes ? kHasAttributes : 0)));
    if (hasAttributes) writeAttributes(node->attributes);
    return hasChildren;
  }

  void writeAttributes(AttributeMap* map) {
    for (ListPosition* position = map->head; position != nullptr; position = position->next) {
      const AttributeItem* item = static_cast<const AttributeItem*>(position->element);
      if (position->next != nullptr) __builtin_prefetch(position->next->element);
      if (item->page != s_.attributePage) {
        out_.put(kSwitchPage);
        out_.put(item->page);
        s_.attributePage = item->page;
      }
      out_.put(item->code);
      const tchar* value = item->value != nullptr ? item->value : T("");
      uint16_t token = s_.lookup != nullptr ? s_.lookup(CODEPAGE_VALUE, value) : 0;
      if (token != 0) {
        out_.put(static_cast<uint8_t>(token & 0xFF));
      } else {
        writeString(value, static_cast<int64_t>(text::length(value)));
      }
    }
    out_.put(kEnd);
  }

  // STR_I: the characters (NULs inside included) and a NUL character.
  void writeString(const tchar* characters, int64_t count) {
    static const tchar kNul = 0;
    out_.put(kInlineString);
    out_.put(characters, count * static_cast<int64_t>(sizeof(tchar)));
    out_.put(&kNul, sizeof(tchar));
  }

  void writeMultiByte(uint32_t value) {
    uint8_t groups[5];
    int count = 0;
    do {
      groups[count++] = static_cast<uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (count > 1) out_.put(static_cast<uint8_t>(groups[--count] | 0x80));
    out_.put(groups[0]);
  }

  Serializer& s_;
  dorrit::OutputBuffer<uint8_t>& out_;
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
  serializer->tagPage = 0;
  serializer->attributePage = 0;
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
  if (!dorrit::walkTree(serializer->node, writer) && !output.failed) output.abandon();
  if (output.failed) return serializer->result = -1;
  output.shrinkTo(int64_t{output.length} / 8 * 8 + 8);
  return serializer->result;
}

uint8_t* serializerDetachResult(Serializer* serializer, int* length) { return serializer->output.detach(length); }

}  // extern "C"
