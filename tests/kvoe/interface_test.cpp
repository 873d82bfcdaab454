// The call-level interface as the adapters, the remote query agent and the
// table tools use it: SQLSTATEs from real causes, values in pieces, result
// shapes, date and time forms, CHAR padding, transactions, UTF-16 calls and
// the catalog.
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

#include "tests/kvoe/kvoe_fixture.h"
#include "common/text.h"

namespace {

// One case of the SQLSTATE table: the setup statements run after the shared table T exists, then
// sql runs once. Both its return code and the statement's first SQLSTATE are compared. Here -1 is
// SQL_ERROR and 100 is SQL_NO_DATA.
struct StateCase {
  const char* name;
  std::vector<std::string> setup;
  std::string sql;
  SQLRETURN result;
  const char* sqlState;
};

// Cases are judged against a fresh T (k integer primary key, v varchar(10)). ValueLongerThanColumn
// puts 11 characters into v's 10 and expects 22001. NoRowToUpdate matches no k=5 and answers 100
// with 02000, not an error. CreateExistingTable and CreateExistingIndex expect names that differ
// only in case to collide.
const StateCase kStateCases[] = {
    {"DuplicateKey", {"insert into T values(1,'a')"}, "insert into T values(1,'b')", -1, "23505"},
    {"DropMissingTable", {}, "drop table Missing", -1, "42704"},
    {"SelectMissingTable", {}, "select * from Missing", -1, "42704"},
    {"CreateExistingTable", {}, "CREATE TABLE t (x INTEGER)", -1, "42710"},
    {"CreateExistingIndex", {"create index KRTIXT on T (k)"}, "create index krtixt on T ($dirty)", -1, "42710"},
    {"SyntaxError", {}, "selec * from T", -1, "42601"},
    {"SecondStatement", {}, "select * from T; delete from T", -1, "42601"},
    {"UnknownColumn", {}, "select nope from T", -1, "42703"},
    {"NoRowToUpdate", {}, "update T set v='x' where k=5", 100, "02000"},
    {"ValueLongerThanColumn", {}, "insert into T values(1,'abcdefghijk')", -1, "22001"},
    {"CatalogIsReadOnly", {}, "delete from \"KvoeSYSCOLUMNS\"", -1, "42832"},
    {"BadDate", {"create table D (d date)"}, "insert into D values('2001-02-29')", -1, "22007"},
};

// KvoeTest builds a new scratch folder and connection for every case, so rows written by one
// case's setup never reach another case.
class SqlStates : public KvoeTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(SqlStates, RealCauseGivesState) {
  const StateCase& c = GetParam();
  mustRun("create table T (k integer not null primary key, v varchar(10))");
  for (const std::string& sql : c.setup) mustRun(sql);
  EXPECT_EQ(run(c.sql), c.result);
  EXPECT_EQ(lastState_, c.sqlState);
}

// Each case's name field becomes its gtest name, for example
// Causes/SqlStates.RealCauseGivesState/DuplicateKey.
INSTANTIATE_TEST_SUITE_P(Causes, SqlStates, ::testing::ValuesIn(kStateCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(KvoeTest, SecondStatementIsNeverRun) {
  mustRun("create table T (k integer)");
  mustRun("insert into T values(1)");
  // The whole text is refused. The final rows still hold 1, which shows the delete before the ';'
  // never ran.
  EXPECT_EQ(run("delete from T where k=1; insert into T values(2)"), SQL_ERROR);
  EXPECT_EQ(run("insert into T values(3);"), SQL_SUCCESS);  // a closing ';' alone is fine
  EXPECT_EQ(rows("select k from T order by k"), (Rows{{"1"}, {"3"}}));
}

// Only the first of two markers is bound. The execute must fail with 07002 and insert nothing,
// rather than store NULL for the second value.
TEST_F(KvoeTest, UnboundParameterIsRefusedNotNull) {
  mustRun("create table T (k integer, v varchar(10))");
  SQLHSTMT stmt = statement();
  char sql[] = "insert into T values(?,?)";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  // The indicator 4 is the byte length of the SQLINTEGER k.
  SQLINTEGER k = 1, indicator = 4;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, &indicator);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(state(stmt), "07002");
  SQLFreeStmt(stmt, SQL_DROP);
  EXPECT_TRUE(rows("select * from T").empty());
}

TEST_F(KvoeTest, BusyTableGivesResourceState) {
  mustRun("create table T (k integer)");
  SQLHDBC other = connect();
  // With autocommit off, other's insert stays uncommitted and keeps its hold on T until the commit
  // below.
  ASSERT_EQ(SQLSetConnectAttr(other, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
  ASSERT_EQ(run("insert into T values(1)", {}, other), SQL_SUCCESS);
  EXPECT_EQ(run("insert into T values(2)"), SQL_ERROR);  // waits for the lock, then gives up
  EXPECT_EQ(lastState_, "57011");
  // Once other commits, the same insert on the main connection succeeds.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(run("insert into T values(2)"), SQL_SUCCESS);
}

TEST_F(KvoeTest, DamagedStorageFilesGiveSystemStates) {
  {
    // Storage files are named KRT_ plus the table name, as KRT_Gutted below shows, so 2048 bytes
    // of 'x' stand in the place of table Broken's file.
    std::ofstream garbage(folder_ + "/KRT_Broken", std::ios::binary);
    garbage << std::string(2048, 'x');
  }
  EXPECT_EQ(run("select * from Broken"), SQL_ERROR);
  EXPECT_EQ(lastState_, "58004");

  // A storage file whose database lost its rows table.
  mustRun("create table Gutted (k integer)");
  SQLFreeConnect(dbc_);
  // Clearing dbc_ before connect() keeps the new handle out of extraConnections_, so TearDown
  // frees it once, as dbc_.
  dbc_ = 0;
  dbc_ = connect();
  {
    sqlite3* db = nullptr;
    // The file is opened through the SQLite VFS registered as "kvoe". The assertion requires that
    // VFS to exist in this process and the file to open as a database.
    ASSERT_EQ(sqlite3_open_v2((folder_ + "/KRT_Gutted").c_str(), &db, SQLITE_OPEN_READWRITE, "kvoe"), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE rows", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_EQ(run("select * from Gutted"), SQL_ERROR);
  EXPECT_EQ(lastState_, "58005");
}

TEST_F(KvoeTest, GetDataInPiecesRepeatsFromTheStart) {
  mustRun("create table T (v varchar(200), b blob(300))");
  std::string value(150, 'v');
  // The value cycles a..z over 150 characters, so a piece taken from the wrong offset shows as
  // wrong letters.
  for (int i = 0; i < 150; ++i) value[i] = static_cast<char>('a' + i % 26);
  mustRun("insert into T values('" + value + "', NULL)");
  SQLHSTMT stmt = statement();
  char sql[] = "select v, b from T";
  ASSERT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char small[20];
  SQLINTEGER indicator = 0;
  // A 20-byte buffer takes 19 characters plus the NUL. The call answers SQL_SUCCESS_WITH_INFO, and
  // the indicator gives the full 150.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, small, sizeof small, &indicator), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(indicator, 150);
  EXPECT_EQ(std::string(small), value.substr(0, 19));
  std::vector<char> whole(indicator + 1);
  // A second call on the same column starts again from the first character, not at character 20.
  // The buffer of indicator+1 = 151 bytes leaves room for the NUL.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, whole.data(), indicator + 1, &indicator), SQL_SUCCESS);
  EXPECT_EQ(std::string(whole.data()), value);

  SQLWCHAR wide[10];
  // Ten UTF-16 units are 20 bytes, too few. The indicator counts 150 characters at 2 bytes each,
  // which is 300.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, wide, sizeof wide, &indicator), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(indicator, 300);  // bytes of UTF-16
  // A NULL blob answers plain SQL_SUCCESS with SQL_NULL_DATA in the indicator.
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_BINARY, small, sizeof small, &indicator), SQL_SUCCESS);
  EXPECT_EQ(indicator, SQL_NULL_DATA);

  // A bound column cut to its buffer makes the fetch answer 1.
  ASSERT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_SUCCESS);
  char three[3];
  // Three bytes hold two characters and a NUL. The fetch answers SQL_SUCCESS_WITH_INFO with 01004,
  // and the indicator still gives the untruncated 150.
  SQLBindCol(stmt, 1, SQL_C_CHAR, three, sizeof three, &indicator);
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(stmt), "01004");
  EXPECT_EQ(std::string(three), value.substr(0, 2));
  EXPECT_EQ(indicator, 150);
  SQLFreeStmt(stmt, SQL_DROP);
}

TEST_F(KvoeTest, DescribeOnEmptyTable) {
  mustRun("CREATE TABLE T (c CHAR(10) NOT NULL, d DECIMAL(8,2), i INTEGER, s SMALLINT, v VARCHAR(20),"
          " dt DATE, tm TIME, ts TIMESTAMP, b BLOB(100), g GRAPHIC(4), vg VARGRAPHIC(8), PRIMARY KEY (c))");
  SQLHSTMT stmt = statement();
  char sql[] = "select * from T";
  ASSERT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  ASSERT_EQ(count, 11);
  // The expected name, SQL type code, size, decimal digits and nullability of each column, in
  // select * order.
  struct Expected {
    const char* name;
    SQLSMALLINT type;
    SQLUINTEGER size;
    SQLSMALLINT digits, nullable;
  };
  // INTEGER has 10 digits and SMALLINT 5. DATE is 10 characters (YYYY-MM-DD) and TIME is 8
  // (HH:MM:SS). TIMESTAMP is 26, as in '2002-03-14-09.05.07.123456', with 6 fraction digits. Only
  // c, declared NOT NULL, reports nullable 0.
  const Expected expected[] = {{"c", 1, 10, 0, 0},   {"d", 3, 8, 2, 1},     {"i", 4, 10, 0, 1},
                               {"s", 5, 5, 0, 1},    {"v", 12, 20, 0, 1},   {"dt", 91, 10, 0, 1},
                               {"tm", 92, 8, 0, 1},  {"ts", 93, 26, 6, 1},  {"b", -98, 100, 0, 1},
                               {"g", -95, 4, 0, 1},  {"vg", -96, 8, 0, 1}};
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    char name[20];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLUINTEGER size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
    const Expected& e = expected[i - 1];
    EXPECT_EQ(std::string(name), e.name);
    EXPECT_EQ(type, e.type) << e.name;
    EXPECT_EQ(size, e.size) << e.name;
    EXPECT_EQ(digits, e.digits) << e.name;
    EXPECT_EQ(nullable, e.nullable) << e.name;
  }
  // On an empty table the columns still describe fully, and the first fetch answers SQL_NO_DATA.
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  SQLFreeStmt(stmt, SQL_DROP);
}

TEST_F(KvoeTest, DateTimeAndTimestampFormsBothWays) {
  mustRun("create table T (k integer, d date, t time, ts timestamp, n decimal(8,2))");
  mustRun("insert into T values(1, '2001-10-10', '18:00:59', '2002-03-14-09.05.07.123456', 12.5)");
  // Row 2 uses the other accepted forms: MM/DD/YYYY, a dotted time, and a space-separated
  // timestamp without a fraction. The read-back below shows both rows stored alike.
  mustRun("insert into T values(2, '10/10/2001', '18.00.59', '2002-03-14 09:05:07', -0.05)");

  // The import binds dates as MM/DD/YYYY text with a byte length.
  SQLHSTMT stmt = statement();
  char sql[] = "insert into T values(3, ?, ?, ?, ?)";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  char date[] = "12/31/1999", time[] = "23:59:00", stamp[] = "1999-12-31-23.59.00.5", number[] = " 7 ";
  // The date and time get exact byte lengths of 10 and 8, and the stamp is NUL-ended. The number's
  // length of 3 includes its surrounding blanks.
  SQLINTEGER lengths[] = {10, 8, SQL_NTS, 3};
  SQLBindParameter(stmt, 1, 1, SQL_C_CHAR, SQL_TYPE_DATE, 0, 0, date, 0, &lengths[0]);
  SQLBindParameter(stmt, 2, 1, SQL_C_CHAR, SQL_TYPE_TIME, 0, 0, time, 0, &lengths[1]);
  // A column size of 26 and a buffer of 27 fit the full timestamp text plus its NUL.
  SQLBindParameter(stmt, 3, 1, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 26, 0, stamp, 27, &lengths[2]);
  SQLBindParameter(stmt, 4, 1, SQL_C_CHAR, SQL_DECIMAL, 8, 2, number, 0, &lengths[3]);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state(stmt);
  SQLFreeStmt(stmt, SQL_DROP);

  // Decimals come back with the column's 2 places (12.5 gives 12.50, ' 7 ' gives 7.00). A missing
  // fraction reads .000000, and '.5' reads .500000.
  EXPECT_EQ(rows("select d, t, ts, n from T order by k"),
            (Rows{{"2001-10-10", "18:00:59", "2002-03-14-09.05.07.123456", "12.50"},
                  {"2001-10-10", "18:00:59", "2002-03-14-09.05.07.000000", "-0.05"},
                  {"1999-12-31", "23:59:00", "1999-12-31-23.59.00.500000", "7.00"}}));
  // Only k=1 qualifies. Row 2's timestamp equals the literal with a zero fraction, so it is not
  // greater, and row 3 has another date.
  EXPECT_EQ(rows("select k from T where d='10/10/2001' and ts>'2002-03-14-09.05.07'"), (Rows{{"1"}}));
  // Numbers with more digits than the column keeps compare exactly.
  EXPECT_EQ(rows("select k from T where n>12.495 and n<12.505 and k<1.5"), (Rows{{"1"}}));
  // 12.50 is below 12.501, so no row matches. Rounded to 2 places, the literal would become 12.50
  // and match row 1, and 12.495 would exclude row 1 from the query above.
  EXPECT_TRUE(rows("select k from T where n>=12.501").empty());

  // A fraction beyond microseconds is kept only when its further digits are
  // zeros; otherwise the value is refused, not cut.
  mustRun("insert into T (k, ts) values(4, '2002-03-14-09.05.07.12345600')");
  // The two extra digits of '.12345600' are zeros, so the value keeps .123456.
  EXPECT_EQ(rows("select ts from T where k=4"), (Rows{{"2002-03-14-09.05.07.123456"}}));
  // The seventh fraction digit of '.1234567' is nonzero, so the insert fails with 22007.
  EXPECT_EQ(run("insert into T (k, ts) values(5, '2002-03-14-09.05.07.1234567')"), SQL_ERROR);
  EXPECT_EQ(lastState_, "22007");
}

TEST_F(KvoeTest, CharIsPaddedAndTrimmedKeysMatch) {
  mustRun("create table T (k char(10) not null primary key, v char(3))");
  mustRun("insert into T values('ab', 'x')");
  // 'ab' is padded to ten characters (two letters, eight blanks), and 'x' to three.
  EXPECT_EQ(rows("select k, v from T"), (Rows{{"ab        ", "x  "}}));
  EXPECT_EQ(rows("select v from T where k='ab'"), (Rows{{"x  "}}));

  // A key bound as trimmed text with its byte length finds the padded row.
  SQLHSTMT stmt = statement();
  char sql[] = "update T set v=? where k=?";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  char value[] = "yz", key[] = "ab";
  SQLINTEGER valueLength = 2, keyLength = 2;
  // "yz" with length 2 goes into CHAR(3) and reads back "yz ".
  SQLBindParameter(stmt, 1, 1, SQL_C_CHAR, SQL_CHAR, 3, 0, value, 4, &valueLength);
  // The key "ab" with length 2 matches the row stored as 'ab' plus eight blanks.
  SQLBindParameter(stmt, 2, 1, SQL_C_CHAR, SQL_CHAR, 10, 0, key, 11, &keyLength);
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_DROP);
  EXPECT_EQ(rows("select v from T where k='ab   '"), (Rows{{"yz "}}));
  // 'ab  ' pads to the same ten characters as the existing key, so it is a duplicate.
  EXPECT_EQ(run("insert into T values('ab  ', 'q')"), SQL_ERROR);
  EXPECT_EQ(lastState_, "23505");
  // The literal has 13 characters, of which 3 are trailing blanks past CHAR(10). It is accepted
  // instead of failing with 22001.
  EXPECT_EQ(run("insert into T values('abcdefghij   ', 'q')"), SQL_SUCCESS);  // blanks beyond the length go
}

