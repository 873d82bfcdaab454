// The console flows of quenby and morlet through the real programs, with
// their texts and exit codes (8 bits: -1 shows as 255, -512 as 1).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/palm/hotsync.h"
#include "tests/palm/palm_fixture.h"
#include "tests/support/other_user.h"
#include "platform/kvoe/table_lock.h"
#include "platform/sys/folder_lock.h"

namespace {

const char kExportDone[] = "Converting data from Kelvo Anyroam to PDB format successful\n\n";
const char kExportFailed[] = "Converting data from Kelvo Anyroam to PDB format failed\n\n";
const char kImportDone[] = "\n\nConverting data from PDB to Kelvo Anyroam format successful\n\n";
const char kImportFailed[] = "\n\nConverting data from PDB to Kelvo Anyroam format failed\n\n";
// What a run prints when another holds the folder's lock file.
std::string lockedText(const char* lockFile) {
  return std::string("\nAnother run is writing in this folder (") + lockFile +
         " is locked): try again when it has ended\n";
}
const char kOverwrite[] =
    "\nSome files are already installed in the HotSync area.\nDo you want to overwrite the existing files (y/n) ? ";

class PalmToolsTest : public PalmTest {
 protected:
  void SetUp() override {
    PalmTest::SetUp();
    writeBytes("KRT_T", Bytes(1000, 'd'));
    writeBytes("KRT_iT", Bytes(512, 'i'));
    writeText("out/T.sch", "create table T (a integer)\r\n");
  }

  ProgramRun quenby(const std::vector<std::string>& arguments, const std::string& input = "") {
    return runProgram(QUENBY_PROGRAM, arguments, input);
  }
  ProgramRun morlet(const std::vector<std::string>& arguments, const std::string& input = "") {
    return runProgram(MORLET_PROGRAM, arguments, input);
  }

