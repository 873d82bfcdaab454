// Body encryption beside plain OpenSSL: cryptBody encrypting and decrypting
// 16 KB message bodies with each encryption type (DES, two-key and three-key
// triple DES, the keys saved under "RIVO2_target"), and the same bytes with
// the same keys through OpenSSL's EVP calls (a cipher context made, set up,
// run over the whole body with its final block, and freed, for every body),
// in alternating rounds (bench/repeated_runs.h), comparing processor time:
// the ratio EVP / key store, whose goal 0.91 is the key store taking at most
// 1.10 times EVP's time. The key container and "PKSTE1" live in a temporary folder
// under /tmp.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/repeated_runs.h"
#include "telvare/engine/key_store.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr size_t kBodySize = 16 * 1024;

// Removed at exit.
const std::string& folder() {
  static const TemporaryFolder scratch("keystore-bench");
  static const std::string made = scratch.path().string();
  return made;
}

struct TypeCase {
  int type;
  const char* name;
  const char* evpName;
  std::vector<uint8_t> key;
};

const TypeCase typeCases[] = {
    {engine::ENC_DES, "des", "DES-CBC", {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1}},
    {engine::ENC_3DES_112, "3des112", "DES-EDE-CBC", {0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a, 0x79, 0x88,
                                                       0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78}},
    {engine::ENC_3DES, "3des", "DES-EDE3-CBC", {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
                                                0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18}},
};

const std::vector<uint8_t>& plainBody() {
  static const std::vector<uint8_t> body = [] {
    std::vector<uint8_t> bytes(kBodySize);
    std::mt19937 random(7);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  }();
  return body;
}

// The session's key store with the three keys saved, opened once.
engine::KeyStore* keyStore() {
  static engine::KeyStore* store = [] {
    ::setenv("TELVAR_KEY_CONTAINER_DIR", (folder() + "/keys").c_str(), 1);
    engine::KeyStore* opened = nullptr;
    if (engine::openCrypto(&opened, folder() + "/PKSTE1") != engine::CRYPT_OK) abort();
    for (const TypeCase& c : typeCases) {
      if (engine::saveRawKey(opened, c.type, engine::kRawKeyTarget, c.key.data()) != engine::CRYPT_OK) abort();
    }
    return opened;
  }();
  return store;
}

// OpenSSL's own library context with the providers single DES needs.
OSSL_LIB_CTX* evpContext() {
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
    if (OSSL_PROVIDER_load(made, "legacy") == nullptr || OSSL_PROVIDER_load(made, "default") == nullptr) abort();
    return made;
  }();
  return context;
}

// One whole body through EVP: context, set-up, update, final block.
size_t evpCrypt(const EVP_CIPHER* cipher, const uint8_t* key, bool encrypt, const std::vector<uint8_t>& in,
                std::vector<uint8_t>& out) {
  static const uint8_t zeroIv[8] = {};
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int updated = 0, finished = 0;
  if (EVP_CipherInit_ex2(context, cipher, key, zeroIv, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CipherUpdate(context, out.data(), &updated, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(context, out.data() + updated, &finished) != 1) {
    abort();
  }
  EVP_CIPHER_CTX_free(context);
  return static_cast<size_t>(updated + finished);
}

std::vector<uint8_t> encryptedBody(const TypeCase& c) {
  std::vector<uint8_t> out(kBodySize + 8);
  size_t length = 0;
  if (engine::cryptBody(keyStore(), true, "", plainBody(), out, &length, c.type, engine::kRawKeyTarget) != 0) abort();
  out.resize(length);
  return out;
}

void keyStoreCrypt(benchmark::State& state, const TypeCase& c, bool encrypt) {
  const std::vector<uint8_t> in = encrypt ? plainBody() : encryptedBody(c);
  std::vector<uint8_t> out(kBodySize + 8);
  for (auto _ : state) {
    size_t length = 0;
    if (engine::cryptBody(keyStore(), encrypt, "", in, out, &length, c.type, engine::kRawKeyTarget) != 0) abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

void evpReference(benchmark::State& state, const TypeCase& c, bool encrypt) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(evpContext(), c.evpName, nullptr);
  if (cipher == nullptr) abort();
  const std::vector<uint8_t> in = encrypt ? plainBody() : encryptedBody(c);
  std::vector<uint8_t> out(kBodySize + 8);
  for (auto _ : state) {
    evpCrypt(cipher, c.key.data(), encrypt, in, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Both sides work on the same bytes and give the same result.
  std::vector<uint8_t> mine(kBodySize + 8);
  size_t length = 0;
  engine::cryptBody(keyStore(), encrypt, "", in, mine, &length, c.type, engine::kRawKeyTarget);
  if (length != evpCrypt(cipher, c.key.data(), encrypt, in, out) || !std::equal(mine.begin(), mine.begin() + length, out.begin())) {
    state.SkipWithError("the key store and EVP disagree");
  }
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<benchruns::Comparison> comparisons;
  for (const TypeCase& c : typeCases) {
    for (bool encrypt : {true, false}) {
      std::string operation = std::string(encrypt ? "encrypt/" : "decrypt/") + c.name;
      benchmark::RegisterBenchmark((operation + "/keystore").c_str(), keyStoreCrypt, c, encrypt)
          ->MinTime(0.2)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((operation + "/evp").c_str(), evpReference, c, encrypt)
          ->MinTime(0.2)->Unit(benchmark::kMicrosecond);
      comparisons.push_back({operation + " 16 KB body", operation + "/keystore", operation + "/evp", 1 / 1.10, true});
    }
  }
  int status = benchruns::runInterleaved(argc, argv, "keystore", comparisons);
  engine::KeyStore* store = keyStore();
  engine::closeCrypto(&store);
  return status;
}
