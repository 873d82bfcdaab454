// The WBXML parser: reads a document and delivers its content as events to
// a ParserCallback.
//
// The parser does not copy: strings and opaque data are delivered as
// pointers into the input, where their terminators already stand. It never
// reads past its input and always finishes: every offset and length is
// worked out in 64 bits, and input that ends early (inside a header field, a
// token, a string or opaque data, or with a length or string-table index that
// points past the end) ends the parse as a missing END does: every open
// element gets its end event, then the document its end, and the result is 0.
// That end event then carries kEventInputCut, so that a caller inside the
// system tells a document that was cut from a complete one; callers that
// look only at events and results see no difference.
// The parse is a loop over the input with a count of open elements, so deep
// nesting needs no stack.
//
// Global tokens that the system's writer never produces (ENTITY, LITERAL
// tags, EXT, PI) are skipped in content together with their operand.
#include <cstring>

#include "dorrit/internal.h"
#include "common/text.h"
#include "dorrit/wbxml.h"

namespace {

using namespace dorrit::wbxml;

bool isTagToken(uint8_t b) { return (b & 0x38) != 0 || (b & 0x07) > 4; }

bool isUtf16(uint64_t charset) { return charset == MIBENUM_UTF_16LE || charset == MIBENUM_UTF_16BE; }

}  // namespace

struct Parser {
  void* ownedInput;            // a heap block taken over by parserSetData
  int32_t inputLength;
  ParserCallback callback;
  void* context;
  uint32_t flags;              // bit 0: the body is exactly one element
  const uint8_t* data;         // the owned input or the caller's
  int64_t position;            // of the next byte to read
  int64_t stringTableLength;
  int64_t stringTableOffset;
  int32_t stopped;             // 1 once a callback returned non-zero
  uint64_t charset;            // the MIBenum from the header
  int64_t stringStart;         // first byte of the last string or opaque run read
  int64_t stringEnd;           // its terminator, or past its last opaque byte
  CodePageNameLookup valueLookup;
  int64_t openElements;        // started and not yet ended
};

namespace {

// Why reading stopped: the document is complete (the input ended where a
// token would start, with no element open), the input ended early (the parse
// closes what is open and marks the document's end as cut), or a callback
// asked to stop (nothing more is delivered).
enum class Step { kGoOn, kDocumentEnd, kInputEnd, kStopped };

class ParseRun {
 public:
  explicit ParseRun(Parser* parser) : p_(*parser) {}

  int run() {
    if (!emit(PARSE_START_DOCUMENT)) return p_.stopped;
    Step step = readHeader();
    if (step == Step::kGoOn) step = (p_.flags & 1) ? readSingleElementBody() : readContent(false);
    if (step != Step::kStopped) closeOpenElements(step == Step::kInputEnd);
    return p_.stopped;
  }

 private:
  bool emit(int event, int code = 0, const void* data = nullptr, int64_t length = 0, int flags = 0) {
    if (p_.callback(p_.context, event, code, data, static_cast<int>(length), flags) == 0) return true;
    p_.stopped = 1;
    return false;
  }

  int inInputFlags() const { return kEventInInput | (p_.charset != MIBENUM_UTF_8 ? kEventNotUtf8 : 0); }

  int64_t remaining() const { return p_.inputLength - p_.position; }

  bool next(uint8_t* b) {
    if (p_.position >= p_.inputLength) return false;
    *b = p_.data[p_.position++];
    return true;
  }

  bool peek(uint8_t* b) const {
    if (p_.position >= p_.inputLength) return false;
    *b = p_.data[p_.position];
    return true;
  }

  bool readMultiByte(uint64_t* value) {
    size_t at = static_cast<size_t>(p_.position);
    bool read = dorrit::wbxml::readMultiByte(p_.data, static_cast<size_t>(p_.inputLength), &at, value);
    p_.position = static_cast<int64_t>(at);
    return read;
  }

  // Finds the terminator of the string that starts at start and must end
  // before limit: a 0x00 byte, or for UTF-16 a pair of them at an even
  // distance from start.
  bool findString(int64_t start, int64_t limit) {
    const uint8_t* from = p_.data + start;
    int64_t end = -1;
    if (isUtf16(p_.charset)) {
      for (int64_t i = start; i + 1 < limit; i += 2) {
        if (p_.data[i] == 0 && p_.data[i + 1] == 0) {
          end = i;
          break;
        }
      }
    } else if (start < limit) {
      const void* nul = std::memchr(from, 0, static_cast<size_t>(limit - start));
      if (nul != nullptr) end = static_cast<const uint8_t*>(nul) - p_.data;
    }
    if (end < 0) return false;
    p_.stringStart = start;
    p_.stringEnd = end;
    return true;
  }

