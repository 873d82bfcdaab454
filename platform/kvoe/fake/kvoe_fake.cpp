// The recording fake of the engine's interface: see kvoe_fake.h.
#include "platform/kvoe/fake/kvoe_fake.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/kvoe/bound_values.h"
#include "platform/kvoe/kvoe_error.h"
#include "common/text.h"

namespace kvoefake {

namespace {

// Gives the fake's functions C linkage and default visibility, so they are exported under their
// plain C names from the shared object whatever visibility the build uses by default.
#define KVOE_EXPORT extern "C" __attribute__((visibility("default")))

// What SQLBindParameter stored for one parameter number. Only the buffer's address is kept, so its
// contents are read at execution time, not at binding time.
struct FakeParameter {
  kvoe::BoundBuffer buffer;
  SQLSMALLINT sqlType = 0;
  SQLUINTEGER columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
};

// The state of one statement handle. sql is set by the prepare and exec-direct calls, attributes
// are copied into every Execution, and answer is replaced on each execution. nextRow counts the
// rows fetched so far, so the current row is answer.rows[nextRow - 1], and hasRow is true only
// while a fetch has delivered one.
struct FakeStatement {
  std::string sql;
  std::map<SQLINTEGER, intptr_t> attributes;
  std::map<int, FakeParameter> parameters;
  std::map<int, kvoe::BoundBuffer> columns;
  Answer answer;  // of the last execution
  size_t nextRow = 0;
  bool hasRow = false;
};

// The single diagnostic record a handle has. A later failure on the same handle overwrites it.
struct Diagnostic {
  std::string sqlState, message;
};

// State shared by every handle of the process, guarded by lock. answers are searched newest first,
// so a later script for the same prefix wins. failures are keyed by exported function name and
// stay until reset.
struct State {
  std::mutex lock;
  SQLHANDLE nextHandle = 1;
  std::vector<std::string> calls;
  std::vector<Execution> executions;
  std::vector<std::pair<std::string, Answer>> answers;
  std::map<std::string, std::pair<SQLRETURN, std::string>> failures;
  std::map<SQLHANDLE, FakeStatement> statements;
  std::map<SQLHANDLE, Diagnostic> diagnostics;
};

// Allocated once and never destroyed, so calls made while other static objects are being torn down
// still find it.
State& state() {
  static State* instance = new State;
  return *instance;
}

// Folds ASCII letters only. Scripted prefixes and statement texts both pass through it, so
// matching ignores ASCII case.
std::string lower(std::string s) {
  for (char& c : s) c = text::foldAscii(c);
  return s;
}

// Records the call; answers the scripted failure of the function, if any.
std::optional<SQLRETURN> recordCall(const std::string& function, SQLHANDLE handle, const std::string& line) {
  // Called under the lock by FAKE_CALL. The call is recorded even when it then fails as scripted.
  // The environment call has no handle yet and passes 0.
  State& s = state();
  s.calls.push_back(line);
  auto failure = s.failures.find(function);
  if (failure == s.failures.end()) return std::nullopt;
  s.diagnostics[handle] = Diagnostic{failure->second.second, function + " failed as scripted"};
  return failure->second.first;
}

template <typename Char>
std::string utf8(const Char* text, SQLINTEGER length) {
  if (text == nullptr) return std::string();
  // KVOE_NTS or any negative length means the text ends at its terminator. Otherwise exactly
  // length characters are taken.
  size_t n = length == KVOE_NTS || length < 0 ? text::length(text) : static_cast<size_t>(length);
  if constexpr (sizeof(Char) == 1) return kvoe::utf8FromNarrow(text, n);
  else return text::utf16ToUtf8(std::u16string_view(text, n));
}

// Parameter markers of a text: '?' outside quoted strings and names.
int markerCount(const std::string& sql) {
  // quote holds the opening quote character while inside a quoted string or name. A doubled quote
  // closes and reopens, so for 'it''s ?' the '?' stays inside and the count is 0. For SELECT ?,
  // '?' FROM "a?" the count is 1.
  int count = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      ++count;
    }
  }
  return count;
}

