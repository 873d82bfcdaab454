// What a connection sees of the work of another process on the same
// tables, the other process being real (kvoe_run_statements): a table that
// it dropped and made anew under an open connection, the log it left when
// it was killed, beside its own data file or beside an older copy put in
// its place by hand, and two processes whose schema statements, closes and
// commits meet, one of them held at a named step (TELVAR_PAUSE_POINT), and
// a CREATE killed at a named step (TELVAR_FAULT_POINT).

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/kvoe/kvoe_fixture.h"
#include "tests/support/run_program.h"

namespace {

// kvoe_run_statements running the statements on the test's data source,
// armed to pause at a named step (nothing armed for an empty name).
PausingProgram otherProcess(const std::vector<std::string>& statements, const std::string& pausePoint) {
  std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kvoe_run_statements").string();
  std::vector<std::string> arguments{"test"};
  arguments.insert(arguments.end(), statements.begin(), statements.end());
  return PausingProgram(pausePoint, program, arguments);
}

// Runs the statements in a process of their own on the test's data source;
// answers its lines (see run_statements.cpp).
std::string inOtherProcess(const std::vector<std::string>& statements) {
  return otherProcess(statements, "").finish().output;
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

// Two processes meet on one table: the first is held at a step of its
// work, the second starts then. Whatever order their steps take, each
// answer is true and nothing either committed is lost.
struct Meeting {
  const char* name;
  std::vector<std::string> before;  // run to its end first
  std::vector<std::string> first;
  const char* firstPause;
  std::string firstAnswers;
  std::vector<std::string> second;
  std::string secondAnswers;
  std::vector<std::string> after;  // run to its end last
  std::string afterAnswers;
};

std::string okLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "ok\n";
  return lines;
}

const char* const kCreateT = "create table T (k integer not null primary key, note varchar(40))";

const Meeting kMeetings[] = {
    // The last connection to close T writes its log back; a drop, a new T
    // and two commits (the process then killed) come meanwhile.
    {"CloseFoldingTheLog", {kCreateT}, insertsOf(1, 300), "kvoe-log-folded", okLines(302),
     {"drop table T", kCreateT, "insert into T values(1, 'new')", "insert into T values(2, 'new')", "kill"},
     "ok\nok\nok\nok\n", {"select k, note from T"}, "1|new\n2|new\n"},
    // Two CREATEs of one table: the one that comes second is refused.
    {"TwoCreates", {}, {"create table C (k integer)", "insert into C values(1)"}, "kvoe-create-name-checked",
     "ok\nok\n", {"create table C (k integer, w varchar(4))"}, "error 42710\n", {"select * from C"}, "1\n"},
    // A DROP between its files and its catalog rows; a CREATE of the name.
    {"DropAndCreate", {"create table D (k integer)"}, {"drop table D"}, "kvoe-table-files-removed", "ok\n",
     {"create table D (k integer, w varchar(4))", "insert into D values(1, 'x')"}, "ok\nok\n",
     {"select cname from KvoeSYSCOLUMNS where tname='D' order by colno", "select tname from KvoeSYSTABLES where tname='D'",
      "select * from D"},
     "k\nw\nD\n1|x\n"},
    // A commit over three tables that found them all in place; S dropped
    // and made anew.
    {"CommitOverSeveralTables",
     {"create table A (k integer)", "create table S (k integer)", "create table U (k integer)"},
     {"autocommit off", "insert into A values(1)", "insert into S values(1)", "insert into U values(1)", "commit"},
     "kvoe-tables-checked", "ok\nok\nok\nok\nok\n", {"drop table S", "create table S (k integer)"}, "ok\nok\n",
     {"select k from A", "select k from S", "select k from U"}, "1\n1\n"},
};

void PrintTo(const Meeting& meeting, std::ostream* out) { *out << meeting.name; }

class ProcessesMeeting : public KvoeTest, public ::testing::WithParamInterface<Meeting> {};

TEST_P(ProcessesMeeting, LoseNothing) {
  const Meeting& meeting = GetParam();
  if (!meeting.before.empty()) inOtherProcess(meeting.before);
  // This connection holds the catalog tables open, so that the first
  // process's close writes back no log but the one of its table.
  for (const char* catalog : {"KvoeSYSTABLES", "KvoeSYSCOLUMNS", "KvoeSYSRELS"}) {
    rows(std::string("select * from ") + catalog);
  }
  PausingProgram first = otherProcess(meeting.first, meeting.firstPause);
  ASSERT_TRUE(first.waitForPause());
  PausingProgram second = otherProcess(meeting.second, "kvoe-folder-busy");
  const bool secondWaited = second.waitForPause();  // at the first one's lock
  EXPECT_TRUE(secondWaited);
  first.resume();
  EXPECT_EQ(first.finish().output, meeting.firstAnswers);
  if (secondWaited) second.resume();
  EXPECT_EQ(second.finish().output, meeting.secondAnswers);
  EXPECT_EQ(inOtherProcess(meeting.after), meeting.afterAnswers);
}

INSTANTIATE_TEST_SUITE_P(Steps, ProcessesMeeting, ::testing::ValuesIn(kMeetings),
                         [](const ::testing::TestParamInfo<Meeting>& meeting) { return std::string(meeting.param.name); });

}  // namespace

