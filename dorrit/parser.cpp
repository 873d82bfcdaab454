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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dorrit/builder.h"
#include "dorrit/internal.h"
#include "common/text.h"
#include "dorrit/wbxml.h"

namespace {

using namespace dorrit::wbxml;

bool isTagToken(uint8_t b) { return (b & 0x38) != 0 || (b & 0x07) > 4; }

bool isUtf16(uint64_t charset) { return charset == MIBENUM_UTF_16LE || charset == MIBENUM_UTF_16BE; }

// The first 0x00 byte of the n bytes at p, or NULL. Names, values and texts
// are mostly short: their first 64 bytes are looked at 16 at a time without
// a call, and only the rest goes to memchr. Never reads past p + n.
const uint8_t* findZeroByte(const uint8_t* p, size_t n) {
  size_t at = 0;
#if defined(__SSE2__)
  for (; at < 64 && n - at >= 16; at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    if (zeros != 0) return p + at + __builtin_ctz(zeros);
  }
#endif
  return static_cast<const uint8_t*>(std::memchr(p + at, 0, n - at));
}

}  // namespace

struct Parser {
  void* ownedInput;            // a heap block taken over by parserSetData
  int32_t inputLength;
  uint32_t flags;              // bit 0: the body is exactly one element
  const uint8_t* data;         // the owned input or the caller's
  CodePageNameLookup valueLookup;
};

namespace {

// Why reading stopped: the document is complete (the input ended where a
// token would start, with no element open), the input ended early (the parse
// closes what is open and marks the document's end as cut), or a callback
// asked to stop (nothing more is delivered).
enum class Step { kGoOn, kDocumentEnd, kInputEnd, kStopped };

// Where the events go: the caller's callback, or the tree builder itself
// when the callback is dhandHandler (the same handling, called directly and
// inlined for each event, instead of through a pointer).
struct CallbackSink {
  ParserCallback callback;
  void* context;
  int deliver(int event, int code, const void* data, int length, int flags) const {
    return callback(context, event, code, data, length, flags);
  }
};

struct TreeSink {
  DocumentHandler* handler;
  int deliver(int event, int code, const void* data, int length, int flags) const {
    return dorrit::builder::handleEvent(handler, event, code, data, length, flags);
  }
};

// The state of one parse lives in the run, a local object that the callback
// cannot reach: the compiler keeps the read position and the rest in
// registers across the callback's calls instead of reloading them after each
// event.
template <typename Sink>
class ParseRun {
 public:
  ParseRun(const Parser* parser, Sink sink)
      : data_(parser->data), inputLength_(parser->inputLength), flags_(parser->flags),
        valueLookup_(parser->valueLookup), sink_(sink) {}

  // Returns 1 when a callback asked to stop, else 0.
  int run() {
    if (!emit(PARSE_START_DOCUMENT)) return 1;
    Step step = readHeader();
    if (step == Step::kGoOn) step = (flags_ & 1) ? readSingleElementBody() : readContent(false);
    if (step == Step::kStopped) return 1;
    return closeOpenElements(step == Step::kInputEnd) ? 0 : 1;
  }

 private:
  // False when the callback asks to stop.
  bool emit(int event, int code = 0, const void* data = nullptr, int64_t length = 0, int flags = 0) {
    return sink_.deliver(event, code, data, static_cast<int>(length), flags) == 0;
  }

  int inInputFlags() const { return kEventInInput | (charset_ != MIBENUM_UTF_8 ? kEventNotUtf8 : 0); }

  int64_t remaining() const { return inputLength_ - position_; }

  bool next(uint8_t* b) {
    if (position_ >= inputLength_) return false;
    *b = data_[position_++];
    return true;
  }

  bool peek(uint8_t* b) const {
    if (position_ >= inputLength_) return false;
    *b = data_[position_];
    return true;
  }

  bool readMultiByte(uint64_t* value) {
    size_t at = static_cast<size_t>(position_);
    bool read = dorrit::wbxml::readMultiByte(data_, static_cast<size_t>(inputLength_), &at, value);
    position_ = static_cast<int64_t>(at);
    return read;
  }

  // Finds the terminator of the string that starts at start and must end
  // before limit: a 0x00 byte, or for UTF-16 a pair of them at an even
  // distance from start.
  bool findString(int64_t start, int64_t limit) {
    const uint8_t* from = data_ + start;
    int64_t end = -1;
    if (isUtf16(charset_)) {
      for (int64_t i = start; i + 1 < limit; i += 2) {
        if (data_[i] == 0 && data_[i + 1] == 0) {
          end = i;
          break;
        }
      }
    } else if (start < limit) {
      const uint8_t* nul = findZeroByte(from, static_cast<size_t>(limit - start));
      if (nul != nullptr) end = nul - data_;
    }
    if (end < 0) return false;
    stringStart_ = start;
    stringEnd_ = end;
    return true;
  }