// One counter serves environments, connections and statements, so after reset they get 1, 2, 3 in
// allocation order and a handle never stands for two objects.
SQLHANDLE allocate() { return state().nextHandle++; }

// Runs under the lock held by FAKE_CALL. Each marker 1 through markerCount must be bound. The
// first unbound one fails with 07002, and the Execution is still recorded with only the parameters
// checked before it. Bindings beyond the last marker are ignored.
SQLRETURN execute(SQLHSTMT handle) {
  State& s = state();
  FakeStatement& statement = s.statements[handle];
  Execution execution;
  execution.statement = handle;
  execution.sql = statement.sql;
  execution.attributes = statement.attributes;
  int markers = markerCount(statement.sql);
  for (int number = 1; number <= markers; ++number) {
    auto bound = statement.parameters.find(number);
    if (bound == statement.parameters.end()) {
      s.diagnostics[handle] = Diagnostic{"07002", "Parameter " + std::to_string(number) + " is not bound"};
      execution.result = SQL_ERROR;
      s.executions.push_back(execution);
      return SQL_ERROR;
    }
    const FakeParameter& p = bound->second;
    ParameterValue value;
    value.number = number;
    value.cType = p.buffer.cType;
    value.sqlType = p.sqlType;
    value.columnSize = p.columnSize;
    value.decimalDigits = p.decimalDigits;
    value.bufferLength = p.buffer.bufferLength;
    // Without an indicator the recorded indicator is KVOE_NTS.
    value.indicator = p.buffer.indicator != nullptr ? *p.buffer.indicator : KVOE_NTS;
    try {
      // Reads the caller's buffer the same way the engine reads it, so conversion errors surface
      // here with the engine's SQLSTATE. An integer is recorded as decimal text, e.g. 42 as "42".
      kvoe::InputValue input = kvoe::readParameter(number, p.buffer);
      value.isNull = input.form == kvoe::InputValue::Form::Null;
      value.value = input.form == kvoe::InputValue::Form::Integer ? std::to_string(input.integer) : input.text;
    } catch (const kvoe::KvoeError& e) {
      s.diagnostics[handle] = Diagnostic{e.sqlState, e.message};
      execution.result = SQL_ERROR;
      s.executions.push_back(execution);
      return SQL_ERROR;
    }
    execution.parameters.push_back(value);
  }
  // A text that matches no script gets a default Answer, with no columns and no rows.
  statement.answer = Answer();
  std::string text = lower(statement.sql);
  // Newest script first, matched as a prefix of the lowercased text. With "select" and then
  // "select name" scripted, SELECT name FROM t gets the second and select id gets the first. An
  // empty prefix matches every text. std::next(it).base() is the element it points to, so a
  // once-only script is erased after its first use.
  for (auto it = s.answers.rbegin(); it != s.answers.rend(); ++it) {
    if (text.compare(0, it->first.size(), it->first) == 0) {
      statement.answer = it->second;
      if (it->second.once) s.answers.erase(std::next(it).base());
      break;
    }
  }
  // Fetching starts again at the first row of the new answer.
  statement.nextRow = 0;
  statement.hasRow = false;
  // Only a scripted SQLSTATE replaces the handle's diagnostic. Otherwise the record of an earlier
  // failure stays readable.
  if (!statement.answer.sqlState.empty()) {
    s.diagnostics[handle] = Diagnostic{statement.answer.sqlState, statement.answer.message};
  }
  execution.result = statement.answer.result;
  s.executions.push_back(execution);
  return statement.answer.result;
}

// SQL_BINARY is described as SQL_BLOB before the lookup. A type number typeFromNumber does not
// know becomes a Varchar of the scripted size. Anything but SQL_NO_NULLS, unknown included, counts
// as nullable.
kvoe::Column columnOf(const ResultColumn& c) {
  kvoe::Column column;
  column.name = c.name;
  auto type = kvoe::typeFromNumber(c.sqlType == SQL_BINARY ? SQL_BLOB : c.sqlType, c.size, c.digits);
  column.type = type ? *type : kvoe::ColumnType{kvoe::TypeKind::Varchar, c.size, 0};
  column.nullable = c.nullable != SQL_NO_NULLS;
  return column;
}