TEST_F(KvoeTest, ParametersAreReadAtEachExecute) {
  mustRun("create table T (k integer, v varchar(10), b blob(8))");
  SQLHSTMT stmt = statement();
  char sql[] = "insert into T (k, v, b) values(?, ?, ?)";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  // kIndicator is 4 bytes. bIndicator takes 3 bytes of {1,0,2}, so the embedded zero byte is
  // stored as data.
  SQLINTEGER k = 0, kIndicator = 4, vIndicator = SQL_NTS, bIndicator = 3;
  char v[11] = "", b[8] = {1, 0, 2};
  SQLBindParameter(stmt, 1, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 4, &kIndicator);
  SQLBindParameter(stmt, 2, 1, SQL_C_CHAR, SQL_VARCHAR, 10, 0, v, sizeof v, &vIndicator);
  SQLBindParameter(stmt, 3, 1, SQL_C_BINARY, SQL_BINARY, 8, 0, b, sizeof b, &bIndicator);
  // Parameters are bound once; each SQLExecute reads k, v and b as they are at that moment.
  for (k = 1; k <= 3; ++k) {
    std::snprintf(v, sizeof v, "row%d", static_cast<int>(k));
    if (k == 3) {
      // Row 3's v is NULL through its indicator, even though the buffer holds "row3".
      vIndicator = SQL_NULL_DATA;
      bIndicator = SQL_NTS;  // the remote query agent's bytes, ended by a NUL
      std::snprintf(b, sizeof b, "ab");
    }
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state(stmt);
  }
  SQLFreeStmt(stmt, SQL_DROP);
  // Blobs read as text give two hex digits per byte: {1,0,2} reads "010002", and the two bytes of
  // "ab" read "6162".
  EXPECT_EQ(rows("select k, v, b from T order by k desc"),
            (Rows{{"3", "NULL", "6162"}, {"2", "row2", "010002"}, {"1", "row1", "010002"}}));
}

