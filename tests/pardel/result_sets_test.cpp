// Result sets stored in local tables through the caller's statement and read
// back through the real engine: every column type, the table names, and the
// sets that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pardel/result_sets.h"
#include "tests/pardel/agent_fixture.h"

namespace pardeltest {
namespace {

// Rows of the local table, one optional value per column, with nullopt meaning NULL.
typedef std::vector<std::vector<AgentValue>> Rows;

AgentAnswer withSets(std::vector<AgentResultSet> sets) {
  AgentAnswer answer;
  answer.resultSets = std::move(sets);
  return answer;
}

// The expected table name is "agent" followed by the statement number plus offset. For statement 3
// and offset 1 this gives "agent4".
std::string handleTable(int statement, int offset = 0) { return "agent" + std::to_string(statement + offset); }

TEST_F(AgentTest, EveryColumnTypeIsStoredWhole) {
  const std::string blob = std::string("\x00\x01\x80\xFF", 4) + std::string(300, 'b');
  const std::string wide(150, 'w');
  AgentResultSet set;
  // One column of each supported type, filled with bound values: the int and smallint limits, a
  // 150-character varchar and a 304-byte blob holding zero and 0xFF bytes.
  set.columns =
      " (C CHAR(4), V VARCHAR(200), G GRAPHIC(3), VG VARGRAPHIC(120), D DECIMAL(9,2), I INTEGER,"
      " S SMALLINT, DT DATE, T TIME, TS TIMESTAMP, B BLOB(400))";
  set.rows = {
      {"ab", wide, "xyz", "vg", "-1234567.89", "-2147483648", "-32768", "2024-02-29", "23:59:58",
       "2024-02-29-23.59.58.123456", blob},
      {std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, "2147483647", "32767", std::nullopt,
       std::nullopt, std::nullopt, std::string()},
  };
  server_.enqueue(withSets({set}));
  ASSERT_EQ(call(), 0);
  EXPECT_EQ(query_.returnCode, 0) << sqlState();
  ASSERT_EQ(query_.resultSetCount, 1);
  ASSERT_STREQ(query_.resultTables[0], handleTable(statement_).c_str());
  Rows rows = select("select * from " + handleTable(statement_) + " order by I");
  Rows expected = {
      {"ab  ", wide, "xyz", "vg", "-1234567.89", "-2147483648", "-32768", "2024-02-29", "23:59:58",
       "2024-02-29-23.59.58.123456", blob},
      {std::nullopt, "", std::nullopt, std::nullopt, std::nullopt, "2147483647", "32767", std::nullopt,
       std::nullopt, std::nullopt, std::string()},
  };
  EXPECT_EQ(rows, expected);
  // The server's rows are no local changes.
  EXPECT_EQ(select("select I from " + handleTable(statement_) + " where $dirty > 0"), Rows{});
}

TEST_F(AgentTest, TableNamesPerSetAndPerCall) {
  // Set one has a single integer row, and set two has two varchar rows.
  AgentResultSet one{"(A INTEGER)", {{"1"}}, {}};
  AgentResultSet two{"(B VARCHAR(5))", {{"x"}, {"y"}}, {}};
  server_.enqueue(withSets({one, two}));
  ASSERT_EQ(call(), 0);
  ASSERT_EQ(query_.resultSetCount, 2);
  EXPECT_STREQ(query_.resultTables[0], handleTable(statement_).c_str());
  EXPECT_STREQ(query_.resultTables[1], handleTable(statement_, 1).c_str());
  EXPECT_EQ(select("select * from " + handleTable(statement_)), (Rows{{"1"}}));
  EXPECT_EQ(select("select * from " + handleTable(statement_, 1) + " order by B"), (Rows{{"x"}, {"y"}}));

  // The kept record gets the next names; the old tables of those names go.
  ASSERT_EQ(execute("CREATE TABLE " + handleTable(statement_, 2) + " (OLD INTEGER)"), SQL_SUCCESS);
  server_.enqueue(withSets({two, one}));
  ASSERT_EQ(call(), 0);
  // Each name moves up by one. The previous names were s and s+1, so the new ones are s+1 and s+2,
  // and s+2 now holds set one's row.
  EXPECT_STREQ(query_.resultTables[0], handleTable(statement_, 1).c_str());
  EXPECT_STREQ(query_.resultTables[1], handleTable(statement_, 2).c_str());
  EXPECT_EQ(select("select * from " + handleTable(statement_, 2)), (Rows{{"1"}}));
}

// The names array always holds resultSetCount entries: it grows with a reply
// of more sets and sheds the names of sets a later reply does not have (the
// leak check sees a lost one); the sets of one reply never share a table,
// and a second "ResultSets" element is not read.
TEST_F(AgentTest, KeptRecordGrowsAndShrinksItsNames) {
  AgentResultSet set{"(A INTEGER)", {{"1"}}, {}};
  server_.enqueue(withSets({set}));
  ASSERT_EQ(call(), 0);
  ASSERT_EQ(query_.resultSetCount, 1);

  PeerNode message = agentReplyMessage(withSets({set, set}));
  // The appended element is the second reply's set list of three. Only the first element, with two
  // sets, is read, so the count becomes 2.
  message.children.push_back(agentReplyMessage(withSets({set, set, set})).children.back());
  AgentAnswer twoElements;
  twoElements.body = encodeWbxml(message);
  server_.enqueue(twoElements);
  ASSERT_EQ(call(), 0);
  ASSERT_EQ(query_.resultSetCount, 2);
  // Set 0 takes the next number of its old name; set 1's own name is taken.
  EXPECT_STREQ(query_.resultTables[0], handleTable(statement_, 1).c_str());
  EXPECT_STREQ(query_.resultTables[1], handleTable(statement_, 2).c_str());
  EXPECT_EQ(query_.returnCode, 0);

  // The previous names were s+1 and s+2. Set 0 moves to s+2, set 1 to s+3, and the new set 2 gets
  // s+4.
  server_.enqueue(withSets({set, set, set}));
  ASSERT_EQ(call(), 0);
  ASSERT_EQ(query_.resultSetCount, 3);
  EXPECT_STREQ(query_.resultTables[0], handleTable(statement_, 2).c_str());
  EXPECT_STREQ(query_.resultTables[1], handleTable(statement_, 3).c_str());
  EXPECT_STREQ(query_.resultTables[2], handleTable(statement_, 4).c_str());

  server_.enqueue(withSets({set}));
  ASSERT_EQ(call(), 0);
  ASSERT_EQ(query_.resultSetCount, 1);
  // With one set, its old name s+2 moves to s+3. The two extra names are released.
  EXPECT_STREQ(query_.resultTables[0], handleTable(statement_, 3).c_str());

  // A reply with no sets clears the count and releases the whole names array.
  server_.enqueue(AgentAnswer{});  // no sets at all
  ASSERT_EQ(call(), 0);
  EXPECT_EQ(query_.resultSetCount, 0);
  EXPECT_EQ(query_.resultTables, nullptr);
}

TEST_F(AgentTest, NameThatGainsADigitGrowsItsBlock) {
  // The record is given a name block of exactly seven bytes holding "agent9". The next name,
  // "agent10", needs eight with its terminator, so the block has to grow.
  query_.resultTables = static_cast<char**>(malloc(sizeof(char*)));
  query_.resultTables[0] = static_cast<char*>(malloc(7));
  std::memcpy(query_.resultTables[0], "agent9", 7);
  query_.resultSetCount = 1;
  server_.enqueue(withSets({AgentResultSet{"(A INTEGER)", {{"5"}}, {}}}));
  ASSERT_EQ(call(), 0);
  EXPECT_STREQ(query_.resultTables[0], "agent10");
  EXPECT_EQ(select("select * from agent10"), (Rows{{"5"}}));
}

TEST_F(AgentTest, SetCountIsCheckedAgainstTheSetsPresent) {
  struct Case {
    const char* what;
    std::optional<std::string> count;
    bool omit;
    int resultSetCount;
  };
  // One set is always sent. Only the declared count varies. Up to the sets present are stored, and
  // a missing, non-numeric or too large count stores none.
  const Case cases[] = {
      {"no data attribute", std::nullopt, true, 0},
      {"more declared than sent", "1000000000", false, 1},
      {"fewer declared than sent: the rest is not stored", "0", false, 0},
      {"not a number", "1x", false, 0},
      {"beyond an int", "99999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AgentAnswer answer = withSets({AgentResultSet{"(A INTEGER)", {{"1"}}, {}}});
    answer.resultSetCount = c.count;
    answer.omitResultSetCount = c.omit;
    server_.enqueue(answer);
    // The count is preset to 9 so each case shows the reply overwrote it.
    query_.resultSetCount = 9;
    ASSERT_EQ(call(), 0);
    EXPECT_EQ(query_.resultSetCount, c.resultSetCount);
    EXPECT_EQ(tableExists(handleTable(statement_)), c.resultSetCount > 0);
    // The table is dropped and the names array released after each case. With no kept record, the
    // next case gets handleTable(statement_) as its first name again.
    execute("DROP TABLE " + handleTable(statement_));
    if (query_.resultTables != nullptr) {
      cleanMemory(query_.resultTables[0]);
      cleanMemory(query_.resultTables);
      query_.resultTables = nullptr;
    }
  }
}

// A malformed set is refused whole: no table, returnCode -1 and "08S01";
// the sets after it are stored all the same.
TEST_F(AgentTest, MalformedSetsAreRefusedWithoutATable) {
  const std::string threeColumns = "(A INTEGER, B VARCHAR(9), C INTEGER)";
  struct Case {
    const char* what;
    AgentResultSet set;
  };
  const Case cases[] = {
      {"a second statement", {"(A INTEGER); DROP TABLE KEEP", {}, {}}},
      {"a list closed early", {"(A INTEGER) AS SELECT (1)", {}, {}}},
      {"no list", {" A INTEGER", {}, {}}},
      {"a comment hiding the end", {"(A INTEGER --)", {}, {}}},
      {"a quoted name", {"(\"A)\" INTEGER)", {}, {}}},
      {"a control character", {"(A INTEGER)\n", {}, {}}},
      {"a value running past the rows",
       {threeColumns, {}, agentRowBlock({{"1", "x", "2"}, {"3", "y"}}) + std::string("\x05" "ab", 3)}},
      {"a length running past the rows", {threeColumns, {}, agentRowBlock({{"1", "x", "2"}}) + "\x81"}},
      {"rows ending inside a row", {threeColumns, {}, agentRowBlock({{"1", "x", "2"}, {"3", "y"}})}},
      {"a value more than the columns", {"(A INTEGER, B INTEGER)", {}, agentRowBlock({{"1", "2"}}) + "\x80"}},
      {"a 32-bit length", {threeColumns, {}, agentRowBlock({{"1"}}) + std::string("\x8F\xFF\xFF\xFF\x7F", 5)}},
  };
  // KEEP exists so that the injected DROP in the first case can be shown not to have run.
  ASSERT_EQ(execute("CREATE TABLE KEEP (K INTEGER)"), SQL_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // returnCode and sqlState are reset for every case, since each refused set sets them.
    query_.returnCode = 0;
    std::memcpy(query_.sqlState, "00000", 6);
    AgentResultSet good{"(OK INTEGER)", {{"7"}}, {}};
    server_.enqueue(withSets({c.set, good}));
    ASSERT_EQ(call(), 0);
    EXPECT_EQ(query_.returnCode, -1);
    EXPECT_EQ(sqlState(), "08S01");
    // The refused set still takes a name, but no table exists under it. The good set after it gets
    // the next name and its row.
    EXPECT_FALSE(tableExists(query_.resultTables[0]));
    EXPECT_EQ(select(std::string("select * from ") + query_.resultTables[1]), (Rows{{"7"}}));
    EXPECT_TRUE(tableExists("KEEP"));
  }
}

TEST_F(AgentTest, EngineFailuresReportTheirSqlState) {
  struct Case {
    const char* what;
    AgentResultSet set;
    const char* sqlState;
    Rows stored;  // rows of the table afterwards
  };
  const Case cases[] = {
      {"CREATE refused", {"(A NOSUCHTYPE)", {{"1"}}, {}}, "42601", {}},
      {"value too long for its column: the rows before stay",
       {"(A INTEGER, B CHAR(2))", {{"1", "ok"}, {"2", "too long"}, {"3", "no"}}, {}}, "22001", {{"1", "ok"}}},
      {"integer out of range", {"(A SMALLINT)", {{"1"}, {"40000"}}, {}}, "22003", {{"1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    query_.returnCode = 0;
    server_.enqueue(withSets({c.set}));
    ASSERT_EQ(call(), 0);
    EXPECT_EQ(query_.returnCode, -1);
    EXPECT_EQ(sqlState(), c.sqlState);
    // returnCode is -1 even though the call returns 0. The SQL state is the engine's own code for
    // the failure.
    EXPECT_EQ(select(std::string("select * from ") + query_.resultTables[0] + " order by A"), c.stored);
  }
}

TEST(ColumnList, OnlyOneParenthesisedList) {
  // Whitespace around the list and nested parentheses inside it are allowed.
  EXPECT_TRUE(pardel::isOneColumnList(" (A INTEGER, B DECIMAL(5,2), PRIMARY KEY (A))  "));
  EXPECT_TRUE(pardel::isOneColumnList("(A CHAR(1))"));
  // Refused: empty or blank text, unbalanced parentheses, two lists, any text before or after the
  // list, and a block comment.
  for (const char* bad : {"", "  ", "(", ")", "(A INTEGER", "(A INTEGER))", "((A INTEGER)", "(A)(B)",
                          "(A INTEGER);", "(A INTEGER) x", "x (A INTEGER)", "(A /* x */ INTEGER)"}) {
    EXPECT_FALSE(pardel::isOneColumnList(bad)) << bad;
  }
}

}  // namespace
}  // namespace pardeltest
