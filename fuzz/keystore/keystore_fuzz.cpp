// Feeds arbitrary bytes to the engine as its key store file "PKSTE1": the
// store is opened, a body encrypted with the keys derived from a password
// (which looks them up and stores them), a raw key saved and looked up. The
// file may be damaged in any way; nothing may crash or hang.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "telvare/engine/key_store.h"
#include "tests/support/scratch_folder.h"

namespace {

// One folder for the run: the key container (made once) and the file.
const std::string& scratch() {
  static const TemporaryFolder folder("telvar-keystore-fuzz");
  static const std::string made = [] {
    setenv("TELVAR_KEY_CONTAINER_DIR", (folder.path() / "keys").c_str(), 1);
    return folder.path().string();
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = scratch() + "/PKSTE1";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  engine::KeyStore* store = nullptr;
  if (engine::openCrypto(&store, path) == engine::CRYPT_OK) {
    const uint8_t body[13] = {'m', 'e', 's', 's', 'a', 'g', 'e', ' ', 'b', 'o', 'd', 'y', '.'};
    uint8_t output[24];
    size_t length = 0;
    engine::cryptBody(store, true, T("password"), body, output, &length, engine::ENC_DES, T("target"));
    const uint8_t key[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    engine::saveRawKey(store, engine::ENC_3DES, T("RIVO2_target"), key);
    engine::cryptBody(store, true, T("password"), body, output, &length, engine::ENC_3DES, T("RIVO2_target"));
    engine::closeCrypto(&store);
  }
  return 0;
}
