// The row-block coding (row_block.h): length prefixes, the value forms of
// each SQL type in both text forms, and the reader that walks a block value
// by value without ever reading outside it.
#include "adapters/rowblock/row_block.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <stdexcept>

#include "common/byte_fields.h"

namespace rowblock {

namespace {

constexpr uint8_t kNullByte = 0x80;
constexpr uint8_t kMoreGroups = 0x80;  // bit 7: another group follows
constexpr uint8_t kGroupBits = 0x7F;

constexpr Value kPastEnd{Value::Kind::PastEnd, {}};

// The length of a value of `size` bytes, which must fit the 32 bits that
// readers take.
uint32_t valueLength(size_t size) {
  if (size > UINT32_MAX) throw std::length_error("row block value longer than 2^32 - 1 bytes");
  return static_cast<uint32_t>(size);
}

// Writes the groups of a length prefix into `groups` in writing order and
// returns their count. Five groups hold 35 bits; the first one written is
// the highest that is not zero, so the prefix uses the fewest groups.
constexpr size_t kMostGroups = 5;
size_t lengthGroups(uint32_t length, uint8_t (&groups)[kMostGroups]) {
  size_t n = 0;
  int shift = 28;
  while (shift > 0 && (length >> shift) == 0) shift -= 7;
  for (; shift > 0; shift -= 7) groups[n++] = static_cast<uint8_t>(kMoreGroups | ((length >> shift) & kGroupBits));
  groups[n++] = static_cast<uint8_t>(length & kGroupBits);
  return n;
}

// Makes room at the end of the block for a value of `length` bytes and
// writes its length prefix. The room is made in one step, before anything
// is written, and the block grows at least by half each time: a growth
// that fails leaves the block as it was, and the value's bytes then go in
// without another allocation.
void startValue(Block& block, uint32_t length) {
  uint8_t groups[kMostGroups];
  size_t n = lengthGroups(length, groups);
  size_t needed = block.size() + n + length;
  if (needed > block.capacity()) block.reserve(std::max(needed, block.capacity() + block.capacity() / 2));
  block.insert(block.end(), groups, groups + n);
}

// Appends text in the form of Char: one byte per character, or two bytes
// per UTF-16 unit, low byte first.
template <typename Char>
void appendTextValue(Block& block, std::basic_string_view<Char> text) {
  startValue(block, valueLength(text.size() * sizeof(Char)));
  if constexpr (sizeof(Char) == 1) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    block.insert(block.end(), bytes, bytes + text.size());
  } else {
    size_t at = block.size();
    block.resize(at + text.size() * sizeof(Char));
    bytes::putText(block.data() + at, text.data(), text.size());
  }
}

}  // namespace

std::optional<SqlType> sqlTypeFromNumber(int number) {
  switch (number) {
    case SQL_CHAR:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_BLOB:
      return static_cast<SqlType>(number);
    default:
      return std::nullopt;
  }
}

void appendLength(Block& block, uint32_t length) {
  uint8_t groups[kMostGroups];
  size_t n = lengthGroups(length, groups);
  block.insert(block.end(), groups, groups + n);
}

void appendNull(Block& block) { block.push_back(kNullByte); }

void appendBytes(Block& block, std::span<const uint8_t> bytes) {
  startValue(block, valueLength(bytes.size()));
  block.insert(block.end(), bytes.begin(), bytes.end());
}

template <typename Char>
void appendText(Block& block, SqlType type, std::basic_string_view<Char> text) {
  assert(type == SqlType::Char || type == SqlType::Varchar || type == SqlType::Decimal || type == SqlType::Date ||
         type == SqlType::Time || type == SqlType::Timestamp);
  if (type == SqlType::Char) text = text.substr(0, trimTrailingBlanks(text));
  appendTextValue(block, text);
}

template <typename Char>
void appendInteger(Block& block, int32_t value) {
  char digits[12];  // a '-' and ten digits
  size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  Char text[sizeof digits];
  std::copy(digits, digits + n, text);
  appendTextValue(block, std::basic_string_view<Char>(text, n));
}

template <typename Char>
size_t trimTrailingBlanks(std::basic_string_view<Char> text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == Char(' ')) --n;
  return n;
}

Value Reader::next() {
  size_t at = position_;
  if (at >= block_.size()) return kPastEnd;
  if (block_[at] == kNullByte) {
    position_ = at + 1;
    return Value{Value::Kind::Null, {}};
  }
  // Groups up to and including the first byte without bit 7. A length of
  // 2^32 or more is no length a writer makes (nor one readers could take
  // whole): the block is malformed. The first group is never zero (0x80 is
  // NULL), so this also refuses any prefix of more than five groups.
  uint32_t length = 0;
  uint8_t byte = 0;
  do {
    if (at >= block_.size() || length > (UINT32_MAX >> 7)) return kPastEnd;
    byte = block_[at++];
    length = (length << 7) | (byte & kGroupBits);
  } while (byte & kMoreGroups);
  // `at` is at most the block's size here, so the subtraction cannot wrap
  // and the comparison holds for every 32-bit length.
  if (length > block_.size() - at) return kPastEnd;
  position_ = at + length;
  return Value{Value::Kind::Bytes, block_.subspan(at, length)};
}

template <typename Char>
std::optional<std::basic_string<Char>> textFromValue(std::span<const uint8_t> bytes) {
  if (bytes.size() % sizeof(Char) != 0) return std::nullopt;
  std::basic_string<Char> out(bytes.size() / sizeof(Char), Char(0));
  bytes::getText(bytes.data(), out.data(), out.size());
  return out;
}

template <typename Char>
IntegerValue integerFromValue(std::span<const uint8_t> bytes) {
  typedef IntegerValue::Status Status;
  if (bytes.empty()) return IntegerValue{Status::Ok, 0};
  std::optional<std::basic_string<Char>> digits = textFromValue<Char>(bytes);
  if (!digits) return IntegerValue{};
  std::basic_string_view<Char> rest = *digits;
  bool negative = rest.front() == Char('-');
  if (negative) rest.remove_prefix(1);
  if (rest.empty()) return IntegerValue{};
  // The magnitude is gathered in 64 bits and stops growing once it is past
  // the largest 32-bit magnitude, so no digit count can wrap it.
  constexpr uint64_t kLargestMagnitude = uint64_t{INT32_MAX} + 1;
  uint64_t magnitude = 0;
  for (Char c : rest) {
    if (c < Char('0') || c > Char('9')) return IntegerValue{};
    if (magnitude <= kLargestMagnitude) magnitude = magnitude * 10 + static_cast<uint64_t>(c - Char('0'));
  }
  if (magnitude > (negative ? kLargestMagnitude : uint64_t{INT32_MAX})) return IntegerValue{Status::OutOfRange, 0};
  int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return IntegerValue{Status::Ok, static_cast<int32_t>(value)};
}

// The two text forms: 8-bit and UTF-16LE.
template void appendText<char>(Block&, SqlType, std::string_view);
template void appendText<char16_t>(Block&, SqlType, std::u16string_view);
template void appendInteger<char>(Block&, int32_t);
template void appendInteger<char16_t>(Block&, int32_t);
template size_t trimTrailingBlanks<char>(std::string_view);
template size_t trimTrailingBlanks<char16_t>(std::u16string_view);
template std::optional<std::string> textFromValue<char>(std::span<const uint8_t>);
template std::optional<std::u16string> textFromValue<char16_t>(std::span<const uint8_t>);
template IntegerValue integerFromValue<char>(std::span<const uint8_t>);
template IntegerValue integerFromValue<char16_t>(std::span<const uint8_t>);

}  // namespace rowblock