  // The user's folder as the desktop reports it: the Windows form.
  std::string windowsFolder(const std::string& user) const {
    std::string folder = (path() / "palm" / user).string();
    for (char& c : folder) {
      if (c == '/') c = '\\';
    }
    return folder;
  }
};

TEST_F(PalmToolsTest, UsageOfBothTools) {
  for (const char* program : {QUENBY_PROGRAM, MORLET_PROGRAM}) {
    std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
    ProgramRun run = runProgram(program, {"out"});
    EXPECT_EQ(run.output,
              "\nThis function takes 2 required and one optional parameters\n" + name + " path table_name [User Name]\n\n");
    EXPECT_EQ(run.exitCode, 255);
  }
}

TEST_F(PalmToolsTest, ExportWritesThreeDatabasesAndQueuesThem) {
  setUsers({"Ann"});
  writeText("drives/c/data/T.sch", "create table T (a integer)");
  ProgramRun run = quenby({"c:/data/", "T"});
  EXPECT_EQ(run.output, "\nPath: c:\\data\\\nTable Name: T\nInstall path : " + windowsFolder("Ann") + "\\Install\n" +
                            kExportDone);
  EXPECT_EQ(run.exitCode, 0);
  for (const char* database : {"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb"}) {
    SCOPED_TRACE(database);
    EXPECT_FALSE(read(std::string("drives/c/data/") + database).empty());
    EXPECT_EQ(read(std::string("palm/Ann/Install/") + database), read(std::string("drives/c/data/") + database));
  }
}

TEST_F(PalmToolsTest, OverwriteQuestionWhenTheCatalogIsAlreadyQueued) {
  setUsers({"Ann"});
  struct Case {
    std::string answer;
    bool replaces;
  } cases[] = {{"y\n", true}, {"  y  \n", true}, {"Y\n", false}, {"yes\n", false}, {"", false},
               {std::string(5000, 'y') + "\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 8));
    std::filesystem::remove_all(path() / "palm/Ann/Install");
    writeText("palm/Ann/Install/KvoeCONFIG.pdb", "old catalog");
    writeText("palm/Ann/Install/KRT_Other_i.pdb", "another table");
    writeText("palm/Ann/Install/notes.txt", "not a table");
    ProgramRun run = quenby({"out", "T", "Ann"}, c.answer);
    std::string head = "\nPath: out\\\nTable Name: T\nInstall path : " + windowsFolder("Ann") + "\\Install\n" + kOverwrite;
    if (c.replaces) {
      EXPECT_EQ(run.output, head + "\nReplacing files.\n\nTaken out of the HotSync area: KRT_Other_i.pdb\n" + kExportDone);
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(filesIn("palm/Ann/Install"),
                (std::vector<std::string>{"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb", "notes.txt"}));
      EXPECT_EQ(read("palm/Ann/Install/KvoeCONFIG.pdb"), read("out/KvoeCONFIG.pdb"));
    } else {
      // The catalog is queued first: kept, nothing of the table was queued.
      EXPECT_EQ(run.output, head + "\nKeeping existing files.\n\n");
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(filesIn("palm/Ann/Install"),
                (std::vector<std::string>{"KRT_Other_i.pdb", "KvoeCONFIG.pdb", "notes.txt"}));
    }
  }
}

TEST_F(PalmToolsTest, DataDatabaseLeftQueuedByAnEarlierRunIsReported) {
  setUsers({"Ann"});
  writeText("palm/Ann/Install/KRT_T_i.pdb", "stale");
  ProgramRun run = quenby({"out", "T"});
  EXPECT_NE(run.output.find("\nFile out\\KRT_T_i.pdb queued by an earlier run stays in the HotSync area and was not "
                            "replaced."),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(run.output.ends_with(kExportFailed));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(filesIn("palm/Ann/Install"), (std::vector<std::string>{"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb"}));
}

TEST_F(PalmToolsTest, ExportFailures) {
  const std::string header = "\nPath: out\\\nTable Name: T\n";
  struct Case {
    const char* what;
    std::vector<std::string> users;
    std::vector<std::string> arguments;
    std::string madeFile;     // made before the run
    std::string removedFile;  // taken away before the run
    std::string output;
  } cases[] = {
      {"no user", {}, {"out", "T"}, "", "",
       header + "\nCan not copy files to HotSync area.\nNo Palm user could be found.\n"
                "Palm desktop may be installed incorrectly.\n\n" + kExportFailed},
      {"input ends before a user is chosen", {"Ann", "Bob"}, {"out", "T"}, "", "",
       header + "\nYou have more than one Palm user in your system.\n\n0   Ann\n1   Bob\n\nPlease enter your choice:"
                "\nCan not copy files to HotSync area.\nPalm desktop may be installed incorrectly.\n\n" + kExportFailed},
      {"change in flight", {"Ann"}, {"out", "T"}, "KRT_T-journal", "",
       header + "\nTable T is being changed (KRT_T-journal lies beside it): export it when the change has ended" +
           kExportFailed},
      {"table open in the engine", {"Ann"}, {"out", "T"}, "KRT_T-wal", "",
       header + "\nTable T is being changed (KRT_T-wal lies beside it): export it when the change has ended" +
           kExportFailed},
      {"schema missing", {"Ann"}, {"out", "T"}, "", "out/T.sch",
       header + "\nFile out\\T.sch can not be opened\n\n" + kExportFailed},
      {"table name with a separator", {"Ann"}, {"out", "../T"}, "", "",
       std::string("\nThe table name must be a plain name: letters, digits, _ $ # @, not starting with a digit") +
           kExportFailed},
      {"table name of 25 characters", {"Ann"}, {"out", std::string(25, 'T')}, "", "",
       std::string("\nPath or File Name is too long") + kExportFailed},
      {"folder and table over a database path's slot", {"Ann"}, {std::string(100, 'p'), std::string(17, 'T')}, "", "",
       std::string("\nPath or File Name is too long") + kExportFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path() / "palm");
    std::filesystem::create_directories(path() / "palm");
    std::filesystem::remove(path() / "KRT_T-journal");
    std::filesystem::remove_all(path() / "out");
    std::filesystem::remove(path() / "KRT_T-wal");
    writeText("out/T.sch", "create table T (a integer)");
    std::string list;
    for (const std::string& user : c.users) list += user + "\n";
    writeText("palm/users.txt", list);
    if (!c.madeFile.empty()) writeText(c.madeFile, "");
    if (!c.removedFile.empty()) std::filesystem::remove(path() / c.removedFile);
    ProgramRun run = quenby(c.arguments);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_FALSE(exists("palm/Ann/Install"));
    // The databases are put in place only together, after the catalog.
    if (c.removedFile == "out/T.sch") {
      EXPECT_EQ(filesIn("out"), std::vector<std::string>{});
    }
  }
}

// A run that finds the folder's lock held by another run fails before it
// writes anything.
TEST_F(PalmToolsTest, ExportWhileAnotherRunWritesInTheFolderFailsAndChangesNothing) {
  setUsers({"Ann"});
  writeText("out/KvoeCONFIG.pdb", "another run's catalog");
  FolderLock otherRun;
  ASSERT_EQ(otherRun.take("out/palmtools.lock", FolderLock::Mode::Exclusive), FolderLock::Outcome::Taken);
  ProgramRun run = quenby({"out", "T"});
  EXPECT_EQ(run.output, "\nPath: out\\\nTable Name: T\n" + lockedText("out\\palmtools.lock") + kExportFailed);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(filesIn("out"), (std::vector<std::string>{"KvoeCONFIG.pdb", "T.sch"}));
  const std::string otherCatalog = "another run's catalog";
  EXPECT_EQ(read("out/KvoeCONFIG.pdb"), Bytes(otherCatalog.begin(), otherCatalog.end()));
  EXPECT_FALSE(exists("palm/Ann/Install"));
}

// An export reads the storage files under the working directory's lock: a
// restore holding it keeps the export out (it waits a few seconds, then
// fails having written nothing), another export does not.
TEST_F(PalmToolsTest, ExportNeverReadsBesideARestore) {
  setUsers({"Ann"});
  {
    FolderLock restore;
    ASSERT_EQ(restore.take("palmtools.lock", FolderLock::Mode::Exclusive), FolderLock::Outcome::Taken);
    ProgramRun run = quenby({"out", "T"});
    EXPECT_EQ(run.output, "\nPath: out\\\nTable Name: T\n" + lockedText("palmtools.lock") + kExportFailed);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(filesIn("out"), std::vector<std::string>{"T.sch"});
    EXPECT_FALSE(exists("palm/Ann/Install"));
  }
  {
    FolderLock otherExport;
    ASSERT_EQ(otherExport.take("palmtools.lock", FolderLock::Mode::Shared), FolderLock::Outcome::Taken);
    EXPECT_EQ(quenby({"out", "T", "Ann"}, "y\n").exitCode, 0);
  }
  // A restore that ends while the export waits lets it go on.
  FolderLock restore;
  ASSERT_EQ(restore.take("palmtools.lock", FolderLock::Mode::Exclusive), FolderLock::Outcome::Taken);
  StartedProgram waiting = startProgram(QUENBY_PROGRAM, {"out", "T", "Ann"}, "y\n");
  ::usleep(300 * 1000);
  restore.release();
  ProgramRun run = finishProgram(waiting);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// Lets every user read and write everything below `folder`.
void openToEveryone(const std::filesystem::path& folder) {
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
  }
}

// Lock files that root left in a shared folder lock no other user out:
// taking the lock needs only read access to them.
TEST_F(PalmToolsTest, LockFilesThatRootLeftLockNoUserOut) {
  std::optional<OtherUser> user = otherUser();
  if (!user) GTEST_SKIP() << "only root can act as another user";
  setUsers({"Ann"});
  std::filesystem::create_directories(path() / "palm/Ann/Install");
  for (const char* lockFile : {"palmtools.lock", "out/palmtools.lock"}) {
    FolderLock root;
    ASSERT_EQ(root.take(lockFile, FolderLock::Mode::Exclusive), FolderLock::Outcome::Taken);
  }
  openToEveryone(path());
  for (const char* lockFile : {"palmtools.lock", "out/palmtools.lock"}) {
    ASSERT_EQ(::chmod((path() / lockFile).c_str(), 0644), 0);  // root's, as root's umask made it
  }
  ProgramRun exported = runProgramAs(*user, QUENBY_PROGRAM, {"out", "T"});
  EXPECT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_EQ(filesIn("palm/Ann/Install"), (std::vector<std::string>{"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb"}));
}

// A working folder the user may only read: an export (a reader there)
// still runs without a lock file; a restore (a writer) fails clearly.
TEST_F(PalmToolsTest, AReadOnlyWorkingFolderLetsAnExportRunAndARestoreFailClearly) {
  std::optional<OtherUser> user = otherUser();
  if (!user) GTEST_SKIP() << "only root can act as another user";
  setUsers({"Ann"});
  std::filesystem::create_directories(path() / "palm/Ann/Install");
  openToEveryone(path() / "out");
  openToEveryone(path() / "palm");
  std::filesystem::permissions(path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  ProgramRun exported = runProgramAs(*user, QUENBY_PROGRAM, {"out", "T"});
  EXPECT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_FALSE(exists("palmtools.lock"));
  EXPECT_EQ(filesIn("palm/Ann/Install"), (std::vector<std::string>{"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb"}));

  ProgramRun restored = runProgramAs(*user, MORLET_PROGRAM, {"out", "T", "Ann"});
  EXPECT_EQ(restored.exitCode, 255);
  EXPECT_EQ(restored.output, "Path: out\\\nTable Name: T\n\nFile palmtools.lock can not be opened (Permission denied)\n\n" +
                                 std::string(kImportFailed));
}

// Databases written into the working directory itself: the one lock, held
// alone, covers the reading too.
TEST_F(PalmToolsTest, ExportIntoTheWorkingDirectory) {
  setUsers({"Ann"});
  writeText("T.sch", "create table T (a integer)");
  ProgramRun run = quenby({".", "T"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(read("palm/Ann/Install/KRT_T_i.pdb"), read("KRT_T_i.pdb"));
}

mode_t modeOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

// A file the tools replace keeps its mode (a private table stays private,
// a group-writable one group-writable); a new file, and the copy queued
// for HotSync, get the mode the umask gives.
TEST_F(PalmToolsTest, ReplacedFilesKeepTheirModeAndNewOnesFollowTheUmask) {
  setUsers({"Ann"});
  for (const char* table : {"KRT_KvoeSYSCOLUMNS", "KRT_iKvoeSYSCOLUMNS", "KRT_KvoeSYSTABLES", "KRT_iKvoeSYSTABLES",
                            "KRT_KvoeSYSRELS", "KRT_iKvoeSYSRELS", "KRT_T", "KRT_iT"}) {
    writeBytes(std::string("palm/Ann/Backup/") + table + ".pdb", hotsync::backupDatabase(table, Bytes(512, 'b')));
  }
  writeText("KRT_KvoeSYSRELS", "old");
  writeText("KRT_KvoeSYSTABLES", "old");
  writeText("out/KvoeCONFIG.pdb", "old catalog");
  ASSERT_EQ(::chmod("KRT_T", 0600), 0);
  ASSERT_EQ(::chmod("KRT_iT", 0660), 0);
  ASSERT_EQ(::chmod("KRT_KvoeSYSRELS", 0640), 0);
  ASSERT_EQ(::chmod("KRT_KvoeSYSTABLES", 0664), 0);
  ASSERT_EQ(::chmod("out/KvoeCONFIG.pdb", 0600), 0);
  mode_t previous = ::umask(027);
  ProgramRun exported = quenby({"out", "T"});
  ProgramRun restored = morlet({"out", "T"});
  ::umask(previous);
  EXPECT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_EQ(restored.exitCode, 0) << restored.output;
  struct Case {
    const char* file;
    mode_t mode;
  } cases[] = {
      {"KRT_T", 0600},          {"KRT_iT", 0660},         {"KRT_KvoeSYSRELS", 0640},
      {"KRT_KvoeSYSTABLES", 0664}, {"KRT_KvoeSYSCOLUMNS", 0640} /* new */,
      {"out/KvoeCONFIG.pdb", 0600}, {"out/KRT_T_i.pdb", 0640} /* new */,
      {"palm/Ann/Install/KRT_T_i.pdb", 0640},
  };
  for (const Case& c : cases) EXPECT_EQ(modeOf(path() / c.file), c.mode) << c.file << " " << std::oct << c.mode;
}

// The programs run as on a file system that refuses hard links: the shim
// is preloaded into them, and the sanitizer's runtime is let come after it.
class WithoutHardLinks {
 public:
  WithoutHardLinks() {
    const char* options = std::getenv("ASAN_OPTIONS");
    savedOptions_ = options != nullptr ? options : "";
    ::setenv("LD_PRELOAD", NO_LINK_SHIM, 1);
    ::setenv("ASAN_OPTIONS", (savedOptions_ + ":verify_asan_link_order=0").c_str(), 1);
  }
  ~WithoutHardLinks() {
    ::unsetenv("LD_PRELOAD");
    ::setenv("ASAN_OPTIONS", savedOptions_.c_str(), 1);
  }

 private:
  std::string savedOptions_;
};

class MorletTest : public PalmToolsTest {
 protected:
  const std::vector<std::string> kStorage = {"KRT_T",           "KRT_iT",           "KRT_KvoeSYSCOLUMNS",
                                             "KRT_iKvoeSYSCOLUMNS", "KRT_KvoeSYSTABLES", "KRT_iKvoeSYSTABLES",
                                             "KRT_KvoeSYSRELS", "KRT_iKvoeSYSRELS"};

  // Backups of all eight databases, each with its own bytes, and old
  // storage files beside them.
  void SetUp() override {
    PalmToolsTest::SetUp();
    setUsers({"Ann"});
    for (size_t i = 0; i < kStorage.size(); ++i) {
      writeBytes("palm/Ann/Backup/" + kStorage[i] + ".pdb", hotsync::backupDatabase(kStorage[i], backedUp(i)));
      writeText(kStorage[i], "old " + kStorage[i]);
    }
  }

  static Bytes backedUp(size_t i) { return Bytes(512 * (i + 1) + 7, static_cast<unsigned char>('a' + i)); }

  // The working directory holds the storage files and nothing else.
  void expectOnlyStorageFiles() {
    std::vector<std::string> expected = kStorage;
    expected.insert(expected.end(), {"out", "palm"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn("."), expected);
  }

  void expectOldStorageFiles() {
    for (const std::string& file : kStorage) {
      std::string old = "old " + file;
      EXPECT_EQ(read(file), Bytes(old.begin(), old.end())) << file;
    }
  }
};

// The journal and log files of a storage file belong to its old content and
// go with it.
TEST_F(MorletTest, RestoresTheTableAndCatalogFilesAndDropsStaleJournalAndLogFiles) {
  for (const char* stale : {"KRT_T-journal", "KRT_T-wal", "KRT_T-shm", "KRT_KvoeSYSRELS-wal"}) {
    writeText(stale, "stale");
  }
  ProgramRun run = morlet({"out/", "T"});
  EXPECT_EQ(run.output, std::string("Path: out\\\nTable Name: T\n") + kImportDone);
  EXPECT_EQ(run.exitCode, 0);
  for (size_t i = 0; i < kStorage.size(); ++i) EXPECT_EQ(read(kStorage[i]), backedUp(i)) << kStorage[i];
  expectOnlyStorageFiles();
}

// A replacement that fails half-way (the fifth target is a folder) puts
// back the four files already replaced and the log file taken away.
TEST_F(MorletTest, AReplacementFailingHalfWayPutsEveryFileBack) {
  writeText("KRT_T-wal", "old log");
  std::filesystem::remove(path() / "KRT_KvoeSYSTABLES");
  std::filesystem::create_directory(path() / "KRT_KvoeSYSTABLES");
  ProgramRun run = morlet({"out", "T"});
  EXPECT_EQ(run.output, std::string("Path: out\\\nTable Name: T\n\nFile KRT_KvoeSYSTABLES can not be replaced (Is a directory)") +
                            kImportFailed);
  EXPECT_EQ(run.exitCode, 255);
  for (const std::string& file : kStorage) {
    if (file == "KRT_KvoeSYSTABLES") continue;
    std::string old = "old " + file;
    EXPECT_EQ(read(file), Bytes(old.begin(), old.end())) << file;
  }
  const std::string oldLog = "old log";
  EXPECT_EQ(read("KRT_T-wal"), Bytes(oldLog.begin(), oldLog.end()));
  std::filesystem::remove(path() / "KRT_T-wal");
  expectOnlyStorageFiles();
}

// A restore waits for every other run in the folder, readers (exports) as
// well as writers, and then fails having changed nothing.
TEST_F(MorletTest, ImportWhileAnotherRunHoldsTheFolderFailsAndChangesNothing) {
  for (FolderLock::Mode mode : {FolderLock::Mode::Exclusive, FolderLock::Mode::Shared}) {
    FolderLock otherRun;
    ASSERT_EQ(otherRun.take("palmtools.lock", mode), FolderLock::Outcome::Taken);
    ProgramRun run = morlet({"out", "T"});
    EXPECT_EQ(run.output, "Path: out\\\nTable Name: T\n" + lockedText("palmtools.lock") + kImportFailed);
    EXPECT_EQ(run.exitCode, 255);
    expectOldStorageFiles();
  }
}

// Two runs at once, of two users' backups, in one folder: each either puts
// its own eight files in place or fails on the lock and changes nothing, so
// the folder always holds one run's whole set.
TEST_F(MorletTest, TwoRunsAtOnceNeverLeaveAMix) {
  setUsers({"Ann", "Bob"});
  const size_t kPages = 512;  // large enough for the copies to overlap
  auto backup = [&](size_t i, char user) { return Bytes(512 * kPages + i, static_cast<unsigned char>(user + i)); };
  for (size_t i = 0; i < kStorage.size(); ++i) {
    for (char user : {'A', 'B'}) {
      writeBytes(std::string("palm/") + (user == 'A' ? "Ann" : "Bob") + "/Backup/" + kStorage[i] + ".pdb",
                 hotsync::backupDatabase(kStorage[i], backup(i, user)));
    }
  }
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    StartedProgram ann = startProgram(MORLET_PROGRAM, {"out", "T", "Ann"});
    StartedProgram bob = startProgram(MORLET_PROGRAM, {"out", "T", "Bob"});
    ProgramRun runs[2] = {finishProgram(ann), finishProgram(bob)};
    int succeeded = 0;
    for (const ProgramRun& run : runs) {
      if (run.exitCode == 0) {
        ++succeeded;
      } else {
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_NE(run.output.find("palmtools.lock is locked"), std::string::npos) << run.output;
      }
    }
    EXPECT_GE(succeeded, 1);
    char installed = read(kStorage[0]).at(0) == 'A' ? 'A' : 'B';
    for (size_t i = 0; i < kStorage.size(); ++i) EXPECT_EQ(read(kStorage[i]), backup(i, installed)) << kStorage[i];
    expectOnlyStorageFiles();
  }
}

TEST_F(MorletTest, AFaultyDatabaseLeavesEveryStorageFileAsItWas) {
  struct Case {
    const char* what;
    std::string setUp;  // the third database is ...
    std::string message;
  } cases[] = {{"missing", "", "\nFile " + windowsFolder("Ann") + "\\Backup\\KRT_KvoeSYSCOLUMNS.pdb can not be opened\n\n"},
               {"truncated", "short", "\nPDB file format is not correct"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path() / "palm/Ann/Backup/KRT_KvoeSYSCOLUMNS.pdb");
    if (!c.setUp.empty()) writeText("palm/Ann/Backup/KRT_KvoeSYSCOLUMNS.pdb", c.setUp);
    ProgramRun run = morlet({"out", "T"});
    EXPECT_EQ(run.output, "Path: out\\\nTable Name: T\n" + c.message + kImportFailed);
    EXPECT_EQ(run.exitCode, 255);
    expectOldStorageFiles();
  }
}

TEST_F(MorletTest, ArgumentsAndUserFailures) {
  ProgramRun tooLong = morlet({"out", std::string(33, 'T')});
  EXPECT_EQ(tooLong.output, std::string("\nPath or File Name is too long") + kImportFailed);
  EXPECT_EQ(tooLong.exitCode, 255);
  ProgramRun notAName = morlet({"out", "T;drop"});
  EXPECT_EQ(notAName.exitCode, 255);
  EXPECT_TRUE(notAName.output.ends_with(kImportFailed));
  setUsers({});
  ProgramRun noUser = morlet({"out", "T"});
  EXPECT_EQ(noUser.output, std::string("Path: out\\\nTable Name: T\n\nCan not find Kelvo Anyroam files from backup "
                                       "area\nPalm desktop may be installed incorrectly.") +
                               kImportFailed);
  EXPECT_EQ(noUser.exitCode, 255);
}

// Without hard links the old storage files are moved aside right before the
// new ones take their place, and the desktop queues by rename: every run
// works, the first and the later ones.
TEST_F(MorletTest, BothToolsWorkWithoutHardLinks) {
  writeText("KRT_T-wal", "stale log");
  WithoutHardLinks noLinks;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ProgramRun restored = morlet({"out", "T"});
    EXPECT_EQ(restored.output, std::string("Path: out\\\nTable Name: T\n") + kImportDone);
    for (size_t i = 0; i < kStorage.size(); ++i) EXPECT_EQ(read(kStorage[i]), backedUp(i)) << kStorage[i];
    expectOnlyStorageFiles();
    ProgramRun exported = quenby({"out", "T"}, "y\n");
    EXPECT_EQ(exported.exitCode, 0) << exported.output;
    EXPECT_EQ(filesIn("out"), (std::vector<std::string>{"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb", "T.sch"}));
    for (const char* database : {"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb"}) {
      EXPECT_EQ(read(std::string("palm/Ann/Install/") + database), read(std::string("out/") + database)) << database;
    }
  }
}

// A restore killed at any step: once the next run in the folder (a restore
// or an export) has started, the folder holds one whole set, old or new,
// with its own log files and nothing the killed run left; a set that was
// recorded whole (every new file synced) is finished, not lost; an export
// reads that whole set.
TEST_F(MorletTest, ARestoreKilledAtAnyStepLeavesOneWholeSetForTheNextRun) {
  // The first database is larger than one piece of a copy, so a kill in
  // the copies leaves a part of it written.
  const Bytes large(1024 * 1024 + 7, 'L');
  writeBytes("palm/Ann/Backup/KRT_T.pdb", hotsync::backupDatabase("KRT_T", large));
  auto expectedNew = [&](size_t i) { return i == 0 ? large : backedUp(i); };
  setUsers({"Ann", "Bob"});  // Bob has no backups: his restore fails after putting the folder in order
  enum class Next { Export, FailingRestore };
  struct Case {
    const char* point;
    bool withoutHardLinks;
    bool finished;  // the new set is in place after the next run
    Next next;
    bool fifthIsAFolder = false;  // the set fails at the fifth file and is undone
  } cases[] = {
      {"palm-chunk-copied", false, false, Next::Export},
      {"palm-file-written:3", false, false, Next::FailingRestore},
      {"palm-journal-written", false, true, Next::Export},
      {"palm-old-kept", false, true, Next::FailingRestore},
      {"palm-old-kept", true, true, Next::Export},
      {"palm-file-renamed", false, true, Next::Export},
      {"palm-old-kept:5", true, true, Next::FailingRestore},
      {"palm-file-renamed:4", true, true, Next::Export},
      {"palm-file-renamed:8", false, true, Next::FailingRestore},
      {"palm-set-in-place", false, true, Next::Export},
      {"palm-journal-removed", true, true, Next::FailingRestore},
      {"palm-file-put-back:2", false, false, Next::Export, true},
      {"palm-file-put-back:3", true, false, Next::FailingRestore, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.withoutHardLinks ? " without hard links" : ""));
    for (const std::string& file : kStorage) std::filesystem::remove_all(path() / file);
    for (const std::string& file : kStorage) writeText(file, "old " + file);
    // A log beside the old data file stops an export, so it is there only
    // where the export finds the new set (which drops the log).
    const bool withLog = c.next != Next::Export || c.finished;
    if (withLog) writeText("KRT_T-wal", "old log");
    if (c.fifthIsAFolder) {
      std::filesystem::remove(path() / kStorage[4]);
      std::filesystem::create_directories(path() / kStorage[4] / "inside");
    }
    std::filesystem::remove_all(path() / "palm/Ann/Install");
    {
      std::optional<WithoutHardLinks> noLinks;
      if (c.withoutHardLinks) noLinks.emplace();
      ProgramRun killed = runKilledAt(c.point, MORLET_PROGRAM, {"out", "T", "Ann"});
      ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
    }
    ProgramRun next = c.next == Next::Export ? quenby({"out", "T", "Ann"}) : morlet({"out", "T", "Bob"});
    if (c.next == Next::Export) {
      EXPECT_EQ(next.exitCode, 0) << next.output;
      // The export read the whole set the folder now holds.
      const size_t dataSize = c.finished ? large.size() : std::string("old KRT_T").size();
      EXPECT_EQ(std::filesystem::file_size(path() / "out/KRT_T_i.pdb"), 78 + 8 * (dataSize / 512) + dataSize);
    } else {
      EXPECT_EQ(next.exitCode, 255);
      EXPECT_NE(next.output.find("Bob\\Backup\\KRT_T.pdb can not be opened"), std::string::npos) << next.output;
    }
    for (size_t i = 0; i < kStorage.size(); ++i) {
      if (c.fifthIsAFolder && i == 4) continue;
      std::string old = "old " + kStorage[i];
      EXPECT_EQ(read(kStorage[i]), c.finished ? expectedNew(i) : Bytes(old.begin(), old.end())) << kStorage[i];
    }
    std::vector<std::string> expected = kStorage;
    expected.insert(expected.end(), {"out", "palm"});
    if (withLog && !c.finished) expected.push_back("KRT_T-wal");  // the old set's log stays with it
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn("."), expected);
    if (c.fifthIsAFolder) std::filesystem::remove_all(path() / kStorage[4]);
  }
}

// A set of a table's storage files left half in place is settled only
// under the table's writer lock, which the record names (or, in a record
// of an earlier run, its first file); while another program holds it, the
// run fails after its wait having changed nothing. A set of databases
// needs no table's lock.
TEST_F(PalmToolsTest, AHalfDoneSetOfATablesFilesWaitsForItsWriterLock) {
  setUsers({"Ann"});
  const std::string refusal =
      "\nThe files of table T that a stopped run left half in place can not be put in order (Another program is "
      "writing table T: try again when it has ended): the folder is left as it is";
  struct Case {
    const char* what;
    std::string folder;  // of the set
    std::string target;
    bool table;  // the record names T
    bool waits;
  } cases[] = {
      {"a restore's set", "", "KRT_T", true, true},
      {"an earlier restore's set, its record naming no table", "", "KRT_T", false, true},
      {"an export's set", "out/", "KRT_T_i.pdb", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path() / "palm/Ann/Install");
    writeBytes("KRT_T", Bytes(1000, 'd'));
    const std::string temporary = c.target + ".telvar-tmp-Ab12Cd";
    writeBytes(c.folder + temporary, Bytes(512, 'n'));
    writeText(c.folder + "palmtools.journal", std::string("palmtools rename journal 1\nforward\n") +
                                                  (c.table ? "table T\n" : "") + "file " + c.target + " " +
                                                  temporary + " -\nend\n");
    {
      kvoe::TableWriterLock import;
      ASSERT_EQ(import.take(path().string(), "t"), FolderLock::Outcome::Taken);
      ProgramRun run = quenby({"out", "T"});
      if (!c.waits) {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        continue;
      }
      EXPECT_EQ(run.output, "\nPath: out\\\nTable Name: T\n" + refusal + kExportFailed);
      EXPECT_EQ(run.exitCode, 255);
      EXPECT_EQ(read("KRT_T"), Bytes(1000, 'd'));
      EXPECT_EQ(read(temporary), Bytes(512, 'n'));
      EXPECT_TRUE(exists("palmtools.journal"));
      EXPECT_FALSE(exists("palm/Ann/Install"));
    }
    ProgramRun run = quenby({"out", "T"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(read("KRT_T"), Bytes(512, 'n'));
    EXPECT_FALSE(exists("palmtools.journal"));
  }
}

// An export killed between its renames: the next export finds the folder
// in order and queues a whole set.
TEST_F(PalmToolsTest, AnExportKilledBetweenItsRenamesLeavesNothingBehind) {
  setUsers({"Ann"});
  for (const char* point : {"palm-journal-written", "palm-file-renamed:2", "palm-journal-removed"}) {
    SCOPED_TRACE(point);
    std::filesystem::remove_all(path() / "palm/Ann/Install");
    ProgramRun killed = runKilledAt(point, QUENBY_PROGRAM, {"out", "T"});
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
    EXPECT_FALSE(exists("palm/Ann/Install"));
    ProgramRun next = quenby({"out", "T"});
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(filesIn("out"), (std::vector<std::string>{"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb", "T.sch"}));
    for (const char* database : {"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb"}) {
      EXPECT_EQ(read(std::string("palm/Ann/Install/") + database), read(std::string("out/") + database)) << database;
    }
  }
}

// Only the tools' own leftovers are removed (marked as theirs, held by no
// run); a record the tools did not write stops the run and leaves the
// folder as it is.
TEST_F(MorletTest, OnlyTheToolsOwnLeftoversGoAndAForeignRecordStopsTheRun) {
  const std::vector<std::string> leftovers = {"KRT_T.telvar-tmp-Ab12Cd", "KRT_iKvoeSYSRELS.telvar-old-000000",
                                              "KRT_T-wal.telvar-old-zzzzzz", "palmtools.journal.telvar-tmp-q1w2e3"};
  const std::vector<std::string> kept = {"KRT_T.telvar-tmp-toolong1", "notes.telvar-tmp-Ab12Cd", "KRT_T.bak",
                                         "KRT_T.telvar-old-12345",    "KRT_T.new-Ab12Cd",        "KRT_T.old-backup"};
  for (const std::string& name : leftovers) writeText(name, "left");
  for (const std::string& name : kept) writeText(name, "the user's");
  writeText("palmtools.journal",
            "palmtools rename journal 1\nforward\nfile ../KRT_T KRT_T.telvar-tmp-Ab12Cd -\nend\n");
  ProgramRun refused = morlet({"out", "T"});
  EXPECT_EQ(refused.output, "Path: out\\\nTable Name: T\n\nFile palmtools.journal is no record of renames these "
                            "tools made: it and the files beside it are left as they are" +
                                std::string(kImportFailed));
  EXPECT_EQ(refused.exitCode, 255);
  for (const std::string& name : leftovers) EXPECT_TRUE(exists(name)) << name;
  expectOldStorageFiles();
  std::filesystem::remove(path() / "palmtools.journal");
  ProgramRun run = morlet({"out", "T"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> expected = kStorage;
  expected.insert(expected.end(), {"out", "palm"});
  expected.insert(expected.end(), kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn("."), expected);
}

// An export, as a user meets it: files and folders that only look like
// leftovers of the tools (the user's copies and backups beside the tool
// files) are neither removed nor taken for another run at work.
TEST_F(PalmToolsTest, AnExportLeavesTheUsersLookAlikesAlone) {
  setUsers({"Ann"});
  const std::vector<std::string> files = {"KRT_T.old-backup", "KRT_T_i.pdb.new-saved1", "KvoeCONFIG.pdb.old-Dec17a",
                                          "KRT_T.new-abcdef"};
  for (const std::string& name : files) {
    writeText(name, "the user's");
    writeText("out/" + name, "the user's");
  }
  for (const char* folder : {"KRT_T.telvar-tmp-abcdef", "out/KRT_T_i.pdb.new-abcdef", "out/KvoeCONFIG.pdb.telvar-tmp-abcdef"}) {
    std::filesystem::create_directories(path() / folder);
  }
  ProgramRun run = quenby({"out", "T"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("Another run"), std::string::npos) << run.output;
  for (const std::string& name : files) {
    EXPECT_TRUE(exists(name)) << name;
    EXPECT_TRUE(exists("out/" + name)) << name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(path() / "KRT_T.telvar-tmp-abcdef"));
  EXPECT_TRUE(std::filesystem::is_directory(path() / "out/KRT_T_i.pdb.new-abcdef"));
  EXPECT_TRUE(std::filesystem::is_directory(path() / "out/KvoeCONFIG.pdb.telvar-tmp-abcdef"));
}

}  // namespace
