// Base64 encoding of RFC 4648 with the standard alphabet and "=" padding.
//
// Each group of 3 input bytes becomes 4 characters of 6 bits each, most
// significant first. A last group of 1 or 2 bytes is filled with zero bits
// to 2 or 3 characters and padded to 4 with "=".
#include "telvare/request/base64.h"

namespace request {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64Encode(const void* data, size_t length) {
  std::string out;
  base64Append(out, data, length);
  return out;
}

void base64Append(std::string& out, const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  out.reserve(out.size() + base64Length(length));
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(kAlphabet[(group >> 6) & 0x3F]);
    out.push_back(kAlphabet[group & 0x3F]);
  }
  size_t rest = length - i;
  if (rest > 0) {
    unsigned group = bytes[i] << 16;
    if (rest == 2) group |= bytes[i + 1] << 8;
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
}

}  // namespace request