  int64_t terminatorSize() const { return isUtf16(p_.charset) ? 2 : 1; }

  // Reads the string of a STR_I or STR_T token (already consumed).
  bool readString(uint8_t token) {
    if (token == kInlineString) {
      if (!findString(p_.position, p_.inputLength)) return false;
      p_.position = p_.stringEnd + terminatorSize();
      return true;
    }
    uint64_t index;
    if (!readMultiByte(&index) || index >= static_cast<uint64_t>(p_.stringTableLength)) return false;
    return findString(p_.stringTableOffset + static_cast<int64_t>(index),
                      p_.stringTableOffset + p_.stringTableLength);
  }

  // No input at all is an empty document, not a cut one: a parser without
  // data parses to a start and an end.
  Step readHeader() {
    if (p_.inputLength == 0) return Step::kDocumentEnd;
    Header header;
    if (!dorrit::wbxml::readHeader(p_.data, static_cast<size_t>(p_.inputLength), &header)) return Step::kInputEnd;
    p_.charset = header.charset;
    p_.stringTableOffset = static_cast<int64_t>(header.stringTableOffset);
    p_.stringTableLength = static_cast<int64_t>(header.stringTableLength);
    p_.position = static_cast<int64_t>(header.bodyOffset);
    return Step::kGoOn;
  }

  // With parser flags bit 0: an optional page switch and one element.
  Step readSingleElementBody() {
    uint8_t b, page;
    if (!next(&b)) return Step::kDocumentEnd;
    if (b == kSwitchPage) {
      if (!next(&page)) return Step::kInputEnd;
      if (!emit(PARSE_SWITCH_PAGE, page, nullptr, 0, 1)) return Step::kStopped;
      if (!next(&b)) return Step::kInputEnd;
    }
    if (!isTagToken(b)) return Step::kGoOn;
    Step step = startElement(b);
    if (step != Step::kGoOn) return step;
    return readContent(true);
  }

  // Delivers the start of an element and its attributes; an element without
  // content ends right there.
  Step startElement(uint8_t token) {
    if (!emit(PARSE_START_ELEMENT, token & 0x3F)) return Step::kStopped;
    ++p_.openElements;
    if (token & kHasAttributes) {
      Step step = readAttributes();
      if (step != Step::kGoOn) return step;
    }
    if (!(token & kHasContent)) {
      if (!emit(PARSE_END_ELEMENT)) return Step::kStopped;
      --p_.openElements;
    }
    return Step::kGoOn;
  }

  Step readAttributes() {
    for (;;) {
      uint8_t start, value, skipped;
      if (!next(&start)) return Step::kInputEnd;
      if (start == kEnd) return Step::kGoOn;
      if (start == kSwitchPage) {
        uint8_t page;
        if (!next(&page)) return Step::kInputEnd;
        if (!emit(PARSE_SWITCH_PAGE, page, nullptr, 0, 2)) return Step::kStopped;
        if (!next(&start)) return Step::kInputEnd;
      }
      // An attribute start given as a string-table reference: its value is
      // read, and the attribute dropped.
      bool literal = start == kLiteral;
      if (literal && !next(&skipped)) return Step::kInputEnd;
      if (!peek(&value)) return Step::kInputEnd;
      if (value == kInlineString || value == kTableString) {
        ++p_.position;
        if (!readString(value)) return Step::kInputEnd;
        if (!literal && !emit(PARSE_ATTRIBUTE, start, p_.data + p_.stringStart, p_.stringEnd - p_.stringStart,
                              inInputFlags())) {
          return Step::kStopped;
        }
      } else if (value >= 0x80) {
        ++p_.position;
        const tchar* name =
            (literal || p_.valueLookup == nullptr) ? nullptr : p_.valueLookup(CODEPAGE_VALUE, value);
        if (name != nullptr) {
          int64_t bytes = static_cast<int64_t>(text::length(name) * sizeof(tchar));
          if (!emit(PARSE_ATTRIBUTE, start, name, bytes, 0)) return Step::kStopped;
        }
      }
      // Any other value byte is no value: it starts the next attribute.
    }
  }

