// The user's key containers and the wrapping of session keys under their
// key-exchange key: see crypto.h.
//
// A container is one file, "<name>.pem" in keyContainerDirectory(): the RSA
// key-exchange private key as unencrypted PKCS#8 PEM, mode 0600, in a folder
// of mode 0700. A new key pair is written under a temporary name and put in
// place only where no container is yet (without hard links, which vfat and
// exFAT refuse), so no process ever reads a half-written container, and
// when two processes create the same container at once the first one put in
// place wins and the other loads it. A file that exists but does not hold a usable key is
// never replaced: the keys wrapped under it would be lost.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/byte_fields.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/provider.h"
#include "platform/sys/file_replace.h"

namespace crypto {

struct KeyContainer::KeyPair {
  provider::Key key;
};

namespace {

constexpr uint8_t simpleBlobType = 1;
constexpr uint8_t blobVersion = 2;
constexpr size_t blobHeaderLength = 12;  // blob header and the wrapping key's algorithm
constexpr size_t exchangeKeyBytes = exchangeKeyBits / 8;
static_assert(blobHeaderLength + exchangeKeyBytes == wrappedKeyLength);

// A container file is under a kilobyte; anything far larger is not one.
constexpr size_t maxContainerFileLength = 64 * 1024;

// A container name becomes a file name: nothing that leaves the folder.
bool isBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != 0) return home;
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

// Makes the folder and any missing parent, each new one with mode 0700.
bool makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

enum class LoadResult { loaded, missing, failed };

// Reads the container file's key pair into `key`: a 1024-bit RSA private key.
LoadResult loadKeyPair(const std::string& path, provider::Key& key) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LoadResult::missing : LoadResult::failed;
  std::vector<char> text(maxContainerFileLength);
  size_t length = 0;
  ssize_t got;
  while (length < text.size() && (got = read(fd, text.data() + length, text.size() - length)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      length = text.size();  // unreadable: treated as too long
      break;
    }
    length += static_cast<size_t>(got);
  }
  close(fd);
  if (length < text.size()) {
    BIO* input = BIO_new_mem_buf(text.data(), static_cast<int>(length));
    if (input != nullptr) {
      key.reset(PEM_read_bio_PrivateKey_ex(input, nullptr, nullptr, nullptr,
                                           provider::libraryContext(), nullptr));
      BIO_free(input);
    }
  }
  OPENSSL_cleanse(text.data(), text.size());
  bool usable = key != nullptr && EVP_PKEY_is_a(key.get(), "RSA") &&
                EVP_PKEY_get_bits(key.get()) == static_cast<int>(exchangeKeyBits);
  if (!usable) key.reset();
  return usable ? LoadResult::loaded : LoadResult::failed;
}

provider::Key generateKeyPair() {
  provider::KeyContext context(
      EVP_PKEY_CTX_new_from_name(provider::libraryContext(), "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (context == nullptr || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(exchangeKeyBits)) != 1 ||
      EVP_PKEY_generate(context.get(), &key) != 1) {
    return nullptr;
  }
  return provider::Key(key);
}

enum class StoreResult { stored, alreadyThere, failed };

// Writes the key pair to a new file of mode 0600 and puts it in place as
// `path`, unless a container file is already there (platform/sys's file
// replacement: without hard links where the file system refuses them).
StoreResult storeKeyPair(const std::string& path, EVP_PKEY* key) {
  ReplacementFile file;
  if (!file.create(path, NewFileMode::OwnerOnly)) return StoreResult::failed;
  BIO* output = BIO_new_fd(file.fd(), BIO_NOCLOSE);
  bool written = output != nullptr &&
                 PEM_write_bio_PrivateKey_ex(output, key, nullptr, nullptr, 0, nullptr, nullptr,
                                             provider::libraryContext(), nullptr) == 1 &&
                 BIO_flush(output) == 1;
  BIO_free(output);
  if (!written || !file.finish()) return StoreResult::failed;
  if (file.putInPlaceWithoutReplacing()) return StoreResult::stored;
  return errno == EEXIST ? StoreResult::alreadyThere : StoreResult::failed;
}

// A public-key operation context on the key pair with PKCS#1 v1.5 padding.
// Padding errors are reported as errors, not answered with a random result.
provider::KeyContext rsaContext(EVP_PKEY* key, bool encrypt) {
  provider::KeyContext context(
      EVP_PKEY_CTX_new_from_pkey(provider::libraryContext(), key, nullptr));
  if (context == nullptr ||
      (encrypt ? EVP_PKEY_encrypt_init(context.get()) : EVP_PKEY_decrypt_init(context.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1) {
    return nullptr;
  }
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
  unsigned int implicitRejection = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &implicitRejection),
      OSSL_PARAM_construct_end()};
  if (!encrypt && EVP_PKEY_CTX_set_params(context.get(), params) != 1) return nullptr;
#endif
  return context;
}

}  // namespace

