// Key bytes, session keys, raw key import and the body ciphers (DES and
// triple DES in CBC mode with a zero IV and PKCS#5 padding): see crypto.h.
#include <openssl/crypto.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/crypto/crypto.h"
#include "platform/crypto/provider.h"

namespace crypto {

size_t keyLengthOf(AlgorithmId algorithm) {
  switch (algorithm) {
    case CALG_DES: return 8;
    case CALG_3DES_112: return 16;
    case CALG_3DES: return 24;
    default: return 0;
  }
}

std::optional<AlgorithmId> algorithmForKeyLength(size_t length) {
  switch (length) {
    case 8: return CALG_DES;
    case 16: return CALG_3DES_112;
    case 24: return CALG_3DES;
    default: return std::nullopt;
  }
}

size_t encryptedLength(size_t plainLength) {
  return plainLength / blockLength * blockLength + blockLength;
}

KeyBytes::KeyBytes(std::span<const uint8_t> bytes) {
  assert(bytes.size() <= maxKeyLength);
  length_ = bytes.size() <= maxKeyLength ? bytes.size() : maxKeyLength;
  std::memcpy(bytes_.data(), bytes.data(), length_);
}

KeyBytes::KeyBytes(KeyBytes&& other) noexcept : bytes_(other.bytes_), length_(other.length_) {
  other.wipe();
}

KeyBytes& KeyBytes::operator=(KeyBytes&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    length_ = other.length_;
    other.wipe();
  }
  return *this;
}

KeyBytes::~KeyBytes() {
  wipe();
}

void KeyBytes::wipe() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
  length_ = 0;
}

std::optional<SessionKey> importRawKey(std::span<const uint8_t> key) {
  std::optional<AlgorithmId> algorithm = algorithmForKeyLength(key.size());
  if (!algorithm || provider::cipherFor(*algorithm) == nullptr) return std::nullopt;
  return SessionKey(*algorithm, KeyBytes(key));
}

namespace {

// True when the output either is the input's own buffer or does not overlap
// it: libcrypto works in place only on exactly the same bytes.
bool inPlaceOrApart(std::span<const uint8_t> input, std::span<uint8_t> output) {
  const uint8_t* in = input.data();
  const uint8_t* out = output.data();
  if (in == out || input.empty() || output.empty()) return true;
  return out + output.size() <= in || in + input.size() <= out;
}

// One whole message through the cipher: one update and the final block.
// Returns the output length, or nullopt when libcrypto fails (for a
// decryption, also when the padding is wrong).
std::optional<size_t> runCipher(AlgorithmId algorithm, std::span<const uint8_t> key, bool encrypt,
                                std::span<const uint8_t> input, std::span<uint8_t> output) {
  static const uint8_t zeroIv[blockLength] = {};
  const EVP_CIPHER* cipher = provider::cipherFor(algorithm);
  provider::CipherContext context(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || context == nullptr || input.size() > static_cast<size_t>(INT32_MAX) - 2 * blockLength ||
      EVP_CipherInit_ex2(context.get(), cipher, key.data(), zeroIv, encrypt ? 1 : 0, nullptr) != 1) {
    return std::nullopt;
  }
  int updated = 0;
  int finished = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &updated, input.data(),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), output.data() + updated, &finished) != 1) {
    return std::nullopt;
  }
  return static_cast<size_t>(updated) + static_cast<size_t>(finished);
}

}  // namespace

std::optional<size_t> SessionKey::encrypt(std::span<const uint8_t> input,
                                          std::span<uint8_t> output) const {
  if (output.size() < encryptedLength(input.size()) || !inPlaceOrApart(input, output)) {
    return std::nullopt;
  }
  return runCipher(algorithm_, bytes_.bytes(), true, input, output);
}

std::optional<size_t> SessionKey::decrypt(std::span<const uint8_t> input,
                                          std::span<uint8_t> output) const {
  if (input.empty() || input.size() % blockLength != 0 || output.size() < input.size() ||
      !inPlaceOrApart(input, output)) {
    return std::nullopt;
  }
  return runCipher(algorithm_, bytes_.bytes(), false, input, output);
}

}  // namespace crypto
