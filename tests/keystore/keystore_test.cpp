// The engine's key store "PKSTE1", its key cache, body encryption and the
// three key exports, in both flavours.
//
// Expected ciphertexts come from outside this code: the derived keys from
// python3's hashlib (the first 8 or 16 bytes of SHA-1(password 00 00 00 01)),
// the ciphertexts from the openssl command line (`openssl enc -des-cbc
// -K <key> -iv 0000000000000000 -provider legacy -provider default`, and
// -des-ede-cbc, -des-ede3-cbc). The file's bytes are written out here by
// offset, independently of the code's codec.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/engine_test_support.h"
#include "telvare/engine/key_store.h"
#include "telvare/engine/session.h"
#include "common/telvare.h"

namespace {

// Raw bytes as written to and read back from the store file.
typedef std::vector<uint8_t> Bytes;

// Each test gets its own working folder and its own key container folder.
class KeyStoreTest : public testing::Test {
 protected:
  // The container folder is the "keys" subfolder of this test's scratch folder. Tests can
  // therefore check both the folder and the store's contents without touching one another.
  KeyStoreTest() { ::setenv("TELVAR_KEY_CONTAINER_DIR", (folder.path() / "keys").c_str(), 1); }
  // Closes any store a test left open before the environment variable is removed.
  ~KeyStoreTest() override {
    engine::closeCrypto(&store);
    ::unsetenv("TELVAR_KEY_CONTAINER_DIR");
  }

