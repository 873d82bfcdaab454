// The MD5 message digest (RFC 1321).
//
// The engine hashes the user name, password and server nonce into the
// response of its Digest authorization. The digest is computed block by block
// in a fixed-size state, so it needs no memory beyond the call and cannot
// fail.
#ifndef TELVAR_REQUEST_MD5_H
#define TELVAR_REQUEST_MD5_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace request {

typedef std::array<uint8_t, 16> Md5Digest;

// The 16-byte MD5 digest of length bytes at data.
// REQUIRES: data points to length readable bytes (or length is 0).
Md5Digest md5Digest(const void* data, size_t length);

}  // namespace request

#endif