namespace {

// A table another process is still making is no table yet.
TEST_F(KvoeTest, ATableHalfMadeByAnotherProcessIsNotSeen) {
  PausingProgram maker = otherProcess({"create table H (k integer, w varchar(4))"}, "kvoe-table-files-written");
  ASSERT_TRUE(maker.waitForPause());
  for (const char* text : {"select * from H", "insert into H values(1, 'a')", "delete from H"}) {
    EXPECT_EQ(run(text), SQL_ERROR) << text;
    EXPECT_EQ(lastState_, "42704") << text;
  }
  maker.resume();
  EXPECT_EQ(maker.finish().output, "ok\n");
  mustRun("insert into H values(1, 'a')");
  EXPECT_EQ(rows("select * from H"), (Rows{{"1", "a"}}));
}

// A commit over several tables, one of which another process dropped and
// made anew, commits none of them.
TEST_F(KvoeTest, ACommitOverSeveralTablesThatFailsCommitsNone) {
  for (const char* name : {"A", "S", "U"}) mustRun(std::string("create table ") + name + " (k integer)");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
  for (const char* name : {"A", "S", "U"}) mustRun(std::string("insert into ") + name + " values(1)");

  EXPECT_EQ(inOtherProcess({"drop table S", "create table S (k integer)"}), "ok\nok\n");

  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_ERROR);
  SQLCHAR sqlState[6] = "";
  SQLCHAR text[300] = "";
  SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, sqlState, nullptr, text, sizeof text, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sqlState)), "58004");
  EXPECT_NE(std::string(reinterpret_cast<char*>(text)).find(" S"), std::string::npos) << text;
  EXPECT_EQ(inOtherProcess({"select k from A", "select k from S", "select k from U"}), "");
  EXPECT_EQ(rows("select k from A"), Rows{});
  EXPECT_EQ(rows("select k from U"), Rows{});

  // The connection goes on, on the tables as they are now.
  for (const char* name : {"A", "S", "U"}) mustRun(std::string("insert into ") + name + " values(2)");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(inOtherProcess({"select k from A", "select k from S", "select k from U"}), "2\n2\n2\n");
}

