// Arbitrary bytes as an installer's section file: every listed path is a
// chosen key's base folder followed by a line that is no header, holds no
// line end and no NUL; and a file without CRs lists the same paths when its
// line ends are turned into CR LF.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "installers/common/section_file.h"

namespace {

const installer::SectionKeys kKeys = {{"Sync", "C:\\S"}, {"Kvoe", "C:\\Program Files\\P"}, {"All", ""}};

std::vector<std::string> listed(const std::string& fileName, const std::string& bytes) {
  std::ofstream(fileName, std::ios::binary | std::ios::trunc) << bytes;
  std::vector<std::string> paths;
  installer::SectionRead read = installer::readSectionFile(
      fileName, kKeys, [&](const std::string& path, const std::string& base, const std::string& line) {
        bool known = false;
        for (const auto& key : kKeys) known = known || key.second == base;
        if (!known || path != base + line || line.empty() || line[0] == '[' ||
            line.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
          std::abort();
        }
        paths.push_back(path);
        return true;
      });
  if (read != installer::SectionRead::Finished) std::abort();
  return paths;
}

}  // namespace

// The section file the inputs are written to, removed when the run ends.
struct ScratchFile {
  std::string name = "/tmp/section-fuzz-" + std::to_string(getpid()) + ".dat";
  ~ScratchFile() { std::remove(name.c_str()); }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch;
  const std::string& fileName = scratch.name;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> paths = listed(fileName, bytes);
  if (bytes.find('\r') == std::string::npos) {
    std::string crlf;
    for (char c : bytes) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    if (listed(fileName, crlf) != paths) std::abort();
  }
  return 0;
}
