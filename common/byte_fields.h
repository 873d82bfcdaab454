// Little-endian integers and fixed-width text fields at explicit offsets.
//
// Records, preference blocks and key store records are file formats: each is
// written and read field by field at its offset, never through struct
// layout. Text fields hold `width` characters of the flavour (1 byte each in
// the 8-bit flavour, 2 bytes little-endian in the UTF-16 flavour).
#ifndef TELVAR_COMMON_BYTE_FIELDS_H
#define TELVAR_COMMON_BYTE_FIELDS_H

#include <cstddef>
#include <cstdint>

namespace bytes {

inline void putU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void putI32(uint8_t* p, int32_t v) { putU32(p, static_cast<uint32_t>(v)); }
inline void putI16(uint8_t* p, int16_t v) { putU16(p, static_cast<uint16_t>(v)); }

inline uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t getI32(const uint8_t* p) { return static_cast<int32_t>(getU32(p)); }
inline int16_t getI16(const uint8_t* p) { return static_cast<int16_t>(getU16(p)); }

// Writes `width` characters of field at p (sizeof(Char) bytes each,
// little-endian).
template <typename Char>
inline void putText(uint8_t* p, const Char* field, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    if constexpr (sizeof(Char) == 1) {
      p[i] = static_cast<uint8_t>(field[i]);
    } else {
      putU16(p + 2 * i, static_cast<uint16_t>(field[i]));
    }
  }
}

// Reads `width` characters at p into field.
template <typename Char>
inline void getText(const uint8_t* p, Char* field, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    if constexpr (sizeof(Char) == 1) {
      field[i] = static_cast<Char>(p[i]);
    } else {
      field[i] = static_cast<Char>(getU16(p + 2 * i));
    }
  }
}

}  // namespace bytes

#endif
