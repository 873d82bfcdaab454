// The row-block coding against bytes worked out by hand: length prefixes,
// blocks that end too early or carry overlong lengths, the value forms of
// each SQL type in the flavour's text form (8-bit, or UTF-16LE in the CE
// flavour), reading numbers and text back, and round trips of whole blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "common/tchar.h"
#include "common/text.h"

namespace {

using rowblock::Block;
using rowblock::IntegerValue;
using rowblock::Reader;
using rowblock::SqlType;
using rowblock::Value;

constexpr bool kCeFlavour = sizeof(tchar) == 2;

// Bytes written as hex pairs separated by blanks: "82 2C".
Block hex(std::string_view pairs) {
  Block out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i] == ' ') continue;
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(pairs.substr(i, 2)), nullptr, 16)));
    ++i;
  }
  return out;
}

std::string hexOf(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// ASCII text in the flavour's form, written out here independently of the
// code under test: one byte per character, or the character and a zero byte.
Block textBytes(std::string_view ascii) {
  Block out;
  for (char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    if (kCeFlavour) out.push_back(0);
  }
  return out;
}

// Everything a reader finds in a block, up to and including the first
// PastEnd: "NULL", "[bytes]", and "end@position".
std::string readAll(const Block& block) {
  Reader reader(block);
  std::string out;
  for (;;) {
    Value value = reader.next();
    if (value.kind == Value::Kind::PastEnd) return out + "end@" + std::to_string(reader.position());
    out += value.kind == Value::Kind::Null ? "NULL " : "[" + hexOf(value.bytes) + "] ";
  }
}

TEST(RowBlockLength, FewestGroupsMostSignificantFirst) {
  struct Case {
    uint32_t length;
    const char* prefix;
  };
  const Case cases[] = {
      {0, "00"},
      {1, "01"},
      {127, "7F"},
      {128, "81 00"},
      {300, "82 2C"},
      {16383, "FF 7F"},
      {16384, "81 80 00"},
      {2097151, "FF FF 7F"},
      {2097152, "81 80 80 00"},
      {268435455, "FF FF FF 7F"},
      {268435456, "81 80 80 80 00"},
      {4294967294u, "8F FF FF FF 7E"},
      {4294967295u, "8F FF FF FF 7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Block block;
    rowblock::appendLength(block, c.length);
    EXPECT_EQ(hexOf(block), c.prefix);

    // Read back with the value's bytes after the prefix; a length larger than
    // the bytes that follow (here the large ones, three bytes short) is
    // refused with the position left at the value.
    bool whole = c.length <= 70000;
    block.resize(block.size() + (whole ? c.length : 3), 0x5A);
    Reader reader(block);
    Value value = reader.next();
    if (whole) {
      ASSERT_EQ(value.kind, Value::Kind::Bytes);
      EXPECT_EQ(value.bytes.size(), c.length);
      EXPECT_TRUE(reader.atEnd());
    } else {
      EXPECT_EQ(value.kind, Value::Kind::PastEnd);
      EXPECT_EQ(reader.position(), 0u);
    }
  }
}

TEST(RowBlockReader, ShortAndOverlongBlocks) {
  struct Case {
    const char* block;
    const char* read;
  };
  const Case cases[] = {
      {"", "end@0"},
      {"80", "NULL end@1"},
      {"80 80", "NULL NULL end@2"},
      // An empty value is not NULL.
      {"00 80 02 61 62", "[] NULL [61 62] end@5"},
      // Continuation bytes that run to the end of the block.
      {"81", "end@0"},
      {"01 61 81 80", "[61] end@2"},
      {"FF FF FF FF FF FF FF FF FF FF", "end@0"},
      // Lengths past the end, up to the largest, refused without wrapping;
      // 2^32 - 2 and 2^32 - 1 are lengths, not NULL or an error.
      {"05 61 62", "end@0"},
      {"8F FF FF FF 7F 61 62", "end@0"},
      {"8F FF FF FF 7E 61", "end@0"},
      // A length of 2^32 or more is malformed, never read as its low 32
      // bits: 2^32 + 1 (not 1), six groups of 2^35 + 3 (not 3), 2^32 after
      // a good value.
      {"90 80 80 80 01 71", "end@0"},
      {"81 80 80 80 80 03 78 79 7A", "end@0"},
      {"01 61 90 80 80 80 00", "[61] end@2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(readAll(hex(c.block)), c.read);
  }
}

TEST(RowBlockValues, TextFormsByType) {
  struct Case {
    SqlType type;
    text::tstring_view text;
    const char* bytes8;
    const char* bytesUtf16;
  };
  const Case cases[] = {
      // CHAR loses its trailing blanks only; all blanks is length 0, not NULL.
      {SqlType::Char, T("ab        "), "02 61 62", "04 61 00 62 00"},
      {SqlType::Char, T("          "), "00", "00"},
      {SqlType::Char, T(""), "00", "00"},
      {SqlType::Char, T(" a b "), "04 20 61 20 62", "08 20 00 61 00 20 00 62 00"},
      {SqlType::Varchar, T("ab  "), "04 61 62 20 20", "08 61 00 62 00 20 00 20 00"},
      {SqlType::Varchar, T("\u20AC"), "03 E2 82 AC", "02 AC 20"},
      {SqlType::Decimal, T("-12.50"), "06 2D 31 32 2E 35 30", "0C 2D 00 31 00 32 00 2E 00 35 00 30 00"},
      {SqlType::Date, T("2024-01-31"), "0A 32 30 32 34 2D 30 31 2D 33 31",
       "14 32 00 30 00 32 00 34 00 2D 00 30 00 31 00 2D 00 33 00 31 00"},
      {SqlType::Time, T("12:00:00"), "08 31 32 3A 30 30 3A 30 30",
       "10 31 00 32 00 3A 00 30 00 30 00 3A 00 30 00 30 00"},
      {SqlType::Timestamp, T("2024-01-31-12.00.00.000000"),
       "1A 32 30 32 34 2D 30 31 2D 33 31 2D 31 32 2E 30 30 2E 30 30 2E 30 30 30 30 30 30",
       "34 32 00 30 00 32 00 34 00 2D 00 30 00 31 00 2D 00 33 00 31 00 2D 00 31 00 32 00 2E 00 30 00 30 00 2E 00 "
       "30 00 30 00 2E 00 30 00 30 00 30 00 30 00 30 00 30 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::toNarrow(c.text));
    Block block;
    rowblock::appendText(block, c.type, c.text);
    EXPECT_EQ(hexOf(block), kCeFlavour ? c.bytesUtf16 : c.bytes8);
  }
}

TEST(RowBlockValues, IntegersBlobsAndNull) {
  struct Case {
    int32_t value;
    const char* bytes8;
    const char* bytesUtf16;
  };
  const Case cases[] = {
      {-5, "02 2D 35", "04 2D 00 35 00"},
      {0, "01 30", "02 30 00"},
      {2147483647, "0A 32 31 34 37 34 38 33 36 34 37",
       "14 32 00 31 00 34 00 37 00 34 00 38 00 33 00 36 00 34 00 37 00"},
      {-2147483647 - 1, "0B 2D 32 31 34 37 34 38 33 36 34 38",
       "16 2D 00 32 00 31 00 34 00 37 00 34 00 38 00 33 00 36 00 34 00 38 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Block block;
    rowblock::appendInteger<tchar>(block, c.value);
    EXPECT_EQ(hexOf(block), kCeFlavour ? c.bytesUtf16 : c.bytes8);
  }

  Block block;
  const uint8_t blob[] = {0x00, 0x80, 0xFF};
  rowblock::appendBytes(block, blob);
  rowblock::appendNull(block);
  rowblock::appendBytes(block, {});
  EXPECT_EQ(hexOf(block), "03 00 80 FF 80 00");
}

TEST(RowBlockValues, IntegerFromDecimalText) {
  typedef IntegerValue::Status Status;
  struct Case {
    const char* text;
    Status status;
    int32_t value;
  };
  const Case cases[] = {
      {"", Status::Ok, 0},
      {"-5", Status::Ok, -5},
      {"007", Status::Ok, 7},
      {"-0", Status::Ok, 0},
      {"2147483647", Status::Ok, 2147483647},
      {"-2147483648", Status::Ok, -2147483647 - 1},
      // Out of range, never wrapped: 2^32 would wrap 32 bits to 0, 2^64 + 5
      // would wrap 64 bits to 5.
      {"2147483648", Status::OutOfRange, 0},
      {"-2147483649", Status::OutOfRange, 0},
      {"4294967296", Status::OutOfRange, 0},
      {"18446744073709551621", Status::OutOfRange, 0},
      {"99999999999999999999999999", Status::OutOfRange, 0},
      {"-", Status::NotANumber, 0},
      {"+5", Status::NotANumber, 0},
      {" 5", Status::NotANumber, 0},
      {"5 ", Status::NotANumber, 0},
      {"1a", Status::NotANumber, 0},
      {"--5", Status::NotANumber, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IntegerValue read = rowblock::integerFromValue<tchar>(textBytes(c.text));
    EXPECT_EQ(read.status, c.status);
    if (c.status == Status::Ok) {
      EXPECT_EQ(read.value, c.value);
    }
  }
  // Bytes that are no decimal text in either form: half a UTF-16 unit, a
  // unit with a high byte ("5" + 0x100), a byte with bit 7.
  for (const char* bytes : {"35 00 36", "35 01", "B5"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(rowblock::integerFromValue<tchar>(hex(bytes)).status, Status::NotANumber);
  }
}

TEST(RowBlockValues, TextFromValue) {
  std::optional<text::tstring> read = rowblock::textFromValue<tchar>(textBytes("ab  "));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, T("ab  "));
  EXPECT_EQ(rowblock::textFromValue<char16_t>(hex("AC 20 41 00")), std::optional<std::u16string>(u"\u20ACA"));
  EXPECT_EQ(rowblock::textFromValue<char16_t>(hex("41 00 42")), std::nullopt);
  EXPECT_EQ(rowblock::textFromValue<char>(hex("41 00 42")), std::optional<std::string>(std::string("A\0B", 3)));
}

TEST(RowBlockValues, TrimTrailingBlanks) {
  struct Case {
    text::tstring_view text;
    size_t kept;
  };
  const Case cases[] = {
      {T(""), 0}, {T("   "), 0}, {T("ab        "), 2}, {T("a b"), 3}, {T(" a"), 2}, {T("ab\t"), 3}, {T("ab \t "), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::toNarrow(c.text));
    EXPECT_EQ(rowblock::trimTrailingBlanks(c.text), c.kept);
  }
}

TEST(RowBlockValues, SqlTypeNumbers) {
  struct Case {
    int number;
    std::optional<SqlType> type;
  };
  const Case cases[] = {
      {1, SqlType::Char},      {3, SqlType::Decimal}, {4, SqlType::Integer},    {5, SqlType::Smallint},
      {12, SqlType::Varchar},  {91, SqlType::Date},   {92, SqlType::Time},      {93, SqlType::Timestamp},
      {-98, SqlType::Blob},    {-95, std::nullopt},   {-96, std::nullopt},      {-2, std::nullopt},
      {0, std::nullopt},       {2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(rowblock::sqlTypeFromNumber(c.number), c.type);
    if (c.type) {
      EXPECT_EQ(static_cast<int>(*c.type), c.number);
    }
  }
}

// Values of every length class written into one block come back in order,
// byte for byte, and the reader ends exactly at the block's end.
TEST(RowBlockRoundTrip, BlockOfValues) {
  const std::optional<size_t> sizes[] = {std::nullopt, 0, 1, 127, 128, 300, std::nullopt, 16383, 16384, 70000};
  std::vector<std::optional<Block>> values;
  Block block;
  for (const std::optional<size_t>& size : sizes) {
    if (!size) {
      values.push_back(std::nullopt);
      rowblock::appendNull(block);
      continue;
    }
    Block value(*size);
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 7 + *size);
    rowblock::appendBytes(block, value);
    values.push_back(value);
  }

  Reader reader(block);
  for (const std::optional<Block>& expected : values) {
    Value value = reader.next();
    if (!expected) {
      EXPECT_EQ(value.kind, Value::Kind::Null);
      continue;
    }
    ASSERT_EQ(value.kind, Value::Kind::Bytes);
    EXPECT_EQ(Block(value.bytes.begin(), value.bytes.end()), *expected);
  }
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.position(), block.size());
}

// Typed values of one row written in the flavour's form read back as the
// same texts and numbers.
TEST(RowBlockRoundTrip, TypedRow) {
  const text::tstring_view texts[] = {T(""), T("x"), T("line one\nline two"), T("\u00E9\u20AC")};
  const int32_t numbers[] = {0, -1, 42, 2147483647, -2147483647 - 1};
  Block block;
  for (text::tstring_view t : texts) rowblock::appendText(block, SqlType::Varchar, t);
  for (int32_t n : numbers) rowblock::appendInteger<tchar>(block, n);

  Reader reader(block);
  for (text::tstring_view t : texts) {
    Value value = reader.next();
    ASSERT_EQ(value.kind, Value::Kind::Bytes);
    EXPECT_EQ(rowblock::textFromValue<tchar>(value.bytes), std::optional<text::tstring>(text::tstring(t)));
  }
  for (int32_t n : numbers) {
    Value value = reader.next();
    ASSERT_EQ(value.kind, Value::Kind::Bytes);
    IntegerValue read = rowblock::integerFromValue<tchar>(value.bytes);
    EXPECT_EQ(read.status, IntegerValue::Status::Ok);
    EXPECT_EQ(read.value, n);
  }
  EXPECT_TRUE(reader.atEnd());
}

}  // namespace
