// morlet: restores one device table from the databases HotSync backed up.
//
//   morlet path table_name [User Name]
//
// Copies the handheld's databases of the table ("KRT_<T>", "KRT_i<T>") and
// of the engine's three catalog tables from the chosen Palm user's backup
// folder into storage files in the working directory. Every database is
// checked before anything is written, and the eight storage files are
// replaced together: each is written to a temporary file first and renamed
// into place only when all eight copies succeeded, so a failure never
// leaves a mix of old and new files. Exits with 0 or -1.
#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/palm/palm_desktop.h"
#include "platform/sys/sys.h"
#include "tools/morlet/texts.h"
#include "tools/quenby/console_input.h"
#include "tools/quenby/palm_database.h"
#include "tools/quenby/palm_tool.h"
#include "tools/quenby/texts.h"
#include "tools/quenby/user_selection.h"

namespace {

using palmtools::Console;

// The Part's argument limits: the path up to 127 characters, the table name
// up to 32.
constexpr size_t kMaxPath = 127;
constexpr size_t kMaxTableName = 32;

// The storage files of a table, and of the catalog tables, in copy order.
std::vector<std::string> storageFiles(const std::string& table) {
  std::vector<std::string> files;
  for (const std::string& name : {table, std::string("KvoeSYSCOLUMNS"), std::string("KvoeSYSTABLES"),
                                  std::string("KvoeSYSRELS")}) {
    files.push_back("KRT_" + name);
    files.push_back("KRT_i" + name);
  }
  return files;
}

// A storage file's new content while it is being written.
std::string temporaryPath(const std::string& storage) { return storage + ".morlet-new"; }

void removeTemporaryFiles(const std::vector<std::string>& storage) {
  for (const std::string& file : storage) ::unlink(desktopPath(temporaryPath(file)).c_str());
}

// Checks all eight backed-up databases, copies each into a temporary file
// and renames them into place. 0, or -1 with a message and every storage
// file as it was (unless a rename itself fails).
int restoreTable(const std::string& backupFolder, const std::string& table, std::FILE* out) {
  const std::vector<std::string> storage = storageFiles(table);
  std::vector<palmdb::BackedUpDatabase> databases(storage.size());
  for (size_t i = 0; i < storage.size(); ++i) {
    if (!databases[i].open(backupFolder + storage[i] + palmdb::kPdbSuffix, out)) return -1;
  }
  for (size_t i = 0; i < storage.size(); ++i) {
    if (!databases[i].copyTo(temporaryPath(storage[i]), storage[i], out)) {
      removeTemporaryFiles(storage);
      return -1;
    }
  }
  for (const std::string& file : storage) {
    // A journal or write-ahead log left beside the old file would be rolled
    // into the new one the next time the engine opens it.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) ::unlink(desktopPath(file + suffix).c_str());
    if (::rename(desktopPath(temporaryPath(file)).c_str(), desktopPath(file).c_str()) != 0) {
      std::fprintf(out, morlettexts::kCannotReplace, file.c_str());
      removeTemporaryFiles(storage);
      return -1;
    }
  }
  return 0;
}

// The run after the usage check; its result.
int importTable(int argc, char** argv, const palm::InstAide& aide, const Console& console) {
  std::FILE* out = console.out;
  const std::string path = argv[1];
  const std::string table = argv[2];
  if (path.size() > kMaxPath || table.size() > kMaxTableName) {
    std::fprintf(out, "%s", palmtexts::kTooLong);
    return -1;
  }
  if (!palmtools::isPlainTableName(table)) {
    std::fprintf(out, "%s", palmtexts::kNotATableName);
    return -1;
  }
  std::optional<std::string> userArgument = argc > 3 ? std::optional<std::string>(argv[3]) : std::nullopt;
  std::fprintf(out, palmtexts::kPath, palmtools::folderText(path).c_str());
  std::fprintf(out, palmtexts::kTableName, table.c_str());
  std::string backupFolder;
  if (palmtools::selectPalmUser(aide, userArgument, palmtools::SelectionResult::kBackupFolder, console,
                                &backupFolder) != 0) {
    std::fprintf(out, "%s%s", morlettexts::kCannotFind, palmtexts::kDesktopBroken);
    return -1;
  }
  return restoreTable(backupFolder, table, out);
}

int runMorlet(int argc, char** argv, const palm::InstAide& aide, const Console& console) {
  if (argc < 3) {
    palmtools::printUsage(console.out, morlettexts::kUsage);
    return -1;
  }
  int result = importTable(argc, argv, aide, console);
  std::fprintf(console.out, "%s", result == 0 ? morlettexts::kImportDone : morlettexts::kImportFailed);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  return palmtools::runTool(argc, argv, runMorlet);
}
