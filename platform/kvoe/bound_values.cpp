// Values in the callers' buffers: see bound_values.h.
#include "platform/kvoe/bound_values.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/kvoe/kvoe_error.h"

namespace kvoe {

// 8-bit text (one byte one character) as UTF-8.
std::string utf8FromNarrow(const char* text, size_t length) {
  bool ascii = true;
  for (size_t i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii) return std::string(text, length);
  return text::utf16ToUtf8(text::widen(std::string_view(text, length)));
}

// UTF-8 as 8-bit text; characters beyond one byte become '?'.
std::string narrowFromUtf8(std::string_view utf8) {
  bool ascii = true;
  for (size_t i = 0; i < utf8.size() && ascii; ++i) ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
  if (ascii) return std::string(utf8);
  std::u16string wide = text::utf8ToUtf16(utf8);
  for (char16_t& c : wide) {
    if (c > 0xFF) c = u'?';
  }
  return text::narrowLow8(wide);
}

namespace {

// The UTF-16 text of a bound buffer, copied out unit by unit: a caller may
// bind text at any byte offset (inside a row block, say), so the buffer is
// never read through a char16_t pointer. `byteLength` is the indicator's
// length (even), or KVOE_NTS for text that ends at its first zero unit,
// looked for within a positive buffer length.
std::u16string copyUtf16(const void* buffer, SQLINTEGER byteLength, SQLINTEGER bufferLength) {
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  auto unitAt = [&](size_t i) {
    char16_t unit;
    std::memcpy(&unit, bytes + 2 * i, sizeof unit);
    return unit;
  };
  size_t units;
  if (byteLength == KVOE_NTS) {
    size_t limit = bufferLength > 0 ? static_cast<size_t>(bufferLength) / 2 : SIZE_MAX;
    units = 0;
    while (units < limit && unitAt(units) != 0) ++units;
  } else {
    units = static_cast<size_t>(byteLength) / 2;
  }
  std::u16string text(units, u'\0');
  if (units > 0) std::memcpy(text.data(), bytes, units * 2);
  return text;
}

}  // namespace

bool isKnownCType(SQLSMALLINT cType) {
  return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_LONG || cType == SQL_C_SHORT ||
         cType == SQL_C_BINARY;
}

InputValue readParameter(int number, const BoundBuffer& binding) {
  InputValue value;
  SQLINTEGER indicator = binding.indicator != nullptr ? *binding.indicator : KVOE_NTS;
  if (indicator == SQL_NULL_DATA) return value;
  if (indicator < 0 && indicator != KVOE_NTS) fail("HY090", "Invalid length of parameter " + std::to_string(number));
  if (binding.buffer == nullptr) fail("HY009", "Parameter " + std::to_string(number) + " has no buffer");
  switch (binding.cType) {
    case SQL_C_LONG:
    case SQL_C_SHORT: {
      value.form = InputValue::Form::Integer;
      if (binding.cType == SQL_C_LONG) {
        int32_t n;
        std::memcpy(&n, binding.buffer, sizeof n);
        value.integer = n;
      } else {
        int16_t n;
        std::memcpy(&n, binding.buffer, sizeof n);
        value.integer = n;
      }
      return value;
    }
    case SQL_C_WCHAR: {
      if (indicator != KVOE_NTS && indicator % 2 != 0) {
        fail("HY090", "Parameter " + std::to_string(number) + " has an odd byte length for UTF-16 text");
      }
      std::u16string text = copyUtf16(binding.buffer, indicator, binding.bufferLength);
      value.form = InputValue::Form::Text;
      value.text = text::utf16ToUtf8(text);
      return value;
    }
    case SQL_C_BINARY: {
      // Bytes marked NUL-terminated end at their first NUL, within the buffer.
      const char* data = static_cast<const char*>(binding.buffer);
      size_t bytes = indicator == KVOE_NTS
                         ? (binding.bufferLength > 0 ? text::boundedLength(data, binding.bufferLength) : std::strlen(data))
                         : static_cast<size_t>(indicator);
      value.form = InputValue::Form::Bytes;
      value.text.assign(static_cast<const char*>(binding.buffer), bytes);
      return value;
    }
    default: {
      const char* text = static_cast<const char*>(binding.buffer);
      size_t bytes = indicator == KVOE_NTS
                         ? (binding.bufferLength > 0 ? text::boundedLength(text, binding.bufferLength) : std::strlen(text))
                         : static_cast<size_t>(indicator);
      value.form = InputValue::Form::Text;
      value.text = utf8FromNarrow(text, bytes);
      return value;
    }
  }
}

namespace {

// The value's text (UTF-8) or bytes, as a caller reading text sees it.
std::string textForm(const Column& column, const RowValue& value) {
  if (value.isInteger) {
    return column.type.kind == TypeKind::Decimal ? formatScaled(value.integer, column.type.scale)
                                                       : std::to_string(value.integer);
  }
  if (column.type.kind == TypeKind::Decimal && value.isStoredBytes) return wideDecimalText(value.bytes, column.type.scale);
  if (column.type.kind != TypeKind::Blob) return std::string(value.bytes);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : value.bytes) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  return hex;
}

// The value's text when it reads the same in UTF-8, in the 8-bit text and
// as UTF-16 units, so that it is copied out as it is: an integer's digits
// (a sign and a point at most; kept in `digits`), or ASCII text stored for
// a column that is not a BLOB (a DECIMAL stored as text included).
std::optional<std::string_view> asciiText(const Column& column, const RowValue& value, std::string& digits) {
  if (value.isInteger) {
    digits = textForm(column, value);
    return std::string_view(digits);
  }
  if (value.isStoredBytes || column.type.kind == TypeKind::Blob) return std::nullopt;
  for (unsigned char c : value.bytes) {
    if (c >= 0x80) return std::nullopt;
  }
  return value.bytes;
}

// copyOut of ASCII text into a buffer of either width.
template <typename Char>
bool copyAsciiOut(std::string_view ascii, Char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return !ascii.empty();
  size_t n = ascii.size() < capacity - 1 ? ascii.size() : capacity - 1;
  if constexpr (sizeof(Char) == 1) {
    if (n > 0) std::memcpy(buffer, ascii.data(), n);
  } else {
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<Char>(ascii[i]);
  }
  buffer[n] = 0;
  return ascii.size() > capacity - 1;
}

}  // namespace

