// quenby: exports one device table to a Palm OS handheld through HotSync.
//
//   quenby path table_name [User Name]
//
// Wraps the table's two storage files (in the working directory) into Palm
// databases in the folder `path`, adds the catalog database KvoeCONFIG with
// the table's schema text (path + table + ".sch"), and queues all three for
// the chosen Palm user's next HotSync, the catalog first. The three
// databases are written to files of their own and put in place together
// (new_files.h), and the run holds the folder's lock until they are queued,
// so a second run in the folder at once fails before it writes anything and
// cannot put its catalog beside this run's tables. The storage files are
// read under the working directory's lock, shared with other exports,
// never with a restore. Prints its
// progress on standard output and exits with 0, -1 (usage, files, user),
// 1 for -512 (the operator kept the files already queued; an exit code has
// 8 bits), or the install queue's failing result.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/table_name.h"
#include "platform/kvoe/storage_files.h"
#include "platform/palm/palm_desktop.h"
#include "platform/sys/sys.h"
#include "tools/quenby/console_input.h"
#include "tools/quenby/folder_listing.h"
#include "tools/quenby/new_files.h"
#include "tools/quenby/palm_database.h"
#include "tools/quenby/palm_tool.h"
#include "tools/quenby/texts.h"
#include "tools/quenby/user_selection.h"

namespace {

using palmtools::Console;

// The longest table name: "KRT_i" + table + "_i" fits a database's name.
constexpr size_t kMaxTableName = palmdb::kMaxNameLength - 7;
// Every database path (folder + "KRT_i" + table + "_i.pdb") fits a
// 128-byte slot of the install list.
constexpr size_t kInstallSlotSize = 128;

struct ExportRun {
  const palm::InstAide& aide;
  Console console;
  std::string folder;  // ends in '\'
  std::string table;
  std::optional<std::string> userArgument;
};

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(desktopPath(path).c_str(), &info) == 0;
}