  // Tests name the store by the relative path PKSTE1 and read it back through folder, so both must
  // refer to the same place.
  ScratchFolder folder;
  engine::KeyStore* store = nullptr;
};

#if !TELVAR_CE

// Reads pairs of hex digits. A trailing odd digit is dropped because of the i + 1 < size test, so
// "0a1" gives {0x0a}. A non-hex pair makes stoi throw.
Bytes fromHex(std::string_view hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Little-endian: the byte at offset + 3 is shifted in first and ends up highest. For example, 00
// 01 00 00 gives 256. at() throws if fewer than four bytes remain.
uint32_t u32At(const Bytes& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes.at(offset + static_cast<size_t>(i));
  return v;
}

// Writes the least significant byte first, so 272 (0x110) becomes 10 01 00 00.
void putU32(Bytes& bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

// trunc lets a shorter damaged file fully replace a longer good one.
void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using engine::cryptBody;
using engine::openCrypto;
using engine::saveRawKey;

const char* const kPassword = "Pa55word";
const char* const kHello = "Hello, Telvar";            // 13 bytes: one block of cipher text
const char* const kSixteen = "exactly16bytes!!";       // 16 bytes: a whole padding block more
// A file is a 272-byte header followed by fixed 256-byte records, so its size is 272 + 256 ×
// count.
constexpr size_t kHeader = 272, kRecord = 256;

struct Encrypted {
  int result;
  Bytes bytes;
};

// Sizes the output to the input rounded down to 8 plus one block: 13 bytes give 16 and 16 give 24,
// room for the padding block. Length starts at 12345 so that a failure which leaves it untouched
// is caught. On success the output is trimmed to the reported length; on failure it is emptied.
Encrypted crypt(engine::KeyStore* store, bool encrypt, int type, std::string_view target, const Bytes& data,
                std::string_view password = kPassword) {
  Bytes out(data.size() / 8 * 8 + 8, 0xEE);
  size_t length = 12345;
  int result = cryptBody(store, encrypt, password, data, out, &length, type, target);
  out.resize(result == 0 ? length : 0);
  if (result != 0) {
    EXPECT_EQ(length, 0u) << "a failure writes no length";
  }
  return {result, out};
}

Encrypted encryptBody(engine::KeyStore* store, int type, std::string_view target, std::string_view plain) {
  return crypt(store, true, type, target, bytesOf(plain));
}

// The raw keys and their answers from the openssl command.
struct RawKeyCase {
  int type;
  std::string_view key;
  std::string_view helloCipher;
  std::string_view sixteenCipher;
};

// Key lengths are 8, 16 and 24 bytes for the three types. Each case holds the expected ciphertext
// for both plaintexts.
const RawKeyCase rawKeyCases[] = {
    {engine::ENC_DES, "133457799bbcdff1", "155fb7b71ab63147c4c18ed6c7f22d77",
     "3faf9867e17557c4a5fdb3dc570a6cfe1fd2e0d13190d955"},
    {engine::ENC_3DES_112, "1f2e3d4c5b6a79880f1e2d3c4b5a6978", "cde76ee4e2a5f4f27c4c72f6e195b1b2",
     "57e8a4fb5dfef4eec949a4059d49e895a0616d6889b4528e"},
    {engine::ENC_3DES, "8899aabbccddeeff0011223344556677a1b2c3d4e5f60718", "348168cc5bf2e76bc3e35fe48466572c",
     "ba18a19d8aa42b8541fd174e7c934728bc4f298588857f75"},
};

// The header of a file with count records, written out by offset.
Bytes expectedHeader(uint32_t count) {
  // Count at offset 4, record size 256 at 8 and first-record offset 272 at 12, all little-endian,
  // with the rest of the header zero.
  Bytes header(kHeader, 0);
  header[0] = 0x02;
  header[2] = 0x07;
  putU32(header, 4, count);
  putU32(header, 8, 256);
  putU32(header, 12, 272);
  return header;
}

// Opening a missing store creates it holding only a zero-count header, readable only by its owner.
TEST_F(KeyStoreTest, ANewFileHoldsTheHeaderAloneWithMode0600) {
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(folder.read("PKSTE1"), expectedHeader(0));
  struct stat status;
  ASSERT_EQ(::stat("PKSTE1", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // The container's key pair lives in the user's folder, not beside the store.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "keys" / "TELVARKC2.pem"));
  // Exactly two entries, PKSTE1 and keys, so nothing else is created beside the store.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2) << "PKSTE1 and keys/ only";
}

TEST_F(KeyStoreTest, DefaultKeysAreDerivedFromThePassword) {
  // SHA-1("Pa55word" 00 00 00 01) = 115a19736e028969 d74c85596aa688f0 ...
  struct Case {
    int type;
    std::string_view cipher;
  } cases[] = {{engine::ENC_DES, "0f283add4ca137d0406a636d333fbe54"},
               {engine::ENC_3DES_112, "01149d0133ead02fd54ab8277516e56d"}};
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Encrypted sent = encryptBody(store, c.type, "orders_target", kHello);
    ASSERT_EQ(sent.result, 0);
    EXPECT_EQ(sent.bytes, fromHex(c.cipher));
    // Decrypting the ciphertext just produced must give back the original 13 bytes.
    Encrypted back = crypt(store, false, c.type, "orders_target", sent.bytes);
    ASSERT_EQ(back.result, 0);
    EXPECT_EQ(back.bytes, bytesOf(kHello));
  }
}

// The first encryption for a target with no saved key derives both password keys at once. That
// gives two records named "default", with types 1 and 2 and origin 0, even though only DES was
// asked for.
TEST_F(KeyStoreTest, TwoDerivedKeysMakeTwoRecordsThatALaterRunRewritesInPlace) {
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  ASSERT_EQ(encryptBody(store, engine::ENC_DES, "orders_target", kHello).result, 0);
  Bytes file = folder.read("PKSTE1");
  ASSERT_EQ(file.size(), kHeader + 2 * kRecord);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + kHeader), expectedHeader(2));
  // The algorithm field expected in record 0 and in record 1, in that order.
  const uint32_t algorithms[] = {0x6601, 0x6609};
  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    Bytes record(file.begin() + static_cast<long>(kHeader + n * kRecord),
                 file.begin() + static_cast<long>(kHeader + (n + 1) * kRecord));
    // The 104-byte name field holds the name zero-padded to its full width.
    Bytes name(104, 0);
    std::copy_n("default", 7, name.begin());
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 104), name);
    EXPECT_EQ(u32At(record, 104), n + 1) << "type";
    EXPECT_EQ(u32At(record, 108), 0u) << "origin: derived";
    EXPECT_EQ(u32At(record, 112), 140u) << "wrapped key length";
    EXPECT_EQ(u32At(record, 116), 0x00000201u) << "blob type and version";
    EXPECT_EQ(u32At(record, 120), algorithms[n]);
    EXPECT_EQ(u32At(record, 124), 0xA400u) << "wrapped under the key-exchange key";
  }

  // A later run with the same password derives the keys again and rewrites
  // the two records where they are.
  engine::closeCrypto(&store);
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  ASSERT_EQ(encryptBody(store, engine::ENC_3DES_112, "orders_target", kHello).result, 0);
  file = folder.read("PKSTE1");
  // 784 = 272 + 2 × 256: the same two records and count 2, not four records.
  EXPECT_EQ(file.size(), 784u);
  EXPECT_EQ(u32At(file, 4), 2u);
}

