// The recording fake: what the callers' tests read back (texts, attributes
// and parameter values as they stood at each execute) and what it answers.
#include <gtest/gtest.h>

#include "platform/kvoe/fake/kvoe_fake.h"

namespace {

// Each test starts from a reset fake, then allocates an environment, connects and allocates a
// statement, in that order; the recorded call list therefore begins with these setup calls.
class KvoeFake : public ::testing::Test {
 protected:
  void SetUp() override {
    kvoefake::reset();
    SQLAllocEnvVer(&env_, KVOE_API_VERSION);
    SQLAllocConnectVer(env_, &dbc_, KVOE_API_VERSION);
    // The fake records the connect call with these texts, and the first test reads that record
    // back.
    SQLWCHAR name[] = u"\\", user[] = u"u", password[] = u"p";
    SQLConnectWInt(dbc_, name, SQL_NTS, user, SQL_NTS, password, SQL_NTS);
    SQLAllocStmtVer(dbc_, &stmt_, KVOE_API_VERSION);
  }
  SQLHENV env_ = 0;
  SQLHDBC dbc_ = 0;
  SQLHSTMT stmt_ = 0;
};

TEST_F(KvoeFake, RecordsTextsAttributesAndValuesAtEachExecute) {
  // One attribute is set before the prepare and one after; both appear in the first execution's
  // record, so attributes are captured at execute time, not at prepare time.
  SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_HINT, reinterpret_cast<SQLPOINTER>(32), 0);
  char sql[] = "insert into T (k,v) values(?,?)";
  ASSERT_EQ(SQLPrepare(stmt_, sql, SQL_NTS), SQL_SUCCESS);
  SQLSetStmtAttr(stmt_, SQL_ATTR_DIRTY_MODE, reinterpret_cast<SQLPOINTER>(4), 0);
  // Both indicators hold a length of 4, so each parameter is read as a value, not as NULL.
  SQLINTEGER k = 7, kIndicator = 4, vIndicator = 4;
  SQLWCHAR v[] = u"ab";
  SQLBindParameter(stmt_, 1, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 4, &kIndicator);
  SQLBindParameter(stmt_, 2, 1, SQL_C_WCHAR, SQL_VARCHAR, 10, 0, v, sizeof v, &vIndicator);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  // The bound buffers change after the first execute; the second record shows 8 and NULL, while
  // the first keeps 7 and "ab".
  vIndicator = SQL_NULL_DATA;
  k = 8;
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);

  const auto& runs = kvoefake::executions();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].sql, "insert into T (k,v) values(?,?)");
  EXPECT_EQ(runs[0].attributes, (std::map<SQLINTEGER, intptr_t>{{203, 32}, {202, 4}}));
  EXPECT_EQ(runs[0].parameters[0].value, "7");
  EXPECT_EQ(runs[0].parameters[1].value, "ab");
  EXPECT_EQ(runs[0].parameters[1].cType, SQL_C_WCHAR);
  EXPECT_EQ(runs[1].parameters[0].value, "8");
  EXPECT_TRUE(runs[1].parameters[1].isNull);
  // Index 2 is the connect because the environment and connection allocations are recorded first,
  // as calls 0 and 1.
  EXPECT_EQ(kvoefake::calls()[2], "SQLConnectWInt \\ u p");
}

TEST_F(KvoeFake, AnswersFromTheScript) {
  kvoefake::Answer rows;
  rows.columns = {{"cname", SQL_VARCHAR, 30}, {"keyseq", SQL_INTEGER, 10}};
  // The second row's keyseq is NULL, so its fetch sets keyIndicator to SQL_NULL_DATA and leaves
  // keyseq untouched.
  rows.rows = {{"id", "1"}, {"name", std::nullopt}};
  kvoefake::answer("select cname", rows);
  kvoefake::answer("insert", kvoefake::Answer{-1, "23505", "duplicate", {}, {}, true});

  // This text differs in case from the scripted key "select cname" and still receives that answer.
  char select[] = "SELECT cname, keyseq from \"KvoeSYSCOLUMNS\" where tname='T'";
  ASSERT_EQ(SQLExecDirect(stmt_, select, SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  SQLNumResultCols(stmt_, &count);
  EXPECT_EQ(count, 2);
  char name[20];
  SQLINTEGER keyseq = -5, nameIndicator = 0, keyIndicator = 0;
  SQLBindCol(stmt_, 1, SQL_C_CHAR, name, sizeof name, &nameIndicator);
  SQLBindCol(stmt_, 2, SQL_C_LONG, &keyseq, 4, &keyIndicator);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(std::string(name), "id");
  EXPECT_EQ(keyseq, 1);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(keyIndicator, SQL_NULL_DATA);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);

  char insert[] = "insert into T values(1)";
  EXPECT_EQ(SQLExecDirect(stmt_, insert, SQL_NTS), SQL_ERROR);
  SQLCHAR state[6];
  SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(std::string(state), "23505");
  EXPECT_EQ(SQLExecDirect(stmt_, insert, SQL_NTS), SQL_SUCCESS);  // the answer was for one execution

  // No parameters are bound for the two markers, so the execute fails with 07002.
  char unbound[] = "update T set v=? where k=?";
  ASSERT_EQ(SQLPrepare(stmt_, unbound, SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(std::string(state), "07002");
}

TEST_F(KvoeFake, ScriptedCallFailuresAndHandleNumbers) {
  // The statement allocated next gets the number 1234.
  kvoefake::setNextHandle(1234);
  SQLHSTMT stmt = 0;
  SQLAllocStmtVer(dbc_, &stmt, KVOE_API_VERSION);
  EXPECT_EQ(stmt, 1234);
  // Only the return code of the scripted failure is checked, not its state.
  kvoefake::failCall("SQLConnect", SQL_ERROR, "08001");
  char name[] = "server";
  EXPECT_EQ(SQLConnect(dbc_, name, SQL_NTS, name, SQL_NTS, name, SQL_NTS), SQL_ERROR);
}

}  // namespace
