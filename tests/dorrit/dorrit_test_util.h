// Helpers of the tree library's tests: byte strings, texts of the build's
// width, an event recorder for the parser and short ways to parse, serialize
// and format a tree.
#ifndef TELVAR_TESTS_DORRIT_TEST_UTIL_H
#define TELVAR_TESTS_DORRIT_TEST_UTIL_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/dorrit.h"
#include "common/text.h"

namespace dorrit_test {

typedef std::vector<uint8_t> Bytes;

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Text of the build (8-bit or UTF-16) from ASCII.
inline text::tstring ts(std::string_view ascii) { return text::fromNarrow(ascii); }

// The bytes of a text as the build keeps it in memory: single bytes, or
// UTF-16 units in host order.
inline Bytes textBytes(std::string_view ascii) {
  text::tstring t = ts(ascii);
  Bytes out(t.size() * sizeof(tchar));
  if (!out.empty()) std::memcpy(out.data(), t.data(), out.size());
  return out;
}

// STR_I as the serializer writes it in this build: 0x03, characters, NUL.
inline Bytes inlineString(std::string_view ascii) {
  return concat({{0x03}, textBytes(ascii), Bytes(sizeof(tchar), 0)});
}

// Version, public id 1, the build's native charset, empty string table.
inline Bytes nativeHeader() {
  return sizeof(tchar) == 1 ? Bytes{0x02, 0x01, 0x91, 0x4C, 0x00} : Bytes{0x02, 0x01, 0x87, 0x76, 0x00};
}

struct Event {
  int event;
  int code;
  Bytes data;  // what the event pointed at, length bytes
  int flags;
  bool operator==(const Event&) const = default;
};

inline Event ev(int event, int code = 0, Bytes data = {}, int flags = 0) {
  return Event{event, code, std::move(data), flags};
}

inline void PrintTo(const Event& e, std::ostream* os) {
  *os << "{" << e.event << ", code " << e.code << ", " << e.data.size() << " bytes, flags " << e.flags << "}";
}

// Records every event; checks that data said to lie in the input does.
struct Recorder {
  std::vector<Event> events;
  int stopOnEvent = 0;
  const uint8_t* inputBegin = nullptr;
  const uint8_t* inputEnd = nullptr;
  bool dataOutsideInput = false;

  static int callback(void* context, int event, int code, const void* data, int length, int flags) {
    Recorder* self = static_cast<Recorder*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if ((event == PARSE_ATTRIBUTE || event == PARSE_STRING || event == PARSE_OPAQUE) && (flags & 1)) {
      if (length < 0 || bytes < self->inputBegin || bytes + length > self->inputEnd) self->dataOutsideInput = true;
    }
    self->events.push_back(Event{event, code, bytes != nullptr ? Bytes(bytes, bytes + length) : Bytes{}, flags});
    return event == self->stopOnEvent ? 1 : 0;
  }
};

// The input in a heap block of exactly its size, so that reading past it is
// caught by the address sanitizer.
struct ExactInput {
  explicit ExactInput(const Bytes& input) : size(input.size()), data(static_cast<uint8_t*>(std::malloc(size + 1))) {
    if (size > 0) std::memcpy(data, input.data(), size);
  }
  ~ExactInput() { std::free(data); }
  size_t size;
  uint8_t* data;
};

struct ParseResult {
  int result;
  Recorder recorder;
};

inline ParseResult parseEvents(const Bytes& input, unsigned parserFlags = 0, CodePageNameLookup lookup = nullptr,
                               int stopOnEvent = 0) {
  ExactInput exact(input);
  ParseResult out;
  out.recorder.stopOnEvent = stopOnEvent;
  out.recorder.inputBegin = exact.data;
  out.recorder.inputEnd = exact.data + exact.size;
  Parser* parser = parserCreateEx(parserFlags);
  parserSetDataPtr(parser, exact.data, static_cast<int>(exact.size), lookup);
  out.result = parserParse(parser, Recorder::callback, &out.recorder);
  parserDestroy(parser);
  return out;
}

// Owns a document and destroys it with its tree.
class Tree {
 public:
  Tree() : document_(nodeCreate(nullptr, NODE_DOCUMENT, 0)) {}
  ~Tree() { nodeDestroy(document_); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  Node* document() const { return document_; }
  Node* element(Node* parent, int tag) { return nodeAppendChild(parent, nodeCreate(parent, NODE_ELEMENT, tag)); }
  Node* textChild(Node* parent, std::string_view ascii) {
    Node* node = nodeCreate(parent, NODE_TEXT, 0);
    text::tstring t = ts(ascii);
    nodeSetData(node, t.data(), static_cast<int>(t.size()));
    return nodeAppendChild(parent, node);
  }

 private:
  Node* document_;
};

// Parses input into tree (handler flags as given); returns the parse result.
inline int parseInto(Tree& tree, const uint8_t* input, size_t size, CodePageNameLookup lookup = nullptr,
                     unsigned handlerFlags = 0, unsigned parserFlags = 0) {
  Parser* parser = parserCreateEx(parserFlags);
  DocumentHandler* handler = dhandCreateEx(tree.document(), handlerFlags);
  parserSetDataPtr(parser, input, static_cast<int>(size), lookup);
  int result = parserParse(parser, dhandGetHandler(), handler);
  parserDestroy(parser);
  dhandDestroy(handler);
  return result;
}

inline int parseInto(Tree& tree, const Bytes& input, CodePageNameLookup lookup = nullptr) {
  ExactInput exact(input);
  return parseInto(tree, exact.data, exact.size, lookup);
}

// The WBXML of node; charset 0 means serializerFlatten (the native charset).
inline Bytes serialize(Node* node, CodePageTokenLookup lookup = nullptr, int charset = 0) {
  Serializer* serializer = serializerCreate(node, lookup);
  int result = charset == 0 ? serializerFlatten(serializer) : serializerFlattenEx(serializer, charset);
  int length = -1;
  uint8_t* buffer = serializerDetachResult(serializer, &length);
  serializerDestroy(serializer);
  Bytes out;
  if (result == 0 && buffer != nullptr) out.assign(buffer, buffer + length);
  bulkFree(buffer);
  return out;
}

// The XML text of node with its terminating NUL (counted in the length).
inline text::tstring format(Node* node, CodePageNameLookup lookup = nullptr) {
  XmlFormatter* formatter = xmlfCreate(node, lookup);
  xmlfFlatten(formatter);
  int length = -1;
  tchar* buffer = xmlfDetachResult(formatter, &length);
  xmlfDestroy(formatter);
  text::tstring out(buffer, buffer + length);
  bulkFree(buffer);
  return out;
}

}  // namespace dorrit_test

#endif