TEST_F(KvoeTest, FailedStatementLeavesTableAsItWas) {
  mustRun("create table T (k integer not null primary key, v varchar(10))");
  mustRun("create unique index TV on T (v)");
  mustRun("insert into T values(1,'a')");
  mustRun("insert into T values(2,'b')");
  // The update would set both rows to 'same', and the second row breaks the unique index TV.
  EXPECT_EQ(run("update T set v='same'"), SQL_ERROR);
  EXPECT_EQ(lastState_, "23505");
  // The failed statement leaves both rows with their old values, and $dirty still reads 2 on each.
  EXPECT_EQ(rows("select k, v, $dirty from T order by k"), (Rows{{"1", "a", "2"}, {"2", "b", "2"}}));
}

TEST_F(KvoeTest, AutocommitOffKeepsWorkUntilCommit) {
  mustRun("create table T (k integer)");
  // The reader connects before autocommit is turned off, and the setting applies to dbc_ alone.
  SQLHDBC reader = connect();
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
  mustRun("insert into T values(1)");
  // The reader sees nothing of the uncommitted insert.
  EXPECT_TRUE(rows("select k from T", {}, reader).empty());
  EXPECT_EQ(rows("select k from T"), (Rows{{"1"}}));  // the writer sees its own work
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(rows("select k from T", {}, reader), (Rows{{"1"}}));

  mustRun("insert into T values(2)");
  // The rollback drops row 2, and row 3 is later lost at disconnect, so only 1 remains.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
  mustRun("insert into T values(3)");
  SQLFreeConnect(dbc_);  // disconnecting loses uncommitted work
  // Clearing dbc_ lets connect() make the new handle the main connection rather than an extra one.
  dbc_ = 0;
  dbc_ = connect();
  EXPECT_EQ(rows("select k from T"), (Rows{{"1"}}));
}