// A nullopt leaves v as RowValue constructs it.
kvoe::RowValue rowValue(const std::optional<std::string>& value) {
  kvoe::RowValue v;
  if (value) {
    v.isNull = false;
    v.bytes = *value;
  }
  return v;
}

// Writes one scripted value into a caller's buffer; 1 when cut, -1 on a
// conversion failure.
SQLRETURN deliver(SQLHSTMT handle, FakeStatement& statement, int column, const kvoe::BoundBuffer& target) {
  const Answer& answer = statement.answer;
  const std::vector<std::optional<std::string>>& row = answer.rows[statement.nextRow - 1];
  if (column < 1 || static_cast<size_t>(column) > answer.columns.size() || static_cast<size_t>(column) > row.size()) {
    return SQL_SUCCESS;
  }
  try {
    return kvoe::writeValue(columnOf(answer.columns[column - 1]), rowValue(row[column - 1]), target)
               ? SQL_SUCCESS_WITH_INFO
               : SQL_SUCCESS;
  } catch (const kvoe::KvoeError& e) {
    state().diagnostics[handle] = Diagnostic{e.sqlState, e.message};
    return SQL_ERROR;
  }
}

// Column numbers are checked against the scripted columns of the last execution, and 07009 is
// answered outside them. nameLength gets the full length even when the name was cut, so a caller
// can retry with a larger buffer. For the wide form the name is converted to UTF-16 and its length
// counts UTF-16 units.
template <typename Char>
SQLRETURN describe(SQLHSTMT handle, SQLUSMALLINT column, Char* name, SQLSMALLINT nameSize, SQLSMALLINT* nameLength,
                   SQLSMALLINT* sqlType, SQLUINTEGER* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  State& s = state();
  FakeStatement& statement = s.statements[handle];
  if (column < 1 || column > statement.answer.columns.size()) {
    s.diagnostics[handle] = Diagnostic{"07009", "Invalid column number"};
    return SQL_ERROR;
  }
  const ResultColumn& c = statement.answer.columns[column - 1];
  std::basic_string<Char> text;
  if constexpr (sizeof(Char) == 1) text = c.name;
  else text = text::utf8ToUtf16(c.name);
  bool cut = kvoe::copyOut(text, name, nameSize > 0 ? static_cast<size_t>(nameSize) : 0);
  if (nameLength) *nameLength = static_cast<SQLSMALLINT>(text.size());
  if (sqlType) *sqlType = c.sqlType;
  if (size) *size = c.size;
  if (digits) *digits = c.digits;
  if (nullable) *nullable = c.nullable;
  return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Only record 1 exists. Any other record, an unknown handle or an empty SQLSTATE answers
// SQL_NO_DATA. The record stays after it is read, so asking again answers the same record.
template <typename Char>
SQLRETURN diagnostic(SQLHANDLE handle, SQLSMALLINT record, Char* sqlState, SQLINTEGER* native, Char* text,
                     SQLSMALLINT textSize, SQLSMALLINT* textLength) {
  auto found = state().diagnostics.find(handle);
  if (record != 1 || found == state().diagnostics.end() || found->second.sqlState.empty()) return SQL_NO_DATA;
  // Widened character by character, which keeps an ASCII SQLSTATE intact in the wide form.
  std::basic_string<Char> stateText(found->second.sqlState.begin(), found->second.sqlState.end());
  std::basic_string<Char> message;
  if constexpr (sizeof(Char) == 1) message = found->second.message;
  else message = text::utf8ToUtf16(found->second.message);
  // The SQLSTATE is copied with room for 6 characters. native is always 0.
  kvoe::copyOut(stateText, sqlState, 6);
  if (native) *native = 0;
  kvoe::copyOut(message, text, textSize > 0 ? static_cast<size_t>(textSize) : 0);
  if (textLength) *textLength = static_cast<SQLSMALLINT>(message.size());
  return SQL_SUCCESS;
}

// Joins parts with single spaces, e.g. {"SQLEndTran", "1", "0"} gives "SQLEndTran 1 0". After an
// empty first part, the next part is appended with no space.
std::string line(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " ") + part;
  return out;
}

