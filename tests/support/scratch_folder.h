// Fresh folders for tests, fuzz targets and benchmarks, made under the
// system's temporary folder and removed with everything in them when the
// object goes.
//
// TemporaryFolder only makes and removes the folder. ScratchFolder, for a
// test, also makes it the working directory, with the device root inside
// it, for the test's life.
#ifndef TELVAR_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define TELVAR_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

class TemporaryFolder {
 public:
  // The folder is named "<prefix>-" and six random characters. Throws
  // std::filesystem::filesystem_error when it cannot be made.
  explicit TemporaryFolder(const char* prefix = "telvar-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
    }
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The bytes of a file, relative to the folder; empty when missing.
  std::vector<unsigned char> read(const std::filesystem::path& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

class ScratchFolder : public TemporaryFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path());
    ::setenv("TELVAR_DEVICE_ROOT", (path() / "device").c_str(), 1);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    ::unsetenv("TELVAR_DEVICE_ROOT");
  }

 private:
  std::filesystem::path previous_;
};

#endif
