// Reading the installers' section files: see section_file.h.
#include "installers/common/section_file.h"

#include <cstdio>
#include <memory>

#include "platform/sys/sys.h"

namespace installer {

namespace {

struct FileCloser {
  // The deleter of the unique_ptr below, so the file is closed on every return; a null pointer
  // never reaches it.
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string sectionName(const std::string& line) {
  // For "[Sync]" the run starts at 1 and ends at 5, giving "Sync"; "[Sync" gives the rest of the
  // line, and "[]" gives empty.
  size_t start = line.find_first_not_of("[]");
  if (start == std::string::npos) return {};
  size_t end = line.find_first_of("[]", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

SectionRead readSectionFile(const std::string& fileName, const SectionKeys& keys, const ListedFile& listed) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "r"));
  if (!file) return SectionRead::CannotOpen;
  const std::string* baseFolder = nullptr;  // of the active section; NULL: none is active
  std::string line;
  for (;;) {
    LineRead read = readLine(file.get(), line);
    if (read == LineRead::End) return SectionRead::Finished;
    if (read == LineRead::Error) return SectionRead::FileError;
    if (line.empty()) continue;
    if (line[0] == '[') {
      std::string name = sectionName(line);
      // An empty name is never looked up, so a key "" cannot make a nameless header active; an
      // unknown name also makes baseFolder null.
      auto key = name.empty() ? keys.end() : keys.find(name);
      baseFolder = key != keys.end() ? &key->second : nullptr;
      continue;
    }
    // No separator is added between folder and line; baseFolder points into `keys`, which outlives
    // the whole call.
    if (baseFolder != nullptr && !listed(*baseFolder + line, *baseFolder, line)) return SectionRead::Stopped;
  }
}

}  // namespace installer