// CREATE INDEX and REORG work on the table the name has now, as data
// statements do: none when another process dropped it, its new table when
// it made one anew.
TEST_F(KvoeTest, IndexAndReorgSeeAnotherProcesssDropAndNewTable) {
  mustRun(kCreate);
  mustRun("insert into S values(1, 'A')");
  EXPECT_EQ(rows("select k from S"), (Rows{{"1"}}));

  EXPECT_EQ(inOtherProcess({"drop table S"}), "ok\n");
  for (const char* text : {"reorg table S", "reorg table S 50 6000", "create index SI on S (who)"}) {
    EXPECT_EQ(run(text), SQL_ERROR) << text;
    EXPECT_EQ(lastState_, "42704") << text;
  }

  EXPECT_EQ(inOtherProcess({kCreate, "insert into S values(2, 'B')"}), "ok\nok\n");
  mustRun("create unique index SW on S (who)");
  EXPECT_EQ(inOtherProcess({"insert into S values(3, 'B')", "select iname from KvoeSYSRELS"}), "error 23505\nSW\n");
  mustRun("reorg table S");
  EXPECT_EQ(rows("select k, who from S"), (Rows{{"2", "B"}}));
}

}  // namespace

namespace {

// A CREATE killed at a step of its work, then statements of another
// process in the folder, all run to their end.
struct KilledCreate {
  const char* name;
  const char* killedAt;
  std::vector<std::string> before;  // run to their end first
  std::vector<std::string> next;
  std::string nextAnswers;
  std::vector<std::string> files;  // the folder's files then, but the catalog's and the lock file
};

const KilledCreate kKilledCreates[] = {
    {"BeforeItsFilesNextCreate", "kvoe-create-name-checked", {}, {"create table U (k integer)"}, "ok\n",
     {"KRT_U", "KRT_iU"}},
    {"AfterItsFilesNextCreate", "kvoe-table-files-written", {}, {"create table U (k integer)"}, "ok\n",
     {"KRT_U", "KRT_iU"}},
    {"AfterItsFilesNextDrop", "kvoe-table-files-written", {"create table U (k integer)"}, {"drop table U"}, "ok\n",
     {}},
    // Its own name, and the one its index file would have taken.
    {"AfterItsFilesSameName", "kvoe-table-files-written", {},
     {"create table K (k integer, w varchar(4))", "insert into K values(1, 'x')", "select * from K"}, "ok\nok\n1|x\n",
     {"KRT_K", "KRT_iK"}},
    {"AfterItsFilesNameOfItsIndexFile", "kvoe-table-files-written", {},
     {"create table iK (k integer, w varchar(4))", "insert into iK values(1, 'x')", "select * from iK"},
     "ok\nok\n1|x\n", {"KRT_iK", "KRT_iiK"}},
};

void PrintTo(const KilledCreate& killed, std::ostream* out) { *out << killed.name; }

class CreateKilled : public KvoeTest, public ::testing::WithParamInterface<KilledCreate> {};

// What a CREATE killed before its table was whole left is taken away by
// the next CREATE or DROP in the folder, and no name stays taken by it.
TEST_P(CreateKilled, IsUndoneByTheNextSchemaStatement) {
  const KilledCreate& killed = GetParam();
  if (!killed.before.empty()) inOtherProcess(killed.before);
  ::setenv("TELVAR_FAULT_POINT", killed.killedAt, 1);
  const std::string killedAnswers = inOtherProcess({"create table K (k integer)"});
  ::unsetenv("TELVAR_FAULT_POINT");
  EXPECT_EQ(killedAnswers, "");  // killed before it answered

  EXPECT_EQ(inOtherProcess(killed.next), killed.nextAnswers);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    std::string name = entry.path().filename().string();
    if (name != "kvoe.lock" && name.rfind("KRT_KvoeSYS", 0) != 0 && name.rfind("KRT_iKvoeSYS", 0) != 0) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, killed.files);
}

INSTANTIATE_TEST_SUITE_P(Steps, CreateKilled, ::testing::ValuesIn(kKilledCreates),
                         [](const ::testing::TestParamInfo<KilledCreate>& killed) {
                           return std::string(killed.param.name);
                         });

}  // namespace
