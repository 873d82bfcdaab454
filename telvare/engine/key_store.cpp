// The key store "PKSTE1", the session's key cache, body encryption and the
// three key exports telvarIsEncryptKey, telvarSaveEncryptKey and
// telvarGenDesKey (see key_store.h for the file layout).
//
// The desktop build keeps session keys from platform/crypto: the key
// container wraps each key for the file, and unwraps it when a later run
// needs it again. The file codec works by explicit offset on byte arrays;
// the file itself is reached through a small handle that is opened for one
// lookup or one write and closed again. The Windows CE build compiles only
// the fixed answers at the end of this file.
#include "telvare/engine/key_store.h"

#include "common/export_guard.h"
#include "common/message_codes.h"
#include "telvare/engine/session.h"

#if !(defined(TELVAR_CE) && TELVAR_CE)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "common/byte_fields.h"
#include "platform/sys/file_replace.h"
#include "platform/sys/positional_io.h"
#endif

namespace engine {

size_t keyLengthOfType(int type) {
  switch (type) {
    case ENC_DES: return 8;
    case ENC_3DES_112: return 16;
    case ENC_3DES: return 24;
    default: return 0;
  }
}

#if !(defined(TELVAR_CE) && TELVAR_CE)

namespace {

// The file format: header and record fields by offset.
constexpr uint32_t kKeyStoreMagic = 0x00070002;
constexpr size_t kHeaderSize = 272;
constexpr size_t kRecordSize = 256;
constexpr size_t kMagicOffset = 0;
constexpr size_t kCountOffset = 4;
constexpr size_t kRecordSizeOffset = 8;
constexpr size_t kFirstRecordOffset = 12;

constexpr size_t kNameOffset = 0;
constexpr size_t kTypeOffset = kNameOffset + kKeyNameWidth;
constexpr size_t kOriginOffset = kTypeOffset + 4;
constexpr size_t kBlobLengthOffset = kOriginOffset + 4;
constexpr size_t kBlobOffset = kBlobLengthOffset + 4;

static_assert(kTypeOffset == 104 && kBlobOffset == 116, "record fields at their offsets");
static_assert(kBlobOffset + crypto::wrappedKeyLength == kRecordSize, "a record is 256 bytes");
static_assert(kFirstRecordOffset + 4 + 256 == kHeaderSize, "the header is 272 bytes");

enum KeyOrigin { ORIGIN_DERIVED = 0, ORIGIN_SAVED = 1 };

typedef std::array<uint8_t, kHeaderSize> HeaderBytes;
typedef std::array<uint8_t, kRecordSize> RecordBytes;

struct KeyRecord {
  std::string name;
  int32_t type = ENC_NONE;
  int32_t origin = ORIGIN_DERIVED;
  crypto::WrappedKey wrapped{};
};

// A key name as the record keeps it: up to the first NUL, at most 103
// characters.
std::string recordName(std::string_view name) {
  size_t n = 0;
  while (n < name.size() && n < kKeyNameWidth - 1 && name[n] != 0) ++n;
  return std::string(name.substr(0, n));
}

HeaderBytes encodeHeader(uint32_t count) {
  HeaderBytes bytes{};
  bytes::putU32(&bytes[kMagicOffset], kKeyStoreMagic);
  bytes::putU32(&bytes[kCountOffset], count);
  bytes::putU32(&bytes[kRecordSizeOffset], kRecordSize);
  bytes::putU32(&bytes[kFirstRecordOffset], kHeaderSize);
  return bytes;
}

// The record count of a header; nullopt when the magic, the record size or
// the first record's offset is not the one this code writes.
std::optional<uint32_t> decodeHeader(const HeaderBytes& bytes) {
  if (bytes::getU32(&bytes[kMagicOffset]) != kKeyStoreMagic ||
      bytes::getU32(&bytes[kRecordSizeOffset]) != kRecordSize ||
      bytes::getU32(&bytes[kFirstRecordOffset]) != kHeaderSize) {
    return std::nullopt;
  }
  return bytes::getU32(&bytes[kCountOffset]);
}

// The record's bytes, from zeros: the name field is zero-filled past its
// terminator, so a rewritten record keeps nothing of the name it replaces.
RecordBytes encodeRecord(const KeyRecord& record) {
  RecordBytes bytes{};
  std::string name = recordName(record.name);
  for (size_t i = 0; i < name.size(); ++i) bytes[kNameOffset + i] = static_cast<uint8_t>(name[i]);
  bytes::putI32(&bytes[kTypeOffset], record.type);
  bytes::putI32(&bytes[kOriginOffset], record.origin);
  bytes::putI32(&bytes[kBlobLengthOffset], static_cast<int32_t>(crypto::wrappedKeyLength));
  std::copy(record.wrapped.begin(), record.wrapped.end(), bytes.begin() + kBlobOffset);
  return bytes;
}

// nullopt for a damaged record: a name without its terminator, or a wrapped
// key length other than 140.
std::optional<KeyRecord> decodeRecord(const RecordBytes& bytes) {
  size_t nameLength = text::boundedLength(reinterpret_cast<const char*>(&bytes[kNameOffset]), kKeyNameWidth);
  if (nameLength == kKeyNameWidth ||
      bytes::getI32(&bytes[kBlobLengthOffset]) != static_cast<int32_t>(crypto::wrappedKeyLength)) {
    return std::nullopt;
  }
  KeyRecord record;
  record.name.assign(reinterpret_cast<const char*>(&bytes[kNameOffset]), nameLength);
  record.type = bytes::getI32(&bytes[kTypeOffset]);
  record.origin = bytes::getI32(&bytes[kOriginOffset]);
  std::copy(bytes.begin() + kBlobOffset, bytes.end(), record.wrapped.begin());
  return record;
}

uint64_t recordOffset(uint64_t index) { return kHeaderSize + kRecordSize * index; }

// "PKSTE1" opened for one lookup or one write; closed when destroyed.
class KeyStoreFile {
 public:
  // nullopt when the file cannot be opened (missing among other reasons).
  static std::optional<KeyStoreFile> open(const std::string& path, bool forWriting) {
    int fd = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return KeyStoreFile(fd);
  }

