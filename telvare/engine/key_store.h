// The key store and body encryption of the desktop engine.
//
// Message bodies of a subscription with an encryption type travel encrypted
// with DES or triple DES. The session keys come from the user's password
// (the "default" keys, derived once per opened store) or from raw bytes that
// the server or a front end hands over. Each key is kept, wrapped under the
// user's key container "TELVARKC2", in the file "PKSTE1" of the data folder,
// and the last three used are cached in the session's KeyStore.
//
// "PKSTE1" (integers little-endian):
//   header, 272 bytes: magic 0x00070002, number of records, record size 256,
//     offset of the first record 272, then 256 zero bytes;
//   record n at 272 + 256 n: key name (char[104], NUL-terminated,
//     zero-filled), encryption type (i32), origin (i32: 0 derived from the
//     password, 1 saved from raw bytes), wrapped key length (i32, 140), the
//     140-byte wrapped key.
// A record is found by exact name and type. A record whose name is not
// terminated or whose wrapped key is not 140 bytes is damaged and counts as
// not found; a file whose header is damaged is read as empty and is never
// written over. A new record goes at the offset the header's count gives.
// The file is created with mode 0600 and opened for each single lookup or
// write, so that every process of the user sees the others' keys.
//
// The Windows CE build compiles this file without any cryptography: it has
// no KeyStore, openCrypto answers CRYPT_NOT_AVAILABLE, and the three exports
// give that build's fixed answers.
//
// Key bytes and passwords are never logged or printed; buffers that held
// them are wiped.
#ifndef TELVAR_ENGINE_KEY_STORE_H
#define TELVAR_ENGINE_KEY_STORE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/engine_files.h"
#include "common/text.h"

#if !(defined(TELVAR_CE) && TELVAR_CE)
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/crypto/crypto.h"
#endif

namespace engine {

// The encryption of a subscription's message bodies (its "en" parameter).
enum EncryptionType { ENC_NONE = 0, ENC_DES = 1, ENC_3DES_112 = 2, ENC_3DES = 3 };

// Results of the calls below. Only the engine reads them: a front end sees
// the key exports' own answers.
enum CryptResult {
  CRYPT_OK = 0,
  CRYPT_FAILED = -1,         // encryption or decryption failed, or no such key
  CRYPT_NOT_AVAILABLE = -1,  // openCrypto of the Windows CE build
  CRYPT_OPEN_FAILED = -2,    // openCrypto: no key container or no "PKSTE1"
  CRYPT_BAD_TYPE = -5,       // cryptBody: an encryption type above 3
  CRYPT_KEY_UNAVAILABLE = -6,  // no memory, a key import failed, or "PKSTE1"
                               // could not be opened, read or written
  CRYPT_BAD_KEY_LENGTH = -7,   // a type that names no key length
};

constexpr const char* kKeyStoreFileName = engine_files::kKeyStore;

// The name of the keys derived from the password, and the one target whose
// bodies use the key saved under its own name.
constexpr const char* kDefaultKeyName = "default";
constexpr const char* kRawKeyTarget = "RIVO2_target";

// The key length in bytes of an encryption type: 8, 16 or 24; 0 for any
// other type.
size_t keyLengthOfType(int type);

struct KeyStore;

// Opens the session's key store: the user's key container and the key store
// file at keyStorePath (the data folder's "PKSTE1"), which is created with
// its header alone when missing. Does nothing when *store is already open.
// Returns CRYPT_OK; CRYPT_OPEN_FAILED when the container cannot be had or
// the file can neither be opened nor created; CRYPT_KEY_UNAVAILABLE when
// there is no memory; CRYPT_NOT_AVAILABLE in the Windows CE build. On any
// failure nothing stays allocated and *store stays NULL, so that the next
// call tries again and reports again.
CryptResult openCrypto(KeyStore** store, const std::string& keyStorePath);

// Destroys the cached keys (wiping them), releases the container, frees the
// store and sets *store to NULL. A NULL *store is left alone.
void closeCrypto(KeyStore** store);

// Encrypts or decrypts one message body. The key is the one saved under the
// target when the target is kRawKeyTarget, else the "default" key of the
// type; the first use of "default" in an opened store derives its DES and
// two-key triple-DES keys from password and stores them. *outputLength is
// set to the length written, 0 on failure and when nothing is to be done:
// empty data or type ENC_NONE (CRYPT_OK, output untouched).
// REQUIRES: output holds at least (data.size() / 8) * 8 + 8 bytes to
// encrypt, data.size() bytes to decrypt; it is the very buffer of data or
// does not overlap it.
// Returns CRYPT_OK; CRYPT_BAD_TYPE for a type outside 0 to 3; CRYPT_FAILED
// when no store is open, there is no key of that name and type, or the
// cipher fails (a wrong key fails the padding check of a decryption); a
// failure to derive, import or store the "default" keys.
CryptResult cryptBody(KeyStore* store, bool encrypt, text::tstring_view password, std::span<const uint8_t> data,
                      std::span<uint8_t> output, size_t* outputLength, int type, text::tstring_view target);

// Makes a session key of the type from raw bytes (keyLengthOfType(type) of
// them at key), stores it in "PKSTE1" under name (cut to 103 characters,
// origin 1) and puts it in the cache, so that this run uses it even when it
// could not be stored. Returns CRYPT_OK; CRYPT_BAD_KEY_LENGTH for a type
// without a key length or a NULL key; CRYPT_KEY_UNAVAILABLE when no store is
// open, the import fails or the key could not be stored.
CryptResult saveRawKey(KeyStore* store, int type, text::tstring_view name, const uint8_t* key);

#if !(defined(TELVAR_CE) && TELVAR_CE)

constexpr size_t kKeyCacheSize = 3;
constexpr size_t kKeyNameWidth = 104;  // characters of a record's name, NUL included

struct CachedKey {
  std::string name;
  int type = ENC_NONE;
  std::optional<crypto::SessionKey> key;
};

// The session's key store while encryption is in use.
struct KeyStore {
  std::unique_ptr<crypto::KeyContainer> container;
  std::array<CachedKey, kKeyCacheSize> cache;
  bool derived = false;   // the "default" keys were derived in this store
  size_t nextSlot = 0;    // the cache slot the next new key replaces
  size_t cacheUsed = 0;   // cache entries in use, at most kKeyCacheSize
  std::string filePath;   // "PKSTE1"
};

// The cached key of that name and type; NULL when it is not cached.
const crypto::SessionKey* findCachedKey(const KeyStore& store, std::string_view name, int type);

// Puts a key in the cache: into the slot of the entry of the same name and
// type, else into the next slot in turn (0, 1, 2, 0, ...), destroying the
// key that held it.
void cacheKey(KeyStore& store, std::string_view name, int type, crypto::SessionKey key);

#endif

}  // namespace engine

#endif
