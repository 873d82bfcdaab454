// The import: how records read into rows, the format errors and what they
// keep, the schema and file checks that keep the old table, and the round
// trip of an exported table.
#include <gtest/gtest.h>

#include "tests/csv/csv_fixture.h"

namespace csvtest {
namespace {

const char* const kSchema = "CREATE TABLE T (I INTEGER, C CHAR(3), V VARCHAR(10))";

class ImportTest : public CsvTest {
 protected:
  // Writes T.sch and T.csv in the working directory and imports T.
  Captured importWith(const std::string& schema, const std::string& csv) {
    writeFile("T.sch", schema);
    writeFile("T.csv", csv);
    return importTable("", "T");
  }
};

TEST_F(ImportTest, RecordsBecomeRows) {
  Captured done = importWith(std::string(kSchema) + "\r\n",
                             "7,,\"x\"\r\n"
                             "7,\n"
                             "7\n"
                             "\n"
                             "   \r\n"
                             "1,\"a,b\",\"say \"\"hi\"\"\"\n"
                             "2, \"q\" ,  plain  \n"
                             "3,\"x\"  ,\"\"\n"
                             "5,a\"b,c\"d\n"
                             "4,ab,\"a\r\nb\"");
  EXPECT_EQ(0, done.result);
  EXPECT_EQ("9 row(s) imported.\n", done.output);
  std::vector<Row> expected = {
      {"7", {}, "x"}, {"7", {}, {}},         {"7", {}, {}},       {{}, {}, {}},          {"1", "a,b", "say \"hi\""},
      {"2", "q  ", "plain"}, {"3", "x  ", ""}, {"5", "a\"b", "c\"d"}, {"4", "ab ", "a\r\nb"},
  };
  EXPECT_EQ(expected, rows("T"));
}

// Outside quoted text a line ends with LF, CR LF or a CR alone; quoted text
// keeps its CR and LF bytes.
TEST_F(ImportTest, LinesEndWithLfCrLfOrCrAlone) {
  struct Case {
    const char* csv;
    std::vector<Row> expected;
  } cases[] = {
      {"1\r2\r3\r", {{"1", {}, {}}, {"2", {}, {}}, {"3", {}, {}}}},
      {"1\r\n2\n3\r4", {{"1", {}, {}}, {"2", {}, {}}, {"3", {}, {}}, {"4", {}, {}}}},
      {"1\r\r2\r\n\r\n\n3\r", {{"1", {}, {}}, {"2", {}, {}}, {"3", {}, {}}}},  // empty lines skipped
      {"1,a,\"x\ry\"\r2,b,\"z\r\nw\"\r3,c,\"\n\"", {{"1", "a  ", "x\ry"}, {"2", "b  ", "z\r\nw"}, {"3", "c  ", "\n"}}},
  };
  for (const Case& c : cases) {
    Captured done = importWith(kSchema, c.csv);
    EXPECT_EQ(0, done.result) << done.output;
    EXPECT_EQ(c.expected, rows("T")) << c.csv;
  }
  // Lines are counted by the same rule inside quoted text.
  Captured done = importWith(kSchema, "1\r\r2,\"a\rb\",x\rbad\r");
  EXPECT_EQ(-1, done.result);
  EXPECT_EQ("Incorrect data format.\nLine 5 of T.csv: the field for column I is not a value it takes.\n"
            "2 row(s) imported.\n",
            done.output);
}

TEST_F(ImportTest, DatesTimesTimestampsAndDecimalsAreConverted) {
  Captured done = importWith("CREATE TABLE T (D DATE, TM TIME, TS TIMESTAMP, N DECIMAL(6,2), S SMALLINT)",
                             "20011010,\"18.00.59\",\"2001-10-10-18.00.59.000123\",  12.5 ,-3\n"
                             " 19991231,\"1.2.3\",,,32767\n");
  EXPECT_EQ(0, done.result) << done.output;
  std::vector<Row> expected = {
      {"2001-10-10", "18:00:59", "2001-10-10-18.00.59.000123", "12.50", "-3"},
      {"1999-12-31", "01:02:03", {}, {}, "32767"},
  };
  EXPECT_EQ(expected, rows("T"));
}

// DECIMAL fields in every usual form (leading zero or none, '+', leading
// zeros, 31 digits) are stored exactly, and export and import back
// unchanged; a value outside its column fails its line, never cut.
TEST_F(ImportTest, DecimalsInEveryFormRoundTripExactly) {
  const std::string schema = "CREATE TABLE T (K INTEGER, A DECIMAL(2,2), B DECIMAL(6,2), W DECIMAL(31,2))";
  const std::string nines(29, '9');
  Captured done = importWith(schema,
                             "1,-0.99,+0000012.34,-" + nines + ".99\n"
                             "2,-.05,-9999.99,+0001234567890123456789012345678.9\n"
                             "3,0.5,12.,0\n"
                             "4,.5,-0012.30,\n");
  ASSERT_EQ(0, done.result) << done.output;
  const std::vector<Row> expected = {{"1", "-0.99", "12.34", "-" + nines + ".99"},
                                     {"2", "-0.05", "-9999.99", "1234567890123456789012345678.90"},
                                     {"3", "0.50", "12.00", "0.00"},
                                     {"4", "0.50", "-12.30", {}}};
  EXPECT_EQ(expected, rows("T"));
  ASSERT_EQ(0, exportTable("", "T").result);
  EXPECT_EQ("1,-0.99,12.34,-" + nines + ".99\r\n2,-0.05,-9999.99,1234567890123456789012345678.90\r\n"
            "3,0.50,12.00,0.00\r\n4,0.50,-12.30,\r\n",
            readFile("T.csv"));
  done = importTable("", "T");
  ASSERT_EQ(0, done.result) << done.output;
  EXPECT_EQ(expected, rows("T"));

  struct Case {
    const char* badLine;
    const char* column;
  } cases[] = {
      {"5,-0.999,1,1", "A"},  // longer than any number within A
      {"5,1.5,1,1", "A"},     // an integer digit where A has none
      {"5,0.1,12.345,1", "B"},
      {"5,0.1,12345.1,1", "B"},
      {"5,0.1,1,1234567890123456789012345678901", "W"},  // 31 integer digits in DECIMAL(31,2)
  };
  for (const Case& c : cases) {
    done = importWith(schema, std::string("1,0.01,1,1\n") + c.badLine + "\n9,0.09,9,9\n");
    EXPECT_EQ(-1, done.result) << c.badLine;
    EXPECT_EQ("Incorrect data format.\nLine 2 of T.csv: the field for column " + std::string(c.column) +
                  " is not a value it takes.\n1 row(s) imported.\n",
              done.output)
        << c.badLine;
    EXPECT_EQ(std::vector<Row>({{"1", "0.01", "1.00", "1.00"}}), rows("T")) << c.badLine;
  }
}

// A field in the wrong format stops the import, naming its line (where its
// record began) and the column or what is wrong; the lines before it stay.
TEST_F(ImportTest, FormatErrorsStopTheImportAndKeepEarlierRows) {
  const std::string kUnclosed = "a double quote that is never closed";
  const std::string kAfterQuote = "text after a closing double quote (or a double quote that is never closed)";
  const char* const kNumbers = "CREATE TABLE T (I SMALLINT, D DECIMAL(5,2), W DECIMAL(31,2), DT DATE)";
  struct Case {
    const char* schema;
    std::string badLine;
    std::string column;  // the column whose field is no value of it, or
    std::string reason;  // what is wrong with the line
  } cases[] = {
      {kSchema, "x,a,b", "I", ""},                // no integer
      {kSchema, "2147483648,a,b", "I", ""},       // beyond INTEGER
      {kSchema, "1,abcd,b", "C", ""},             // longer than CHAR(3)
      {kSchema, "1,\"abcd\",b", "C", ""},         // quoted, longer than CHAR(3)
      {kSchema, "1,a,\"12345678901\"", "V", ""},  // longer than VARCHAR(10)
      {kSchema, "1,a,b,c", "", "a field beyond the last column"},
      {kSchema, "1,a,\"never closed", "", kUnclosed},     // runs to the end of the file
      {kSchema, "2,\"abc\"x,3", "", kAfterQuote},          // text after the closing quote
      {kSchema, "2,\"abc\" \"d\",3", "", kAfterQuote},
      {kSchema, "2,a,\"bc\n3,a,\"de\"", "", kAfterQuote},  // an open quote would take the next line in
      {"CREATE TABLE T (I SMALLINT)", "32768", "I", ""},
      {"CREATE TABLE T (I SMALLINT, TM TIME)", "1,18.00.59", "TM", ""},             // a time without its quote
      {"CREATE TABLE T (I SMALLINT, TM TIME)", "1,\"18.00\"", "TM", ""},            // two of three numbers
      {"CREATE TABLE T (I SMALLINT, TM TIME)", "1,\"180.00.59\"", "TM", ""},        // no two-digit number
      {"CREATE TABLE T (I SMALLINT, TM TIME)", "1,\"18.00.59\"x", "TM", ""},          // text after the quote
      {"CREATE TABLE T (I SMALLINT, TS TIMESTAMP)", "1,\"2001-10-10 18:00:59\"", "TS", ""},
      {"CREATE TABLE T (I SMALLINT, TS TIMESTAMP)", "1,\"2001-10-10-18.00.59.000001", "TS", ""},  // never closed
      {"CREATE TABLE T (I SMALLINT, TS TIMESTAMP)", "1,\"2001-10-10-18.00.59.0000019\"", "TS", ""},  // 7 fraction digits
      {"CREATE TABLE T (I SMALLINT, G VARGRAPHIC(2))", "1,\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"", "G", ""},  // 3 characters
      {"CREATE TABLE T (I SMALLINT, G VARGRAPHIC(2))", "1,\"a\xFF\"", "G", ""},  // not UTF-8
      {kSchema, "12.5,a,b", "I", ""},  // an integer with more after it
      {kSchema, "12abc,a,b", "I", ""},
      {kSchema, std::string("1\0" "2,a,b", 5), "I", ""},
      {kNumbers, "1,1234.5", "D", ""},  // too wide for DECIMAL(5,2)
      {kNumbers, "1,1.234", "D", ""},   // beyond the scale
      {kNumbers, "1,,1234567890123456789012345678901", "W", ""},  // 31 integer digits in DECIMAL(31,2)
      {kNumbers, "1,-", "D", ""},
      {kNumbers, "1,+.", "D", ""},
      {kNumbers, "1,\"1.5\"", "D", ""},  // a number in quotes
      {kNumbers, std::string("1,1\0" "2", 5), "D", ""},
      {kNumbers, "1,1.5.2", "D", ""},
      {kNumbers, "1,,,2001101", "DT", ""},   // seven digits
      {kNumbers, "1,,,2001x010", "DT", ""},
  };
  for (const Case& c : cases) {
    Captured done = importWith(c.schema, "1\n" + c.badLine + "\n9\n");
    EXPECT_EQ(-1, done.result) << c.badLine;
    std::string line = c.column.empty() ? "Line 2 of T.csv: " + c.reason + ".\n"
                                        : "Line 2 of T.csv: the field for column " + c.column + " is not a value it takes.\n";
    EXPECT_EQ("Incorrect data format.\n" + line + "1 row(s) imported.\n", done.output) << c.badLine;
    std::vector<Row> got = rows("T");
    ASSERT_EQ(1u, got.size()) << c.badLine;
    EXPECT_EQ("1", got[0][0]) << c.badLine;
  }
}

// A row whose values the engine still refuses fails its line like a field
// in the wrong format, with the engine's reason; the lines before it stay.
TEST_F(ImportTest, RowsTheEngineRefusesFailTheirLine) {
  struct Case {
    const char* schema;
    const char* csv;
    const char* reason;  // the beginning of the engine's reason
  } cases[] = {
      {"CREATE TABLE T (I SMALLINT, DT DATE)", "1\n2,20011345\n9\n", "Invalid date value '13/45/2001'"},
      {"CREATE TABLE T (I SMALLINT PRIMARY KEY)", "1\n1\n9\n", "Duplicate value for a unique key"},
      {"CREATE TABLE T (I SMALLINT, N INTEGER NOT NULL)", "1,1\n2\n9,9\n", "NULL value for a NOT NULL column"},
  };
  for (const Case& c : cases) {
    Captured done = importWith(c.schema, c.csv);
    EXPECT_EQ(-1, done.result) << c.schema;
    std::string named = "Incorrect data format.\nLine 2 of T.csv: the engine refused the row: " + std::string(c.reason);
    EXPECT_TRUE(done.output.starts_with(named)) << done.output;
    EXPECT_TRUE(done.output.ends_with(".\n1 row(s) imported.\n")) << done.output;
    EXPECT_EQ(done.output.find("not an error"), std::string::npos) << done.output;
    std::vector<Row> got = rows("T");
    ASSERT_EQ(1u, got.size()) << c.schema;
    EXPECT_EQ("1", got[0][0]) << c.schema;
  }
}

// The line named is the one where the bad record began, counting empty
// lines and the line ends inside quoted text.
TEST_F(ImportTest, BadLineIsNamedWhereItsRecordBegins) {
  Captured done = importWith(kSchema, "1,a,\"two\r\nlines\"\r\n\r\n2,\"ab\"c,d\r\n3,a,b\r\n");
  EXPECT_EQ(-1, done.result);
  EXPECT_EQ("Incorrect data format.\nLine 4 of T.csv: text after a closing double quote (or a double quote that is never "
            "closed).\n1 row(s) imported.\n",
            done.output);
  EXPECT_EQ(std::vector<Row>({{"1", "a  ", "two\r\nlines"}}), rows("T"));
}

TEST_F(ImportTest, LineOverTheLineSizeStops) {
  // I INTEGER (14), C CHAR(3) (16), V VARCHAR(10) (30): a line holds at most 59 bytes
  std::string fits = "1,a," + std::string(54, ' ') + "b";
  std::string over = "2,a," + std::string(55, ' ') + "b";
  Captured done = importWith(kSchema, fits + "\r\n" + over + "\r\n");
  EXPECT_EQ(-1, done.result);
  EXPECT_EQ("Internal Error: Buffer limit.\nLine 2 of T.csv: longer than the table's lines may be.\n1 row(s) imported.\n",
            done.output);
  EXPECT_EQ(std::vector<Row>({{"1", "a  ", "b"}}), rows("T"));
}

// The import reads the schema and opens the CSV file before it drops the
// table: a missing or wrong file leaves the table as it was.
TEST_F(ImportTest, MissingOrWrongFilesKeepTheTable) {
  sql(kSchema);
  sql("INSERT INTO T VALUES(1, 'old', 'row')");
  struct Case {
    const char* name;
    std::optional<std::string> schema;
    std::optional<std::string> csv;
    const char* output;
  } cases[] = {
      {"no schema", {}, "2,a,b\n", ""},
      {"empty schema", "", "2,a,b\n", ""},
      {"no csv", kSchema, {}, "Unable to open file (T.csv) for IMPORT.\n0 row(s) imported.\n"},
      {"csv is a folder", kSchema, {}, "Unable to open file (T.csv) for IMPORT.\n0 row(s) imported.\n"},
      {"other table", "CREATE TABLE U (I INTEGER)", "2,a,b\n", "The schema file (T.sch) does not create the table T.\n"},
      {"other spelling in quotes", "create table \"t\" (I INTEGER)", "2,a,b\n",
       "The schema file (T.sch) does not create the table T.\n"},
      {"longer name", "CREATE TABLE T2 (I INTEGER)", "2,a,b\n",
       "The schema file (T.sch) does not create the table T.\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("T.sch");
    std::filesystem::remove_all("T.csv");
    if (c.schema) writeFile("T.sch", *c.schema);
    if (c.csv) writeFile("T.csv", *c.csv);
    if (std::string(c.name) == "csv is a folder") std::filesystem::create_directory("T.csv");
    Captured done = importTable("", "T");
    EXPECT_EQ(-1, done.result) << c.name;
    EXPECT_EQ(c.output, done.output) << c.name;
    EXPECT_EQ(std::vector<Row>({{"1", "old", "row"}}), rows("T")) << c.name;
    EXPECT_EQ(-1, Yelmar_DisplayLastError()) << c.name;
  }
}

// A name without quotes is not case sensitive: a schema that creates "t"
// creates the table T, and replaces the table the folder holds as "t", whose
// files keep that name.
TEST_F(ImportTest, SchemaNamingTheTableInAnotherCaseImports) {
  sql("create table t (I INTEGER)");
  sql("insert into t values(9)");
  Captured done = importWith("create table t (I INTEGER, C CHAR(3))", "1,abc\n");
  EXPECT_EQ(0, done.result) << done.output;
  EXPECT_EQ(std::vector<Row>({{"1", "abc"}}), rows("T"));
  EXPECT_TRUE(std::filesystem::exists("KRT_t"));
  EXPECT_FALSE(std::filesystem::exists("KRT_T"));
  testing::internal::CaptureStdout();
  Yelmar_DisplayLastError();
  EXPECT_EQ("2 records processed.\n", testing::internal::GetCapturedStdout());
}

TEST_F(ImportTest, SchemaOverSeveralLinesAndInQuotesIsRead) {
  using namespace std::string_literals;
  Captured done = importWith("create\r\ntable \"T\"(I INTEGER,\n C CHAR(3))\0garbage after its end"s, "1,abc\n");
  EXPECT_EQ(0, done.result) << done.output;
  EXPECT_EQ(std::vector<Row>({{"1", "abc"}}), rows("T"));
  testing::internal::CaptureStdout();
  int printed = Yelmar_DisplayLastError();
  EXPECT_EQ("2 records processed.\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(21, printed);
}

// A step the engine fails ends the import with the engine's result (-1 for
// the connection) and is named with the engine's reason. A DROP it refuses
// (here: of one of its catalog tables) leaves everything as it was; a
// schema it refuses ends the import after the old table was dropped.
TEST_F(ImportTest, StepsTheEngineFailsAreNamedWithItsReason) {
  sql(kSchema);
  sql("INSERT INTO T VALUES(1, 'old', 'row')");
  writeFile("KvoeSYSTABLES.sch", "CREATE TABLE KvoeSYSTABLES (I INTEGER)");
  writeFile("KvoeSYSTABLES.csv", "1\n");
  Captured refused = importTable("", "KvoeSYSTABLES");
  EXPECT_EQ(SQL_ERROR, refused.result);
  EXPECT_EQ("Unable to drop table KvoeSYSTABLES: The catalog table KvoeSYSTABLES cannot be dropped "
            "(SQLSTATE 42832).\n",
            refused.output);
  EXPECT_EQ(std::vector<Row>({{"1", "old", "row"}}), rows("T"));

  ::setenv("YELMAR_DATA_SOURCE", "nowhere", 1);
  Captured unknown = importWith(kSchema, "1\n");
  ::unsetenv("YELMAR_DATA_SOURCE");
  EXPECT_EQ(-1, unknown.result);
  EXPECT_EQ("Unable to connect to the data source nowhere: The data source nowhere is not known (SQLSTATE 08001).\n",
            unknown.output);

  Captured done = importWith("CREATE TABLE T (I NUMBERS)", "1\n");
  EXPECT_EQ(SQL_ERROR, done.result);
  EXPECT_TRUE(done.output.starts_with("Unable to create table T from T.sch: ")) << done.output;
  EXPECT_TRUE(done.output.ends_with(" (SQLSTATE 42601).\n")) << done.output;
  EXPECT_FALSE(tableExists("T"));
}

TEST_F(ImportTest, ColumnTypesThatCannotBeImportedAreRefused) {
  Captured done = importWith("CREATE TABLE T (I INTEGER, B BLOB(10))", "1,\n");
  EXPECT_EQ(-1, done.result);
  EXPECT_EQ("Unsupported data type.\n0 row(s) imported.\n", done.output);
}

// GRAPHIC and VARGRAPHIC text, whose characters need not fit 8 bits, is
// UTF-8 in the file: it imports to the same characters and exports back to
// the same bytes (a GRAPHIC value padded to its length, as the engine keeps
// it).
TEST_F(ImportTest, GraphicTextImportsAndExportsUnchanged) {
  const std::string schema = "CREATE TABLE T (I INTEGER, G GRAPHIC(3), V VARGRAPHIC(12))";
  const std::string nihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three characters beyond 8 bits
  const std::string beyondPlane = "\xF0\x9F\x98\x80";                          // two UTF-16 units
  Captured done = importWith(schema, csvLine({"1", quoted(nihongo), quoted("a\"b,\r\n\xC3\xA9" + beyondPlane)}) +
                                         csvLine({"2", quoted("x"), quoted("")}) + csvLine({"3", "", ""}));
  ASSERT_EQ(0, done.result) << done.output;
  std::vector<Row> expected = {{"1", nihongo, "a\"b,\r\n\xC3\xA9" + beyondPlane}, {"2", "x  ", ""}, {"3", {}, {}}};
  EXPECT_EQ(expected, rows("T", SQL_C_WCHAR));

  ASSERT_EQ(0, exportTable("", "T").result);
  std::string exported = readFile("T.csv");
  EXPECT_EQ(csvLine({"1", quoted(nihongo), quoted("a\"b,\r\n\xC3\xA9" + beyondPlane)}) +
                csvLine({"2", quoted("x  "), quoted("")}) + csvLine({"3", "", ""}),
            exported);
  done = importTable("", "T");
  ASSERT_EQ(0, done.result) << done.output;
  EXPECT_EQ(expected, rows("T", SQL_C_WCHAR));
  ASSERT_EQ(0, exportTable("", "T").result);
  EXPECT_EQ(exported, readFile("T.csv"));
}

TEST_F(ImportTest, ArgumentsAndPathsAreChecked) {
  EXPECT_EQ(-1, Yelmar_Prisk(nullptr, "T"));
  EXPECT_EQ(-1, Yelmar_Prisk("", nullptr));
  std::string folder(YELMAR_IMPORT_PATH_SIZE, 'f');
  EXPECT_EQ(-1, importTable(folder, "T").result);
  folder.resize(YELMAR_IMPORT_PATH_SIZE - 1);
  Captured done = importTable(folder, "T");
  EXPECT_EQ(-1, done.result);
  EXPECT_EQ("The path is too long: " + folder + "T.csv\n", done.output);
  done = importTable("", "../T");
  EXPECT_EQ(-1, done.result);
  EXPECT_NE(std::string::npos, done.output.find("not a plain identifier"));
  EXPECT_TRUE(done.output.ends_with(": ../T\n")) << done.output;
}

// Rows are committed in batches and before the import returns: a large
// import that fails keeps every row before the failure.
TEST_F(ImportTest, LargeImportKeepsTheRowsBeforeAFailure) {
  std::string csv;
  for (int i = 0; i < 9000; ++i) csv += std::to_string(i) + ",c,v\n";
  Captured done = importWith(kSchema, csv + "bad\n");
  EXPECT_EQ(-1, done.result);
  EXPECT_EQ(
      "Incorrect data format.\nLine 9001 of T.csv: the field for column I is not a value it takes.\n"
      "9000 row(s) imported.\n",
      done.output);
  EXPECT_EQ(9000u, rows("T").size());
}

// A table of every type, written by the export, reads back to the same
// values, and its second export is byte for byte the first.
TEST_F(ImportTest, ExportedTableImportsBackExactly) {
  const std::string schema =
      "CREATE TABLE T (I INTEGER, S SMALLINT, C CHAR(6), V VARCHAR(40), D DECIMAL(9,3), DT DATE, TM TIME, "
      "TS TIMESTAMP)";
  sql(schema);
  sql("INSERT INTO T VALUES(?,?,?,?,?,?,?,?)", {"-2147483648", "32767", "\"q\",", "line\r\nbreak, \"quoted\"\n",
                                               "-123456.789", "2001-10-10", "18:00:59", "2001-10-10-18.00.59.000001"});
  sql("INSERT INTO T VALUES(?,?,?,?,?,?,?,?)", {{}, {}, {}, {}, {}, {}, {}, {}});
  sql("INSERT INTO T VALUES(?,?,?,?,?,?,?,?)", {"0", "0", "", "", "0", "1999-01-02", "00:00:00", {}});
  sql("INSERT INTO T VALUES(?,?,?,?,?,?,?,?)", {"1", "-1", " a ", std::string(40, '"'), "1", {}, {}, {}});
  std::vector<Row> before = rows("T");
  ASSERT_EQ(0, exportTable("", "T").result);
  std::string first = readFile("T.csv");
  writeFile("T.sch", schema);

  Captured done = importTable("", "T");
  ASSERT_EQ(0, done.result) << done.output;
  EXPECT_EQ("4 row(s) imported.\n", done.output);
  EXPECT_EQ(before, rows("T"));
  ASSERT_EQ(0, exportTable("", "T").result);
  EXPECT_EQ(first, readFile("T.csv"));
}

}  // namespace
}  // namespace csvtest