  int64_t terminatorSize() const { return isUtf16(charset_) ? 2 : 1; }

  // Reads the string of a STR_I or STR_T token (already consumed).
  bool readString(uint8_t token) {
    if (token == kInlineString) {
      if (!findString(position_, inputLength_)) return false;
      position_ = stringEnd_ + terminatorSize();
      return true;
    }
    uint64_t index;
    if (!readMultiByte(&index) || index >= static_cast<uint64_t>(stringTableLength_)) return false;
    return findString(stringTableOffset_ + static_cast<int64_t>(index),
                      stringTableOffset_ + stringTableLength_);
  }

  // No input at all is an empty document, not a cut one: a parser without
  // data parses to a start and an end.
  Step readHeader() {
    if (inputLength_ == 0) return Step::kDocumentEnd;
    Header header;
    if (!dorrit::wbxml::readHeader(data_, static_cast<size_t>(inputLength_), &header)) return Step::kInputEnd;
    charset_ = header.charset;
    stringTableOffset_ = static_cast<int64_t>(header.stringTableOffset);
    stringTableLength_ = static_cast<int64_t>(header.stringTableLength);
    position_ = static_cast<int64_t>(header.bodyOffset);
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
    ++openElements_;
    if (token & kHasAttributes) {
      Step step = readAttributes();
      if (step != Step::kGoOn) return step;
    }
    if (!(token & kHasContent)) {
      if (!emit(PARSE_END_ELEMENT)) return Step::kStopped;
      --openElements_;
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
        ++position_;
        if (!readString(value)) return Step::kInputEnd;
        if (!literal && !emit(PARSE_ATTRIBUTE, start, data_ + stringStart_, stringEnd_ - stringStart_,
                              inInputFlags())) {
          return Step::kStopped;
        }
      } else if (value >= 0x80) {
        ++position_;
        const tchar* name =
            (literal || valueLookup_ == nullptr) ? nullptr : valueLookup_(CODEPAGE_VALUE, value);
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
    while (!untilClosed || openElements_ > 0) {
      uint8_t b, page = 0;
      if (!next(&b)) return openElements_ == 0 ? Step::kDocumentEnd : Step::kInputEnd;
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
          if (openElements_ == 0) return Step::kGoOn;
          if (!emit(PARSE_END_ELEMENT)) return Step::kStopped;
          --openElements_;
          break;
        case kInlineString:
        case kTableString:
          if (!readString(b)) return Step::kInputEnd;
          if (!emit(PARSE_STRING, 0, data_ + stringStart_, stringEnd_ - stringStart_, inInputFlags())) {
            return Step::kStopped;
          }
          break;
        case kOpaque: {
          uint64_t length;
          if (!readMultiByte(&length) || length > static_cast<uint64_t>(remaining())) return Step::kInputEnd;
          stringStart_ = position_;
          stringEnd_ = position_ + static_cast<int64_t>(length);
          position_ = stringEnd_;
          if (!emit(PARSE_OPAQUE, 0, data_ + stringStart_, stringEnd_ - stringStart_, inInputFlags())) {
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
        if (!findString(position_, inputLength_)) return false;
        position_ = stringEnd_ + terminatorSize();
        return true;
      default:  // PI, EXT_0 to EXT_2, a page switch without a token after it
        return true;
    }
  }

  // Ends every open element and then the document, as when the input holds
  // its END tokens; the document's end carries kEventInputCut when the input
  // ended early.
  bool closeOpenElements(bool cut) {
    for (; openElements_ > 0; --openElements_) {
      if (!emit(PARSE_END_ELEMENT)) return false;
    }
    return emit(PARSE_END_DOCUMENT, 0, nullptr, 0, cut ? kEventInputCut : 0);
  }

  const uint8_t* const data_;
  const int64_t inputLength_;
  const uint32_t flags_;          // bit 0: the body is exactly one element
  const CodePageNameLookup valueLookup_;
  const Sink sink_;
  int64_t position_ = 0;          // of the next byte to read
  uint64_t charset_ = 0;          // the MIBenum from the header
  int64_t stringTableOffset_ = 0;
  int64_t stringTableLength_ = 0;
  int64_t stringStart_ = 0;       // first byte of the last string or opaque run read
  int64_t stringEnd_ = 0;         // its terminator, or past its last opaque byte
  int64_t openElements_ = 0;      // started and not yet ended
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
  int result = callback == dhandHandler
                   ? ParseRun<TreeSink>(parser, TreeSink{static_cast<DocumentHandler*>(context)}).run()
                   : ParseRun<CallbackSink>(parser, CallbackSink{callback, context}).run();
  releaseInput(parser);
  return result;
}

}  // extern "C"