// Saves one raw key per type under the same target. Each type gets its own record, so the store
// holds three.
TEST_F(KeyStoreTest, RawKeysSavedForTheRawKeyTargetEncryptAsTheOpensslCommand) {
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  for (const RawKeyCase& c : rawKeyCases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(saveRawKey(store, c.type, "RIVO2_target", fromHex(c.key).data()), 0);
    Encrypted hello = encryptBody(store, c.type, "RIVO2_target", kHello);
    ASSERT_EQ(hello.result, 0);
    EXPECT_EQ(hello.bytes, fromHex(c.helloCipher)) << "13 bytes give 16";
    Encrypted sixteen = encryptBody(store, c.type, "RIVO2_target", kSixteen);
    ASSERT_EQ(sixteen.result, 0);
    EXPECT_EQ(sixteen.bytes, fromHex(c.sixteenCipher)) << "16 bytes give 24";
  }
  EXPECT_EQ(folder.read("PKSTE1").size(), kHeader + 3 * kRecord);
  // Origin 1 marks a saved key, where derived keys carry 0.
  EXPECT_EQ(u32At(folder.read("PKSTE1"), kHeader + 108), 1u) << "origin: saved";

  // A new run reads the keys back from the file, and decrypts in place.
  engine::closeCrypto(&store);
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  for (const RawKeyCase& c : rawKeyCases) {
    SCOPED_TRACE(c.type);
    Bytes body = fromHex(c.sixteenCipher);
    size_t length = 0;
    // Input and output are the same buffer. The 24 ciphertext bytes decrypt to 16, so the padding
    // block is removed.
    ASSERT_EQ(cryptBody(store, false, kPassword, body, body, &length, c.type, "RIVO2_target"), 0);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 16), bytesOf(kSixteen));
  }
  // Decrypting for a target that has saved keys derives no default keys, so the size stays at
  // three records.
  EXPECT_EQ(folder.read("PKSTE1").size(), kHeader + 3 * kRecord) << "nothing derived for the raw key target";
}

// RIVO2_target gets no derived fallback: with nothing saved, encryption fails. Saving a key makes
// it usable at once in the same run.
TEST_F(KeyStoreTest, AKeySavedDuringARunIsUsedByThatRun) {
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  EXPECT_EQ(encryptBody(store, engine::ENC_DES, "RIVO2_target", kHello).result, engine::CRYPT_FAILED)
      << "no key yet";
  ASSERT_EQ(saveRawKey(store, engine::ENC_DES, "RIVO2_target", fromHex(rawKeyCases[0].key).data()), 0);
  EXPECT_EQ(encryptBody(store, engine::ENC_DES, "RIVO2_target", kHello).bytes, fromHex(rawKeyCases[0].helloCipher));

  // A second save of the same name and type replaces the cached key and the
  // record, and this run encrypts with it at once.
  ASSERT_EQ(saveRawKey(store, engine::ENC_DES, "RIVO2_target", fromHex("0f283add4ca137d0").data()), 0);
  EXPECT_EQ(encryptBody(store, engine::ENC_DES, "RIVO2_target", kHello).bytes,
            fromHex("cfe6b876e6ed56dc0f340ccdd4086812"));
  // Only one record exists after two saves of the same name and type.
  EXPECT_EQ(folder.read("PKSTE1").size(), kHeader + kRecord);
}