  KeyStoreFile(KeyStoreFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  KeyStoreFile& operator=(KeyStoreFile&&) = delete;
  ~KeyStoreFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The record count; nullopt when the header is short or damaged.
  std::optional<uint32_t> readHeader() const {
    HeaderBytes bytes;
    if (!readAt(0, bytes.data(), bytes.size())) return std::nullopt;
    return decodeHeader(bytes);
  }

  bool writeHeader(uint32_t count) const {
    HeaderBytes bytes = encodeHeader(count);
    return writeAt(0, bytes.data(), bytes.size());
  }

  // Reads record index whole: false at the end of the file.
  bool readRecord(uint32_t index, RecordBytes& bytes) const {
    return readAt(recordOffset(index), bytes.data(), bytes.size());
  }

  bool writeRecord(uint32_t index, const RecordBytes& bytes) const {
    return writeAt(recordOffset(index), bytes.data(), bytes.size());
  }

  // The index of the first undamaged record of that name and type among the
  // header's count, with the record; nullopt when there is none.
  std::optional<std::pair<uint32_t, KeyRecord>> findRecord(uint32_t count, std::string_view name,
                                                             int type) const {
    RecordBytes bytes;
    for (uint32_t i = 0; i < count && readRecord(i, bytes); ++i) {
      std::optional<KeyRecord> record = decodeRecord(bytes);
      if (record && record->type == type && record->name == name) return std::make_pair(i, std::move(*record));
    }
    return std::nullopt;
  }

  // The file's size in bytes; nullopt when it cannot be had.
  std::optional<uint64_t> size() const {
    struct stat status;
    if (::fstat(fd_, &status) != 0) return std::nullopt;
    return static_cast<uint64_t>(status.st_size);
  }

 private:
  explicit KeyStoreFile(int fd) : fd_(fd) {}

  // Whole reads and writes: false on an error or at the end of the file.
  bool readAt(uint64_t offset, uint8_t* data, size_t length) const {
    return positional_io::readAt(fd_, offset, data, length) == length;
  }

  bool writeAt(uint64_t offset, const uint8_t* data, size_t length) const {
    return positional_io::writeAt(fd_, offset, data, length);
  }

  int fd_;
};

// Creates "PKSTE1" with its header alone, mode 0600. The header is written
// to a temporary file that is then put in place only where no file is yet
// (platform/sys's file replacement, without hard links where the file
// system refuses them), so that no half-made file is ever seen and a file
// another process made meanwhile is kept. True when the file exists
// afterwards.
bool createKeyStoreFile(const std::string& path) {
  ReplacementFile file;
  HeaderBytes header = encodeHeader(0);
  if (!file.create(path, NewFileMode::OwnerOnly) ||
      !file.write(std::string_view(reinterpret_cast<const char*>(header.data()), header.size())) || !file.finish()) {
    return false;
  }
  return file.putInPlaceWithoutReplacing() || errno == EEXIST;
}

// Writes the key, wrapped under the container, as the record of (name,
// type): over the record of the same name and type, else as a new record at
// the offset the header's count gives, after which the count is raised.
// Returns CRYPT_OK, or CRYPT_KEY_UNAVAILABLE when the key cannot be wrapped
// or the file cannot be opened, is damaged or cannot be written; a damaged
// file is left as it is.
CryptResult storeKey(const KeyStore& store, std::string_view name, int type, KeyOrigin origin,
                     const crypto::SessionKey& key) {
  KeyRecord record;
  record.name = recordName(name);
  record.type = type;
  record.origin = origin;
  std::optional<crypto::WrappedKey> wrapped = store.container->wrapKey(key);
  if (!wrapped) return CRYPT_KEY_UNAVAILABLE;
  record.wrapped = *wrapped;

  std::optional<KeyStoreFile> file = KeyStoreFile::open(store.filePath, true);
  if (!file) return CRYPT_KEY_UNAVAILABLE;
  std::optional<uint32_t> count = file->readHeader();
  if (!count) return CRYPT_KEY_UNAVAILABLE;
  RecordBytes bytes = encodeRecord(record);
  if (auto found = file->findRecord(*count, record.name, type)) {
    return file->writeRecord(found->first, bytes) ? CRYPT_OK : CRYPT_KEY_UNAVAILABLE;
  }
  // A header that counts more records than the file holds is damaged: an
  // append there would leave a hole of zeros, or a file of any size.
  std::optional<uint64_t> fileSize = file->size();
  if (!fileSize || recordOffset(*count) > *fileSize || *count == UINT32_MAX) return CRYPT_KEY_UNAVAILABLE;
  if (!file->writeRecord(*count, bytes) || !file->writeHeader(*count + 1)) return CRYPT_KEY_UNAVAILABLE;
  return CRYPT_OK;
}

// The key of (name, type) read from "PKSTE1"; nullopt when the file or an
// undamaged record of that name and type is missing, or its wrapped key
// does not unwrap under the container.
std::optional<crypto::SessionKey> loadStoredKey(const KeyStore& store, std::string_view name, int type) {
  std::optional<KeyStoreFile> file = KeyStoreFile::open(store.filePath, false);
  if (!file) return std::nullopt;
  std::optional<uint32_t> count = file->readHeader();
  if (!count) return std::nullopt;
  auto found = file->findRecord(*count, recordName(name), type);
  if (!found) return std::nullopt;
  return store.container->unwrapKey(found->second.wrapped);
}

bool hasStoredKey(const KeyStore& store, std::string_view name, int type) {
  std::optional<KeyStoreFile> file = KeyStoreFile::open(store.filePath, false);
  if (!file) return false;
  std::optional<uint32_t> count = file->readHeader();
  return count && file->findRecord(*count, recordName(name), type).has_value();
}

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Derives the "default" DES and two-key triple-DES keys from the password
// (the start of SHA-1(password || 00 00 00 01)), stores and caches them.
CryptResult deriveDefaultKeys(KeyStore& store, std::string_view password) {
  const int types[] = {ENC_DES, ENC_3DES_112};
  for (int type : types) {
    std::optional<crypto::KeyBytes> bytes = crypto::deriveKeyBytes(bytesOf(password), {}, 1, keyLengthOfType(type));
    if (!bytes) return CRYPT_KEY_UNAVAILABLE;
    std::optional<crypto::SessionKey> key = crypto::importRawKey(bytes->bytes());
    if (!key) return CRYPT_KEY_UNAVAILABLE;
    CryptResult result = storeKey(store, kDefaultKeyName, type, ORIGIN_DERIVED, *key);
    if (result != CRYPT_OK) return result;
    cacheKey(store, kDefaultKeyName, type, std::move(*key));
  }
  store.derived = true;
  return CRYPT_OK;
}

}  // namespace

const crypto::SessionKey* findCachedKey(const KeyStore& store, std::string_view name, int type) {
  std::string wanted = recordName(name);
  for (size_t i = 0; i < store.cacheUsed; ++i) {
    const CachedKey& entry = store.cache[i];
    if (entry.type == type && entry.name == wanted && entry.key) return &*entry.key;
  }
  return nullptr;
}

void cacheKey(KeyStore& store, std::string_view name, int type, crypto::SessionKey key) {
  std::string wanted = recordName(name);
  size_t slot = store.cacheUsed;
  for (size_t i = 0; i < store.cacheUsed; ++i) {
    if (store.cache[i].type == type && store.cache[i].name == wanted) slot = i;
  }
  if (slot == store.cacheUsed) {
    slot = store.nextSlot;
    store.nextSlot = (store.nextSlot + 1) % kKeyCacheSize;
    if (store.cacheUsed < kKeyCacheSize) store.cacheUsed += 1;
  }
  CachedKey& entry = store.cache[slot];
  entry.name = std::move(wanted);
  entry.type = type;
  entry.key = std::move(key);  // the key held before is destroyed and wiped
}

CryptResult openCrypto(KeyStore** store, const std::string& keyStorePath) {
  if (*store != nullptr) return CRYPT_OK;
  std::unique_ptr<KeyStore> opened(new (std::nothrow) KeyStore);
  if (opened == nullptr) return CRYPT_KEY_UNAVAILABLE;
  opened->filePath = keyStorePath;
  opened->container = crypto::KeyContainer::open(crypto::keyContainerName);
  if (opened->container == nullptr) return CRYPT_OPEN_FAILED;
  // A file that exists is used as it is, however damaged: it is never
  // created over.
  int fd = ::open(keyStorePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != ENOENT || !createKeyStoreFile(keyStorePath)) {
    return CRYPT_OPEN_FAILED;
  }
  *store = opened.release();
  return CRYPT_OK;
}

void closeCrypto(KeyStore** store) {
  delete *store;
  *store = nullptr;
}

CryptResult cryptBody(KeyStore* store, bool encrypt, text::tstring_view password, std::span<const uint8_t> data,
                      std::span<uint8_t> output, size_t* outputLength, int type, text::tstring_view target) {
  if (outputLength != nullptr) *outputLength = 0;
  if (data.empty() || type == ENC_NONE) return CRYPT_OK;
  if (type < ENC_NONE || type > ENC_3DES) return CRYPT_BAD_TYPE;
  if (store == nullptr) return CRYPT_FAILED;

  std::string_view name = target == kRawKeyTarget ? std::string_view(kRawKeyTarget) : kDefaultKeyName;
  if (name == kDefaultKeyName && !store->derived) {
    CryptResult result = deriveDefaultKeys(*store, password);
    if (result != CRYPT_OK) return result;
  }
  const crypto::SessionKey* key = findCachedKey(*store, name, type);
  if (key == nullptr) {
    // A key that is not found is not cached: a later save or run may add it.
    std::optional<crypto::SessionKey> loaded = loadStoredKey(*store, name, type);
    if (!loaded) return CRYPT_FAILED;
    cacheKey(*store, name, type, std::move(*loaded));
    key = findCachedKey(*store, name, type);
  }
  std::optional<size_t> length = encrypt ? key->encrypt(data, output) : key->decrypt(data, output);
  if (!length) return CRYPT_FAILED;
  if (outputLength != nullptr) *outputLength = *length;
  return CRYPT_OK;
}

CryptResult saveRawKey(KeyStore* store, int type, text::tstring_view name, const uint8_t* key) {
  size_t length = keyLengthOfType(type);
  if (length == 0 || key == nullptr) return CRYPT_BAD_KEY_LENGTH;
  if (store == nullptr) return CRYPT_KEY_UNAVAILABLE;
  std::optional<crypto::SessionKey> sessionKey = crypto::importRawKey({key, length});
  if (!sessionKey) return CRYPT_KEY_UNAVAILABLE;
  CryptResult result = storeKey(*store, name, type, ORIGIN_SAVED, *sessionKey);
  cacheKey(*store, name, type, std::move(*sessionKey));
  return result;
}

#else  // the Windows CE build: no cryptography

CryptResult openCrypto(KeyStore** store, const std::string& keyStorePath) { return CRYPT_NOT_AVAILABLE; }

void closeCrypto(KeyStore** store) { *store = nullptr; }

CryptResult cryptBody(KeyStore* store, bool encrypt, text::tstring_view password, std::span<const uint8_t> data,
                      std::span<uint8_t> output, size_t* outputLength, int type, text::tstring_view target) {
  if (outputLength != nullptr) *outputLength = 0;
  return data.empty() || type == ENC_NONE ? CRYPT_OK : CRYPT_FAILED;
}

CryptResult saveRawKey(KeyStore* store, int type, text::tstring_view name, const uint8_t* key) {
  return CRYPT_KEY_UNAVAILABLE;
}

#endif

namespace {

#if !(defined(TELVAR_CE) && TELVAR_CE)

// The store a key export works on: the session's open one, else one opened
// for this call alone and closed when the call ends.
class StoreForCall {
 public:
  explicit StoreForCall(SyncSession* session) : store_(session->keyStore) {
    if (store_ == nullptr) {
      result_ = openCrypto(&own_, dataFilePath(session, kKeyStoreFileName));
      store_ = own_;
    }
  }
  StoreForCall(const StoreForCall&) = delete;
  StoreForCall& operator=(const StoreForCall&) = delete;
  ~StoreForCall() { closeCrypto(&own_); }

