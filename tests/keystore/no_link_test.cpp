// The key container and the key store where the file system refuses hard
// links (vfat, exFAT): this program links tests/support/no_link_shim.cpp,
// so every link() fails with EPERM. Both are made all the same, and a key
// saved there is stored and found again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/telvare.h"
#include "telvare/engine/key_store.h"
#include "tests/engine/engine_test_support.h"

namespace {

TEST(KeyStoreWithoutHardLinks, TheContainerAndTheStoreAreMadeAndAKeyIsStored) {
  ScratchFolder folder;
  ::setenv("TELVAR_KEY_CONTAINER_DIR", (folder.path() / "keys").c_str(), 1);
  ASSERT_NE(::link("/dev/null", (folder.path() / "linked").c_str()), 0) << "the shim refuses hard links";
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  const unsigned char key[8] = {0x4b, 0x33, 0x79, 0x42, 0x79, 0x74, 0x33, 0x73};
  EXPECT_EQ(telvarSaveEncryptKey(session, engine::ENC_DES, "RIVO2_target", key), 0);
  EXPECT_EQ(telvarIsEncryptKey(session, "RIVO2_target", 0, engine::ENC_DES), 1);
  telvarClose(session);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "keys" / "TELVARKC2.pem"));
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "PKSTE1"), 272u + 256u);
  // Nothing but the two files and the engine's own is left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "keys"), {}), 1);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".telvar-tmp-"), std::string::npos) << entry.path();
  }
  ::unsetenv("TELVAR_KEY_CONTAINER_DIR");
}

}  // namespace