// Full three-key DES is not derived from the password. Another target can use it only after a key
// is saved under the name "default".
TEST_F(KeyStoreTest, TripleDesForAnotherTargetNeedsASavedDefaultKey) {
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  EXPECT_EQ(encryptBody(store, engine::ENC_3DES, "orders_target", kHello).result, engine::CRYPT_FAILED);
  const RawKeyCase& c = rawKeyCases[2];
  ASSERT_EQ(saveRawKey(store, engine::ENC_3DES, "default", fromHex(c.key).data()), 0);
  EXPECT_EQ(encryptBody(store, engine::ENC_3DES, "orders_target", kHello).bytes, fromHex(c.helloCipher));
}

TEST_F(KeyStoreTest, AWrongKeyFailsTheDecryption) {
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  Encrypted sent = encryptBody(store, engine::ENC_3DES_112, "orders_target", kSixteen);
  ASSERT_EQ(sent.result, 0);
  // Closing drops the cached derived keys, so the next store has to derive them again.
  engine::closeCrypto(&store);
  // The server encrypted with the key of another password.
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  EXPECT_EQ(crypt(store, false, engine::ENC_3DES_112, "orders_target", sent.bytes, "other").result,
            engine::CRYPT_FAILED);
  // The keys are derived once per opened store: the right password comes
  // too late for this one.
  EXPECT_EQ(crypt(store, false, engine::ENC_3DES_112, "orders_target", sent.bytes, kPassword).result,
            engine::CRYPT_FAILED);
}