// True when the two desktop folders (empty for the working directory) are
// one folder.
bool sameFolder(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  return ::stat(first.empty() ? "." : desktopPath(first).c_str(), &a) == 0 &&
         ::stat(second.empty() ? "." : desktopPath(second).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The user's install folder: the user's folder and "\Install", which must
// fit the folder buffer (else a message). Empty when it cannot be had.
std::string installFolder(const ExportRun& run, const std::string& user) {
  char folder[palmtools::kFolderBufferSize - 3] = {};
  int size = static_cast<int>(sizeof folder);
  if (run.aide.userDirectory(user.c_str(), folder, &size) < 0) return "";
  folder[sizeof folder - 1] = '\0';
  std::string install = std::string(folder) + "\\Install";
  if (install.size() < palmtools::kFolderBufferSize) return install;
  std::fprintf(run.console.out, "%s", palmtexts::kTooLong);
  return "";
}

// Takes every queued table database ("KRT_..." entries of the install
// folder, of any table) out of the queue, naming each. When the folder
// cannot be listed nothing is taken out.
void removeQueuedTables(const ExportRun& run, const std::string& user, const std::string& install) {
  palmtools::FolderListing* listing = palmtools::openDir(install.c_str());
  if (listing == nullptr) return;
  while (const palmtools::FolderEntry* entry = palmtools::readDir(listing)) {
    if (std::strcmp(entry->name, ".") == 0 || std::strncmp(entry->name, "KRT_", 4) != 0) continue;
    if (run.aide.removeFile(user.c_str(), entry->name) != palm::kRemoved) {
      std::fprintf(run.console.out, "%s", palmtexts::kErrorRemoving);
    } else {
      std::fprintf(run.console.out, palmtexts::kRemovedQueued, entry->name);
    }
  }
  palmtools::closeDir(listing);
}

// Queues the catalog, asking before it replaces one already queued.
// 0 to go on with the table databases; otherwise the run's result, and
// *closingLine false when the run ends without its closing line.
int queueCatalog(const ExportRun& run, const std::string& user, const std::string& install,
                 const std::string& catalog, bool* closingLine) {
  int queued = run.aide.installFile(user.c_str(), catalog.c_str());
  if (queued != palm::kAlreadyQueued) return queued;
  std::fprintf(run.console.out, "%s%s", palmtexts::kAlreadyInstalled, palmtexts::kOverwrite);
  std::fflush(run.console.out);
  // Answers are read a whole line at a time, so no rest of an earlier line
  // is pending here; the end of input keeps the queued files.
  std::optional<std::string> answer = palmtools::readAnswerLine(run.console.in);
  if (!answer || palmtools::firstWord(*answer) != "y") {
    std::fprintf(run.console.out, "%s", palmtexts::kKeeping);
    *closingLine = false;
    return palm::kAlreadyQueued;
  }
  std::fprintf(run.console.out, "%s", palmtexts::kReplacing);
  removeQueuedTables(run, user, install);
  run.aide.removeFile(user.c_str(), catalog.c_str());
  return run.aide.installFile(user.c_str(), catalog.c_str()) == palm::kInstallQueued ? 0 : -1;
}

// Queues one table database; a copy left queued by an earlier run is
// named, since it stays beside the new catalog.
int queueTable(const ExportRun& run, const std::string& user, const std::string& database) {
  int queued = run.aide.installFile(user.c_str(), database.c_str());
  if (queued == palm::kAlreadyQueued) std::fprintf(run.console.out, palmtexts::kStillQueued, database.c_str());
  return queued;
}

// Steps after the argument checks; the run's result. *closingLine is
// cleared when the run ends without the closing line.
int exportTable(const ExportRun& run, bool* closingLine) {
  std::FILE* out = run.console.out;
  std::fprintf(out, "\n");
  std::fprintf(out, palmtexts::kPath, run.folder.c_str());
  std::fprintf(out, palmtexts::kTableName, run.table.c_str());

  // The databases' folder is held alone while they are written and
  // queued. The storage files are read under the working directory's lock,
  // shared with other readers but never with a restore (morlet), so the
  // two files read belong to one table; when both folders are one, the
  // first lock covers the reading too.
  FolderLock databasesLock, storageLock;
  if (!palmtools::claimFolder(run.folder, FolderLock::Mode::Exclusive, databasesLock, out)) return -1;
  if (!sameFolder(run.folder, "") &&
      !palmtools::claimFolder("", FolderLock::Mode::Shared, storageLock, out)) {
    return -1;
  }
  // The table's storage files, also when they spell its name in another case.
  const table_name::TableLookup<char> stored = kvoe::findTableFile(desktopPath("."), run.table, false);
  const std::string table = stored.found() ? stored.name() : run.table;
  const std::string dataFile = "KRT_" + table;
  const std::string indexFile = "KRT_i" + table;
  // A journal beside the data file means a change in flight: the storage
  // files are not a table until it ends (or is rolled back). A write-ahead
  // log means the engine has the table open (or was killed with it open):
  // rows committed there reach the data file when the engine closes it.
  for (const char* suffix : {"-journal", "-wal"}) {
    const std::string beside = dataFile + suffix;
    if (fileExists(beside)) {
      std::fprintf(out, palmtexts::kJournalBeside, run.table.c_str(), beside.c_str());
      return -1;
    }
  }
  const std::string dataDatabase = run.folder + dataFile + "_i" + palmdb::kPdbSuffix;
  const std::string indexDatabase = run.folder + indexFile + "_i" + palmdb::kPdbSuffix;
  const std::string catalogDatabase = run.folder + palmdb::kCatalogName + palmdb::kPdbSuffix;
  palmdb::Catalog catalog;
  std::vector<palmtools::NewFile> databases(3);
  if (palmdb::writeTablePdb(dataFile, dataDatabase, dataFile + "_i", databases[0], out) != 0 ||
      palmdb::writeTablePdb(indexFile, indexDatabase, indexFile + "_i", databases[1], out) != 0 ||
      catalog.addSchemaRecord(run.folder + run.table + ".sch", table, out) != 0 ||
      catalog.writeCatalogPdb(catalogDatabase, palmdb::kCatalogName, databases[2], out) != 0 ||
      !palmtools::putInPlace(run.folder, databases, {}, "", out)) {
    return -1;
  }

  std::string user;
  int selected = palmtools::selectPalmUser(run.aide, run.userArgument, palmtools::SelectionResult::kUserName,
                                           run.console, &user);
  std::string install = selected == 0 ? installFolder(run, user) : "";
  if (install.empty()) {
    std::fprintf(out, "%s", palmtexts::kCannotCopy);
    if (selected == palmtools::kNoPalmUser) std::fprintf(out, "%s", palmtexts::kNoUser);
    std::fprintf(out, "%s\n\n", palmtexts::kDesktopBroken);
    return -1;
  }
  std::fprintf(out, palmtexts::kInstallPath, install.c_str());

  int result = queueCatalog(run, user, install, catalogDatabase, closingLine);
  if (result != 0) return result;
  int data = queueTable(run, user, dataDatabase);
  int index = queueTable(run, user, indexDatabase);
  return index != 0 ? index : data;
}

int runQuenby(int argc, char** argv, const palm::InstAide& aide, const Console& console) {
  if (argc < 3) {
    palmtools::printUsage(console.out, palmtexts::kQuenbyUsage);
    return -1;
  }
  ExportRun run{aide, console, palmtools::folderText(argv[1]), argv[2],
                argc > 3 ? std::optional<std::string>(argv[3]) : std::nullopt};
  bool closingLine = true;
  int result = -1;
  if (!palmtools::isPlainTableName(run.table)) {
    std::fprintf(console.out, "%s", palmtexts::kNotATableName);
  } else if (run.table.size() > kMaxTableName || run.folder.size() >= palmtools::kFolderBufferSize ||
             run.folder.size() + run.table.size() + 11 >= kInstallSlotSize) {
    std::fprintf(console.out, "%s", palmtexts::kTooLong);
  } else {
    result = exportTable(run, &closingLine);
  }
  if (closingLine) std::fprintf(console.out, "%s", result != 0 ? palmtexts::kExportFailed : palmtexts::kExportDone);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  return palmtools::runTool(argc, argv, runQuenby);
}