std::string number(long long n) { return std::to_string(n); }

}  // namespace

// Returns the fake to its first state between tests. Handles start again at 1 and every script,
// record and statement is dropped.
void reset() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.nextHandle = 1;
  s.calls.clear();
  s.executions.clear();
  s.answers.clear();
  s.failures.clear();
  s.statements.clear();
  s.diagnostics.clear();
}

// Moves where handle numbering starts, e.g. so handles can be told apart from other numbers in
// recorded lines.
void setNextHandle(SQLHANDLE handle) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().nextHandle = handle;
}

// The prefix is lowercased once here. execute compares it against the lowercased statement text.
void answer(const std::string& sqlPrefix, Answer scripted) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().answers.emplace_back(lower(sqlPrefix), std::move(scripted));
}

// function is the exported name as FAKE_CALL spells it, e.g. "SQLExecute". Every later call of it
// fails with result until reset, and the last failCall for a name wins.
void failCall(const std::string& function, SQLRETURN result, const std::string& sqlState) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().failures[function] = {result, sqlState};
}

// A reference into the shared state. Later executions append to it, and reset empties it.
const std::vector<Execution>& executions() { return state().executions; }

// Includes executions that failed, such as those stopped by an unbound parameter.
std::vector<std::string> executedSql() {
  std::vector<std::string> texts;
  for (const Execution& e : state().executions) texts.push_back(e.sql);
  return texts;
}

// One line per call, including calls failed as scripted.
const std::vector<std::string>& calls() { return state().calls; }

}  // namespace kvoefake

using namespace kvoefake;

// The guard is declared in the calling function's scope, so the lock is held for the rest of its
// body, which execute, deliver and describe rely on. A scripted failure returns before the call
// has any effect, so no handle is written and no SQL is stored.
#define FAKE_CALL(function, handle, text)                                          \
  std::lock_guard<std::mutex> guard(state().lock);                                 \
  if (auto failed = recordCall(function, handle, text)) return *failed