// Edge cases with nothing to do or bad input. An empty body and ENC_NONE both succeed with length
// 0 and leave the output untouched. Types 4 and -1 are rejected as bad types, and a null store
// fails. A key saved with type 4 is refused over its key length. None of these adds a record, so
// the file keeps only its header.
TEST_F(KeyStoreTest, BodiesWithoutWorkAndUnknownTypes) {
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  Bytes out(16, 0xEE);
  size_t length = 99;
  EXPECT_EQ(cryptBody(store, true, kPassword, {}, out, &length, engine::ENC_DES, "x"), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(cryptBody(store, true, kPassword, bytesOf(kHello), out, &length, engine::ENC_NONE, "x"), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(out, Bytes(16, 0xEE)) << "nothing written";
  EXPECT_EQ(cryptBody(store, true, kPassword, bytesOf(kHello), out, &length, 4, "x"), engine::CRYPT_BAD_TYPE);
  EXPECT_EQ(cryptBody(store, true, kPassword, bytesOf(kHello), out, &length, -1, "x"), engine::CRYPT_BAD_TYPE);
  EXPECT_EQ(cryptBody(nullptr, true, kPassword, bytesOf(kHello), out, &length, 1, "x"), engine::CRYPT_FAILED);
  EXPECT_EQ(saveRawKey(store, 4, "x", fromHex(rawKeyCases[2].key).data()), engine::CRYPT_BAD_KEY_LENGTH);
  EXPECT_EQ(folder.read("PKSTE1").size(), kHeader) << "nothing derived or stored";
}

// The cache holds three entries and replaces them in turn. The fourth new key evicts the first.
TEST_F(KeyStoreTest, TheCacheReplacesItsEntriesInTurn) {
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  auto put = [&](const char* name, std::string_view hex) {
    std::optional<crypto::SessionKey> key = crypto::importRawKey(fromHex(hex));
    ASSERT_TRUE(key);
    engine::cacheKey(*store, name, engine::ENC_DES, std::move(*key));
  };
  auto cached = [&](const char* name) { return engine::findCachedKey(*store, name, engine::ENC_DES) != nullptr; };
  put("k0", "0101010101010101");
  put("k1", "0202020202020202");
  put("k2", "0303030303030303");
  put("k3", "0404040404040404");
  EXPECT_FALSE(cached("k0")) << "the fourth key takes the first slot";
  EXPECT_TRUE(cached("k1") && cached("k2") && cached("k3"));
  EXPECT_EQ(store->cacheUsed, 3u);

  // A key of a name and type already cached takes that entry's slot and
  // leaves the turn where it was: the next new key still replaces k1.
  put("k2", rawKeyCases[0].key);
  put("k4", "0505050505050505");
  EXPECT_FALSE(cached("k1"));
  EXPECT_TRUE(cached("k2") && cached("k3") && cached("k4"));
  Bytes out(16);
  // Encrypting with k2's entry directly must give the DES raw-key ciphertext, which proves the
  // entry now holds the replacing key.
  std::optional<size_t> length = engine::findCachedKey(*store, "k2", engine::ENC_DES)->encrypt(bytesOf(kHello), out);
  ASSERT_TRUE(length);
  EXPECT_EQ(out, fromHex(rawKeyCases[0].helloCipher)) << "k2 holds its new key";
  EXPECT_EQ(engine::findCachedKey(*store, "k2", engine::ENC_3DES_112), nullptr) << "the type is part of the key";
  put("k5", "0606060606060606");
  EXPECT_FALSE(cached("k2")) << "k2 kept its slot, which is next in turn";
  EXPECT_TRUE(cached("k3") && cached("k4") && cached("k5"));
}

// Two ways to make opening fail. In both, the store stays null and a second attempt fails the same
// way instead of reusing a half-opened state.
TEST_F(KeyStoreTest, AFailedOpenLeavesNothingOpenAndFailsAgain) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::string path;
  } cases[] = {
      {"container folder is a file",
       [&] {
         // Pointing the container folder at a plain file makes the container unusable.
         writeFile(folder.path() / "not-a-folder", bytesOf("x"));
         ::setenv("TELVAR_KEY_CONTAINER_DIR", (folder.path() / "not-a-folder").c_str(), 1);
       },
       "PKSTE1"},
      {"store in a missing folder", [] {}, "missing/PKSTE1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.breakIt();
    EXPECT_EQ(openCrypto(&store, c.path), engine::CRYPT_OPEN_FAILED);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(openCrypto(&store, c.path), engine::CRYPT_OPEN_FAILED) << "every later exchange fails again";
    EXPECT_EQ(store, nullptr);
    ::setenv("TELVAR_KEY_CONTAINER_DIR", (folder.path() / "keys").c_str(), 1);
  }
  // Neither failure left a store file in the scratch folder.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "PKSTE1"));
}

// A file made by the code: one DES key saved under "RIVO2_target".
Bytes fileWithOneRawKey(engine::KeyStore*& store, const ScratchFolder& folder) {
  EXPECT_EQ(openCrypto(&store, "PKSTE1"), 0);
  EXPECT_EQ(saveRawKey(store, engine::ENC_DES, "RIVO2_target", fromHex(rawKeyCases[0].key).data()), 0);
  engine::closeCrypto(&store);
  return folder.read("PKSTE1");
}

// A damaged header still opens without error, but the file is treated as holding no keys. Every
// save then answers KEY_UNAVAILABLE and the file stays byte for byte as it was.
TEST_F(KeyStoreTest, DamagedFilesAreReadAsNotFoundAndNeverWrittenOver) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"magic", [](Bytes& f) { f[0] = 0x03; }},
      {"record size", [](Bytes& f) { putU32(f, 8, 255); }},
      {"first record offset", [](Bytes& f) { putU32(f, 12, 300); }},
      {"header cut short", [](Bytes& f) { f.resize(100); }},
      {"empty", [](Bytes& f) { f.clear(); }},
  };
  // The good file holds one saved DES record for RIVO2_target.
  Bytes good = fileWithOneRawKey(store, folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = good;
    c.damage(damaged);
    writeFile("PKSTE1", damaged);
    ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
    EXPECT_EQ(folder.read("PKSTE1"), damaged) << "opening keeps the file as it is";
    EXPECT_EQ(encryptBody(store, engine::ENC_DES, "RIVO2_target", kHello).result, engine::CRYPT_FAILED);
    EXPECT_EQ(saveRawKey(store, engine::ENC_DES, "other", fromHex(rawKeyCases[0].key).data()),
              engine::CRYPT_KEY_UNAVAILABLE);
    EXPECT_EQ(encryptBody(store, engine::ENC_DES, "orders_target", kHello).result, engine::CRYPT_KEY_UNAVAILABLE)
        << "the derived keys cannot be stored either";
    EXPECT_EQ(folder.read("PKSTE1"), damaged) << "never written over";
    engine::closeCrypto(&store);
  }
}

