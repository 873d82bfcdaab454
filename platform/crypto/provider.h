// The library's own OpenSSL library context and the algorithms fetched from
// it, shared by the modules of platform/crypto. Internal: not installed with
// crypto.h.
//
// The context loads OpenSSL's default provider and its legacy provider, which
// holds single DES. It reads no OpenSSL configuration file, so the result does
// not depend on the machine's openssl.cnf. It is made on first use and lives
// until the process ends.
#ifndef TELVAR_PLATFORM_CRYPTO_PROVIDER_H
#define TELVAR_PLATFORM_CRYPTO_PROVIDER_H

#include <openssl/evp.h>

#include <memory>

#include "platform/crypto/crypto.h"

namespace crypto::provider {

// The library context, or NULL when OpenSSL could not make it.
OSSL_LIB_CTX* libraryContext();

// The CBC cipher of a session key algorithm, or NULL when the algorithm is
// not a session key algorithm or its provider could not be loaded.
const EVP_CIPHER* cipherFor(AlgorithmId algorithm);

// SHA-1, or NULL when unavailable.
const EVP_MD* sha1();

// Owners of libcrypto objects.
struct FreeCipherContext {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct FreeDigestContext {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FreeKeyContext {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
typedef std::unique_ptr<EVP_CIPHER_CTX, FreeCipherContext> CipherContext;
typedef std::unique_ptr<EVP_MD_CTX, FreeDigestContext> DigestContext;
typedef std::unique_ptr<EVP_PKEY_CTX, FreeKeyContext> KeyContext;
typedef std::unique_ptr<EVP_PKEY, FreeKey> Key;

}  // namespace crypto::provider

#endif
