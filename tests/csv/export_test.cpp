// The export: the bytes of the CSV file for every column type, what a failed
// export leaves, and the refusals of names and paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/csv/csv_fixture.h"

namespace csvtest {
namespace {

class ExportTest : public CsvTest {};

TEST_F(ExportTest, WritesEveryColumnTypeAsCsv) {
  sql("CREATE TABLE T (I INTEGER, S SMALLINT, C CHAR(4), V VARCHAR(30), D DECIMAL(7,2), DT DATE, TM TIME, "
      "TS TIMESTAMP, B BLOB(10))");
  sql("INSERT INTO T VALUES(?,?,?,?,?,?,?,?,?)",
      {"5", "-3", "a\"b", "x, \"y\"\r\nz", "-12.50", "2001-10-10", "18:00:59", "2001-10-10-18.00.59.000123", "bin"});
  sql("INSERT INTO T VALUES(?,?,?,?,?,?,?,?,?)", {{}, {}, {}, {}, {}, {}, {}, {}, {}});
  sql("INSERT INTO T VALUES(?,?,?,?,?,?,?,?,?)", {"2147483647", "-32768", "", "", "0.00", {}, "00:00:00", {}, {}});
  ASSERT_EQ(0, std::system("mkdir -p out"));

  Captured done = exportTable("out\\", "T");

  EXPECT_EQ(0, done.result);
  EXPECT_EQ("3 row(s) exported.\n", done.output);
  EXPECT_EQ("out\\T.csv", lastFolderText);
  std::string expected =
      csvLine({"5", "-3", quoted("a\"b "), quoted("x, \"y\"\r\nz"), "-12.50", "20011010", "\"18.00.59\"",
               quoted("2001-10-10-18.00.59.000123"), ""}) +
      csvLine({"", "", "", "", "", "", "", "", ""}) +
      csvLine({"2147483647", "-32768", quoted("    "), quoted(""), "0.00", "", "\"00.00.00\"", "", ""});
  EXPECT_EQ(expected, readFile("out/T.csv"));
}

// CHAR and VARCHAR text is 8-bit in the file, one byte per character
// U+0000 to U+00FF. Text written through the UTF-16 interface may hold a
// character beyond that: the export then fails, naming the table, the line
// and the column, and leaves the earlier file as it was.
TEST_F(ExportTest, TextBeyondTheFilesEightBitsFailsTheExport) {
  const std::string latin = "\xC3\xA9t\xC3\xA9 \xC3\xBF";  // "été ÿ" in UTF-8
  struct Case {
    std::vector<Row> rows;  // I, C CHAR(10), V VARCHAR(20), G VARGRAPHIC(5), as UTF-8
    const char* where;      // the line, the column and the character named
  } cases[] = {
      {{{"1", "\xCE\xA9mega", "x", {}}}, "line 2 of T.csv, column C, holds the character U+03A9"},
      {{{"1", "a", "b", "\xE6\x97\xA5"},                     // beyond 8 bits in GRAPHIC text is fine
        {"2", "two\r\nlines", "x\ry", {}},                   // three line ends (lines 3 to 5)
        {"3", {}, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {}}},
       "line 6 of T.csv, column V, holds the character U+65E5"},
      {{{"1", {}, "a\xF0\x9F\x98\x80", {}}}, "line 2 of T.csv, column V, holds the character U+1F600"},
  };
  for (const Case& c : cases) {
    if (tableExists("T")) sql("DROP TABLE T");
    sql("CREATE TABLE T (I INTEGER, C CHAR(10), V VARCHAR(20), G VARGRAPHIC(5))");
    sql("INSERT INTO T VALUES(?,?,?,?)", {"0", latin, latin, latin}, SQL_C_WCHAR);
    ASSERT_EQ(0, exportTable("", "T").result);
    const std::string latinField = quoted("\xE9t\xE9 \xFF");  // the same characters, one byte each
    const std::string earlier = csvLine({"0", quoted("\xE9t\xE9 \xFF     "), latinField, quoted(latin)});
    ASSERT_EQ(earlier, readFile("T.csv"));

    for (const Row& row : c.rows) sql("INSERT INTO T VALUES(?,?,?,?)", row, SQL_C_WCHAR);
    Captured done = exportTable("", "T");
    EXPECT_EQ(-1, done.result) << c.where;
    EXPECT_EQ("Unable to export table T: " + std::string(c.where) +
                  ", which the file's 8-bit text cannot hold. The file is left as it was.\n",
              done.output);
    EXPECT_EQ(earlier, readFile("T.csv")) << c.where;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("T.csv.")) << entry.path();  // no temporary left
    }
  }
}

TEST_F(ExportTest, TableWithoutRowsGivesAnEmptyFile) {
  sql("CREATE TABLE T (I INTEGER)");
  Captured done = exportTable("", "T");
  EXPECT_EQ(0, done.result);
  EXPECT_EQ("0 row(s) exported.\n", done.output);
  EXPECT_TRUE(std::filesystem::exists("T.csv"));
  EXPECT_EQ("", readFile("T.csv"));
}