TEST_F(KvoeTest, Utf16EntryPoints) {
  SQLHDBC dbc = 0;
  // This connection bypasses connect(), so it is pushed onto extraConnections_ by hand for
  // TearDown to free.
  ASSERT_EQ(SQLAllocConnectVer(env_, &dbc, KVOE_API_VERSION), SQL_SUCCESS);
  SQLWCHAR name[] = u"test", user[] = u"", password[] = u"";
  ASSERT_EQ(SQLConnectWInt(dbc, name, SQL_NTS, user, SQL_NTS, password, SQL_NTS), SQL_SUCCESS);
  extraConnections_.push_back(dbc);
  ASSERT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);

  SQLHSTMT stmt = statement(dbc);
  SQLWCHAR create[] = u"create table Wide (k integer not null primary key, name varchar(10))";
  ASSERT_EQ(SQLExecDirectW(stmt, create, SQL_NTS), SQL_SUCCESS);
  SQLWCHAR insert[] = u"insert into Wide values(1, ?)";
  ASSERT_EQ(SQLPrepareW(stmt, insert, SQL_NTS), SQL_SUCCESS);
  SQLWCHAR value[] = u"Zo\u00eb \u20ac";
  SQLINTEGER length = 10;  // bytes: five UTF-16 units
  // The column size is 10 characters. The buffer, sizeof value, is 12 bytes including the
  // terminating unit.
  SQLBindParameter(stmt, 1, 1, SQL_C_WCHAR, SQL_VARCHAR, 10, 0, value, sizeof value, &length);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);

  SQLWCHAR select[] = u"select name from Wide";
  ASSERT_EQ(SQLExecDirectW(stmt, select, SQL_NTS), SQL_SUCCESS);
  SQLWCHAR column[20];
  SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
  SQLUINTEGER size = 0;
  // The name buffer length of 20 is counted in UTF-16 units, matching column[20].
  ASSERT_EQ(SQLDescribeColW(stmt, 1, column, 20, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(std::u16string(column), u"name");
  SQLWCHAR read[20];
  SQLINTEGER indicator = 0;
  SQLBindCol(stmt, 1, SQL_C_WCHAR, read, sizeof read, &indicator);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(std::u16string(read), u"Zo\u00eb \u20ac");
  // The indicator counts bytes: five units at 2 bytes each.
  EXPECT_EQ(indicator, 10);
  // 8-bit readers get one byte per character; what does not fit a byte is '?'.
  EXPECT_EQ(rows("select name from Wide"), (Rows{{"Zo\xeb ?"}}));

  SQLWCHAR bad[] = u"drop table Wide; drop table T";
  // Two statements in one UTF-16 text are refused with 42601, as in the 8-bit form.
  EXPECT_EQ(SQLExecDirectW(stmt, bad, SQL_NTS), SQL_ERROR);
  SQLWCHAR sqlState[6];
  SQLWCHAR message[8];
  SQLINTEGER native = 0;
  SQLSMALLINT messageLength = 0;
  // The message buffer holds 8 units, which is 7 plus the terminator.
  ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, sqlState, &native, message, 8, &messageLength), SQL_SUCCESS);
  EXPECT_EQ(std::u16string(sqlState), u"42601");
  EXPECT_EQ(text::length(message), 7u);  // cut to the buffer ...
  EXPECT_GT(messageLength, 7);         // ... with the full length reported
  SQLFreeStmt(stmt, SQL_DROP);
}