// Records the call with handle 0, since no environment exists yet to carry a diagnostic.
KVOE_EXPORT SQLRETURN SQLAllocEnvVer(SQLHENV* environment, SQLINTEGER version) {
  FAKE_CALL("SQLAllocEnvVer", 0, line({"SQLAllocEnvVer", number(version)}));
  *environment = allocate();
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLAllocConnectVer(SQLHENV environment, SQLHDBC* connection, SQLINTEGER version) {
  FAKE_CALL("SQLAllocConnectVer", environment, line({"SQLAllocConnectVer", number(environment), number(version)}));
  *connection = allocate();
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLAllocStmtVer(SQLHDBC connection, SQLHSTMT* statement, SQLINTEGER version) {
  FAKE_CALL("SQLAllocStmtVer", connection, line({"SQLAllocStmtVer", number(connection), number(version)}));
  *statement = allocate();
  // Creates the statement's empty state at allocation.
  state().statements[*statement];
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLConnect(SQLHDBC connection, SQLCHAR* dataSource, SQLSMALLINT dataSourceLength,
                                 SQLCHAR* userId, SQLSMALLINT userIdLength, SQLCHAR* password,
                                 SQLSMALLINT passwordLength) {
  // The recorded line holds the data source, user and password texts, not the connection handle.
  FAKE_CALL("SQLConnect", connection,
            line({"SQLConnect", utf8(dataSource, dataSourceLength), utf8(userId, userIdLength),
                  utf8(password, passwordLength)}));
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLConnectWInt(SQLHDBC connection, SQLWCHAR* dataSource, SQLSMALLINT dataSourceLength,
                                     SQLWCHAR* userId, SQLSMALLINT userIdLength, SQLWCHAR* password,
                                     SQLSMALLINT passwordLength) {
  FAKE_CALL("SQLConnectWInt", connection,
            line({"SQLConnectWInt", utf8(dataSource, dataSourceLength), utf8(userId, userIdLength),
                  utf8(password, passwordLength)}));
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLSetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  // Connection attributes are only recorded. The value pointer is logged as an integer, which is
  // how integer attributes arrive.
  FAKE_CALL("SQLSetConnectAttr", connection,
            line({"SQLSetConnectAttr", number(connection), number(attribute), number(reinterpret_cast<intptr_t>(value))}));
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLSetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  FAKE_CALL("SQLSetConnectAttrW", connection,
            line({"SQLSetConnectAttrW", number(connection), number(attribute), number(reinterpret_cast<intptr_t>(value))}));
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  FAKE_CALL("SQLSetStmtAttr", statement,
            line({"SQLSetStmtAttr", number(statement), number(attribute), number(reinterpret_cast<intptr_t>(value))}));
  // Kept per statement and copied into every later Execution of it.
  state().statements[statement].attributes[attribute] = reinterpret_cast<intptr_t>(value);
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completionType) {
  // Records only. The fake keeps no transaction state.
  FAKE_CALL("SQLEndTran", handle, line({"SQLEndTran", number(handleType), number(completionType)}));
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  FAKE_CALL("SQLPrepare", statement, line({"SQLPrepare", number(statement), utf8(text, length)}));
  // Replaces any earlier text of the statement. Markers are counted only when it executes.
  state().statements[statement].sql = utf8(text, length);
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLPrepareW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length) {
  FAKE_CALL("SQLPrepareW", statement, line({"SQLPrepareW", number(statement), utf8(text, length)}));
  state().statements[statement].sql = utf8(text, length);
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLExecute(SQLHSTMT statement) {
  FAKE_CALL("SQLExecute", statement, line({"SQLExecute", number(statement)}));
  // Runs the last prepared text. Without one the text is empty, has no markers and matches only a
  // script with an empty prefix.
  return execute(statement);
}

KVOE_EXPORT SQLRETURN SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  FAKE_CALL("SQLExecDirect", statement, line({"SQLExecDirect", number(statement), utf8(text, length)}));
  state().statements[statement].sql = utf8(text, length);
  return execute(statement);
}

KVOE_EXPORT SQLRETURN SQLExecDirectW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length) {
  FAKE_CALL("SQLExecDirectW", statement, line({"SQLExecDirectW", number(statement), utf8(text, length)}));
  state().statements[statement].sql = utf8(text, length);
  return execute(statement);
}

KVOE_EXPORT SQLRETURN SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* count) {
  FAKE_CALL("SQLNumResultCols", statement, line({"SQLNumResultCols", number(statement)}));
  *count = static_cast<SQLSMALLINT>(state().statements[statement].answer.columns.size());
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameSize,
                                     SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLUINTEGER* size,
                                     SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  FAKE_CALL("SQLDescribeCol", statement, line({"SQLDescribeCol", number(statement), number(column)}));
  return describe(statement, column, name, nameSize, nameLength, sqlType, size, digits, nullable);
}

KVOE_EXPORT SQLRETURN SQLDescribeColW(SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT nameSize,
                                      SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLUINTEGER* size,
                                      SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  FAKE_CALL("SQLDescribeColW", statement, line({"SQLDescribeColW", number(statement), number(column)}));
  return describe(statement, column, name, nameSize, nameLength, sqlType, size, digits, nullable);
}

KVOE_EXPORT SQLRETURN SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                                 SQLINTEGER bufferLength, SQLINTEGER* indicator) {
  FAKE_CALL("SQLBindCol", statement,
            line({"SQLBindCol", number(statement), number(column), number(cType), number(bufferLength)}));
  // Replaces an earlier binding of the same column. SQLFetch writes into it on every row.
  state().statements[statement].columns[column] = kvoe::BoundBuffer{cType, buffer, bufferLength, indicator};
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLFetch(SQLHSTMT handle) {
  FAKE_CALL("SQLFetch", handle, line({"SQLFetch", number(handle)}));
  FakeStatement& statement = state().statements[handle];
  // Past the last row, hasRow turns false, so a following SQLGetData fails.
  if (statement.nextRow >= statement.answer.rows.size()) {
    statement.hasRow = false;
    return SQL_NO_DATA;
  }
  ++statement.nextRow;
  statement.hasRow = true;
  SQLRETURN result = SQL_SUCCESS;
  // Bound columns are delivered in column-number order. A conversion error stops there, leaving
  // later columns unwritten while the row still counts as fetched. A cut value in any column makes
  // the fetch answer SQL_SUCCESS_WITH_INFO.
  for (const auto& [column, target] : statement.columns) {
    SQLRETURN rc = deliver(handle, statement, column, target);
    if (rc == SQL_ERROR) return rc;
    if (rc == SQL_SUCCESS_WITH_INFO) result = rc;
  }
  return result;
}

KVOE_EXPORT SQLRETURN SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                                 SQLINTEGER bufferLength, SQLINTEGER* indicator) {
  FAKE_CALL("SQLGetData", handle, line({"SQLGetData", number(handle), number(column), number(cType), number(bufferLength)}));
  FakeStatement& statement = state().statements[handle];
  // Without a current row this fails with no diagnostic recorded.
  if (!statement.hasRow) return SQL_ERROR;
  return deliver(handle, statement, column, kvoe::BoundBuffer{cType, buffer, bufferLength, indicator});
}

KVOE_EXPORT SQLRETURN SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number_, SQLSMALLINT ioType, SQLSMALLINT cType,
                                       SQLSMALLINT sqlType, SQLUINTEGER columnSize, SQLSMALLINT decimalDigits,
                                       SQLPOINTER buffer, SQLINTEGER bufferLength, SQLINTEGER* indicator) {
  FAKE_CALL("SQLBindParameter", statement,
            line({"SQLBindParameter", number(statement), number(number_), number(ioType), number(cType), number(sqlType),
                  number(columnSize), number(decimalDigits), number(bufferLength)}));
  // Replaces an earlier binding of that number. ioType is recorded in the call line but not kept.
  state().statements[statement].parameters[number_] =
      FakeParameter{kvoe::BoundBuffer{cType, buffer, bufferLength, indicator}, sqlType, columnSize, decimalDigits};
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLGetDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlState,
                                    SQLINTEGER* native, SQLCHAR* text, SQLSMALLINT textSize, SQLSMALLINT* textLength) {
  // handleType is not used for the lookup. Handles are unique across kinds, so the handle alone
  // finds the record.
  FAKE_CALL("SQLGetDiagRec", handle, line({"SQLGetDiagRec", number(handleType), number(handle)}));
  return diagnostic(handle, record, sqlState, native, text, textSize, textLength);
}