// A failed export leaves the file of an earlier one as it was, and no
// temporary file beside it.
TEST_F(ExportTest, FailedExportKeepsThePreviousFile) {
  writeFile("out/T.csv", "1\r\n");
  struct Case {
    const char* dataSource;
    const char* table;
    int result;
  } cases[] = {
      {"server", "T", -1},       // no table T: the SELECT fails
      {"no-such-source", "T", -1},  // the connection fails
  };
  for (const Case& c : cases) {
    ::setenv("YELMAR_DATA_SOURCE", c.dataSource, 1);
    Captured done = exportTable("out\\", c.table);
    EXPECT_EQ(c.result, done.result) << c.dataSource;
    EXPECT_EQ("", done.output) << c.dataSource;
    EXPECT_EQ("1\r\n", readFile("out/T.csv")) << c.dataSource;
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator("out"), std::filesystem::directory_iterator()));
  }
}

// The file an export replaces keeps its mode; a new file gets the mode the
// umask gives.
TEST_F(ExportTest, ReplacedFileKeepsItsMode) {
  sql("CREATE TABLE T (I INTEGER)");
  struct Case {
    std::optional<mode_t> earlier;  // the mode of the file replaced, if any
    mode_t umask;
    mode_t expected;
  } cases[] = {{0600, 022, 0600}, {0664, 077, 0664}, {{}, 027, 0640}, {{}, 077, 0600}};
  for (const Case& c : cases) {
    std::filesystem::remove("T.csv");
    if (c.earlier) {
      writeFile("T.csv", "earlier\r\n");
      ASSERT_EQ(0, ::chmod("T.csv", *c.earlier));
    }
    mode_t umask = ::umask(c.umask);
    Captured done = exportTable("", "T");
    ::umask(umask);
    EXPECT_EQ(0, done.result);
    struct stat status {};
    ASSERT_EQ(0, ::stat("T.csv", &status));
    EXPECT_EQ(c.expected, status.st_mode & 07777) << std::oct << c.expected;
  }
}

TEST_F(ExportTest, FolderThatDoesNotOpenIsReported) {
  sql("CREATE TABLE T (I INTEGER)");
  Captured done = exportTable("missing\\", "T");
  EXPECT_EQ(-1, done.result);
  EXPECT_EQ("Unable to open file (missing\\T.csv) for EXPORT.\n", done.output);
}

// A drive letter lives under the drive root, the path printed as given.
TEST_F(ExportTest, DrivePathsLiveUnderTheDriveRoot) {
  sql("CREATE TABLE T (I INTEGER)");
  sql("INSERT INTO T VALUES(7)");
  ::setenv("TELVAR_DRIVE_ROOT", (scratch.path() / "drives").c_str(), 1);
  std::filesystem::create_directories("drives/c/data");
  Captured done = exportTable("C:\\data\\", "T");
  ::unsetenv("TELVAR_DRIVE_ROOT");
  EXPECT_EQ(0, done.result);
  EXPECT_EQ("7\r\n", readFile("drives/c/data/T.csv"));
}

// A name that is not a plain identifier reaches neither SQL nor a file name,
// and the caller's folder text stays as it was.
TEST_F(ExportTest, TableNamesThatAreNotPlainIdentifiersAreRefused) {
  const char* names[] = {"../x", "T; drop table U", "", "1T", "$T", "T-1", "ABCDEFGHIJKLMNOPQRSTUVWXY"};
  for (const char* name : names) {
    Captured done = exportTable("out\\", name);
    EXPECT_EQ(-1, done.result) << name;
    EXPECT_NE(std::string::npos, done.output.find("not a plain identifier")) << name;
    EXPECT_EQ("out\\", lastFolderText) << name;
  }
  EXPECT_FALSE(std::filesystem::exists("out"));
}

TEST_F(ExportTest, PathThatDoesNotFitIsRefusedUntouched) {
  sql("CREATE TABLE T (I INTEGER)");
  std::string fits(YELMAR_EXPORT_PATH_SIZE - 7, 'f');  // with '\\', "T.csv" and the end mark: 148 bytes
  std::filesystem::create_directory(fits);
  EXPECT_EQ(0, exportTable(fits + "\\", "T").result);
  EXPECT_TRUE(std::filesystem::exists(fits + "/T.csv"));

  std::string longer = fits + "g\\";
  Captured done = exportTable(longer, "T");
  EXPECT_EQ(-1, done.result);
  EXPECT_EQ("The path is too long: " + longer + "\n", done.output);
  EXPECT_EQ(longer, lastFolderText);
}

// Init keeps its connection open; the next export replaces it and works.
TEST_F(ExportTest, InitConnectsAndTheNextExportReplacesItsConnection) {
  sql("CREATE TABLE T (I INTEGER)");
  EXPECT_EQ(YELMAR_INIT_TEXT_TOO_LONG, Yelmar_Init(std::string(128, 'x').c_str()));
  EXPECT_EQ(0, Yelmar_Init(std::string(127, 'x').c_str()));
  EXPECT_EQ(0, Yelmar_Init("again"));
  EXPECT_EQ(0, exportTable("", "T").result);
  ::setenv("YELMAR_DATA_SOURCE", "no-such-source", 1);
  EXPECT_EQ(SQL_ERROR, Yelmar_Init(""));
  EXPECT_EQ(0, Yelmar_ReadCatalog());
}

}  // namespace
}  // namespace csvtest
