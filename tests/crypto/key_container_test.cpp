// The user's key container: where it lives, its file's mode, its reuse by the
// next open, and the wrapping of session keys into 140-byte blobs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for the life of the object, then puts the old
// value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Containers live in a fresh folder of their own, below one that does not
// exist yet, so that the test sees the folders being made.
class KeyContainerTest : public testing::Test {
 protected:
  void SetUp() override { env_.emplace("TELVAR_KEY_CONTAINER_DIR", folder_.c_str()); }
  void TearDown() override { env_.reset(); }

  // A session key and what it makes of a fixed message, to recognise it by.
  static std::vector<uint8_t> fingerprint(const crypto::SessionKey& key) {
    std::vector<uint8_t> out(16);
    std::optional<size_t> length = key.encrypt(std::vector<uint8_t>(8, 'k'), out);
    EXPECT_EQ(length, 16u);
    return out;
  }

  TemporaryFolder scratch_{"telvar-crypto"};
  std::string root_ = scratch_.path().string();
  std::string folder_ = root_ + "/keys/user";
  std::optional<ScopedEnv> env_;
};

TEST_F(KeyContainerTest, IsCreatedPrivateAndReusedByTheNextOpen) {
  std::unique_ptr<crypto::KeyContainer> first = crypto::KeyContainer::open(crypto::keyContainerName);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path(), folder_ + "/TELVARKC2.pem");
  EXPECT_EQ(first->exchangeKeyLengthBits(), crypto::exchangeKeyBits);
  struct stat info;
  ASSERT_EQ(stat(first->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(std::vector<std::string>(1, "TELVARKC2.pem"),
            [&] {
              std::vector<std::string> names;
              for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
                names.push_back(entry.path().filename());
              }
              return names;
            }())
      << "no temporary file is left behind";

  std::optional<crypto::SessionKey> key = crypto::importRawKey(std::vector<uint8_t>(24, 0x3c));
  ASSERT_TRUE(key);
  std::optional<crypto::WrappedKey> blob = first->wrapKey(*key);
  ASSERT_TRUE(blob);
  std::string stored = readFile(first->path());
  first.reset();

  // Another open, as by the next process, finds the same key pair.
  std::unique_ptr<crypto::KeyContainer> second = crypto::KeyContainer::open(crypto::keyContainerName);
  ASSERT_TRUE(second);
  EXPECT_EQ(readFile(second->path()), stored);
  std::optional<crypto::SessionKey> unwrapped = second->unwrapKey(*blob);
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(fingerprint(*unwrapped), fingerprint(*key));
}