  // CRYPT_OK, or why no store could be opened for the call.
  CryptResult result() const { return result_; }
  // The store; NULL when result() is not CRYPT_OK.
  KeyStore* get() const { return store_; }

 private:
  KeyStore* own_ = nullptr;
  KeyStore* store_;
  CryptResult result_ = CRYPT_OK;
};

// 1 when "PKSTE1" holds a key of that name and type, else 0.
int isEncryptKey(SyncSession* session, const tchar* name, int type) {
  StoreForCall store(session);
  if (store.result() != CRYPT_OK) return 0;
  return hasStoredKey(*store.get(), name, type & 0xFF) ? 1 : 0;
}

// Saves the raw key and logs a failure without the key. True when the key
// is stored in "PKSTE1".
bool saveEncryptKey(SyncSession* session, int type, const tchar* name, const unsigned char* key) {
  CryptResult result;
  {
    StoreForCall store(session);
    result = store.result();
    if (result == CRYPT_OK) result = saveRawKey(store.get(), type, name, key);
  }
  if (result == CRYPT_OK) return true;
  text::tstring line = T("Failed to store the encryption key \"");
  line += recordName(name);
  line += T("\"");
  logLine(session, MSG_ADAPTER_FAILURE, line.c_str());
  return false;
}

#endif

}  // namespace

}  // namespace engine

using namespace engine;

// The key exports answer what they answer on failure (0) when anything
// throws: see common/export_guard.h.
extern "C" {

#if !(defined(TELVAR_CE) && TELVAR_CE)

int telvarIsEncryptKey(SyncSession* session, const tchar* name, int reserved, int type) {
  if (session == nullptr || name == nullptr) return 0;
  return guardExport(0, [&] { return isEncryptKey(session, name, type); });
}

// 0 when the key is stored, or when there is nothing to store (no key
// length for the type, or no name or key); -1 when a key was not stored.
int telvarSaveEncryptKey(SyncSession* session, int type, const tchar* name, const unsigned char* key) {
  type &= 0xFF;
  if (session == nullptr || name == nullptr || key == nullptr || keyLengthOfType(type) == 0) return 0;
  return guardExport(-1, [&] { return saveEncryptKey(session, type, name, key) ? 0 : -1; });
}

#else

int telvarIsEncryptKey(SyncSession* session, const tchar* name, int reserved, int type) { return 1; }

int telvarSaveEncryptKey(SyncSession* session, int type, const tchar* name, const unsigned char* key) { return 0; }

#endif

// Nothing to generate: the server hands keys over. Cannot fail.
int telvarGenDesKey(void) { return 0; }

}  // extern "C"