TEST_F(KvoeTest, CatalogQueryOfImportGivesTenColumns) {
  mustRun("CREATE TABLE Orders (id INTEGER NOT NULL, line SMALLINT NOT NULL, item CHAR(8), PRIMARY KEY (id, line))");
  SQLHSTMT stmt = statement();
  char sql[] = "select * from \"KvoeSYSCOLUMNS\" where tname=?";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  char table[] = "Orders";
  // The buffer length 6 is the length of "Orders", and no indicator pointer is passed.
  ASSERT_EQ(SQLBindParameter(stmt, 1, 1, SQL_C_CHAR, SQL_VARCHAR, 0, 0, table, 6, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  ASSERT_EQ(count, 10);
  int fetched = 0;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    // Columns 1, 2 and 10 are read as text into text[0], text[1] and text[2]. Columns 3 to 9 are
    // read as 4-byte integers into numbers[0] to numbers[6].
    char text[3][32];
    SQLINTEGER numbers[7], indicator = 0;
    for (SQLUSMALLINT c = 1; c <= 10; ++c) {
      bool isText = c == 1 || c == 2 || c == 10;
      SQLRETURN rc = isText ? SQLGetData(stmt, c, SQL_C_CHAR, text[c == 10 ? 2 : c - 1], 32, &indicator)
                            : SQLGetData(stmt, c, SQL_C_LONG, &numbers[c - 3], 4, &indicator);
      ASSERT_EQ(rc, SQL_SUCCESS) << c;
    }
    EXPECT_EQ(std::string(text[0]), "Orders");
    ++fetched;
  }
  // There is one catalog row per column of Orders: id, line and item.
  EXPECT_EQ(fetched, 3);
  SQLFreeStmt(stmt, SQL_DROP);

  // The adapter's own query of key sequences.
  EXPECT_EQ(rows("select cname, keyseq from \"KvoeSYSCOLUMNS\" where tname='Orders' order by colno"),
            (Rows{{"id", "1"}, {"line", "2"}, {"item", "0"}}));
  // In the query above, keyseq follows PRIMARY KEY order (1 for id, 2 for line) and is 0 for item.
  // Dropping the table must also remove its catalog rows.
  mustRun("drop table Orders");
  EXPECT_TRUE(rows("select cname from \"KvoeSYSCOLUMNS\" where tname='Orders'").empty());
}

TEST_F(KvoeTest, StatementHandlesFitAnInt) {
  SQLHSTMT stmt = statement();
  // The handle must survive conversion to int as a positive value and still work through that int.
  int kept = stmt;  // callers keep statement handles in an int
  EXPECT_GT(kept, 0);
  char sql[] = "select * from \"KvoeSYSTABLES\"";
  EXPECT_EQ(SQLExecDirect(kept, sql, SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(kept, SQL_DROP), SQL_SUCCESS);
  // After SQL_DROP, the same int value is no longer a valid handle.
  EXPECT_EQ(SQLExecDirect(kept, sql, SQL_NTS), SQL_INVALID_HANDLE);
}

}  // namespace

namespace {

TEST_F(KvoeTest, PreparedStatementFollowsTheTableRecreatedByAnotherConnection) {
  mustRun("create table T (a integer, b integer, c integer)");
  // Both statements are prepared while T still has columns a, b and c.
  SQLHSTMT all = statement(), named = statement();
  char selectAll[] = "select * from T", selectB[] = "select b from T";
  ASSERT_EQ(SQLPrepare(all, selectAll, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(named, selectB, SQL_NTS), SQL_SUCCESS);
  SQLHDBC other = connect();
  ASSERT_EQ(run("drop table T", {}, other), SQL_SUCCESS);
  ASSERT_EQ(run("create table T (a integer)", {}, other), SQL_SUCCESS);

  // Execution resolves T as it is now. select * gives the new single column, and select b fails
  // with 42703.
  ASSERT_EQ(SQLExecute(all), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  SQLNumResultCols(all, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(SQLExecute(named), SQL_ERROR);
  EXPECT_EQ(state(named), "42703");
  SQLFreeStmt(all, SQL_DROP);
  SQLFreeStmt(named, SQL_DROP);
}

}  // namespace

namespace {

// A UTF-16 text copied to an odd address inside a byte buffer, as a caller
// that packs its values back to back binds it.
struct OddPlacedText {
  explicit OddPlacedText(std::u16string_view text) {
    // One leading pad byte, the text, and one zero unit, all zero-filled so that NUL-ended reads
    // find a terminator. "Zoë" needs 1 + 4*2 = 9 bytes.
    bytes.assign(1 + (text.size() + 1) * 2, 0);
    // Starting at offset 1 puts every UTF-16 unit at an odd address.
    std::memcpy(bytes.data() + 1, text.data(), text.size() * 2);
  }
  SQLPOINTER at() { return bytes.data() + 1; }
  std::vector<unsigned char> bytes;
};

struct Utf16BindCase {
  const char* name;
  SQLINTEGER indicator;   // bytes, or SQL_NTS
  // Either 0, or the byte limit on how far NUL-ended text is read.
  SQLINTEGER bufferLength;
  SQLRETURN result;
  const char* sqlState;
  const char* stored;  // what the row holds afterwards, or nullptr for no row
};

// "Zoë" is three UTF-16 units, or 6 bytes. A buffer length of 4 stops the terminated read after
// "Zo". A byte length of 5 is not a whole number of units, so it gives HY090 and no row. The 8-bit
// read-back shows ë as the single byte \xeb.
const Utf16BindCase kUtf16BindCases[] = {
    {"ByteLengthAtOddAddress", 6, 0, SQL_SUCCESS, "", "Zo\xeb"},
    {"TerminatedAtOddAddress", SQL_NTS, 0, SQL_SUCCESS, "", "Zo\xeb"},
    {"TerminatedWithinBufferAtOddAddress", SQL_NTS, 4, SQL_SUCCESS, "", "Zo"},
    {"OddByteLengthIsRefused", 5, 0, SQL_ERROR, "HY090", nullptr},
};

class Utf16Binding : public KvoeTest, public ::testing::WithParamInterface<Utf16BindCase> {};

TEST_P(Utf16Binding, ParameterAtAnyOffsetIsCopiedOut) {
  const Utf16BindCase& c = GetParam();
  mustRun("create table T (v varchar(10))");
  OddPlacedText text(u"Zo\u00eb");
  SQLHSTMT stmt = statement();
  char sql[] = "insert into T values(?)";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  SQLINTEGER indicator = c.indicator;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR, 10, 0, text.at(), c.bufferLength, &indicator);
  EXPECT_EQ(SQLExecute(stmt), c.result);
  // state() answers "" when there is no diagnostic record, which matches the success cases.
  EXPECT_EQ(state(stmt), c.sqlState);
  SQLFreeStmt(stmt, SQL_DROP);
  EXPECT_EQ(rows("select v from T"), c.stored ? Rows{{c.stored}} : Rows{});
}

INSTANTIATE_TEST_SUITE_P(Offsets, Utf16Binding, ::testing::ValuesIn(kUtf16BindCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(KvoeTest, CutColumnNameReportsItsFullLengthInBothForms) {
  mustRun("create table T (a_thirty_character_column_name integer)");
  SQLHSTMT stmt = statement();
  char sql[] = "select * from T";
  ASSERT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT type = 0, digits = 0, nullable = 0, narrowLength = 0, wideLength = 0;
  SQLUINTEGER size = 0;
  // Eight-character buffers take 7 characters plus the terminator. The name
  // a_thirty_character_column_name has 30 characters, which both forms report.
  char narrow[8];
  SQLWCHAR wide[8];
  EXPECT_EQ(SQLDescribeCol(stmt, 1, narrow, 8, &narrowLength, &type, &size, &digits, &nullable),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(SQLDescribeColW(stmt, 1, wide, 8, &wideLength, &type, &size, &digits, &nullable),
            SQL_SUCCESS_WITH_INFO);
  // The state is read after the wide call, so it belongs to that call.
  EXPECT_EQ(state(stmt), "01004");
  EXPECT_EQ(std::string(narrow), "a_thirt");
  EXPECT_EQ(std::u16string(wide), u"a_thirt");
  EXPECT_EQ(narrowLength, 30);
  EXPECT_EQ(wideLength, 30);
  SQLFreeStmt(stmt, SQL_DROP);
}

TEST_F(KvoeTest, StatementRunsAgainAfterItsRowsWereReadToTheEnd) {
  mustRun("create table T (k integer)");
  mustRun("insert into T values(1)");
  mustRun("insert into T values(2)");
  SQLHSTMT stmt = statement();
  char sql[] = "select k from T";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  SQLINTEGER k = 0, indicator = 0;
  // One binding, made on the prepared statement, lasts through every execute and the later
  // SQLExecDirect.
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &k, sizeof k, &indicator), SQL_SUCCESS);
  // Each round executes again after its rows were read to SQL_NO_DATA and must restart at the
  // first row, summing 1 + 2 = 3.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << "round " << round << ": " << state(stmt);
    int sum = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) sum += k;
    EXPECT_EQ(rc, SQL_NO_DATA) << state(stmt);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA) << "a fetch past the end stays at the end";
    EXPECT_EQ(sum, 3);
  }
  char again[] = "select k from T where k>1";
  // New text on the same handle. The still-bound k receives 2.
  ASSERT_EQ(SQLExecDirect(stmt, again, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(k, 2);
  SQLFreeStmt(stmt, SQL_DROP);
}

}  // namespace

// Columns bound out of order, bound again to another buffer, unbound one by
// one (a NULL buffer) or all at once: a fetch writes exactly the columns
// bound then, each into its latest buffer.
TEST_F(KvoeTest, FetchWritesTheColumnsBoundNow) {
  mustRun("create table T (k integer, v varchar(10), d decimal(8,2))");
  mustRun("insert into T values(7, 'seven', 7.25)");
  SQLHSTMT stmt = statement();
  char sql[] = "select k, v, d from T";
  SQLINTEGER k = 0, first = 0, indicators[3] = {0, 0, 0};
  char v[11] = "", d[11] = "";
  // fetchOnce resets each buffer to 0 or "-" first, so any buffer the fetch leaves alone keeps
  // that marker.
  auto fetchOnce = [&] {
    k = first = 0;
    std::strcpy(v, "-");
    std::strcpy(d, "-");
    EXPECT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_SUCCESS) << state(stmt);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state(stmt);
  };
  // The bindings below are made after execution and out of column order.
  ASSERT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, d, sizeof d, &indicators[2]), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &first, sizeof first, &indicators[0]), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, v, sizeof v, &indicators[1]), SQL_SUCCESS);
  // Rebinding column 1 to k replaces first, which therefore stays 0.
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &k, sizeof k, &indicators[0]), SQL_SUCCESS);
  fetchOnce();
  EXPECT_EQ(k, 7);
  EXPECT_EQ(first, 0) << "the column's first buffer";
  EXPECT_EQ(std::string(v), "seven");
  EXPECT_EQ(std::string(d), "7.25");
  // "7.25" is 4 bytes long.
  EXPECT_EQ(indicators[2], 4);

  // A null buffer unbinds column 2 alone; columns 1 and 3 keep their buffers.
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  fetchOnce();
  EXPECT_EQ(k, 7);
  EXPECT_EQ(std::string(v), "-");
  EXPECT_EQ(std::string(d), "7.25");

  ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
  fetchOnce();
  // SQL_UNBIND releases every column, so k keeps the 0 that fetchOnce wrote.
  EXPECT_EQ(k, 0);
  EXPECT_EQ(std::string(d), "-");
  SQLFreeStmt(stmt, SQL_DROP);
}
