// The two console programs as built: their texts and exit codes, run in the
// test's scratch folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/csv/csv_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/run_program.h"

namespace csvtest {
namespace {

const char* const kErrorTexts =
    "\nAn error occured.\n\n"
    "The file can not be found or its syntax is not correct. Please check.\n"
    "The path must not contain any whitespace.\n";

class ProgramsTest : public CsvTest {
 protected:
  ProgramsTest() {
    sql("CREATE TABLE T (I INTEGER, V VARCHAR(5))");
    sql("INSERT INTO T VALUES(1, 'a')");
  }
};

TEST_F(ProgramsTest, UsageWithFewerThanTwoArguments) {
  ProgramRun nuvek = runProgram(NUVEK_PROGRAM, {"out"});
  EXPECT_EQ(255, nuvek.exitCode);
  EXPECT_EQ(
      "\nThis function takes 2 required and one optional parameters\nnuvek path table_name [User Name]"
      "Path is where to store the .csv files.\n",
      nuvek.output);
  ProgramRun prisk = runProgram(PRISK_PROGRAM, {});
  EXPECT_EQ(255, prisk.exitCode);
  EXPECT_EQ(
      "\nThis function takes 2 required and one optional parameters\nprisk path table_name [User Name]"
      "Path is where to find the .csv and .sch files.\n.\n",
      prisk.output);
}

// Every form of the path gives the same folder text, printed in its Windows
// form; the file lands in the Linux folder it names.
TEST_F(ProgramsTest, NuvekExportsUnderEveryFormOfThePath) {
  std::filesystem::create_directories("out");
  std::filesystem::create_directories("drives/c/data");
  ::setenv("TELVAR_DRIVE_ROOT", (scratch.path() / "drives").c_str(), 1);
  std::string absolute = (scratch.path() / "out").string();
  std::string absoluteWindows = absolute;
  std::replace(absoluteWindows.begin(), absoluteWindows.end(), '/', '\\');
  struct Case {
    std::string argument;
    std::string folderText;
    std::string file;
  } cases[] = {
      {"out", "out\\", "out/T.csv"},
      {"out/", "out\\", "out/T.csv"},
      {"out\\", "out\\", "out/T.csv"},
      {absolute, absoluteWindows + "\\", "out/T.csv"},
      {"C:/data", "C:\\data\\", "drives/c/data/T.csv"},
      {"C:\\data", "C:\\data\\", "drives/c/data/T.csv"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(c.file);
    ProgramRun nuvek = runProgram(NUVEK_PROGRAM, {c.argument, "T", "user"});
    EXPECT_EQ(0, nuvek.exitCode) << c.argument;
    EXPECT_EQ("Path: " + c.folderText + "\nTable Name: T\n1 row(s) exported.\n"
              "\n\nConverting data from Kelvo Anyroam to CSV format successful\n\n",
              nuvek.output);
    EXPECT_EQ("1,\"a\"\r\n", readFile(c.file)) << c.argument;
  }
  ::unsetenv("TELVAR_DRIVE_ROOT");
}

TEST_F(ProgramsTest, NuvekFailureExitsWithTheLibraryResult) {
  ProgramRun nuvek = runProgram(NUVEK_PROGRAM, {"missing", "T"});
  EXPECT_EQ(255, nuvek.exitCode);
  EXPECT_EQ("Path: missing\\\nTable Name: T\nUnable to open file (missing\\T.csv) for EXPORT.\n" +
                std::string(kErrorTexts) + "0 records processed.\n",
            nuvek.output);
}

TEST_F(ProgramsTest, PriskLoadsAndReportsLikeNuvek) {
  writeFile("in/T.sch", "CREATE TABLE T (I INTEGER, V VARCHAR(5))");
  writeFile("in/T.csv", "2,\"b\"\r\n3,\"c\"\r\n");
  ProgramRun prisk = runProgram(PRISK_PROGRAM, {"in", "T"});
  EXPECT_EQ(0, prisk.exitCode);
  EXPECT_EQ("\nPath: in\\\nTable Name: T\n2 row(s) imported.\n"
            "Converting data from CSV to Kelvo Anyroam format successful\n\n",
            prisk.output);
  EXPECT_EQ(std::vector<Row>({{"2", "b"}, {"3", "c"}}), rows("T"));

  // A format error after the catalog check: the count of the table's columns.
  writeFile("in/T.csv", "4,\"d\"\r\nx\r\n");
  prisk = runProgram(PRISK_PROGRAM, {"in/", "T"});
  EXPECT_EQ(255, prisk.exitCode);
  EXPECT_EQ("\nPath: in\\\nTable Name: T\nIncorrect data format.\n"
            "Line 2 of in\\T.csv: the field for column I is not a value it takes.\n1 row(s) imported.\n" + std::string(kErrorTexts) +
                "2 records processed.\n",
            prisk.output);

  // A missing schema file: nothing from the last-error report.
  prisk = runProgram(PRISK_PROGRAM, {"elsewhere", "T"});
  EXPECT_EQ(255, prisk.exitCode);
  EXPECT_EQ("\nPath: elsewhere\\\nTable Name: T\n" + std::string(kErrorTexts), prisk.output);
  EXPECT_EQ(std::vector<Row>({{"4", "d"}}), rows("T"));
}

// Two imports of one table started together, as two users might: the
// first holds the table from before its DROP to its last commit. The second,
// finding it held, waits its bounded time and fails, having changed
// nothing; the table ends with the first file's rows alone.
TEST_F(ProgramsTest, ASecondImportOfATableFailsWhileTheFirstHoldsIt) {
  writeFile("a/T.sch", "CREATE TABLE T (I INTEGER, V VARCHAR(5))");
  writeFile("a/T.csv", "1,\"a\"\r\n2,\"b\"\r\n3,\"c\"\r\n");
  writeFile("b/t.sch", "CREATE TABLE t (I INTEGER, V VARCHAR(5))");  // the same table, in another case
  writeFile("b/t.csv", "7,\"x\"\r\n8,\"y\"\r\n");
  PausingProgram first("csv-import-created", PRISK_PROGRAM, {"a", "T"});
  ASSERT_TRUE(first.waitForPause());

  ProgramRun second = runProgram(PRISK_PROGRAM, {"b", "t"});
  EXPECT_EQ(255, second.exitCode);
  EXPECT_EQ("\nPath: b\\\nTable Name: t\nAnother program is writing table t: try again when it has ended.\n" +
                std::string(kErrorTexts),
            second.output);
  EXPECT_EQ(std::vector<Row>(), rows("T"));  // as the first import left it: created, not yet filled

  first.resume();
  ProgramRun firstRun = first.finish();
  EXPECT_EQ(0, firstRun.exitCode) << firstRun.output;
  EXPECT_EQ(std::vector<Row>({{"1", "a"}, {"2", "b"}, {"3", "c"}}), rows("T"));
}

// The second import waits while the first holds the table and, once it has
// ended, replaces the table whole.
TEST_F(ProgramsTest, ASecondImportWaitsForTheFirstToEnd) {
  writeFile("a/T.sch", "CREATE TABLE T (I INTEGER, V VARCHAR(5))");
  writeFile("a/T.csv", "1,\"a\"\r\n2,\"b\"\r\n3,\"c\"\r\n");
  writeFile("b/T.sch", "CREATE TABLE T (I INTEGER, V VARCHAR(5))");
  writeFile("b/T.csv", "7,\"x\"\r\n8,\"y\"\r\n");
  PausingProgram first("csv-import-created", PRISK_PROGRAM, {"a", "T"});
  ASSERT_TRUE(first.waitForPause());
  PausingProgram second("table-lock-busy", PRISK_PROGRAM, {"b", "T"});
  ASSERT_TRUE(second.waitForPause()) << second.finish().output;

  first.resume();
  ProgramRun firstRun = first.finish();
  EXPECT_EQ(0, firstRun.exitCode) << firstRun.output;
  second.resume();
  ProgramRun secondRun = second.finish();
  EXPECT_EQ(0, secondRun.exitCode) << secondRun.output;
  EXPECT_EQ(std::vector<Row>({{"7", "x"}, {"8", "y"}}), rows("T"));
}

// The names of a folder's entries, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// An export killed while it wrote leaves its temporary (a whole copy); the
// next export removes it, and nothing of the user's that looks like one.
TEST_F(ProgramsTest, TheNextExportRemovesWhatAKilledOneLeft) {
  std::filesystem::create_directories("out");
  writeFile("out/T.csv.new-Ab12Cd", "the user's");
  writeFile("out/T.csv.backup", "the user's");
  ::setenv("TELVAR_FAULT_POINT", "csv-rows-written", 1);
  ProgramRun killed = runProgram(NUVEK_PROGRAM, {"out", "T"});
  ::unsetenv("TELVAR_FAULT_POINT");
  ASSERT_EQ(128 + SIGKILL, killed.exitCode) << killed.output;
  std::vector<std::string> left = namesIn("out");
  ASSERT_EQ(3u, left.size());
  EXPECT_EQ(0u, left[2].rfind("T.csv.telvar-tmp-", 0)) << left[2];
  EXPECT_EQ("1,\"a\"\r\n", readFile("out/" + left[2]));

  ProgramRun next = runProgram(NUVEK_PROGRAM, {"out", "T"});
  EXPECT_EQ(0, next.exitCode) << next.output;
  EXPECT_EQ(std::vector<std::string>({"T.csv", "T.csv.backup", "T.csv.new-Ab12Cd"}), namesIn("out"));
  EXPECT_EQ("1,\"a\"\r\n", readFile("out/T.csv"));
}

// A full disk when the rows are put in the file: the failure is reported,
// and no count of rows exported before it.
TEST_F(ProgramsTest, AnExportThatCannotWriteItsFileCountsNoRows) {
  sql("CREATE TABLE W (I INTEGER, V VARCHAR(1000))");
  for (int i = 0; i < 50; ++i) sql("INSERT INTO W VALUES(" + std::to_string(i) + ", '" + std::string(1000, 'w') + "')");
  std::filesystem::create_directories("out");
  writeFile("out/W.csv", "earlier\r\n");
  ProgramRun nuvek{};
  {
    // Room for the engine's own files beside the table, not for the rows.
    FileSizeLimit full(40 * 1024);
    nuvek = runProgram(NUVEK_PROGRAM, {"out", "W"});
  }
  EXPECT_NE(0, nuvek.exitCode);
  EXPECT_NE(std::string::npos, nuvek.output.find("Unable to write file (out\\W.csv) for EXPORT.")) << nuvek.output;
  EXPECT_EQ(std::string::npos, nuvek.output.find("row(s) exported")) << nuvek.output;
  EXPECT_EQ("earlier\r\n", readFile("out/W.csv"));
  EXPECT_EQ(std::vector<std::string>({"W.csv"}), namesIn("out"));
}

// A CSV file that is a symbolic link: the rows go to the file it leads to,
// replaced beside it, and the link stays.
TEST_F(ProgramsTest, AnExportThroughALinkWritesWhereItLeads) {
  std::filesystem::create_directories("out");
  std::filesystem::create_directories("shared");
  writeFile("shared/T.csv", "earlier\r\n");
  std::filesystem::create_symlink("../shared/T.csv", "out/T.csv");
  ProgramRun nuvek = runProgram(NUVEK_PROGRAM, {"out", "T"});
  EXPECT_EQ(0, nuvek.exitCode) << nuvek.output;
  EXPECT_TRUE(std::filesystem::is_symlink("out/T.csv"));
  EXPECT_EQ("1,\"a\"\r\n", readFile("shared/T.csv"));
  EXPECT_EQ(std::vector<std::string>({"T.csv"}), namesIn("shared"));
}

// Started by a bare name found through PATH, as a user types it, the program
// still finds its library beside its own file.
TEST_F(ProgramsTest, ProgramsStartedThroughPathFindTheirLibrary) {
  const std::string folder = std::filesystem::path(NUVEK_PROGRAM).parent_path().string();
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath != nullptr ? oldPath : "";
  ::setenv("PATH", (folder + ":" + saved).c_str(), 1);
  ::unsetenv("TELVAR_PLUGIN_DIR");
  std::filesystem::create_directories("out");
  ProgramRun nuvek = runProgram("nuvek", {"out", "T"});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(0, nuvek.exitCode) << nuvek.output;
  EXPECT_EQ("1,\"a\"\r\n", readFile("out/T.csv"));
}

// A path that does not fit the program's buffer is refused before the
// library sees it.
TEST_F(ProgramsTest, PathsLongerThanTheBuffersAreRefused) {
  struct Case {
    const char* program;
    size_t fits;  // the longest path argument that fits, without its separator
  } cases[] = {
      {NUVEK_PROGRAM, 148 - 1 - 1 - 5},  // end mark, separator, "T.csv"
      {PRISK_PROGRAM, 132 - 1 - 1},      // end mark, separator
  };
  for (const Case& c : cases) {
    ProgramRun longer = runProgram(c.program, {std::string(c.fits + 1, 'p'), "T"});
    EXPECT_EQ(255, longer.exitCode) << c.program;
    EXPECT_EQ(0u, longer.output.find("\nThe path is too long")) << longer.output;
    ProgramRun fits = runProgram(c.program, {std::string(c.fits, 'p'), "T"});
    EXPECT_EQ(std::string::npos, fits.output.find("too long")) << c.program;
  }
}

}  // namespace
}  // namespace csvtest
