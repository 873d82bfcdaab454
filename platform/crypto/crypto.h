// The cryptographic provider that the engine's key store and body encryption
// call: a per-user key container holding an RSA key-exchange key pair, SHA-1,
// the derivation of key bytes from a password, DES and triple-DES session
// keys (CBC, zero IV, PKCS#5 padding), raw key import, and the wrapping of a
// session key under the container's key-exchange key into a 140-byte blob.
//
// Built over OpenSSL's libcrypto, in a library context of its own that loads
// OpenSSL's default and legacy providers (single DES lives in the legacy one),
// so callers never configure OpenSSL and the process's default context is
// left alone. There is no built-in private key and no built-in pass phrase: a
// raw key becomes a session key directly, and the container's key pair is
// never replaced.
//
// Key material never leaves a SessionKey except wrapped; KeyBytes and
// SessionKey wipe their bytes when destroyed or moved from.
//
// Desktop flavour only (telvar_crypto): the Windows CE build has no
// encryption.
#ifndef TELVAR_PLATFORM_CRYPTO_H
#define TELVAR_PLATFORM_CRYPTO_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace crypto {

// Algorithm identifiers, as written in wrapped-key blobs (little-endian u32).
enum AlgorithmId : uint32_t {
  CALG_DES = 0x6601,       // DES, 8-byte key
  CALG_3DES_112 = 0x6609,  // triple DES with two keys, 16-byte key
  CALG_3DES = 0x6603,      // triple DES with three keys, 24-byte key
  CALG_RSA_KEYX = 0xA400,  // the container's RSA key-exchange key
};

inline constexpr size_t blockLength = 8;        // DES block
inline constexpr size_t maxKeyLength = 24;      // longest session key
inline constexpr size_t sha1Length = 20;
inline constexpr size_t exchangeKeyBits = 1024;  // the container's RSA modulus
inline constexpr size_t wrappedKeyLength = 140;  // 8 + 4 + 128
inline constexpr std::string_view keyContainerName = "TELVARKC2";

// The key length in bytes of a session key algorithm: 8, 16 or 24; 0 for any
// other identifier.
size_t keyLengthOf(AlgorithmId algorithm);

// The session key algorithm that a raw key of this many bytes stands for
// (8 CALG_DES, 16 CALG_3DES_112, 24 CALG_3DES); nullopt for other lengths.
std::optional<AlgorithmId> algorithmForKeyLength(size_t length);

// The length of the ciphertext of plainLength bytes: rounded down to a whole
// block, plus one block of padding ((n / 8) * 8 + 8).
size_t encryptedLength(size_t plainLength);

// Up to maxKeyLength bytes of key material. Wiped when destroyed, and when
// moved from; not copyable, so that no stray copy of a key is left behind.
class KeyBytes {
 public:
  KeyBytes() = default;
  // Copies the bytes. REQUIRES: bytes.size() <= maxKeyLength.
  explicit KeyBytes(std::span<const uint8_t> bytes);
  KeyBytes(KeyBytes&& other) noexcept;
  KeyBytes& operator=(KeyBytes&& other) noexcept;
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  ~KeyBytes();

  std::span<const uint8_t> bytes() const { return {bytes_.data(), length_}; }
  size_t size() const { return length_; }

 private:
  void wipe();

  std::array<uint8_t, maxKeyLength> bytes_{};
  size_t length_ = 0;
};

// An incremental SHA-1 hash. Each call returns false when libcrypto fails;
// after finish() the hash takes no more data.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  bool hashData(std::span<const uint8_t> data);
  // Writes the 20-byte hash value of everything hashed so far.
  bool finish(std::span<uint8_t, sha1Length> value);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Derives key bytes from a password. For block i = 1, 2, ...: U1 is the SHA-1
// of the password, the salt and i as a 4-byte big-endian number; each further
// iteration hashes the password and the previous U; the block is the XOR of
// its Us. The key is the first keyLength bytes of the blocks one after the
// other. With no salt and one iteration an 8- or 16-byte key is simply the
// start of SHA-1(password || 00 00 00 01).
// Returns nullopt when keyLength is 0 or above maxKeyLength, iterations is
// below 1, or hashing fails. Intermediate hashes are wiped.
std::optional<KeyBytes> deriveKeyBytes(std::span<const uint8_t> password,
                                       std::span<const uint8_t> salt, int iterations,
                                       size_t keyLength);

