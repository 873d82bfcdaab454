// SHA-1, key derivation from a password, raw key import and the body ciphers.
//
// Expected values come from outside this code: SHA-1 from the published test
// vectors, ciphertexts from the openssl command line
// (`openssl enc -des-cbc -K <key> -iv 0000000000000000 -provider legacy
// -provider default`, and -des-ede-cbc, -des-ede3-cbc), derived keys from
// python3's hashlib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/crypto.h"

namespace {

std::vector<uint8_t> fromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::vector<uint8_t> bytesOf(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> encrypt(const crypto::SessionKey& key, const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> out(crypto::encryptedLength(plain.size()));
  std::optional<size_t> length = key.encrypt(plain, out);
  if (!length) return {};
  out.resize(*length);
  return out;
}

std::optional<std::vector<uint8_t>> decrypt(const crypto::SessionKey& key,
                                            const std::vector<uint8_t>& cipher) {
  std::vector<uint8_t> out(cipher.size());
  std::optional<size_t> length = key.decrypt(cipher, out);
  if (!length) return std::nullopt;
  out.resize(*length);
  return out;
}

TEST(Sha1, MatchesPublishedVectors) {
  struct Case {
    std::string_view message;
    std::string_view hash;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Hashed in two pieces, as the derivation feeds it.
    std::vector<uint8_t> message = bytesOf(c.message);
    size_t half = message.size() / 2;
    crypto::Sha1 sha1;
    std::array<uint8_t, crypto::sha1Length> value;
    ASSERT_TRUE(sha1.hashData(std::span(message).first(half)));
    ASSERT_TRUE(sha1.hashData(std::span(message).subspan(half)));
    ASSERT_TRUE(sha1.finish(value));
    EXPECT_EQ(std::vector<uint8_t>(value.begin(), value.end()), fromHex(c.hash));
    EXPECT_FALSE(sha1.hashData(message)) << "a finished hash takes no more data";
  }
}

TEST(DeriveKeyBytes, MatchesIndependentlyComputedKeys) {
  struct Case {
    std::string_view password;
    std::string_view salt;
    int iterations;
    size_t length;
    std::string_view key;
  } cases[] = {
      // The engine's use: no salt, one iteration; SHA-1("secret" 00 00 00 01).
      {"secret", "", 1, 8, "a72854c16c3908b1"},
      {"secret", "", 1, 16, "a72854c16c3908b1af7c1ccd6a6dda8f"},
      // 24 bytes take a second block, hashed with the counter 2.
      {"secret", "", 1, 24, "a72854c16c3908b1af7c1ccd6a6dda8f7039dfca542c569f"},
      {"", "", 1, 8, "479e04f3d12d112b"},
      // Salt and further iterations.
      {"password", "NaCl", 3, 24, "fc0fcee5111a61fb693af729bed127533730774026974b27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " " + std::to_string(c.length));
    std::optional<crypto::KeyBytes> key =
        crypto::deriveKeyBytes(bytesOf(c.password), bytesOf(c.salt), c.iterations, c.length);
    ASSERT_TRUE(key);
    EXPECT_EQ(std::vector<uint8_t>(key->bytes().begin(), key->bytes().end()), fromHex(c.key));
  }
}

TEST(DeriveKeyBytes, RefusesLengthsAndIterationsItCannotServe) {
  std::vector<uint8_t> password = bytesOf("secret");
  EXPECT_FALSE(crypto::deriveKeyBytes(password, {}, 1, 0));
  EXPECT_FALSE(crypto::deriveKeyBytes(password, {}, 1, 25));
  EXPECT_FALSE(crypto::deriveKeyBytes(password, {}, 0, 8));
}

struct CipherCase {
  crypto::AlgorithmId algorithm;
  std::string_view key;
  std::string_view plain;
  std::string_view cipher;
};

const CipherCase cipherCases[] = {
    {crypto::CALG_DES, "0123456789abcdef", "", "086f9a1d74c94d4e"},
    {crypto::CALG_DES, "0123456789abcdef", "Hello, Telvar", "0295340db090cc4a7376a8dbe10d2768"},
    {crypto::CALG_DES, "0123456789abcdef", "0123456789ABCDEF",
     "fece28f58618b10a6c9040f97405ac7593dedf5c45cbc1e5"},
    {crypto::CALG_3DES_112, "0123456789abcdeffedcba9876543210", "", "2e24eeb85aef49ae"},
    {crypto::CALG_3DES_112, "0123456789abcdeffedcba9876543210", "Hello, Telvar",
     "492192dc4ab25f5fe23a937cd5f3a147"},
    {crypto::CALG_3DES_112, "0123456789abcdeffedcba9876543210", "0123456789ABCDEF",
     "3bfd3355a8582f5eeb1e64f225248d2f06b71374e7611d99"},
    {crypto::CALG_3DES, "0123456789abcdef23456789abcdef01456789abcdef0123", "",
     "832846b52f9e213d"},
    {crypto::CALG_3DES, "0123456789abcdef23456789abcdef01456789abcdef0123", "Hello, Telvar",
     "6cfd82513929942a5f28c187cdf870fa"},
    {crypto::CALG_3DES, "0123456789abcdef23456789abcdef01456789abcdef0123", "0123456789ABCDEF",
     "f04c6c806a23e59fc3fc386518aecfad3c3cb712cc79ab60"},
};

TEST(SessionKey, CiphersMatchTheOpensslCommand) {
  for (const CipherCase& c : cipherCases) {
    SCOPED_TRACE(std::string(c.key) + " [" + std::string(c.plain) + "]");
    std::optional<crypto::SessionKey> key = crypto::importRawKey(fromHex(c.key));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->algorithm(), c.algorithm);
    std::vector<uint8_t> plain = bytesOf(c.plain);
    std::vector<uint8_t> expected = fromHex(c.cipher);
    EXPECT_EQ(expected.size(), crypto::encryptedLength(plain.size()));
    EXPECT_EQ(encrypt(*key, plain), expected);
    EXPECT_EQ(decrypt(*key, expected), plain);
  }
}

TEST(SessionKey, EncryptsAndDecryptsInPlace) {
  // The engine encrypts into a buffer that holds the body, and decrypts a
  // reply body where it lies.
  const CipherCase& c = cipherCases[1];
  std::optional<crypto::SessionKey> key = crypto::importRawKey(fromHex(c.key));
  ASSERT_TRUE(key);
  std::vector<uint8_t> buffer = bytesOf(c.plain);
  buffer.resize(crypto::encryptedLength(buffer.size()));
  std::span<uint8_t> body(buffer);
  ASSERT_EQ(key->encrypt(body.first(c.plain.size()), body), 16u);
  EXPECT_EQ(buffer, fromHex(c.cipher));
  ASSERT_EQ(key->decrypt(buffer, buffer), c.plain.size());
  buffer.resize(c.plain.size());
  EXPECT_EQ(buffer, bytesOf(c.plain));
}

TEST(SessionKey, PasswordKeysEncryptAsTheServerDoes) {
  // A key derived from the password, imported as raw bytes, against the same
  // key bytes given to the openssl command.
  struct Case {
    size_t length;
    std::string_view cipher;
  } cases[] = {{8, "bbffc057fb50be52354e5a5416a03ff2"}, {16, "3c46555bc597523714f731097e952682"}};
  for (const Case& c : cases) {
    std::optional<crypto::KeyBytes> bytes = crypto::deriveKeyBytes(bytesOf("secret"), {}, 1, c.length);
    ASSERT_TRUE(bytes);
    std::optional<crypto::SessionKey> key = crypto::importRawKey(bytes->bytes());
    ASSERT_TRUE(key);
    EXPECT_EQ(encrypt(*key, bytesOf("Hello, Telvar")), fromHex(c.cipher));
  }
}

TEST(SessionKey, AWrongKeyFailsThePaddingCheck) {
  std::optional<crypto::SessionKey> wrong = crypto::importRawKey(fromHex("fedcba9876543210"));
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(decrypt(*wrong, fromHex(cipherCases[1].cipher)));
}

TEST(SessionKey, RefusesBuffersThatDoNotFit) {
  std::optional<crypto::SessionKey> key = crypto::importRawKey(fromHex(cipherCases[0].key));
  ASSERT_TRUE(key);
  std::vector<uint8_t> data(16, 'x');
  std::vector<uint8_t> out(24);
  EXPECT_FALSE(key->encrypt(data, std::span(out).first(23))) << "no room for the padding block";
  EXPECT_FALSE(key->encrypt(data, std::span(data.data() + 1, 15 + 8)))
      << "output overlapping the input at another address";
  EXPECT_FALSE(key->decrypt({}, out)) << "nothing to decrypt";
  EXPECT_FALSE(key->decrypt(std::span(data).first(12), out)) << "not whole blocks";
  EXPECT_FALSE(key->decrypt(data, std::span(out).first(15))) << "output shorter than input";
}

TEST(ImportRawKey, TheLengthChoosesTheAlgorithm) {
  for (size_t length : {0, 1, 7, 9, 15, 17, 23, 25, 32}) {
    EXPECT_FALSE(crypto::importRawKey(std::vector<uint8_t>(length, 0x5a))) << length;
  }
  EXPECT_EQ(crypto::importRawKey(std::vector<uint8_t>(8, 1))->algorithm(), crypto::CALG_DES);
  EXPECT_EQ(crypto::importRawKey(std::vector<uint8_t>(16, 1))->algorithm(), crypto::CALG_3DES_112);
  EXPECT_EQ(crypto::importRawKey(std::vector<uint8_t>(24, 1))->algorithm(), crypto::CALG_3DES);
}

}  // namespace
