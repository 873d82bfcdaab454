// md5Digest against the RFC 1321 test suite and against digests of inputs
// whose padding ends exactly at, or just past, a block boundary. The
// expected digests were computed with an independent MD5 implementation.
#include <gtest/gtest.h>

#include <string>

#include "telvare/request/md5.h"

namespace {

std::string hex(const request::Md5Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string md5Hex(const std::string& bytes) { return hex(request::md5Digest(bytes.data(), bytes.size())); }

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5Hex(c.input), c.expected) << '"' << c.input << '"';
}

// Byte i of each input is (31 i + 7) mod 256, so that every byte position
// and value matters. 55 bytes leave exactly room for the length in one block,
// 56 to 63 need a second block, 64 and 120 start a new one.
TEST(Md5, BlockBoundaries) {
  const struct {
    size_t length;
    const char* expected;
  } cases[] = {
      {0, "d41d8cd98f00b204e9800998ecf8427e"},    {55, "c9e512626618c9980ef21a96597af94c"},
      {56, "ecde7caa08e9f5657c863df107cac60a"},   {63, "2f0301069e1c40af7f6c8f843b1b13f2"},
      {64, "b6bf87c24b1bc334e2541387a92b981b"},   {119, "d5dc3d8264de3aa24dee105910ee27fe"},
      {120, "bcc139b3848923904860d1eefd6e5923"},  {1000, "2b1e78d5765de9e10495a01412a1cf22"},
  };
  for (const auto& c : cases) {
    std::string bytes;
    for (size_t i = 0; i < c.length; ++i) bytes.push_back(static_cast<char>((i * 31 + 7) & 0xFF));
    EXPECT_EQ(md5Hex(bytes), c.expected) << c.length << " bytes";
  }
}

}  // namespace
