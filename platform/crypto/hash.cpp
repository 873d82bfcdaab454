// SHA-1 and the derivation of key bytes from a password: see crypto.h.
#include <openssl/crypto.h>

#include "platform/crypto/crypto.h"
#include "platform/crypto/provider.h"

namespace crypto {

struct Sha1::Context {
  provider::DigestContext digest;
  bool ready = false;  // initialised and not finished
};

// Sets ready only when the provider offers SHA-1, the context is allocated and initialisation
// succeeds; otherwise every later call returns false.
Sha1::Sha1() : context_(std::make_unique<Context>()) {
  const EVP_MD* md = provider::sha1();
  context_->digest.reset(EVP_MD_CTX_new());
  context_->ready = md != nullptr && context_->digest != nullptr &&
                    EVP_DigestInit_ex2(context_->digest.get(), md, nullptr) == 1;
}

// Freeing the digest context wipes its state.
Sha1::~Sha1() = default;

bool Sha1::hashData(std::span<const uint8_t> data) {
  return context_->ready && EVP_DigestUpdate(context_->digest.get(), data.data(), data.size()) == 1;
}

// Clears ready before finalising, so even a failed finish leaves the hash refusing further data;
// the length check rejects any digest that is not 20 bytes.
bool Sha1::finish(std::span<uint8_t, sha1Length> value) {
  if (!context_->ready) return false;
  context_->ready = false;
  unsigned int length = 0;
  return EVP_DigestFinal_ex(context_->digest.get(), value.data(), &length) == 1 &&
         length == sha1Length;
}

namespace {

// Owns a hash value and wipes it when it goes.
struct HashValue {
  std::array<uint8_t, sha1Length> bytes{};
  ~HashValue() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Block `index` of the derivation into `block`.
bool deriveBlock(std::span<const uint8_t> password, std::span<const uint8_t> salt, int iterations,
                 uint32_t index, HashValue& block) {
  // Index as 4 big-endian bytes, so block 1 is hashed with 00 00 00 01.
  const uint8_t counter[4] = {static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16),
                              static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
  // U1 is SHA-1(password || salt || counter), written straight into the block.
  Sha1 first;
  if (!first.hashData(password) || !first.hashData(salt) || !first.hashData(counter) ||
      !first.finish(block.bytes)) {
    return false;
  }
  // Holds the latest U, which each iteration hashes with the password; as a HashValue it is wiped
  // on return.
  HashValue previous;
  previous.bytes = block.bytes;
  // With one iteration this loop is skipped and the block is just U1.
  for (int i = 1; i < iterations; ++i) {
    Sha1 next;
    HashValue current;
    if (!next.hashData(password) || !next.hashData(previous.bytes) || !next.finish(current.bytes)) {
      return false;
    }
    for (size_t b = 0; b < sha1Length; ++b) block.bytes[b] ^= current.bytes[b];
    previous.bytes = current.bytes;
  }
  return true;
}

}  // namespace

std::optional<KeyBytes> deriveKeyBytes(std::span<const uint8_t> password,
                                       std::span<const uint8_t> salt, int iterations,
                                       size_t keyLength) {
  // Rejects the cases the header promises nullopt for before any hashing.
  if (keyLength == 0 || keyLength > maxKeyLength || iterations < 1) return std::nullopt;
  // Two blocks cover the longest key.
  std::array<HashValue, (maxKeyLength + sha1Length - 1) / sha1Length> blocks;
  // Two 20-byte blocks give 40 bytes, enough for the 24-byte maximum.
  std::array<uint8_t, blocks.size() * sha1Length> joined{};
  size_t filled = 0;
  // Stops once enough bytes are gathered: a keyLength of 8 needs only block 1, while 24 needs
  // blocks 1 and 2 (20 then 40 bytes).
  for (uint32_t index = 1; filled < keyLength; ++index) {
    HashValue& block = blocks[index - 1];
    if (!deriveBlock(password, salt, iterations, index, block)) return std::nullopt;
    for (uint8_t byte : block.bytes) joined[filled++] = byte;
  }
  // Only the first keyLength bytes are kept; joined is wiped here, and the block hashes by their
  // destructors.
  KeyBytes key(std::span<const uint8_t>(joined.data(), keyLength));
  OPENSSL_cleanse(joined.data(), joined.size());
  return key;
}

}  // namespace crypto