TEST_F(KeyContainerTest, ProcessesCreatingItAtOnceAllUseOneKeyPair) {
  // Each child opens the new container and wraps the same key; every blob
  // must unwrap with the key pair that ended up in the file.
  const int children = 4;
  std::vector<pid_t> pids;
  for (int i = 0; i < children; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::unique_ptr<crypto::KeyContainer> container = crypto::KeyContainer::open(crypto::keyContainerName);
      std::optional<crypto::SessionKey> key = crypto::importRawKey(std::vector<uint8_t>(16, 0x77));
      std::optional<crypto::WrappedKey> blob;
      if (container && key) blob = container->wrapKey(*key);
      if (blob) {
        std::ofstream(root_ + "/blob" + std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(blob->data()), blob->size());
      }
      _exit(blob ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::unique_ptr<crypto::KeyContainer> container = crypto::KeyContainer::open(crypto::keyContainerName);
  ASSERT_TRUE(container);
  for (int i = 0; i < children; ++i) {
    std::string blob = readFile(root_ + "/blob" + std::to_string(i));
    EXPECT_TRUE(container->unwrapKey(std::span(reinterpret_cast<const uint8_t*>(blob.data()), blob.size())))
        << "child " << i;
  }
}

TEST_F(KeyContainerTest, WrapsEachKindOfSessionKeyIntoA140ByteBlob) {
  std::unique_ptr<crypto::KeyContainer> container = crypto::KeyContainer::open(crypto::keyContainerName);
  ASSERT_TRUE(container);
  struct Case {
    size_t length;
    uint8_t algorithm[4];
  } cases[] = {{8, {0x01, 0x66, 0, 0}}, {16, {0x09, 0x66, 0, 0}}, {24, {0x03, 0x66, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::optional<crypto::SessionKey> key = crypto::importRawKey(std::vector<uint8_t>(c.length, 0xa5));
    ASSERT_TRUE(key);
    std::optional<crypto::WrappedKey> blob = container->wrapKey(*key);
    ASSERT_TRUE(blob);
    static_assert(std::tuple_size_v<crypto::WrappedKey> == 140);
    const uint8_t header[12] = {0x01, 0x02, 0, 0, c.algorithm[0], c.algorithm[1], 0, 0,
                                0x00, 0xa4, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), blob->begin()));
    std::optional<crypto::SessionKey> unwrapped = container->unwrapKey(*blob);
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(unwrapped->algorithm(), key->algorithm());
    EXPECT_EQ(fingerprint(*unwrapped), fingerprint(*key));
  }
}

TEST_F(KeyContainerTest, RefusesBlobsItDidNotWrapOrThatWereDamaged) {
  std::unique_ptr<crypto::KeyContainer> container = crypto::KeyContainer::open(crypto::keyContainerName);
  ASSERT_TRUE(container);
  std::optional<crypto::SessionKey> key = crypto::importRawKey(std::vector<uint8_t>(8, 0x42));
  ASSERT_TRUE(key);
  std::optional<crypto::WrappedKey> good = container->wrapKey(*key);
  ASSERT_TRUE(good);

  struct Damage {
    const char* what;
    size_t offset;
    uint8_t value;
  } damages[] = {
      {"blob type", 0, 0x06},
      {"version", 1, 0x03},
      {"reserved bytes", 3, 0x01},
      {"unknown algorithm", 4, 0x02},
      {"algorithm of another key length", 4, 0x03},
      {"wrapping key's algorithm", 9, 0x24},
      {"encrypted key", 100, static_cast<uint8_t>((*good)[100] ^ 0x01)},
      {"most significant byte of the encrypted key", 139, static_cast<uint8_t>((*good)[139] ^ 0x80)},
  };
  for (const Damage& d : damages) {
    crypto::WrappedKey blob = *good;
    blob[d.offset] = d.value;
    EXPECT_FALSE(container->unwrapKey(blob)) << d.what;
  }
  EXPECT_FALSE(container->unwrapKey(std::span(*good).first(139))) << "short blob";

  // A key pair of another container cannot unwrap it.
  std::unique_ptr<crypto::KeyContainer> other = crypto::KeyContainer::open("OTHER");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->unwrapKey(*good));
}

TEST_F(KeyContainerTest, ADamagedContainerIsNeverReplaced) {
  std::filesystem::create_directories(folder_);
  const std::string path = folder_ + "/TELVARKC2.pem";
  const std::string damaged = "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n";
  std::ofstream(path, std::ios::binary) << damaged;
  EXPECT_FALSE(crypto::KeyContainer::open(crypto::keyContainerName));
  EXPECT_EQ(readFile(path), damaged);
}

TEST_F(KeyContainerTest, NamesMustStayInsideTheFolder) {
  const std::string_view names[] = {"", ".", "..", "../TELVARKC2", "a/b", std::string_view("a\0b", 3)};
  for (std::string_view name : names) {
    EXPECT_FALSE(crypto::KeyContainer::open(name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(root_ + "/keys/TELVARKC2.pem"));
}

TEST(KeyContainerDirectory, FollowsTheOverrideThenTheUsersConfigurationFolder) {
  struct Case {
    const char* override;
    const char* config;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/tmp/chosen", "/cfg", "/home/u", "/tmp/chosen"},
      {"", "/cfg", "/home/u", "/cfg/telvar"},
      {nullptr, "/cfg", "/home/u", "/cfg/telvar"},
      {nullptr, "relative", "/home/u", "/home/u/.config/telvar"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/telvar"},
  };
  for (const Case& c : cases) {
    ScopedEnv chosen("TELVAR_KEY_CONTAINER_DIR", c.override);
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(crypto::keyContainerDirectory(), c.folder);
  }
}

}  // namespace