bool writeValue(const Column& column, const RowValue& value, const BoundBuffer& target) {
  SQLSMALLINT cType = target.cType;
  SQLPOINTER buffer = target.buffer;
  SQLINTEGER bufferLength = target.bufferLength;
  SQLINTEGER* indicator = target.indicator;
  if (value.isNull) {
    if (indicator == nullptr) fail("22002", "A NULL value needs an indicator");
    *indicator = SQL_NULL_DATA;
    return false;
  }
  size_t capacity = bufferLength > 0 ? static_cast<size_t>(bufferLength) : 0;
  switch (cType) {
    case SQL_C_LONG:
    case SQL_C_SHORT: {
      int64_t n = value.isInteger && column.type.kind != TypeKind::Decimal
                      ? value.integer
                      : integerOfText(textForm(column, value), column.name);
      if (buffer == nullptr) fail("HY009", "The column buffer is missing");
      if (cType == SQL_C_LONG) {
        if (n < INT32_MIN || n > INT32_MAX) fail("22003", "The value of " + column.name + " is out of range");
        int32_t out = static_cast<int32_t>(n);
        std::memcpy(buffer, &out, sizeof out);
        if (indicator != nullptr) *indicator = sizeof out;
      } else {
        if (n < INT16_MIN || n > INT16_MAX) fail("22003", "The value of " + column.name + " is out of range");
        int16_t out = static_cast<int16_t>(n);
        std::memcpy(buffer, &out, sizeof out);
        if (indicator != nullptr) *indicator = sizeof out;
      }
      return false;
    }
    case SQL_C_WCHAR: {
      std::string digits;
      if (std::optional<std::string_view> ascii = asciiText(column, value, digits)) {
        if (indicator != nullptr) *indicator = static_cast<SQLINTEGER>(ascii->size() * 2);
        return copyAsciiOut(*ascii, static_cast<SQLWCHAR*>(buffer), capacity / 2);
      }
      std::u16string wide = text::utf8ToUtf16(textForm(column, value));
      if (indicator != nullptr) *indicator = static_cast<SQLINTEGER>(wide.size() * 2);
      return copyOut(wide, static_cast<SQLWCHAR*>(buffer), capacity / 2);
    }
    case SQL_C_BINARY: {
      std::string bytes = column.type.kind == TypeKind::Blob ? std::string(value.bytes)
                                                                   : narrowFromUtf8(textForm(column, value));
      if (indicator != nullptr) *indicator = static_cast<SQLINTEGER>(bytes.size());
      size_t n = bytes.size() < capacity ? bytes.size() : capacity;
      if (buffer != nullptr && n > 0) std::memcpy(buffer, bytes.data(), n);
      return bytes.size() > capacity;
    }
    default: {
      std::string digits;
      if (std::optional<std::string_view> ascii = asciiText(column, value, digits)) {
        if (indicator != nullptr) *indicator = static_cast<SQLINTEGER>(ascii->size());
        return copyAsciiOut(*ascii, static_cast<char*>(buffer), capacity);
      }
      std::string narrow = narrowFromUtf8(textForm(column, value));
      if (indicator != nullptr) *indicator = static_cast<SQLINTEGER>(narrow.size());
      return copyOut(narrow, static_cast<char*>(buffer), capacity);
    }
  }
}


}  // namespace kvoe