// A DES or triple-DES session key. Encryption and decryption are CBC with a
// zero initialisation vector and PKCS#5 padding, each call one whole message
// (the input is the final block). Move-only; the key bytes are wiped when the
// key is destroyed.
class SessionKey {
 public:
  SessionKey(SessionKey&&) noexcept = default;
  SessionKey& operator=(SessionKey&&) noexcept = default;

  AlgorithmId algorithm() const { return algorithm_; }

  // Encrypts input into output and returns the ciphertext length,
  // encryptedLength(input.size()). Output may be the very buffer of the input
  // (in place) or not overlap it at all. An empty input gives one block of
  // padding. nullopt when output is shorter than encryptedLength(input.size())
  // or libcrypto fails.
  std::optional<size_t> encrypt(std::span<const uint8_t> input, std::span<uint8_t> output) const;

  // Decrypts input into output, removes the padding and returns the plain
  // length. Output may be the very buffer of the input, or not overlap it.
  // nullopt when the input is empty or not a whole number of blocks, output
  // is shorter than the input, or the padding is wrong (as with a wrong key);
  // output then holds no plain text worth using.
  std::optional<size_t> decrypt(std::span<const uint8_t> input, std::span<uint8_t> output) const;

 private:
  friend std::optional<SessionKey> importRawKey(std::span<const uint8_t> key);
  friend class KeyContainer;
  SessionKey(AlgorithmId algorithm, KeyBytes bytes) : algorithm_(algorithm), bytes_(std::move(bytes)) {}

  AlgorithmId algorithm_;
  KeyBytes bytes_;
};

// Makes a session key whose value is exactly the given bytes; their number
// chooses the algorithm (algorithmForKeyLength). nullopt for another length,
// or when libcrypto cannot provide the cipher.
std::optional<SessionKey> importRawKey(std::span<const uint8_t> key);

// A wrapped session key: the blob header (type 1, version 2, two zero bytes,
// the session key's algorithm), CALG_RSA_KEYX, then the key encrypted under
// the container's key-exchange key with PKCS#1 v1.5 padding, least
// significant byte first. All integers little-endian.
typedef std::array<uint8_t, wrappedKeyLength> WrappedKey;

// A user's key container: a named RSA key-exchange key pair (1024 bits,
// public exponent 65537) kept in the file "<name>.pem" of
// keyContainerDirectory(), mode 0600. Containers outlive the process and are
// shared by every process of the user. Not copyable; one object may be used
// by one thread at a time.
class KeyContainer {
 public:
  // Opens the container of that name, creating the folder (mode 0700) and a
  // new key pair when the container does not exist yet. When two processes
  // create it at once, both end up with the one that was stored first.
  // Returns NULL when the name is not a bare file name, no folder can be
  // found or made, the container's file cannot be read or does not hold a
  // 1024-bit RSA private key (it is then left as it is, never replaced), or
  // the new key pair cannot be generated or stored.
  static std::unique_ptr<KeyContainer> open(std::string_view name);

  ~KeyContainer();
  KeyContainer(const KeyContainer&) = delete;
  KeyContainer& operator=(const KeyContainer&) = delete;

  // The file that holds the key pair.
  const std::string& path() const { return path_; }

  // The size of the key-exchange key's modulus in bits (exchangeKeyBits).
  size_t exchangeKeyLengthBits() const;

  // Exports the session key wrapped under the key-exchange key. nullopt when
  // libcrypto fails.
  std::optional<WrappedKey> wrapKey(const SessionKey& key) const;

  // Imports a session key that wrapKey of this container produced. nullopt
  // when the blob is not wrappedKeyLength bytes, its header or algorithms are
  // not those wrapKey writes, it was wrapped under another key pair or
  // damaged, or the unwrapped key's length does not fit its algorithm.
  std::optional<SessionKey> unwrapKey(std::span<const uint8_t> blob) const;

 private:
  struct KeyPair;
  KeyContainer(std::string path, std::unique_ptr<KeyPair> keyPair);

  std::string path_;
  std::unique_ptr<KeyPair> keyPair_;
};

// The folder that holds the user's key containers: TELVAR_KEY_CONTAINER_DIR
// when set and not empty; else "telvar" in $XDG_CONFIG_HOME when that is an
// absolute path; else "telvar" in "~/.config", the home folder taken from
// $HOME or the password database. Empty when no home folder can be found.
std::string keyContainerDirectory();

// The file of the container of that name: "<name>.pem" in
// keyContainerDirectory(). Empty when no folder can be found.
std::string keyContainerPath(std::string_view name);

}  // namespace crypto

#endif
