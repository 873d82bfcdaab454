// The WBXML tokens that the parser reads and the serializer writes, and the
// flags of the parser's data events that the tree builder reads.
#ifndef TELVAR_DORRIT_WBXML_H
#define TELVAR_DORRIT_WBXML_H

#include <cstdint>

namespace dorrit::wbxml {

constexpr uint8_t kVersion = 0x02;  // WBXML 1.2
constexpr uint8_t kSwitchPage = 0x00;
constexpr uint8_t kEnd = 0x01;
constexpr uint8_t kEntity = 0x02;
constexpr uint8_t kInlineString = 0x03;
constexpr uint8_t kLiteral = 0x04;
constexpr uint8_t kTableString = 0x83;
constexpr uint8_t kOpaque = 0xC3;

// Bits of a tag token.
constexpr uint8_t kHasContent = 0x40;
constexpr uint8_t kHasAttributes = 0x80;

// Flags of attribute, string and opaque events whose data lies in the input.
constexpr int kEventInInput = 1;
constexpr int kEventNotUtf8 = 2;

}  // namespace dorrit::wbxml

#endif