// A damaged record is skipped on lookup. A new save is appended after it as record two, and the
// damaged bytes are kept.
TEST_F(KeyStoreTest, ADamagedRecordIsNotFoundAndANewOneIsAppendedBesideIt) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"wrapped key length", [](Bytes& f) { putU32(f, kHeader + 112, 139); }},
      {"name without terminator", [](Bytes& f) { std::fill_n(f.begin() + kHeader, 104, 'n'); }},
      {"wrapped key bytes", [](Bytes& f) { f[kHeader + 200] ^= 0xFF; }},
  };
  Bytes good = fileWithOneRawKey(store, folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = good;
    c.damage(damaged);
    writeFile("PKSTE1", damaged);
    ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
    EXPECT_EQ(encryptBody(store, engine::ENC_DES, "RIVO2_target", kHello).result, engine::CRYPT_FAILED);
    ASSERT_EQ(saveRawKey(store, engine::ENC_3DES, "RIVO2_target", fromHex(rawKeyCases[2].key).data()), 0);
    Bytes file = folder.read("PKSTE1");
    ASSERT_EQ(file.size(), kHeader + 2 * kRecord);
    EXPECT_EQ(u32At(file, 4), 2u);
    // The expected bytes are the damaged file with only the count patched to 2, compared over the
    // header and the first record.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + kHeader + kRecord),
              [&] { Bytes b(damaged); putU32(b, 4, 2); return b; }())
        << "the damaged record stays as it was";
    engine::closeCrypto(&store);
  }
}

TEST_F(KeyStoreTest, ANewRecordGoesWhereTheCountSays) {
  // A record written by an append whose count never reached the header.
  Bytes file = fileWithOneRawKey(store, folder);
  // Pads the file with a second record's worth of 0xAB bytes while the header count still says 1.
  file.resize(kHeader + 2 * kRecord, 0xAB);
  writeFile("PKSTE1", file);
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  ASSERT_EQ(saveRawKey(store, engine::ENC_3DES, "RIVO2_target", fromHex(rawKeyCases[2].key).data()), 0);
  file = folder.read("PKSTE1");
  ASSERT_EQ(file.size(), kHeader + 2 * kRecord);
  EXPECT_EQ(u32At(file, 4), 2u);
  // Offset 104 of the second record holds type 3, the newly saved key's type.
  EXPECT_EQ(u32At(file, kHeader + kRecord + 104), 3u) << "the stray bytes were overwritten by the new record";

  // A count beyond the end of the file: the records there are missing, and
  // nothing is appended into a hole.
  putU32(file, 4, 1000);
  writeFile("PKSTE1", file);
  engine::closeCrypto(&store);
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  // Record 2 sits inside the file, so lookups still find it despite the inflated count.
  EXPECT_EQ(encryptBody(store, engine::ENC_3DES, "RIVO2_target", kHello).bytes, fromHex(rawKeyCases[2].helloCipher))
      << "the records that are there are still found";
  EXPECT_EQ(saveRawKey(store, engine::ENC_DES, "third", fromHex(rawKeyCases[0].key).data()),
            engine::CRYPT_KEY_UNAVAILABLE);
  // The refused save left the file unchanged.
  EXPECT_EQ(folder.read("PKSTE1"), file);
}

