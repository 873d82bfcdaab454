// Field layouts: the one codec of every fixed-size record that reaches a file
// (the store records of common/corvane.h, the engine's preferences block).
//
// A record kind is described once, by a layout: a struct with the record
// size `kSize` and a function template `walk(walker, record)` that names every
// field of the record at its offset, in offset order:
//
//   struct ThingLayout {
//     static constexpr size_t kSize = 8;
//     template <typename Walker, typename Record>
//     static constexpr void walk(Walker& w, Record& r) {
//       w.integer(0, r.count);   // int32_t: 4 bytes little-endian
//       w.text(4, r.name);       // tchar[2]: 2 characters of the flavour
//     }
//   };
//
// Handed an Encoder, the walk writes the record into bytes; handed a Decoder,
// it reads the record back; handed a LayoutCheck (at compile time, through
// coversExactly), it proves that the fields follow each other without gap or
// overlap and end at kSize. Every byte of the record is written by the
// encoder, so none comes from stale memory.
//
// Field kinds:
//   integer(at, v)    any integer type (and a single character of any width),
//                     little-endian, sizeof(v) bytes
//   character(at, c)  one character of its type's width (a kind or a status)
//   text(at, field)   Char[N]: at most N - 1 characters and a NUL, each
//                     sizeof(Char) bytes little-endian. Encoding writes the
//                     characters before the first NUL and zeros to the end of
//                     the field, never what follows the terminator in memory;
//                     decoding stops at the first NUL and zero-fills the rest
//                     of the field, so the text is always terminated.
//   raw(at, field)    uint8_t[N], copied as it is
//   zeros(at, width)  reserved or padding bytes: written as zeros, not read
#ifndef TELVAR_COMMON_FIELD_LAYOUT_H
#define TELVAR_COMMON_FIELD_LAYOUT_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace field_layout {

// Writes the fields of a record into bytes that are zeros (encode clears
// them first): a text writes its characters before the first NUL, and the
// zeros past them, like those of reserved fields, are the bytes' own.
// REQUIRES: bytes holds the layout's kSize bytes.
class Encoder {
 public:
  explicit Encoder(uint8_t* bytes) : bytes_(bytes) {}

  template <typename Int>
  void integer(size_t at, const Int& value) {
    static_assert(std::is_integral_v<Int>);
    auto bits = static_cast<uint64_t>(static_cast<std::make_unsigned_t<Int>>(value));
    for (size_t i = 0; i < sizeof(Int); ++i) bytes_[at + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  template <typename Char>
  void character(size_t at, const Char& c) { integer(at, c); }
  template <typename Char, size_t N>
  void text(size_t at, const Char (&field)[N]) {
    size_t length = 0;
    if constexpr (sizeof(Char) == 1) {
      const void* end = memchr(field, 0, N - 1);
      length = end != nullptr ? static_cast<size_t>(static_cast<const Char*>(end) - field) : N - 1;
    } else {
      while (length + 1 < N && field[length] != 0) ++length;
    }
    if constexpr (std::endian::native == std::endian::little) {
      // In memory the characters are little-endian already.
      memcpy(bytes_ + at, field, length * sizeof(Char));
    } else {
      for (size_t i = 0; i < length; ++i) integer(at + i * sizeof(Char), field[i]);
    }
  }
  template <size_t N>
  void raw(size_t at, const uint8_t (&field)[N]) { memcpy(bytes_ + at, field, N); }
  void zeros(size_t, size_t) {}

 private:
  uint8_t* bytes_;
};

// Reads the fields of a record from bytes.
// REQUIRES: bytes holds the layout's kSize bytes.
class Decoder {
 public:
  explicit Decoder(const uint8_t* bytes) : bytes_(bytes) {}

  template <typename Int>
  void integer(size_t at, Int& value) {
    static_assert(std::is_integral_v<Int>);
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(Int); ++i) bits |= static_cast<uint64_t>(bytes_[at + i]) << (8 * i);
    value = static_cast<Int>(static_cast<std::make_unsigned_t<Int>>(bits));
  }
  template <typename Char>
  void character(size_t at, Char& c) { integer(at, c); }
  template <typename Char, size_t N>
  void text(size_t at, Char (&field)[N]) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // In memory the characters are little-endian already: all but the
      // last are copied, and everything from the first NUL on is zeroed.
      memcpy(field, bytes_ + at, (N - 1) * sizeof(Char));
      while (i + 1 < N && field[i] != 0) ++i;
    } else {
      for (; i + 1 < N; ++i) {
        integer(at + i * sizeof(Char), field[i]);
        if (field[i] == 0) break;
      }
    }
    for (; i < N; ++i) field[i] = 0;
  }
  template <size_t N>
  void raw(size_t at, uint8_t (&field)[N]) { memcpy(field, bytes_ + at, N); }
  void zeros(size_t, size_t) {}

 private:
  const uint8_t* bytes_;
};

// Follows a layout at compile time: records where the last field ends and
// whether every field began where the one before it ended.
class LayoutCheck {
 public:
  template <typename Int>
  constexpr void integer(size_t at, const Int&) { field(at, sizeof(Int)); }
  template <typename Char>
  constexpr void character(size_t at, const Char&) { field(at, sizeof(Char)); }
  template <typename Char, size_t N>
  constexpr void text(size_t at, const Char (&)[N]) { field(at, N * sizeof(Char)); }
  template <size_t N>
  constexpr void raw(size_t at, const uint8_t (&)[N]) { field(at, N); }
  constexpr void zeros(size_t at, size_t width) { field(at, width); }
  constexpr bool endsAt(size_t size) const { return contiguous_ && end_ == size; }

 private:
  constexpr void field(size_t at, size_t width) {
    if (at != end_) contiguous_ = false;
    end_ = at + width;
  }
  size_t end_ = 0;
  bool contiguous_ = true;
};

// True when the layout's fields cover its kSize bytes without gap or overlap
// (for a static_assert beside the layout).
template <typename Layout, typename Record>
constexpr bool coversExactly() {
  LayoutCheck check;
  Record record{};
  Layout::walk(check, record);
  return check.endsAt(Layout::kSize);
}

// Writes every byte of the record's kSize bytes: all of them zero first,
// then the fields.
template <typename Layout, typename Record>
void encode(const Record& record, uint8_t* bytes) {
  memset(bytes, 0, Layout::kSize);
  Encoder encoder(bytes);
  Layout::walk(encoder, record);
}

// Reads every field of the record; every text comes out terminated.
template <typename Layout, typename Record>
void decode(const uint8_t* bytes, Record& record) {
  Decoder decoder(bytes);
  Layout::walk(decoder, record);
}

}  // namespace field_layout

#endif
