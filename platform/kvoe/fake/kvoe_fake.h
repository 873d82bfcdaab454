// A recording fake of the device database engine's interface (kvoe.h), for
// the tests of its callers: it runs nothing, records every call, every
// executed statement with the attributes then in effect and the parameter
// values read at that moment, and answers from a script.
//
// Link `kvoe_fake` into a test program instead of `kvoe`. The program then
// exports the interface itself, so that a library under test that was linked
// against libkvoe.so calls the fake (the program's symbols come first).
// Lookups by ordinal through platform/loader still reach libkvoe.so.
#ifndef TELVAR_PLATFORM_KVOE_FAKE_H
#define TELVAR_PLATFORM_KVOE_FAKE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/kvoe/kvoe.h"

namespace kvoefake {

// One parameter as it stood when the statement was executed.
struct ParameterValue {
  int number = 0;
  SQLSMALLINT cType = 0, sqlType = 0;
  SQLUINTEGER columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
  SQLINTEGER bufferLength = 0;
  SQLINTEGER indicator = KVOE_NTS;  // what the caller's indicator held (KVOE_NTS without one)
  bool isNull = false;
  std::string value;  // text as UTF-8, integers in decimal, bytes as they are
};

struct Execution {
  SQLHSTMT statement = 0;
  std::string sql;  // UTF-8
  std::map<SQLINTEGER, intptr_t> attributes;  // statement attributes set so far
  std::vector<ParameterValue> parameters;     // by number
  SQLRETURN result = SQL_SUCCESS;
};

struct ResultColumn {
  std::string name;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLUINTEGER size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = SQL_NULLABLE;
};

// What an execution answers: its result, a diagnostic, and for a query its
// columns and rows (values in their text forms; nullopt is NULL).
struct Answer {
  SQLRETURN result = SQL_SUCCESS;
  std::string sqlState;
  std::string message;
  std::vector<ResultColumn> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  bool once = false;  // used by one execution only
};

// Forgets calls, executions and answers; handles start again at 1.
void reset();
// The next handle any allocation returns.
void setNextHandle(SQLHANDLE handle);

// Answers executions whose text starts with the prefix (compared without
// regard to case). The answer given last wins; without one an execution
// succeeds with no result columns.
void answer(const std::string& sqlPrefix, Answer answer);
// Makes every later call of the named function (e.g. "SQLConnect") answer
// the result, with the SQLSTATE as its diagnostic.
void failCall(const std::string& function, SQLRETURN result, const std::string& sqlState = "");

const std::vector<Execution>& executions();
std::vector<std::string> executedSql();
// Every call in order, one line each, e.g. "SQLSetStmtAttr 3 202 4",
// "SQLConnect \\ user password", "SQLSetConnectAttr 2 102 0", "SQLEndTran 2 0".
const std::vector<std::string>& calls();

}  // namespace kvoefake

#endif
