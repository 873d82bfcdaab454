// The library's own OpenSSL library context: see provider.h.
#include "platform/crypto/provider.h"

#include <openssl/provider.h>

namespace crypto::provider {

namespace {

// Everything fetched once, freed when the process ends. Destroyed before
// libcrypto's own clean-up, which is registered while the context is made.
class Algorithms {
 public:
  // When OSSL_LIB_CTX_new fails, it returns at once and leaves every member null, so each accessor
  // below answers null.
  Algorithms() {
    context_ = OSSL_LIB_CTX_new();
    if (context_ == nullptr) return;
    default_ = OSSL_PROVIDER_load(context_, "default");
    legacy_ = OSSL_PROVIDER_load(context_, "legacy");
    // A provider that failed to load leaves its algorithms unfetched here, and the pointer null;
    // importRawKey and runCipher test for that.
    des_ = EVP_CIPHER_fetch(context_, "DES-CBC", nullptr);
    tripleDes112_ = EVP_CIPHER_fetch(context_, "DES-EDE-CBC", nullptr);
    tripleDes_ = EVP_CIPHER_fetch(context_, "DES-EDE3-CBC", nullptr);
    sha1_ = EVP_MD_fetch(context_, "SHA1", nullptr);
  }

  // It frees in the reverse order of creation: the fetched algorithms first, then the providers,
  // and the context last.
  ~Algorithms() {
    EVP_MD_free(sha1_);
    EVP_CIPHER_free(tripleDes_);
    EVP_CIPHER_free(tripleDes112_);
    EVP_CIPHER_free(des_);
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    OSSL_LIB_CTX_free(context_);
  }

  // A copy would free the same libcrypto objects a second time.
  Algorithms(const Algorithms&) = delete;
  Algorithms& operator=(const Algorithms&) = delete;

  OSSL_LIB_CTX* context() const { return context_; }
  const EVP_MD* sha1() const { return sha1_; }

  const EVP_CIPHER* cipher(AlgorithmId algorithm) const {
    switch (algorithm) {
      case CALG_DES: return des_;
      case CALG_3DES_112: return tripleDes112_;
      case CALG_3DES: return tripleDes_;
      // Any id other than the three session key algorithms gets null.
      default: return nullptr;
    }
  }

 private:
  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  EVP_CIPHER* des_ = nullptr;
  EVP_CIPHER* tripleDes112_ = nullptr;
  EVP_CIPHER* tripleDes_ = nullptr;
  EVP_MD* sha1_ = nullptr;
};

const Algorithms& algorithms() {
  // A function-local static is built on the first call, and C++ makes that start thread-safe.
  static const Algorithms instance;
  return instance;
}

}  // namespace

OSSL_LIB_CTX* libraryContext() {
  return algorithms().context();
}

const EVP_CIPHER* cipherFor(AlgorithmId algorithm) {
  return algorithms().cipher(algorithm);
}

const EVP_MD* sha1() {
  return algorithms().sha1();
}

}  // namespace crypto::provider