KVOE_EXPORT SQLRETURN SQLGetDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                                     SQLINTEGER* native, SQLWCHAR* text, SQLSMALLINT textSize,
                                     SQLSMALLINT* textLength) {
  FAKE_CALL("SQLGetDiagRecW", handle, line({"SQLGetDiagRecW", number(handleType), number(handle)}));
  return diagnostic(handle, record, sqlState, native, text, textSize, textLength);
}

KVOE_EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
  FAKE_CALL("SQLFreeStmt", statement, line({"SQLFreeStmt", number(statement), number(option)}));
  // Only SQL_DROP forgets the statement. Other options are just recorded, leaving bindings and the
  // answer in place. The handle's diagnostic is kept in either case.
  if (option == SQL_DROP) state().statements.erase(statement);
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLDisconnect(SQLHDBC connection) {
  // Records only. Connections keep no state in the fake.
  FAKE_CALL("SQLDisconnect", connection, line({"SQLDisconnect", number(connection)}));
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLFreeConnect(SQLHDBC connection) {
  FAKE_CALL("SQLFreeConnect", connection, line({"SQLFreeConnect", number(connection)}));
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLFreeEnv(SQLHENV environment) {
  FAKE_CALL("SQLFreeEnv", environment, line({"SQLFreeEnv", number(environment)}));
  return SQL_SUCCESS;
}
