// A table's round trip through the real programs: prisk builds it from its
// schema and CSV files, quenby queues its databases for a Palm user (and
// asks before it replaces them on a second run), the HotSync simulator
// backs the handheld up, morlet restores the table in a fresh folder, and
// nuvek there writes the CSV file the table was built from. A restore and
// an import of one table, run beside each other, never interleave, and a
// restore left half in place is put in order only while no import writes
// its table.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/palm/palm_fixture.h"

namespace {

class PalmRoundTripTest : public PalmTest {
 protected:
  void SetUp() override {
    PalmTest::SetUp();
    // The CSV tools' data source is the working directory.
    ::unsetenv("YELMAR_DATA_SOURCE");
    ::unsetenv("KVOE_DATA_SOURCES");
  }

  // Table T built from kCsv in the working directory, exported and backed
  // up by a HotSync of Bob's handheld, with another CSV file for it in
  // "local" and the folder "csv" for nuvek.
  void backUpTable();
};

const char kSchema[] = "CREATE TABLE T (id INTEGER NOT NULL PRIMARY KEY,\r\n"
                       "  name VARCHAR(20), born DATE, seen TIME)\r\n";
// As nuvek writes it: CR LF, texts quoted with inner quotes doubled, NULL
// empty, DATE as YYYYMMDD, TIME as "HH.MM.SS".
const char kCsv[] = "1,\"Ann\",20011010,\"18.00.59\"\r\n"
                    "2,\"Bob \"\"B\"\", Jr\",19991231,\r\n"
                    "3,,,\"00.00.00\"\r\n";

const char kLocal[] = "9,\"Eve\",,\r\n";

void PalmRoundTripTest::backUpTable() {
  setUsers({"Bob"});
  writeText("out/T.sch", kSchema);
  writeText("out/T.csv", kCsv);
  ProgramRun built = runProgram(PRISK_PROGRAM, {"out", "T"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  ProgramRun exported = runProgram(QUENBY_PROGRAM, {"out", "T", "Bob"});
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  ProgramRun synced = runProgram(HOTSYNC_PROGRAM, {"Bob", (path() / "handheld").string()});
  ASSERT_EQ(synced.exitCode, 0) << synced.output;
  writeText("local/T.sch", kSchema);
  writeText("local/T.csv", kLocal);
  std::filesystem::create_directories(path() / "csv");
}

TEST_F(PalmRoundTripTest, PriskQuenbyHotSyncMorletNuvek) {
  setUsers({"Ann", "Bob"});
  writeText("out/T.sch", kSchema);
  writeText("out/T.csv", kCsv);
  ProgramRun built = runProgram(PRISK_PROGRAM, {"out", "T"});
  ASSERT_EQ(built.exitCode, 0) << built.output;

  ProgramRun exported = runProgram(QUENBY_PROGRAM, {"out", "T"}, "1\n");
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_EQ(filesIn("palm/Bob/Install"), (std::vector<std::string>{"KRT_T_i.pdb", "KRT_iT_i.pdb", "KvoeCONFIG.pdb"}));
  ProgramRun again = runProgram(QUENBY_PROGRAM, {"out", "T", "Bob"}, "y\n");
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_NE(again.output.find("Do you want to overwrite the existing files (y/n) ? \nReplacing files."),
            std::string::npos)
      << again.output;

  ProgramRun synced = runProgram(HOTSYNC_PROGRAM, {"Bob", (path() / "handheld").string()});
  ASSERT_EQ(synced.exitCode, 0) << synced.output;
  EXPECT_TRUE(filesIn("palm/Bob/Install").empty());
  EXPECT_TRUE(exists("palm/Bob/Backup/KRT_T.pdb"));

  std::filesystem::create_directories(path() / "restored/csv");
  std::filesystem::current_path(path() / "restored");
  ProgramRun restored = runProgram(MORLET_PROGRAM, {"anywhere", "T", "Bob"});
  ASSERT_EQ(restored.exitCode, 0) << restored.output;
  ProgramRun written = runProgram(NUVEK_PROGRAM, {"csv", "T"});
  ASSERT_EQ(written.exitCode, 0) << written.output;
  std::string csv = kCsv;
  EXPECT_EQ(read("restored/csv/T.csv"), Bytes(csv.begin(), csv.end()));
}

// The tools find a table whatever case they are given its name in: the
// schema creates "items", the CSV and Palm tools are named ITEMS and iTeMs
// (the schema and CSV files are the user's, named as given), and the
// storage files and databases keep the name the table was created with. Restored
// into a folder whose table spells it ITEMS, the table replaces that one
// rather than standing beside it in a second spelling.
TEST_F(PalmRoundTripTest, ToolsFindATableNamedInAnotherCase) {
  setUsers({"Bob"});
  writeText("out/ITEMS.sch", "create table items (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))");
  writeText("out/ITEMS.csv", "1,\"Ann\"\r\n2,\"Bob\"\r\n");
  ProgramRun built = runProgram(PRISK_PROGRAM, {"out", "ITEMS"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  EXPECT_TRUE(exists("KRT_items"));
  EXPECT_FALSE(exists("KRT_ITEMS"));

  ProgramRun exported = runProgram(QUENBY_PROGRAM, {"out", "ITEMS", "Bob"});
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_EQ(filesIn("palm/Bob/Install"),
            (std::vector<std::string>{"KRT_iitems_i.pdb", "KRT_items_i.pdb", "KvoeCONFIG.pdb"}));
  ProgramRun synced = runProgram(HOTSYNC_PROGRAM, {"Bob", (path() / "handheld").string()});
  ASSERT_EQ(synced.exitCode, 0) << synced.output;
  EXPECT_TRUE(exists("palm/Bob/Backup/KRT_items.pdb"));

  // The folder restored into holds the table as ITEMS, with another row.
  std::filesystem::create_directories(path() / "restored/csv");
  std::filesystem::current_path(path() / "restored");
  writeText("restored/csv/ITEMS.sch", "create table ITEMS (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))");
  writeText("restored/csv/ITEMS.csv", "9,\"old\"\r\n");
  ProgramRun local = runProgram(PRISK_PROGRAM, {"csv", "ITEMS"});
  ASSERT_EQ(local.exitCode, 0) << local.output;
  ProgramRun restored = runProgram(MORLET_PROGRAM, {"anywhere", "iTeMs", "Bob"});
  ASSERT_EQ(restored.exitCode, 0) << restored.output;
  EXPECT_TRUE(exists("restored/KRT_ITEMS"));
  EXPECT_FALSE(exists("restored/KRT_items"));
  ProgramRun written = runProgram(NUVEK_PROGRAM, {"csv", "iTeMs"});
  ASSERT_EQ(written.exitCode, 0) << written.output;
  std::string csv = "1,\"Ann\"\r\n2,\"Bob\"\r\n";
  EXPECT_EQ(read("restored/csv/iTeMs.csv"), Bytes(csv.begin(), csv.end()));
}

// A restore and an import of one table never interleave: whichever starts
// first holds the table, the other fails after its bounded wait having
// changed nothing, and the table ends as the first one makes it.
TEST_F(PalmRoundTripTest, RestoreAndImportOfOneTableNeverInterleave) {
  ASSERT_NO_FATAL_FAILURE(backUpTable());
  const std::vector<std::string> restore{"anywhere", "T", "Bob"};
  const std::vector<std::string> import{"local", "T"};

  struct Case {
    const char* first;
    std::vector<std::string> firstArguments;
    const char* pausePoint;  // where the first stops, holding the table
    const char* second;
    std::vector<std::string> secondArguments;
    std::string whilePaused;  // the table's rows while the first is stopped
    std::string after;        // and once it has ended
  } cases[] = {
      {MORLET_PROGRAM, restore, "palm-file-written", PRISK_PROGRAM, import, kCsv, kCsv},
      {PRISK_PROGRAM, import, "csv-import-created", MORLET_PROGRAM, restore, "", kLocal},
  };
  for (const Case& c : cases) {
    PausingProgram first(c.pausePoint, c.first, c.firstArguments);
    ASSERT_TRUE(first.waitForPause()) << c.first << first.finish().output;
    ProgramRun second = runProgram(c.second, c.secondArguments);
    EXPECT_EQ(second.exitCode, 255) << c.second;
    EXPECT_NE(second.output.find("Another program is writing table T: try again when it has ended"), std::string::npos)
        << second.output;
    ProgramRun written = runProgram(NUVEK_PROGRAM, {"csv", "T"});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    EXPECT_EQ(read("csv/T.csv"), Bytes(c.whilePaused.begin(), c.whilePaused.end())) << c.second;

    first.resume();
    ProgramRun firstRun = first.finish();
    EXPECT_EQ(firstRun.exitCode, 0) << firstRun.output;
    written = runProgram(NUVEK_PROGRAM, {"csv", "T"});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    EXPECT_EQ(read("csv/T.csv"), Bytes(c.after.begin(), c.after.end())) << c.first;
  }
}

// Each file of the working directory with what would change were it
// replaced or written: its inode, size and time of change.
std::vector<std::tuple<std::string, ino_t, off_t, long>> filesAsTheyAre(const std::filesystem::path& folder) {
  std::vector<std::tuple<std::string, ino_t, off_t, long>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    files.emplace_back(entry.path().filename().string(), info.st_ino, info.st_size,
                       info.st_ctim.tv_sec * 1000000000L + info.st_ctim.tv_nsec);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A restore killed once its set was recorded leaves T's files half in
// place, and its writer lock free: an import of T may take it. The next
// Palm run (an export or a restore) puts the set in order only holding T's
// writer lock, so while the import writes T it fails, having touched no
// file, and once the import has ended the next run finishes the restore.
TEST_F(PalmRoundTripTest, AHalfDoneRestoreIsPutInOrderOnlyWhileNoProgramWritesItsTable) {
  ASSERT_NO_FATAL_FAILURE(backUpTable());
  ProgramRun killed = runKilledAt("palm-journal-written", MORLET_PROGRAM, {"anywhere", "T", "Bob"});
  ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
  ASSERT_TRUE(exists("palmtools.journal"));

  PausingProgram import("csv-import-created", PRISK_PROGRAM, {"local", "T"});
  ASSERT_TRUE(import.waitForPause()) << import.finish().output;
  const auto before = filesAsTheyAre(path());
  const std::string refusal =
      "\nThe files of table T that a stopped run left half in place can not be put in order (Another program is "
      "writing table T: try again when it has ended): the folder is left as it is";
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
  } cases[] = {{QUENBY_PROGRAM, {"out", "T", "Bob"}}, {MORLET_PROGRAM, {"anywhere", "T", "Bob"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProgramRun next = runProgram(c.program, c.arguments);
    EXPECT_EQ(next.exitCode, 255);
    EXPECT_NE(next.output.find(refusal), std::string::npos) << next.output;
    EXPECT_EQ(filesAsTheyAre(path()), before);
  }
  EXPECT_TRUE(filesIn("palm/Bob/Install").empty());

  import.resume();
  ProgramRun imported = import.finish();
  EXPECT_EQ(imported.exitCode, 0) << imported.output;
  ProgramRun exported = runProgram(QUENBY_PROGRAM, {"out", "T", "Bob"});
  EXPECT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_FALSE(exists("palmtools.journal"));
  for (const std::string& name : filesIn(".")) EXPECT_EQ(name.find(".telvar-"), std::string::npos) << name;
  // The restore was recorded whole before it was killed: its set is
  // finished, over the rows the import wrote meanwhile.
  ProgramRun written = runProgram(NUVEK_PROGRAM, {"csv", "T"});
  ASSERT_EQ(written.exitCode, 0) << written.output;
  EXPECT_EQ(read("csv/T.csv"), Bytes(kCsv, kCsv + sizeof kCsv - 1));
}

}  // namespace
