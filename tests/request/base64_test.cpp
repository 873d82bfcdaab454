// base64Encode against the RFC 4648 test vectors, the whole alphabet and the
// padding of every group length.
#include <gtest/gtest.h>

#include <string>

#include "telvare/request/base64.h"

namespace {

std::string encode(const std::string& bytes) { return request::base64Encode(bytes.data(), bytes.size()); }

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.input), c.expected) << '"' << c.input << '"';
}

// Every byte value once: each of the 64 characters appears, '+' and '/'
// included, and the 256 bytes end in a 1-byte group.
TEST(Base64, EveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(encode(bytes),
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xN"
            "Tk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqb"
            "nJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp"
            "6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==");
  EXPECT_EQ(encode("\xFB\xFF\xBF"), "+/+/");
}

// Whole groups give no padding; 16 bytes (an MD5 digest) always end in "==".
TEST(Base64, LengthsAndPadding) {
  for (size_t length : {3u, 6u, 15u}) {
    std::string out = encode(std::string(length, 'x'));
    EXPECT_EQ(out.size(), length / 3 * 4);
    EXPECT_EQ(out.find('='), std::string::npos);
  }
  std::string digest = encode(std::string(16, '\xA5'));
  EXPECT_EQ(digest.size(), 24u);
  EXPECT_EQ(digest.substr(22), "==");
  EXPECT_EQ(digest.find('='), 22u);
}

}  // namespace