std::string keyContainerDirectory() {
  const char* chosen = std::getenv("TELVAR_KEY_CONTAINER_DIR");
  if (chosen != nullptr && chosen[0] != 0) return chosen;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/telvar";
  std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.config/telvar";
}

std::string keyContainerPath(std::string_view name) {
  std::string folder = keyContainerDirectory();
  return folder.empty() ? std::string() : folder + "/" + std::string(name) + ".pem";
}

KeyContainer::KeyContainer(std::string path, std::unique_ptr<KeyPair> keyPair)
    : path_(std::move(path)), keyPair_(std::move(keyPair)) {}

KeyContainer::~KeyContainer() = default;

std::unique_ptr<KeyContainer> KeyContainer::open(std::string_view name) {
  std::string folder = keyContainerDirectory();
  if (!isBareName(name) || folder.empty() || !makeFolders(folder)) return nullptr;
  std::string path = keyContainerPath(name);
  auto keyPair = std::make_unique<KeyPair>();
  LoadResult loaded = loadKeyPair(path, keyPair->key);
  if (loaded == LoadResult::missing) {
    keyPair->key = generateKeyPair();
    if (keyPair->key == nullptr) return nullptr;
    switch (storeKeyPair(path, keyPair->key.get())) {
      case StoreResult::stored: loaded = LoadResult::loaded; break;
      case StoreResult::alreadyThere: loaded = loadKeyPair(path, keyPair->key); break;
      case StoreResult::failed: return nullptr;
    }
  }
  if (loaded != LoadResult::loaded) return nullptr;
  return std::unique_ptr<KeyContainer>(new KeyContainer(std::move(path), std::move(keyPair)));
}

size_t KeyContainer::exchangeKeyLengthBits() const {
  return static_cast<size_t>(EVP_PKEY_get_bits(keyPair_->key.get()));
}

std::optional<WrappedKey> KeyContainer::wrapKey(const SessionKey& key) const {
  provider::KeyContext context = rsaContext(keyPair_->key.get(), true);
  std::array<uint8_t, exchangeKeyBytes> encrypted;
  size_t encryptedLength = encrypted.size();
  std::span<const uint8_t> keyBytes = key.bytes_.bytes();
  if (context == nullptr ||
      EVP_PKEY_encrypt(context.get(), encrypted.data(), &encryptedLength, keyBytes.data(),
                       keyBytes.size()) != 1 ||
      encryptedLength != encrypted.size()) {
    return std::nullopt;
  }
  WrappedKey blob{};
  blob[0] = simpleBlobType;
  blob[1] = blobVersion;
  bytes::putU32(&blob[4], key.algorithm());
  bytes::putU32(&blob[8], CALG_RSA_KEYX);
  std::reverse_copy(encrypted.begin(), encrypted.end(), blob.begin() + blobHeaderLength);
  return blob;
}

std::optional<SessionKey> KeyContainer::unwrapKey(std::span<const uint8_t> blob) const {
  if (blob.size() != wrappedKeyLength || blob[0] != simpleBlobType || blob[1] != blobVersion ||
      blob[2] != 0 || blob[3] != 0 || bytes::getU32(&blob[8]) != CALG_RSA_KEYX) {
    return std::nullopt;
  }
  AlgorithmId algorithm = static_cast<AlgorithmId>(bytes::getU32(&blob[4]));
  size_t keyLength = keyLengthOf(algorithm);
  if (keyLength == 0) return std::nullopt;
  std::array<uint8_t, exchangeKeyBytes> encrypted;
  std::reverse_copy(blob.begin() + blobHeaderLength, blob.end(), encrypted.begin());
  provider::KeyContext context = rsaContext(keyPair_->key.get(), false);
  std::array<uint8_t, exchangeKeyBytes> plain;
  size_t plainLength = plain.size();
  std::optional<SessionKey> key;
  if (context != nullptr &&
      EVP_PKEY_decrypt(context.get(), plain.data(), &plainLength, encrypted.data(),
                       encrypted.size()) == 1 &&
      plainLength == keyLength) {
    key = importRawKey(std::span<const uint8_t>(plain.data(), plainLength));
  }
  OPENSSL_cleanse(plain.data(), plain.size());
  return key;
}

}  // namespace crypto
