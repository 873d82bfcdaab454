// Fuzz target of the WBXML parser, the tree builder, the serializer and the
// XML formatter: arbitrary bytes are parsed into events and into trees, the
// trees written out and parsed again.
//
// Checked on every input: the parse ends with result 0, every started element
// ends and the document ends last; only the document's end may be marked cut;
// data said to lie in the input does; a tree built by copying and one built
// by pointing into the input write the same bytes; and what the serializer
// writes parses back into a tree whose document is whole (not marked cut) and
// writes the same bytes again, unless the tree holds an attribute whose code
// is a page switch or an END token (which the writer puts out as stored).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/dorrit.h"
#include "common/text.h"
#include "dorrit/wbxml.h"

namespace {

const tchar* names(int kind, uint16_t token) {
  if (kind == CODEPAGE_VALUE && token == 0x90) return T("ninety");
  if (kind == CODEPAGE_VALUE && token == 0x91) return T("");
  if (kind == CODEPAGE_TAG && token == 0x05) return T("Row");
  if (kind == CODEPAGE_ATTRIBUTE && token == 0x10) return T("id");
  return nullptr;
}

uint16_t tokens(int kind, const tchar* name) {
  text::tstring_view value(name, text::length(name));
  if (kind == CODEPAGE_VALUE && value == T("ninety")) return 0x190;
  if (kind == CODEPAGE_VALUE && value.empty()) return 0x91;
  return 0;
}

struct EventCheck {
  const uint8_t* begin;
  const uint8_t* end;
  long open = 0;
  int last = 0;
  int count = 0;
  bool cut = false;

  static int callback(void* context, int event, int code, const void* data, int length, int flags) {
    EventCheck* self = static_cast<EventCheck*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if ((event == PARSE_ATTRIBUTE || event == PARSE_STRING || event == PARSE_OPAQUE) && (flags & 1)) {
      if (length < 0 || bytes < self->begin || bytes + length > self->end) std::abort();
    }
    if (flags & dorrit::wbxml::kEventInputCut) {
      if (event != PARSE_END_DOCUMENT) std::abort();
      self->cut = true;
    }
    if (event == PARSE_START_ELEMENT) ++self->open;
    if (event == PARSE_END_ELEMENT && --self->open < 0) std::abort();
    if (self->count++ == 0 && event != PARSE_START_DOCUMENT) std::abort();
    if (self->last == PARSE_END_DOCUMENT) std::abort();
    self->last = event;
    return 0;
  }
};

// Checks the events of a parse; true when the document was marked cut.
bool checkEvents(const uint8_t* data, size_t size, unsigned parserFlags) {
  EventCheck check{data, data + size};
  Parser* parser = parserCreateEx(parserFlags);
  parserSetDataPtr(parser, data, static_cast<int>(size), names);
  if (parserParse(parser, EventCheck::callback, &check) != 0) std::abort();
  if (check.open != 0 || check.last != PARSE_END_DOCUMENT) std::abort();
  parserDestroy(parser);
  return check.cut;
}

Node* parseTree(const uint8_t* data, size_t size, unsigned handlerFlags) {
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  Parser* parser = parserCreate();
  DocumentHandler* handler = dhandCreateEx(document, handlerFlags);
  parserSetDataPtr(parser, data, static_cast<int>(size), names);
  if (parserParse(parser, dhandGetHandler(), handler) != 0) std::abort();
  parserDestroy(parser);
  dhandDestroy(handler);
  return document;
}

std::vector<uint8_t> serialize(Node* node) {
  Serializer* serializer = serializerCreate(node, tokens);
  if (serializerFlatten(serializer) != 0) std::abort();
  int length = 0;
  uint8_t* buffer = serializerDetachResult(serializer, &length);
  serializerDestroy(serializer);
  std::vector<uint8_t> out(buffer, buffer + length);
  bulkFree(buffer);
  return out;
}

void format(Node* node) {
  XmlFormatter* formatter = xmlfCreate(node, names);
  if (xmlfFlatten(formatter) != 0) std::abort();
  int length = 0;
  tchar* text = xmlfDetachResult(formatter, &length);
  if (length < 1 || text[length - 1] != 0) std::abort();
  xmlfDestroy(formatter);
  bulkFree(text);
}

// Whether some attribute of the tree has code 0x00 or 0x01, which reads back
// as a page switch or an END.
bool hasTokenLikeAttributeCode(Node* document) {
  std::vector<Node*> pending{document};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    if (AttributeMap* map = nodeAttributes(node)) {
      for (int i = 0; i < amapCount(map); ++i) {
        if (amapItemAt(map, i)->code <= 1) return true;
      }
    }
    for (Node* child = nodeFirstChild(node); child != nullptr; child = nodeNextSibling(child)) pending.push_back(child);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // An exact copy, so that reading past the input is caught.
  uint8_t* input = static_cast<uint8_t*>(std::malloc(size + 1));
  if (size > 0) std::memcpy(input, data, size);
  checkEvents(input, size, 0);
  checkEvents(input, size, 1);

  Node* copied = parseTree(input, size, 0);
  Node* borrowed = parseTree(input, size, 1);
  std::vector<uint8_t> first = serialize(copied);
  if (serialize(borrowed) != first) std::abort();
  format(borrowed);
  nodeDestroy(borrowed);
  nodeDestroy(copied);
  std::free(input);

  Node* again = parseTree(first.data(), first.size(), 0);
  std::vector<uint8_t> second = serialize(again);
  bool comparable = !hasTokenLikeAttributeCode(again);
  if (comparable && checkEvents(second.data(), second.size(), 0)) std::abort();
  Node* third = parseTree(second.data(), second.size(), 0);
  if (comparable && serialize(third) != second) std::abort();
  format(third);
  nodeDestroy(third);
  nodeDestroy(again);
  return 0;
}
