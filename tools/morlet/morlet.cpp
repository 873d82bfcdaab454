// morlet: restores one device table from the databases HotSync backed up.
//
//   morlet path table_name [User Name]
//
// Copies the handheld's databases of the table ("KRT_<T>", "KRT_i<T>") and
// of the engine's three catalog tables from the chosen Palm user's backup
// folder into storage files in the working directory. Every database is
// checked before anything is written, and the eight storage files are
// replaced together (tools/quenby/new_files.h): each is written to a file
// of its own first, and the eight are put in place only when all copies
// succeeded, all or none, taking the old files' journal and log files with
// them. The run holds the working directory's lock meanwhile, so a second
// run at once fails before it writes anything, and the table's writer lock,
// so that no CSV import or synchronization writes the table beside it.
// Exits with 0 or -1.
#include <cstdio>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/table_name.h"
#include "platform/kvoe/storage_files.h"
#include "platform/kvoe/table_lock.h"
#include "platform/palm/palm_desktop.h"
#include "platform/sys/sys.h"
#include "tools/morlet/texts.h"
#include "tools/quenby/console_input.h"
#include "tools/quenby/new_files.h"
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

// The files the engine keeps beside a storage file for changes in flight.
// They belong to the old content; left beside the new file, the engine would
// roll them into it the next time it opens the table.
const std::vector<std::string> kCompanionFiles(std::begin(kvoe::kSideFileSuffixes),
                                               std::end(kvoe::kSideFileSuffixes));

// Checks all eight backed-up databases, copies each into a file of its own
// and puts the eight in place together. 0, or -1 with a message and every
// storage file as it was.
int restoreTable(const std::string& backupFolder, const std::string& table, std::FILE* out) {
  FolderLock lock;
  if (!palmtools::claimFolder("", FolderLock::Mode::Exclusive, lock, out)) return -1;
  // The table's writer lock (platform/kvoe/table_lock.h), so that no CSV
  // import or synchronization writes the table while its files are replaced.
  kvoe::TableWriterLock writer;
  if (writer.take(desktopPath("."), table) != FolderLock::Outcome::Taken) {
    std::fprintf(out, morlettexts::kTableLocked, writer.refusal().c_str());
    return -1;
  }
  // The table's name in any case: the backed-up databases as the handheld
  // spells it, the storage files as the folder's table spells it (so that
  // the restore replaces that table, never puts a second spelling beside).
  const table_name::TableLookup<char> backedUp =
      kvoe::findTableFile(desktopPath(backupFolder), table, false, palmdb::kPdbSuffix);
  const table_name::TableLookup<char> local = kvoe::findTableFile(desktopPath("."), table, false);
  const std::string backedUpName = backedUp.found() ? backedUp.name() : table;
  const std::vector<std::string> backup = storageFiles(backedUpName);
  const std::string storedName = local.found() ? local.name() : backedUpName;
  const std::vector<std::string> storage = storageFiles(storedName);
  std::vector<palmdb::BackedUpDatabase> databases(storage.size());
  for (size_t i = 0; i < storage.size(); ++i) {
    if (!databases[i].open(backupFolder + backup[i] + palmdb::kPdbSuffix, out)) return -1;
  }
  std::vector<palmtools::NewFile> files(storage.size());
  for (size_t i = 0; i < storage.size(); ++i) {
    if (!databases[i].copyTo(storage[i], files[i], out)) return -1;
  }
  // The record of the renames names the table, so that a run killed on
  // the way is finished or undone only under the table's writer lock.
  return palmtools::putInPlace("", files, kCompanionFiles, storedName, out) ? 0 : -1;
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
