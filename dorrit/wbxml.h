// The WBXML tokens that the parser reads and the serializer writes, the
// flags of the parser's events, the reading of a document's header, and the
// watch through which a caller tells an incomplete document from a whole one.
//
// The header reader is header-only so that the parser and the sync engine
// (which decides whether a received body is a document at all) read a header
// by the same rules; it is not part of the library's exports, and neither is
// the watch.
#ifndef TELVAR_DORRIT_WBXML_H
#define TELVAR_DORRIT_WBXML_H

#include <cstddef>
#include <cstdint>

#include "common/dorrit.h"

namespace dorrit::wbxml {

constexpr uint8_t kVersion = 0x02;  // WBXML 1.2
constexpr uint8_t kSwitchPage = 0x00;
constexpr uint8_t kEnd = 0x01;
constexpr uint8_t kEntity = 0x02;
constexpr uint8_t kInlineString = 0x03;
constexpr uint8_t kLiteral = 0x04;
constexpr uint8_t kTableString = 0x83;
constexpr uint8_t kOpaque = 0xC3;

// Bits of a tag token.
constexpr uint8_t kHasContent = 0x40;
constexpr uint8_t kHasAttributes = 0x80;

// Flags of attribute, string and opaque events whose data lies in the input.
constexpr int kEventInInput = 1;
constexpr int kEventNotUtf8 = 2;
// Flag of the PARSE_END_DOCUMENT event: the input ended early (inside the
// header, a token, a string or opaque data, with an element open, or with a
// length or string-table index past its end) and the parser closed what was
// open, so the events describe a cut document. A caller that must not take
// a cut document for a whole one (the sync engine with a pulled message)
// reads it through a callback of its own that passes the events on to the
// tree builder.
constexpr int kEventInputCut = 4;

// The tree builder's callback with a watch on the document's end, for a
// caller that must not take an incomplete document for a whole one: pass
// DocumentWatch::callback and the watch to parserParse in place of
// dhandHandler and the handler. Afterwards incomplete says whether the
// parser marked the document as cut (kEventInputCut) or the tree builder
// could not take all of it (it answers the document's end with non-zero when
// memory ran out).
struct DocumentWatch {
  DocumentHandler* handler;
  bool incomplete = false;

  static int callback(void* context, int event, int code, const void* data, int length, int flags) {
    DocumentWatch* self = static_cast<DocumentWatch*>(context);
    int answer = dhandHandler(self->handler, event, code, data, length, flags);
    if (event == PARSE_END_DOCUMENT && ((flags & kEventInputCut) != 0 || answer != 0)) self->incomplete = true;
    return answer;
  }
};

// Multi-byte numbers above this are beyond any input and stay there.
constexpr uint64_t kHugeNumber = uint64_t{1} << 56;

// Reads an mb_u_int32 at *at: 7-bit groups, most significant first, bit 7
// set on every byte but the last. Values too large for any input saturate at
// kHugeNumber. *at moves past the bytes read; false when the input ends
// inside the number.
inline bool readMultiByte(const uint8_t* data, size_t length, size_t* at, uint64_t* value) {
  uint64_t v = 0;
  uint8_t b;
  do {
    if (*at >= length) return false;
    b = data[(*at)++];
    v = v < kHugeNumber ? (v << 7) | (b & 0x7F) : kHugeNumber;
  } while (b & 0x80);
  *value = v;
  return true;
}

// What a document's header says and where its parts lie.
struct Header {
  uint8_t version;            // as written: any byte
  uint64_t charset;           // the MIBenum
  size_t stringTableOffset;
  size_t stringTableLength;
  size_t bodyOffset;          // the first byte after the string table
};

// Reads the header at the start of a document: version, public id (a
// multi-byte number, or 0 followed by a string-table index), charset, string
// table length and the string table. False when the input ends inside the
// header or the string table runs past the end of the input.
inline bool readHeader(const uint8_t* data, size_t length, Header* header) {
  size_t at = 0;
  uint64_t value;
  if (length < 2) return false;
  header->version = data[at++];
  if (data[at] == 0) ++at;  // a public id given as a string-table reference
  if (!readMultiByte(data, length, &at, &value)) return false;  // public id, not used
  if (!readMultiByte(data, length, &at, &header->charset)) return false;
  if (!readMultiByte(data, length, &at, &value) || value > length - at) return false;
  header->stringTableOffset = at;
  header->stringTableLength = static_cast<size_t>(value);
  header->bodyOffset = at + header->stringTableLength;
  return true;
}

// Whether the version byte is one of WBXML 1.1 to 1.3. The parser reads a
// document of any version; the sync engine takes a received body for a
// document only with one of these.
constexpr bool isKnownVersion(uint8_t version) { return version >= 0x01 && version <= 0x03; }

}  // namespace dorrit::wbxml

#endif
