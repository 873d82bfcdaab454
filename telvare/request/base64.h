// Base64 encoding (RFC 4648, standard alphabet, with padding).
//
// The engine sends user names and passwords in base64 and writes the Digest
// response as the base64 text of an MD5 digest. Only encoding is needed.
#ifndef TELVAR_REQUEST_BASE64_H
#define TELVAR_REQUEST_BASE64_H

#include <cstddef>
#include <string>

namespace request {

// The base64 text of length bytes at data: 4 characters for every started
// group of 3 bytes, the last group padded with "=" or "==". An empty input
// gives the empty text.
// REQUIRES: data points to length readable bytes (or length is 0).
std::string base64Encode(const void* data, size_t length);

// Appends the base64 text of length bytes at data to out (base64Length
// characters), so that the text of a secret needs no copy of its own.
void base64Append(std::string& out, const void* data, size_t length);

// The characters of the base64 text of length bytes.
constexpr size_t base64Length(size_t length) { return (length + 2) / 3 * 4; }

}  // namespace request

#endif
