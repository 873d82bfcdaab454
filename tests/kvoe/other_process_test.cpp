// What a connection sees of the work of another process on the same
// tables, the other process being real (kvoe_run_statements): a table that
// it dropped and made anew under an open connection, and the log it left
// when it was killed, beside its own data file or beside an older copy put
// in its place by hand.
#include <string>
#include <vector>

#include "tests/kvoe/kvoe_fixture.h"
#include "tests/support/run_program.h"

namespace {

// Runs the statements in a process of their own on the test's data source;
// answers its lines (see run_statements.cpp).
std::string inOtherProcess(const std::vector<std::string>& statements) {
  std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kvoe_run_statements").string();
  std::vector<std::string> arguments{"test"};
  arguments.insert(arguments.end(), statements.begin(), statements.end());
  return runProgram(program, arguments).output;
}

const char* const kCreate = "create table S (k integer not null primary key, who varchar(8))";

TEST_F(KvoeTest, ATableAnotherProcessDroppedAndMadeAnewIsTheOneWrittenAndRead) {
  mustRun(kCreate);
  mustRun("insert into S values(1, 'A')");
  EXPECT_EQ(rows("select k from S"), (Rows{{"1"}}));
  SQLHSTMT insert = statement();
  char sql[] = "insert into S values(?, 'A')";
  ASSERT_EQ(SQLPrepare(insert, sql, SQL_NTS), SQL_SUCCESS);
  SQLINTEGER key = 10, length = 0;
  SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &key, 0, &length);
  ASSERT_EQ(SQLExecute(insert), SQL_SUCCESS);

  EXPECT_EQ(inOtherProcess({"drop table S", kCreate, "insert into S values(2, 'B')"}), "ok\nok\nok\n");

  // Both the statement prepared before and a new one go to the new table.
  key = 3;
  EXPECT_EQ(SQLExecute(insert), SQL_SUCCESS) << state(insert);
  SQLFreeStmt(insert, SQL_DROP);
  mustRun("insert into S values(4, 'A')");
  EXPECT_EQ(rows("select k, who from S order by k"), (Rows{{"2", "B"}, {"3", "A"}, {"4", "A"}}));
  EXPECT_EQ(inOtherProcess({"select k, who from S order by k"}), "2|B\n3|A\n4|A\n");

  // Dropped for good: the name is gone for this connection too.
  EXPECT_EQ(inOtherProcess({"drop table S"}), "ok\n");
  EXPECT_EQ(run("select k from S"), SQL_ERROR);
  EXPECT_EQ(lastState_, "42704");
}

// A transaction that wrote to the table before another process dropped it
// and made it anew cannot commit, and nothing of it reaches either table;
// the connection then works on the new table.
TEST_F(KvoeTest, ATransactionOnATableAnotherProcessReplacedFailsClearly) {
  mustRun(kCreate);
  mustRun("insert into S values(1, 'A')");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
  mustRun("insert into S values(3, 'A')");

  EXPECT_EQ(inOtherProcess({"drop table S", kCreate, "insert into S values(2, 'B')"}), "ok\nok\nok\n");

  run("insert into S values(4, 'A')");  // inside the transaction that cannot commit
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_ERROR);
  SQLCHAR sqlState[6] = "";
  SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, sqlState, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(std::string(sqlState), "58004");

  EXPECT_EQ(rows("select k, who from S order by k"), (Rows{{"2", "B"}}));
  EXPECT_EQ(inOtherProcess({"select k, who from S order by k"}), "2|B\n");
  mustRun("insert into S values(5, 'A')");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(inOtherProcess({"select k, who from S order by k"}), "2|B\n5|A\n");
}

// Inserts of the keys from..to inside one transaction, committed.
std::vector<std::string> insertsOf(int from, int to) {
  std::vector<std::string> statements{"autocommit off"};
  for (int k = from; k <= to; ++k) statements.push_back("insert into T values(" + std::to_string(k) + ", 'a note')");
  statements.push_back("commit");
  return statements;
}

// true: an older copy of the table replaces its data file after the kill.
class LogOfAKilledProcess : public KvoeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogOfAKilledProcess, IsReplayedIntoItsOwnDataFileOnly) {
  const bool copiedBack = GetParam();
  const std::string data = folder_ + "/KRT_T", index = folder_ + "/KRT_iT", log = data + "-wal";
  std::vector<std::string> first = insertsOf(1, 300);
  first.insert(first.begin(), "create table T (k integer not null primary key, note varchar(40))");
  inOtherProcess(first);
  ASSERT_FALSE(std::filesystem::exists(log));  // closed: whole in its two files
  const std::string copyOfData = readFile(data), copyOfIndex = readFile(index);

  std::vector<std::string> second = insertsOf(301, 2801);
  second.push_back("kill");
  inOtherProcess(second);
  ASSERT_GT(std::filesystem::file_size(log), 0u);  // committed, in the log only
  const std::string logBytes = readFile(log);
  if (copiedBack) {
    writeFile(data, copyOfData);
    writeFile(index, copyOfIndex);
  }

  EXPECT_EQ(rows("select k from T").size(), copiedBack ? 300u : 2801u);
  EXPECT_EQ(std::filesystem::exists(log + ".stale"), copiedBack);
  if (copiedBack) {
    EXPECT_TRUE(readFile(log + ".stale") == logBytes);  // the whole log, byte for byte
  }

  // The table goes on from there, and is whole in its files once closed.
  mustRun("insert into T values(5000, 'after')");
  SQLFreeConnect(dbc_);
  dbc_ = 0;
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(inOtherProcess({"select k from T where k > 2800"}), copiedBack ? "5000\n" : "2801\n5000\n");
}

INSTANTIATE_TEST_SUITE_P(CopiedBack, LogOfAKilledProcess, ::testing::Bool());

}  // namespace
