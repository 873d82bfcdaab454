// The remote query agent against the loopback agent server, in a scratch
// folder with a device database connection whose statement the calls use.
// The agent runs in the test program (pardel_agent), so the socket
// library's test switches of platform/net reach it.
#ifndef TELVAR_TESTS_PARDEL_AGENT_FIXTURE_H
#define TELVAR_TESTS_PARDEL_AGENT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/remote_query.h"
#include "platform/kvoe/kvoe.h"
#include "platform/net/net.h"
#include "tests/peer/agent_server.h"
#include "tests/support/scratch_folder.h"

namespace pardeltest {

// A binary parameter value as the record keeps it: a 32-bit length and the bytes.
inline std::vector<uint8_t> binaryValue(const std::string& bytes) {
  std::vector<uint8_t> block(sizeof(uint32_t) + bytes.size());
  uint32_t length = static_cast<uint32_t>(bytes.size());
  std::memcpy(block.data(), &length, sizeof length);
  std::memcpy(block.data() + sizeof length, bytes.data(), bytes.size());
  return block;
}

// The bytes of a binary block the agent handed over.
inline std::string binaryText(const void* block) {
  uint32_t length = 0;
  std::memcpy(&length, block, sizeof length);
  return std::string(static_cast<const char*>(block) + sizeof length, length);
}

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char source[] = "\\";
    ASSERT_EQ(SQLAllocEnvVer(&environment_, KVOE_API_VERSION), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnectVer(environment_, &connection_, KVOE_API_VERSION), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(connection_, source, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmtVer(connection_, &statement_, KVOE_API_VERSION), SQL_SUCCESS);
    query_.sqlText = sql_;
    query_.userName = user_;
    query_.password = password_;
    url_ = server_.url("/servlet/agent?db=SAMPLE");
    query_.url = url_.data();
    query_.statement = statement_;
    std::memcpy(query_.sqlState, "00000", 6);
  }

  void TearDown() override {
    // Everything the agent handed over goes back with cleanMemory; the leak
    // check of the sanitizer build sees anything left.
    for (size_t i = 0; i < values_.size(); ++i) {
      if (values_[i] != nullptr && !isCallersValue(values_[i])) cleanMemory(values_[i]);
    }
    if (query_.resultTables != nullptr) {
      for (int i = 0; i < query_.resultSetCount; ++i) cleanMemory(query_.resultTables[i]);
      cleanMemory(query_.resultTables);
    }
    SQLFreeStmt(statement_, SQL_DROP);
    SQLDisconnect(connection_);
    SQLFreeConnect(connection_);
    SQLFreeEnv(environment_);
    netSetStartupFailure(false);
    EXPECT_EQ(netOpenStarts(), 0);
  }

  // Adds a parameter; a text value, nullopt for NULL.
  void addParam(int flags, std::optional<std::string> value) {
    texts_.push_back(value.value_or(""));
    flags_.push_back(flags);
    values_.push_back(nullptr);
    hasValue_.push_back(value.has_value());
    binary_.emplace_back();
  }
  void addBinaryParam(int flags, const std::string& bytes) {
    addParam(flags | REMOTE_PARAM_BINARY, bytes);
    binary_.back() = binaryValue(bytes);
  }

  // Runs the call with the parameters added so far.
  int call() {
    for (size_t i = 0; i < flags_.size(); ++i) {
      if (!hasValue_[i]) {
        values_[i] = nullptr;
      } else if (flags_[i] & REMOTE_PARAM_BINARY) {
        values_[i] = binary_[i].data();
      } else {
        values_[i] = texts_[i].data();
      }
    }
    saved_.assign(flags_.size(), nullptr);
    query_.paramCount = static_cast<int>(flags_.size());
    query_.paramFlags = flags_.data();
    query_.paramValues = values_.data();
    query_.paramSaved = saved_.data();
    return executeRemoteQuery(&query_);
  }

  bool isCallersValue(const void* value) const {
    for (size_t i = 0; i < texts_.size(); ++i) {
      if (value == texts_[i].data() || value == binary_[i].data()) return true;
    }
    return false;
  }

  std::string sqlState() const { return std::string(query_.sqlState); }

  // Runs a statement of the test's own on a statement of its own.
  SQLRETURN execute(const std::string& sql) {
    SQLHSTMT statement = 0;
    SQLAllocStmtVer(connection_, &statement, KVOE_API_VERSION);
    std::string text = sql;
    SQLRETURN result = SQLExecDirect(statement, text.data(), SQL_NTS);
    SQLFreeStmt(statement, SQL_DROP);
    return result;
  }

  // The rows the statement selects, each value as its bytes (BLOB as bytes,
  // the rest as text), NULL as nullopt; an empty list when it fails.
  std::vector<std::vector<AgentValue>> select(const std::string& sql) {
    std::vector<std::vector<AgentValue>> rows;
    SQLHSTMT statement = 0;
    SQLAllocStmtVer(connection_, &statement, KVOE_API_VERSION);
    std::string text = sql;
    SQLSMALLINT columns = 0;
    if (SQLExecDirect(statement, text.data(), SQL_NTS) == SQL_SUCCESS) SQLNumResultCols(statement, &columns);
    while (columns > 0 && SQLFetch(statement) == SQL_SUCCESS) {
      std::vector<AgentValue> row;
      for (SQLUSMALLINT i = 1; i <= columns; ++i) {
        char name[100];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLUINTEGER size = 0;
        SQLDescribeCol(statement, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
        std::string value(4096, '\0');
        SQLINTEGER length = 0;
        SQLGetData(statement, i, type == SQL_BLOB ? SQL_C_BINARY : SQL_C_CHAR, value.data(),
                   static_cast<SQLINTEGER>(value.size()), &length);
        if (length == SQL_NULL_DATA) {
          row.push_back(std::nullopt);
        } else {
          value.resize(static_cast<size_t>(length));
          row.push_back(value);
        }
      }
      rows.push_back(row);
    }
    SQLFreeStmt(statement, SQL_DROP);
    return rows;
  }

  bool tableExists(const std::string& table) {
    return !select("select tname from KvoeSYSTABLES where tname = '" + table + "'").empty();
  }

  ScratchFolder folder_;
  AgentServer server_;
  SQLHENV environment_ = 0;
  SQLHDBC connection_ = 0;
  SQLHSTMT statement_ = 0;
  RemoteQuery query_{};
  char sql_[32] = "CALL PROC1(?,?,?)";
  char user_[16] = "tester";
  char password_[16] = "s3cret";
  std::string url_;
  std::vector<int> flags_;
  std::vector<void*> values_;
  std::vector<void*> saved_;
  std::vector<std::string> texts_;
  std::vector<std::vector<uint8_t>> binary_;
  std::vector<bool> hasValue_;
};

}  // namespace pardeltest

#endif
