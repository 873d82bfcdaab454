// Arbitrary bytes as a row block, read value by value to the end or to the
// first value the block cannot hold. Every value read must lie inside the
// block, its length must have been written in the fewest groups (a length
// of 2^32 or more is refused, never read as its low 32 bits), and writing
// the value again must give back its bytes.
// Each value is also read as decimal text and as text in both forms, and a
// number or text read must write back to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "adapters/rowblock/row_block.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool sameBytes(const rowblock::Block& written, std::span<const uint8_t> read) {
  return written.size() == read.size() && std::memcmp(written.data(), read.data(), read.size()) == 0;
}

// A length prefix in the fewest groups: four groups or fewer (the first one
// is never zero, as a first byte 0x80 is NULL), or five whose first group
// holds no more than the top four bits of 32.
bool fewestGroups(std::span<const uint8_t> prefix) {
  return prefix.size() < 5 || (prefix.size() == 5 && (prefix[0] & 0x7F) <= 0x0F);
}

// Reading a value as text or as a number and writing it back gives its bytes.
template <typename Char>
void checkTextForms(std::span<const uint8_t> bytes) {
  std::optional<std::basic_string<Char>> text = rowblock::textFromValue<Char>(bytes);
  require(text.has_value() == (bytes.size() % sizeof(Char) == 0));
  if (text) {
    rowblock::Block asBytes;
    rowblock::appendBytes(asBytes, bytes);
    rowblock::Block asText;
    rowblock::appendText(asText, rowblock::SqlType::Varchar, std::basic_string_view<Char>(*text));
    require(asText == asBytes);
  }
  rowblock::IntegerValue number = rowblock::integerFromValue<Char>(bytes);
  if (number.status == rowblock::IntegerValue::Status::Ok) {
    rowblock::Block written;
    rowblock::appendInteger<Char>(written, number.value);
    rowblock::Reader reader(written);
    rowblock::Value again = reader.next();
    require(again.kind == rowblock::Value::Kind::Bytes && reader.atEnd());
    rowblock::IntegerValue reread = rowblock::integerFromValue<Char>(again.bytes);
    require(reread.status == rowblock::IntegerValue::Status::Ok && reread.value == number.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> block(data, size);
  rowblock::Reader reader(block);
  for (;;) {
    size_t start = reader.position();
    rowblock::Value value = reader.next();
    if (value.kind == rowblock::Value::Kind::PastEnd) {
      require(reader.position() == start);
      break;
    }
    require(reader.position() > start && reader.position() <= size);
    std::span<const uint8_t> consumed = block.subspan(start, reader.position() - start);

    rowblock::Block written;
    if (value.kind == rowblock::Value::Kind::Null) {
      rowblock::appendNull(written);
      require(sameBytes(written, consumed));
      continue;
    }
    // The value's bytes end the consumed span, inside the block.
    require(value.bytes.data() + value.bytes.size() == data + reader.position());
    std::span<const uint8_t> prefix = consumed.first(consumed.size() - value.bytes.size());
    rowblock::appendBytes(written, value.bytes);
    require(fewestGroups(prefix));
    require(sameBytes(written, consumed));
    checkTextForms<char>(value.bytes);
    checkTextForms<char16_t>(value.bytes);
  }
  return 0;
}
