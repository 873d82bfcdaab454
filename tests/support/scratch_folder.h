// A fresh working folder for one test: made under the system's temporary
// folder, made the working directory (with the device root inside it) for
// the test's life, and removed afterwards.
#ifndef TELVAR_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define TELVAR_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "telvar-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    ::setenv("TELVAR_DEVICE_ROOT", (path_ / "device").c_str(), 1);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    ::unsetenv("TELVAR_DEVICE_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The bytes of a file, relative to the folder; empty when missing.
  std::vector<unsigned char> read(const std::filesystem::path& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

#endif
