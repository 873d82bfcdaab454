// Small text helpers for both flavours (see tchar.h).
//
// The system keeps text in fixed-size NUL-terminated fields and in
// std::basic_string of the flavour's character type. These helpers do what
// the C library's wide functions would do on Windows, for `char` and
// `char16_t` alike: length, bounded copy, ASCII case-folding compare, number
// formatting and conversion between UTF-16 and UTF-8 / 8-bit text.
#ifndef TELVAR_COMMON_TEXT_H
#define TELVAR_COMMON_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/tchar.h"

namespace text {

typedef std::basic_string<tchar> tstring;
typedef std::basic_string_view<tchar> tstring_view;

// Number of characters before the first NUL. REQUIRES: s is NUL-terminated.
template <typename Char>
inline size_t length(const Char* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Number of characters before the first NUL, looking at no more than max.
template <typename Char>
inline size_t boundedLength(const Char* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

// Copies at most (capacity - 1) characters of src into dest and always
// terminates dest. Returns the number of characters copied. A capacity of 0
// writes nothing.
template <typename Char>
inline size_t copyBounded(Char* dest, size_t capacity, std::basic_string_view<Char> src) {
  if (capacity == 0) return 0;
  size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
  for (size_t i = 0; i < n; ++i) dest[i] = src[i];
  dest[n] = 0;
  return n;
}

template <typename Char>
inline size_t copyBounded(Char* dest, size_t capacity, const Char* src) {
  return copyBounded(dest, capacity, std::basic_string_view<Char>(src, length(src)));
}

// copyBounded into a fixed field of a record or file: every character after
// the text is zero as well, so that nothing of an earlier, longer text stays
// behind the terminator when the field is written out whole.
template <typename Char>
inline size_t copyZeroFilled(Char* dest, size_t capacity, std::basic_string_view<Char> src) {
  size_t n = copyBounded(dest, capacity, src);
  for (size_t i = n; i < capacity; ++i) dest[i] = 0;
  return n;
}

// ASCII case folding; every other character is left as it is.
template <typename Char>
inline Char foldAscii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Compares two texts without regard to ASCII case, as unsigned characters.
// Returns <0, 0 or >0 like strcmp.
template <typename Char>
inline int compareNoCaseAscii(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  typedef std::make_unsigned_t<Char> U;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    U ca = static_cast<U>(foldAscii(a[i]));
    U cb = static_cast<U>(foldAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <typename Char>
inline bool equalsNoCaseAscii(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return compareNoCaseAscii(a, b) == 0;
}

// The most characters that writeInt writes: "-9223372036854775808".
constexpr size_t kLongestInt = 20;

// Writes a signed value in decimal at p, with a leading '-' when negative;
// returns the end. The most negative value is written in full.
// REQUIRES: room for kLongestInt characters at p.
template <typename Char>
inline Char* writeInt(Char* p, long long value) {
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  if (value < 0) *p++ = '-';
  size_t digits = 1;
  for (unsigned long long rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
  Char* end = p + digits;
  do {
    *--end = static_cast<Char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return p + digits;
}

// Appends a signed value in decimal, as writeInt writes it.
template <typename Char>
inline void appendInt(std::basic_string<Char>& out, long long value) {
  Char digits[kLongestInt];
  out.append(digits, writeInt(digits, value));
}

// The same as a text of its own.
template <typename Char>
inline std::basic_string<Char> formatInt(long long value) {
  std::basic_string<Char> out;
  appendInt(out, value);
  return out;
}

// Widens 8-bit text one byte to one UTF-16 unit (Latin-1 / ASCII).
inline std::u16string widen(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(static_cast<char16_t>(c));
  return out;
}

// Narrows UTF-16 text one unit to one byte, keeping the low 8 bits. This is
// the byte rule of the wire, not a character conversion.
inline std::string narrowLow8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

// Converts UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
inline std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Converts UTF-8 to UTF-16. A malformed sequence becomes U+FFFD.
inline std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = i + extra < s.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Text of the flavour as UTF-8 / 8-bit for printing and for file names.
inline std::string toNarrow(std::string_view s) { return std::string(s); }
inline std::string toNarrow(std::u16string_view s) { return utf16ToUtf8(s); }

// Narrow text as text of the flavour being built.
inline tstring fromNarrow(std::string_view s) {
#if defined(TELVAR_CE) && TELVAR_CE
  return utf8ToUtf16(s);
#else
  return std::string(s);
#endif
}

}  // namespace text

#endif
