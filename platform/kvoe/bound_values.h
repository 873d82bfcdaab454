// Values in the callers' buffers: reading a bound parameter as it stands at
// execute time, and writing a value of the current row into a bound column
// or a SQLGetData buffer, converted to the C type asked for.
//
// Text of C type SQL_C_CHAR is 8-bit (one byte one character; characters
// beyond one byte read back as '?'), of SQL_C_WCHAR UTF-16; lengths and
// indicators count bytes.
#ifndef TELVAR_PLATFORM_KVOE_BOUND_VALUES_H
#define TELVAR_PLATFORM_KVOE_BOUND_VALUES_H

#include <string>
#include <string_view>

#include "platform/kvoe/column_type.h"
#include "platform/kvoe/kvoe.h"
#include "common/text.h"

namespace kvoe {

// A caller's buffer as bound.
struct BoundBuffer {
  SQLSMALLINT cType = 0;
  SQLPOINTER buffer = nullptr;
  SQLINTEGER bufferLength = 0;
  SQLINTEGER* indicator = nullptr;
};

// A value of the current row, as SQLite holds it until the next step.
struct RowValue {
  bool isNull = true;
  bool isInteger = false;
  int64_t integer = 0;
  bool isStoredBytes = false;  // stored as bytes: BLOB, or a wide DECIMAL
  std::string_view bytes;      // text (UTF-8) or stored bytes
};

bool isKnownCType(SQLSMALLINT cType);

std::string utf8FromNarrow(const char* text, size_t length);
std::string narrowFromUtf8(std::string_view utf8);

// The value of parameter `number` as its buffer holds it now. No indicator
// means NUL-terminated; NUL-terminated text and bytes end at the first NUL
// within a positive buffer length. UTF-16 text may sit at any byte offset;
// an odd byte length of it is refused. Throws KvoeError HY009, HY090.
InputValue readParameter(int number, const BoundBuffer& binding);

// Writes the value into the buffer; the indicator gets the full byte length
// (or SQL_NULL_DATA). Answers true when the value was cut to fit. Throws
// KvoeError 22002 (NULL without indicator), 22003, 22018.
bool writeValue(const Column& column, const RowValue& value, const BoundBuffer& target);

// Copies text into a buffer of `capacity` characters, cut to leave room
// for the NUL. Answers true when it was cut.
template <typename Char>
bool copyOut(const std::basic_string<Char>& value, Char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return !value.empty();
  text::copyBounded<Char>(buffer, capacity, value);
  return value.size() > capacity - 1;
}

}  // namespace kvoe

#endif
