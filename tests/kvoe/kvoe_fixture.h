// A data source in a fresh temporary folder with one open connection, and
// small helpers that run statements and read rows back as text.
#ifndef TELVAR_TESTS_KVOE_FIXTURE_H
#define TELVAR_TESTS_KVOE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kvoe/kvoe.h"
#include "tests/support/scratch_folder.h"

// Each test gets a new scratch folder registered as data source "test", one environment and a main
// connection, dbc_. Further connections are kept in extraConnections_ for TearDown.
class KvoeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument, 1, overwrites the variable, so every test points "test" at its own
    // folder.
    setenv("KVOE_DATA_SOURCES", ("test=" + folder_).c_str(), 1);
    ASSERT_EQ(SQLAllocEnvVer(&env_, KVOE_API_VERSION), SQL_SUCCESS);
    dbc_ = connect();
  }

  void TearDown() override {
    // Extra connections are freed first, then the main one, and the environment last.
    for (SQLHDBC c : extraConnections_) SQLFreeConnect(c);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }

  SQLHDBC connect() {
    SQLHDBC dbc = 0;
    EXPECT_EQ(SQLAllocConnectVer(env_, &dbc, KVOE_API_VERSION), SQL_SUCCESS);
    char name[] = "test", user[] = "user", password[] = "secret";
    EXPECT_EQ(SQLConnect(dbc, name, SQL_NTS, user, SQL_NTS, password, SQL_NTS), SQL_SUCCESS);
    // The first call, from SetUp, runs while dbc_ is 0, so that handle is not listed. It is freed
    // once, as dbc_.
    if (dbc_ != 0) extraConnections_.push_back(dbc);
    return dbc;
  }

  SQLHSTMT statement(SQLHDBC dbc = 0) {
    SQLHSTMT stmt = 0;
    // A dbc of 0 means the main connection.
    EXPECT_EQ(SQLAllocStmtVer(dbc ? dbc : dbc_, &stmt, KVOE_API_VERSION), SQL_SUCCESS);
    return stmt;
  }

  // Runs a text on a new statement with the attributes given and answers
  // the result; the statement's SQLSTATE lands in lastState_.
  SQLRETURN run(const std::string& sql, std::vector<std::pair<int, int>> attributes = {}, SQLHDBC dbc = 0) {
    SQLHSTMT stmt = statement(dbc);
    for (auto [attribute, value] : attributes) {
      EXPECT_EQ(SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(value)), 0), 0);
    }
    // A writable copy of the text is what SQLExecDirect receives.
    std::string text = sql;
    SQLRETURN rc = SQLExecDirect(stmt, text.data(), SQL_NTS);
    // The state is read before the statement is dropped, because it lives on that statement.
    lastState_ = state(stmt);
    SQLFreeStmt(stmt, SQL_DROP);
    return rc;
  }

  void mustRun(const std::string& sql, std::vector<std::pair<int, int>> attributes = {}) {
    // An ASSERT inside a void helper returns only from mustRun; the calling test goes on after
    // recording the failure.
    ASSERT_EQ(run(sql, attributes), SQL_SUCCESS) << sql << ": " << lastState_;
  }

  static std::string state(SQLHSTMT stmt) {
    SQLCHAR sqlState[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[200];
    SQLSMALLINT length = 0;
    // Answers the first diagnostic record's SQLSTATE, or "" when the call does not return
    // SQL_SUCCESS.
    if (SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, sqlState, &native, text, sizeof text, &length) != SQL_SUCCESS) {
      return "";
    }
    return sqlState;
  }

  // Every row of a query, each value as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql, std::vector<std::pair<int, int>> attributes = {},
                                             SQLHDBC dbc = 0) {
    SQLHSTMT stmt = statement(dbc);
    for (auto [attribute, value] : attributes) {
      SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(value)), 0);
    }
    std::string text = sql;
    std::vector<std::vector<std::string>> result;
    SQLRETURN rc = SQLExecDirect(stmt, text.data(), SQL_NTS);
    EXPECT_EQ(rc, SQL_SUCCESS) << sql << ": " << state(stmt);
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    // Rows are read until the first fetch that is not SQL_SUCCESS.
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      std::vector<std::string> row;
      for (SQLUSMALLINT c = 1; c <= count; ++c) {
        // Values longer than 511 bytes do not fit and fail the SQL_SUCCESS expectation below.
        char buffer[512];
        SQLINTEGER indicator = 0;
        EXPECT_EQ(SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
        row.push_back(indicator == SQL_NULL_DATA ? "NULL" : std::string(buffer));
      }
      result.push_back(row);
    }
    SQLFreeStmt(stmt, SQL_DROP);
    return result;
  }

  // scratch_ is declared before folder_, so it is constructed first and folder_ can read its path.
  TemporaryFolder scratch_{"kvoe-test"};
  std::string folder_ = scratch_.path().string();
  SQLHENV env_ = 0;
  SQLHDBC dbc_ = 0;
  std::vector<SQLHDBC> extraConnections_;
  std::string lastState_;
};

// Rows matches the shape rows() answers, so results compare with brace lists.
typedef std::vector<std::vector<std::string>> Rows;

// A file's bytes, and a file written with bytes (storage files copied by hand).
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a missing file yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

#endif