  // Content of the open element (or the body at top level): up to its END,
  // or with untilClosed until the element that was open at the start closes.
  Step readContent(bool untilClosed) {
    while (!untilClosed || p_.openElements > 0) {
      uint8_t b, page = 0;
      if (!next(&b)) return p_.openElements == 0 ? Step::kDocumentEnd : Step::kInputEnd;
      bool switched = b == kSwitchPage;
      if (switched && (!next(&page) || !next(&b))) return Step::kInputEnd;
      if (isTagToken(b)) {
        if (switched && !emit(PARSE_SWITCH_PAGE, page, nullptr, 0, 1)) return Step::kStopped;
        Step step = startElement(b);
        if (step != Step::kGoOn) return step;
        continue;
      }
      switch (b) {
        case kEnd:
          if (p_.openElements == 0) return Step::kGoOn;
          if (!emit(PARSE_END_ELEMENT)) return Step::kStopped;
          --p_.openElements;
          break;
        case kInlineString:
        case kTableString:
          if (!readString(b)) return Step::kInputEnd;
          if (!emit(PARSE_STRING, 0, p_.data + p_.stringStart, p_.stringEnd - p_.stringStart, inInputFlags())) {
            return Step::kStopped;
          }
          break;
        case kOpaque: {
          uint64_t length;
          if (!readMultiByte(&length) || length > static_cast<uint64_t>(remaining())) return Step::kInputEnd;
          p_.stringStart = p_.position;
          p_.stringEnd = p_.position + static_cast<int64_t>(length);
          p_.position = p_.stringEnd;
          if (!emit(PARSE_OPAQUE, 0, p_.data + p_.stringStart, p_.stringEnd - p_.stringStart, inInputFlags())) {
            return Step::kStopped;
          }
          break;
        }
        default:
          if (!skipGlobalToken(b)) return Step::kInputEnd;
      }
    }
    return Step::kGoOn;
  }

  // Skips the operand of a global token that the parser does not handle.
  bool skipGlobalToken(uint8_t token) {
    uint64_t ignored;
    switch (token) {
      case kEntity:
      case kLiteral:
      case 0x44:  // LITERAL_C
      case 0x84:  // LITERAL_A
      case 0xC4:  // LITERAL_AC
      case 0x80:  // EXT_T_0 to EXT_T_2
      case 0x81:
      case 0x82:
        return readMultiByte(&ignored);
      case 0x40:  // EXT_I_0 to EXT_I_2
      case 0x41:
      case 0x42:
        if (!findString(p_.position, p_.inputLength)) return false;
        p_.position = p_.stringEnd + terminatorSize();
        return true;
      default:  // PI, EXT_0 to EXT_2, a page switch without a token after it
        return true;
    }
  }

  // Ends every open element and then the document, as when the input holds
  // its END tokens; the document's end carries kEventInputCut when the input
  // ended early.
  void closeOpenElements(bool cut) {
    for (; p_.openElements > 0; --p_.openElements) {
      if (!emit(PARSE_END_ELEMENT)) return;
    }
    emit(PARSE_END_DOCUMENT, 0, nullptr, 0, cut ? kEventInputCut : 0);
  }

  Parser& p_;
};

void releaseInput(Parser* parser) {
  dorrit::heapFree(parser->ownedInput);
  parser->ownedInput = nullptr;
  parser->data = nullptr;
  parser->inputLength = 0;
}

void setInput(Parser* parser, void* owned, const void* data, int length, CodePageNameLookup lookup) {
  releaseInput(parser);
  parser->ownedInput = owned;
  parser->data = static_cast<const uint8_t*>(data);
  parser->inputLength = data != nullptr && length > 0 ? length : 0;
  parser->valueLookup = lookup;
}

}  // namespace

extern "C" {

Parser* parserCreate(void) { return parserCreateEx(0); }

Parser* parserCreateEx(unsigned flags) {
  Parser* parser = static_cast<Parser*>(dorrit::heapAllocateZeroed(sizeof(Parser)));
  if (parser != nullptr) parser->flags = flags;
  return parser;
}

void parserDestroy(Parser* parser) {
  if (parser == nullptr) return;
  releaseInput(parser);
  dorrit::heapFree(parser);
}

void parserSetData(Parser* parser, void* heapBlock, int length, CodePageNameLookup lookup) {
  setInput(parser, heapBlock, heapBlock, length, lookup);
}

void parserSetDataPtr(Parser* parser, const void* data, int length, CodePageNameLookup lookup) {
  setInput(parser, nullptr, data, length, lookup);
}

int parserParse(Parser* parser, ParserCallback callback, void* context) {
  parser->callback = callback;
  parser->context = context;
  parser->position = 0;
  parser->stopped = 0;
  parser->charset = 0;
  parser->stringTableLength = 0;
  parser->stringTableOffset = 0;
  parser->openElements = 0;
  int result = ParseRun(parser).run();
  releaseInput(parser);
  return result;
}

}  // extern "C"
