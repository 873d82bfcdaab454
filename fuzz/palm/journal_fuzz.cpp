// Arbitrary bytes as the record of renames a Palm table tool left in a
// folder (tools/quenby/rename_journal.h). A record is accepted only when it
// is exactly what formatJournal writes, with the tools' own bare names; the
// next run then puts the folder in order from it (claimFolder), which must
// never touch a file outside the folder, and a record that is refused
// leaves every file in the folder as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/scratch_folder.h"
#include "tools/quenby/new_files.h"
#include "tools/quenby/rename_journal.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A bare name of the tools' own: no separator, nothing that leaves the folder.
bool isBareToolName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
         name != ".." && (palmtools::isToolFileName(name) || palmtools::isLeftoverName(name));
}

// The files a killed run could have left, and one outside the folder.
const char* const kFolderFiles[] = {"KRT_T", "KRT_T.telvar-tmp-Ab12Cd", "KRT_T.telvar-old-Ab12Cd", "KRT_T-wal", "notes.txt"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TemporaryFolder root("palm-journal-fuzz");
  static std::FILE* messages = std::fopen("/dev/null", "w");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<palmtools::RenameJournal> journal = palmtools::parseJournal(text);
  if (journal) {
    if (palmtools::formatJournal(*journal) != text) std::abort();
    for (const palmtools::JournalFile& file : journal->files) {
      if (!palmtools::isToolFileName(file.target) || !isBareToolName(file.temporary) ||
          (!file.kept.empty() && !isBareToolName(file.kept))) {
        std::abort();
      }
      for (const auto& [companion, kept] : file.companions) {
        if (companion.find('/') != std::string::npos || !isBareToolName(kept)) std::abort();
      }
    }
  }

  const fs::path folder = root.path() / "work";
  fs::remove_all(folder);
  fs::create_directories(folder);
  writeFile(root.path() / "KRT_T", "outside");
  for (const char* name : kFolderFiles) writeFile(folder / name, name);
  writeFile(folder / palmtools::kJournalFileName, text);
  FolderLock lock;
  const bool claimed = palmtools::claimFolder(folder.string() + "/", FolderLock::Mode::Exclusive, lock, messages);
  // A readable record may still fail to settle (a name it gives is taken
  // by a folder, say); then the record stays for the next run.
  if (journal && !claimed && !fs::exists(folder / palmtools::kJournalFileName)) std::abort();
  if (!journal) {
    if (claimed) std::abort();
    for (const char* name : kFolderFiles) {
      if (readFile(folder / name) != name) std::abort();
    }
  }
  if (readFile(root.path() / "KRT_T") != "outside" || readFile(folder / "notes.txt") != "notes.txt") std::abort();
  return 0;
}
