// The row-block coding: the one coding of row data in the system.
//
// A row block is the content of a RELATION_DATA_BLOCK element: values back to
// back, with no header, no count and no row separator; a row is one value per
// column. A value is a length followed by that many bytes, or the single byte
// 0x80 for NULL. A length is written in 7-bit groups, most significant group
// first, one group per byte, bit 7 set on every byte but the last, in the
// fewest groups, so that it never begins with 0x80:
//
//   0 -> 00    127 -> 7F    128 -> 81 00    300 -> 82 2C    NULL -> 80
//
// A reader takes lengths of at most 32 bits: a longer one (six groups or
// more, or five whose first group has bits above the low four) makes the
// block malformed, never a length of its low 32 bits.
//
// Text values have no terminator and their length counts bytes. They are
// 8-bit in the desktop and EPOC builds and UTF-16LE in the Windows CE build.
// Both forms are available in every build, chosen by the character type
// `Char` of the text calls (char: 8-bit, char16_t: UTF-16LE), so that a sync
// server can write blocks for either kind of device; a caller that codes its
// own flavour's text passes `tchar`. The text calls exist for those two types
// only; name Char when the argument is not a string view of it already:
// appendText<tchar>(block, SqlType::Char, name).
//
// This file holds only the coding: no database calls. The database adapter,
// the remote query agent and the test server move values between their
// columns and these calls. Growing a block or reading text can throw
// std::bad_alloc (a value that cannot be appended leaves the block as it
// was); nothing here reports: a malformed block or value is a result for the
// caller to report.
#ifndef TELVAR_ADAPTERS_ROWBLOCK_ROW_BLOCK_H
#define TELVAR_ADAPTERS_ROWBLOCK_ROW_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kvoe/kvoe.h"

namespace rowblock {

// The SQL types whose values travel in row blocks, numbered as the device
// database engine numbers them.
enum class SqlType : int16_t {
  Char = SQL_CHAR,
  Decimal = SQL_DECIMAL,
  Integer = SQL_INTEGER,
  Smallint = SQL_SMALLINT,
  Varchar = SQL_VARCHAR,
  Date = SQL_TYPE_DATE,
  Time = SQL_TYPE_TIME,
  Timestamp = SQL_TYPE_TIMESTAMP,
  Blob = SQL_BLOB,
};

// The type of an engine SQL type number (as SQLDescribeCol gives it).
// Returns nullopt for a type that row blocks do not carry (GRAPHIC,
// VARGRAPHIC and any other number): the caller reports it.
std::optional<SqlType> sqlTypeFromNumber(int number);

// ---------------------------------------------------------------- writing

// A row block being written; values are appended at its end.
typedef std::vector<uint8_t> Block;

// Appends the length prefix of a value of `length` bytes. The caller appends
// exactly that many bytes next (appendBytes does both).
void appendLength(Block& block, uint32_t length);

// Appends NULL: the single byte 0x80.
void appendNull(Block& block);

// Appends a value of the given bytes: BLOB data, or bytes already in their
// text form. Throws std::length_error for more than 2^32 - 1 bytes.
void appendBytes(Block& block, std::span<const uint8_t> bytes);

// Appends a text value of a column of the given type, in the text form of
// Char: CHAR without its trailing blanks (an all-blank or empty value has
// length 0, which is not NULL); VARCHAR, DECIMAL, DATE, TIME and TIMESTAMP as
// given. REQUIRES: type is one of those six. Throws std::length_error for a
// text of more than 2^32 - 1 bytes.
template <typename Char>
void appendText(Block& block, SqlType type, std::basic_string_view<Char> text);

// Appends an INTEGER or SMALLINT value as decimal text in the text form of
// Char: an optional '-' and digits, without leading zeros.
template <typename Char>
void appendInteger(Block& block, int32_t value);

// The number of characters of text before the run of blanks (U+0020) that
// ends it; text.size() when it does not end in a blank.
template <typename Char>
size_t trimTrailingBlanks(std::basic_string_view<Char> text);

// ---------------------------------------------------------------- reading

// One value read from a block.
struct Value {
  enum class Kind {
    Bytes,    // a value: `bytes` are its bytes, inside the block
    Null,     // the NULL byte
    PastEnd,  // the block ends inside the value's length or bytes, or
              // nothing was left to read
  };
  Kind kind = Kind::PastEnd;
  std::span<const uint8_t> bytes;
};

// Reads the values of a block in order. The block's bytes must stay in
// place while the values read from it are used.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> block) : block_(block) {}

  // True when every byte of the block has been read.
  bool atEnd() const { return position_ >= block_.size(); }

  // Offset of the next value in the block.
  size_t position() const { return position_; }

  // Reads the value at the position and moves past it. PastEnd leaves the
  // position where it was: at the end of the block, at a length whose
  // continuation bytes run to the end, at a length larger than the bytes
  // that follow it (any length up to 2^32 - 1 is checked without overflow),
  // or at a length of 2^32 or more (a malformed block).
  Value next();

 private:
  std::span<const uint8_t> block_;
  size_t position_ = 0;
};

// The text of a value's bytes in the text form of Char. Returns nullopt for
// UTF-16LE bytes of odd length, which are no text.
template <typename Char>
std::optional<std::basic_string<Char>> textFromValue(std::span<const uint8_t> bytes);

// A value's bytes read as an INTEGER or SMALLINT.
struct IntegerValue {
  enum class Status {
    Ok,          // `value` holds it; an empty value reads as 0
    NotANumber,  // not an optional '-' followed by one or more digits
    OutOfRange,  // digits of a number outside the 32 bits of a value
  };
  Status status = Status::NotANumber;
  int32_t value = 0;
};

// Reads decimal text in the text form of Char as a 32-bit integer. A number
// that does not fit is OutOfRange, never wrapped; the caller decides how to
// report it.
template <typename Char>
IntegerValue integerFromValue(std::span<const uint8_t> bytes);

}  // namespace rowblock

#endif