TEST_F(KeyStoreTest, ARewrittenRecordsNameIsZeroFilledPastItsTerminator) {
  // A record whose name field still holds bytes behind its terminator, as
  // the tail of a longer name would: rewriting it must clear them.
  Bytes file = fileWithOneRawKey(store, folder);
  const std::string_view name = "RIVO2_target";
  // Overwrites every byte after the name and its terminator up to the end of the 104-byte field.
  std::fill(file.begin() + static_cast<long>(kHeader + name.size() + 1), file.begin() + kHeader + 104, 'x');
  writeFile("PKSTE1", file);
  ASSERT_EQ(openCrypto(&store, "PKSTE1"), 0);
  ASSERT_EQ(saveRawKey(store, engine::ENC_DES, name, fromHex(rawKeyCases[0].key).data()), 0);
  file = folder.read("PKSTE1");
  ASSERT_EQ(file.size(), kHeader + kRecord) << "the record is rewritten in place";
  Bytes expected(104, 0);
  std::copy(name.begin(), name.end(), expected.begin());
  EXPECT_EQ(Bytes(file.begin() + kHeader, file.begin() + kHeader + 104), expected);
}

// The exports, on a session of their own.
class KeyExportTest : public KeyStoreTest {
 protected:
  // Each export test runs on a fresh session. Its store is closed before the session, so no open
  // store outlives it.
  KeyExportTest() : session(telvarOpen()) {}
  ~KeyExportTest() override {
    engine::closeCrypto(&session->keyStore);
    telvarClose(session);
  }
  SyncSession* session;
};

// With no store open, each export opens one for the call and closes it afterwards. Type 256 +
// ENC_DES is saved and matched as ENC_DES. Names must match exactly. A save with type 4 answers 0
// but adds no record.
TEST_F(KeyExportTest, ExportsOpenAStoreForTheCallWhenNoneIsOpen) {
  EXPECT_EQ(telvarIsEncryptKey(session, "RIVO2_target", 0, engine::ENC_DES), 0);
  EXPECT_EQ(folder.read("PKSTE1"), expectedHeader(0)) << "a missing file is created empty";

  Bytes key = fromHex(rawKeyCases[0].key);
  EXPECT_EQ(telvarSaveEncryptKey(session, 256 + engine::ENC_DES, "RIVO2_target", key.data()), 0);
  EXPECT_EQ(session->keyStore, nullptr) << "the store of the call is closed again";
  EXPECT_EQ(folder.read("PKSTE1").size(), kHeader + kRecord);
  EXPECT_EQ(telvarIsEncryptKey(session, "RIVO2_target", 0, engine::ENC_DES), 1);
  EXPECT_EQ(telvarIsEncryptKey(session, "RIVO2_target", 7, 256 + engine::ENC_DES), 1) << "type modulo 256";
  EXPECT_EQ(telvarIsEncryptKey(session, "RIVO2_target", 0, engine::ENC_3DES_112), 0);
  EXPECT_EQ(telvarIsEncryptKey(session, "RIVO2", 0, engine::ENC_DES), 0) << "exact names";

  EXPECT_EQ(telvarSaveEncryptKey(session, 4, "RIVO2_target", key.data()), 0);
  EXPECT_EQ(folder.read("PKSTE1").size(), kHeader + kRecord) << "type 4 stores nothing";
  EXPECT_EQ(telvarGenDesKey(), 0);

  // The saved key is the one a run uses.
  ASSERT_EQ(openCrypto(&session->keyStore, "PKSTE1"), 0);
  EXPECT_EQ(encryptBody(session->keyStore, engine::ENC_DES, "RIVO2_target", kHello).bytes,
            fromHex(rawKeyCases[0].helloCipher));
}

// A save into an already open store also updates that store's cache. Removing the file then shows
// that encryption is served from the cache alone.
TEST_F(KeyExportTest, ASaveIntoTheOpenStoreIsUsedAtOnce) {
  ASSERT_EQ(openCrypto(&session->keyStore, "PKSTE1"), 0);
  Bytes key = fromHex(rawKeyCases[1].key);
  EXPECT_EQ(telvarSaveEncryptKey(session, engine::ENC_3DES_112, "RIVO2_target", key.data()), 0);
  EXPECT_EQ(telvarIsEncryptKey(session, "RIVO2_target", 0, engine::ENC_3DES_112), 1);
  std::filesystem::remove("PKSTE1");  // the cache alone now holds the key
  EXPECT_EQ(encryptBody(session->keyStore, engine::ENC_3DES_112, "RIVO2_target", kHello).bytes,
            fromHex(rawKeyCases[1].helloCipher));
}

// A header with byte 0 zeroed makes the save fail with -1 and leaves the file unchanged. The log
// names the key that failed, while neither the log nor stdout may contain the key bytes.
TEST_F(KeyExportTest, AFailedSaveAnswersAFailureAndIsLoggedWithoutTheKey) {
  Bytes damaged = expectedHeader(0);
  damaged[0] = 0;
  writeFile("PKSTE1", damaged);
  const char* keyText = "K3yByt3s";  // printable key bytes, so a leak would show as text
  testing::internal::CaptureStdout();
  EXPECT_EQ(telvarSaveEncryptKey(session, engine::ENC_DES, "RIVO2_target",
                                 reinterpret_cast<const unsigned char*>(keyText)), -1);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(folder.read("PKSTE1"), damaged);
  Bytes logBytes = folder.read("LOGDB-TELV");
  std::string log(logBytes.begin(), logBytes.end());
  EXPECT_NE(log.find("KRTC000E: Failed to store the encryption key \"RIVO2_target\""), std::string::npos) << log;
  for (const std::string& out : {log, printed}) {
    EXPECT_EQ(out.find(keyText), std::string::npos);
    EXPECT_EQ(out.find("4b33794279743373"), std::string::npos);
  }
}

#else  // the Windows CE build

// In this build any name and type reports a key, and saving and generating a key both answer 0.
// Opening a store fails and leaves it null. Encrypting with type 1 fails, type 0 succeeds with
// length 0, and saving a raw key fails.
TEST_F(KeyStoreTest, TheWindowsCeBuildHasNoEncryption) {
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  const unsigned char key[24] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(telvarIsEncryptKey(session, T("RIVO2_target"), 0, 1), 1);
  EXPECT_EQ(telvarIsEncryptKey(session, T("anything"), 0, 3), 1);
  EXPECT_EQ(telvarSaveEncryptKey(session, 1, T("RIVO2_target"), key), 0);
  EXPECT_EQ(telvarGenDesKey(), 0);

  EXPECT_EQ(engine::openCrypto(&store, "PKSTE1"), engine::CRYPT_NOT_AVAILABLE)
      << "the exchange reports -308, encryption not available";
  EXPECT_EQ(store, nullptr);
  Bytes body(16, 'x');
  Bytes out(24);
  size_t length = 5;
  EXPECT_EQ(engine::cryptBody(store, true, T("pw"), body, out, &length, 1, T("RIVO2_target")), engine::CRYPT_FAILED);
  EXPECT_EQ(engine::cryptBody(store, true, T("pw"), body, out, &length, 0, T("RIVO2_target")), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_NE(engine::saveRawKey(store, 1, T("RIVO2_target"), key), 0);
  telvarClose(session);

  // Walks the whole scratch folder to check that no store file and no key container folder was
  // created.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
    EXPECT_NE(entry.path().filename(), "PKSTE1");
    EXPECT_NE(entry.path().filename(), "keys") << "no key container";
  }
}

#endif

}  // namespace
