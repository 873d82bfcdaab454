// The exported call-level interface: handles, diagnostics, bound buffers and
// the conversions between the callers' C types and the engine's values. Every
// call takes the engine lock, finds its handle and turns a KvoeError thrown
// inside into SQL_ERROR with the handle's diagnostic record.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/kvoe/bound_values.h"
#include "platform/kvoe/data_source.h"
#include "platform/kvoe/database.h"
#include "platform/kvoe/kvoe.h"
#include "platform/kvoe/kvoe_error.h"
#include "platform/kvoe/statement.h"
#include "common/export_guard.h"
#include "common/text.h"

namespace {

using kvoe::fail;
using kvoe::KvoeError;
using kvoe::copyOut;
using kvoe::isKnownCType;
using kvoe::narrowFromUtf8;
using kvoe::utf8FromNarrow;

#define KVOE_EXPORT extern "C" __attribute__((visibility("default")))

// The single diagnostic record a handle keeps. When present is false, SQLGetDiagRec answers
// SQL_NO_DATA for that handle.
struct Diagnostic {
  bool present = false;
  std::string sqlState;
  std::string message;
  int nativeError = 0;
};

// Holds only a diagnostic. The connections made in an environment point back to it by handle
// number, and SQLFreeEnv follows that link.
struct Environment {
  Diagnostic diagnostic;
};

// The autocommit setting lives here, not in the database, so a value set before SQLConnect is
// applied when the database opens, and it outlives SQLDisconnect. The database is null while the
// connection is not open.
struct Connection {
  SQLHENV environment = 0;
  std::unique_ptr<kvoe::Database> database;
  bool autocommit = true;
  Diagnostic diagnostic;
};

// The bound columns in the order of their numbers, walked on every fetch.
using BoundColumns = std::vector<std::pair<int, kvoe::BoundBuffer>>;

// Keeps the vector sorted by column number. Binding the same number again replaces its buffer
// instead of adding a second entry. Example: with columns 1 and 3 bound, binding 2 inserts between
// them, and binding 3 again overwrites the entry for 3.
void bindColumn(BoundColumns& columns, int number, const kvoe::BoundBuffer& binding) {
  auto place = std::lower_bound(columns.begin(), columns.end(), number,
                                [](const auto& bound, int n) { return bound.first < n; });
  if (place != columns.end() && place->first == number) {
    place->second = binding;
  } else {
    columns.insert(place, {number, binding});
  }
}

void unbindColumn(BoundColumns& columns, int number) {
  // Removing a number that was never bound does nothing.
  std::erase_if(columns, [number](const auto& bound) { return bound.first == number; });
}

// The bindings outlive re-preparing. SQLPrepare replaces only the engine statement, so columns and
// parameters bound earlier still apply to the new text.
struct Statement {
  SQLHDBC connection = 0;
  // Copied into every execution. SQLSetStmtAttr therefore affects only later executes, not a
  // cursor already open.
  kvoe::StatementAttributes attributes;
  intptr_t cursorHint = 0;
  std::unique_ptr<kvoe::EngineStatement> engine;
  // Keyed by parameter number. Numbers above the prepared statement's parameter count are kept but
  // not read.
  std::map<int, kvoe::BoundBuffer> parameters;
  BoundColumns columns;
  std::vector<kvoe::InputValue> parameterValues;  // kept between executes to save allocations
  Diagnostic diagnostic;
};

// The engine's handles. Handles are unique across the three kinds.
struct Registry {
  // Every export that touches the maps below holds this lock for the whole call. The helpers in
  // this file assume it is held and take no lock themselves.
  std::mutex lock;
  SQLHANDLE nextHandle = 1;
  std::map<SQLHANDLE, std::unique_ptr<Environment>> environments;
  std::map<SQLHANDLE, std::unique_ptr<Connection>> connections;
  std::map<SQLHANDLE, std::unique_ptr<Statement>> statements;
};

// Every handle lookup in the file goes through this one instance.
Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: callers may outlive static destruction
  return *instance;
}

// Searches all three maps, so a number is never handed out while any environment, connection or
// statement holds it. Counting restarts at 1 when the counter reaches INT32_MAX, and freed numbers
// can come back. Example: with 1 and 2 live and the counter at 1, the loop stops at 3, returns it
// and leaves the counter at 4.
SQLHANDLE newHandle() {
  Registry& r = registry();
  if (r.nextHandle == INT32_MAX) r.nextHandle = 1;
  while (r.environments.count(r.nextHandle) || r.connections.count(r.nextHandle) || r.statements.count(r.nextHandle)) {
    ++r.nextHandle;
  }
  return r.nextHandle++;
}

// What an export answers when something it calls throws outside a handle's
// call (no memory for a new environment, a diagnostic's text, a disconnect).
constexpr SQLRETURN kFailed = SQL_ERROR;

// Runs a call on a handle's object: the diagnostic is cleared first and set
// from whatever the call throws.
template <typename Object, typename Call>
SQLRETURN onHandle(std::map<SQLHANDLE, std::unique_ptr<Object>>& objects, SQLHANDLE handle, Call call) {
  // An unknown handle gets SQL_INVALID_HANDLE with no diagnostic, because there is no object to
  // hold one.
  auto found = objects.find(handle);
  if (found == objects.end()) return SQL_INVALID_HANDLE;
  Object& object = *found->second;
  Diagnostic& diagnostic = object.diagnostic;
  // Clearing first means any call on a handle, even a successful one, discards the previous
  // record. Calls that warn do so inside call, after this clearing, so their record survives.
  diagnostic = Diagnostic();
  try {
    return call(object);
  } catch (const KvoeError& e) {
    diagnostic = Diagnostic{true, e.sqlState, e.message, e.nativeError};
  } catch (const std::bad_alloc&) {
    diagnostic = Diagnostic{true, "57011", "Not enough memory", 0};
  } catch (const std::exception& e) {
    diagnostic = Diagnostic{true, "58005", std::string("Engine failure: ") + e.what(), 0};
  }
  return SQL_ERROR;
}

// Used for results that are not errors (SQL_SUCCESS_WITH_INFO, SQL_NO_DATA), so the caller can
// still read why.
void warn(Diagnostic& diagnostic, const char* state, const char* message) {
  diagnostic = Diagnostic{true, state, message, 0};
}

// Only non-negative lengths and KVOE_NTS pass. For example, -1 fails with HY090.
SQLINTEGER checkedLength(SQLINTEGER length) {
  if (length < 0 && length != KVOE_NTS) fail("HY090", "Invalid string or buffer length");
  return length;
}

std::string textArgument(const SQLCHAR* text, SQLINTEGER length) {
  if (text == nullptr) fail("HY009", "Invalid use of a null pointer");
  length = checkedLength(length);
  // With KVOE_NTS the text ends at its NUL. Otherwise exactly length bytes are taken, even if a
  // NUL lies inside them.
  size_t n = length == KVOE_NTS ? std::strlen(text) : static_cast<size_t>(length);
  return utf8FromNarrow(text, n);
}

std::string textArgument(const SQLWCHAR* text, SQLINTEGER length) {
  if (text == nullptr) fail("HY009", "Invalid use of a null pointer");
  length = checkedLength(length);
  // The length counts UTF-16 code units, not bytes.
  size_t n = length == KVOE_NTS ? text::length(text) : static_cast<size_t>(length);
  return text::utf16ToUtf8(std::u16string_view(text, n));
}

kvoe::EngineStatement& preparedEngine(Statement& s) {
  if (!s.engine) fail("HY010", "No statement has been prepared");
  return *s.engine;
}

kvoe::Database& connectedDatabase(Connection& c) {
  if (!c.database) fail("08003", "The connection is not open");
  return *c.database;
}

SQLRETURN prepare(Statement& s, const std::string& utf8Text) {
  // The old engine statement is dropped before the new text is parsed. If parsing throws, the
  // handle has no statement, and SQLExecute or SQLFetch then fail with HY010 instead of running
  // the previous text.
  s.engine.reset();
  Connection& connection = *registry().connections.at(s.connection);
  s.engine = std::make_unique<kvoe::EngineStatement>(connectedDatabase(connection), utf8Text);
  return SQL_SUCCESS;
}

SQLRETURN execute(Statement& s) {
  kvoe::EngineStatement& engine = preparedEngine(s);
  std::vector<kvoe::InputValue>& values = s.parameterValues;
  // Every parameter is read from the caller's buffers again at each execute. Changing a buffer's
  // contents between SQLExecute calls therefore changes the values without rebinding.
  values.resize(engine.parameterCount());
  for (int i = 1; i <= engine.parameterCount(); ++i) {
    auto binding = s.parameters.find(i);
    // Every number from 1 to the statement's parameter count must be bound. A gap fails with 07002
    // and native code -313 before anything runs.
    if (binding == s.parameters.end()) fail("07002", "Parameter " + std::to_string(i) + " is not bound", -313);
    values[i - 1] = kvoe::readParameter(i, binding->second);
  }
  SQLRETURN rc = static_cast<SQLRETURN>(engine.execute(s.attributes, values));
  // SQL_NO_DATA from the engine is passed through, with an 02000 record for the caller to read.
  if (rc == SQL_NO_DATA) warn(s.diagnostic, "02000", "No row was found for the statement");
  return rc;
}

template <typename Char>
SQLRETURN describe(Statement& s, SQLUSMALLINT column, Char* name, SQLSMALLINT nameSize, SQLSMALLINT* nameLength,
                   SQLSMALLINT* sqlType, SQLUINTEGER* columnSize, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  const std::vector<kvoe::Column>& columns = preparedEngine(s).resultColumns();
  // Columns are numbered from 1.
  if (column < 1 || column > columns.size()) fail("07009", "Invalid column number " + std::to_string(column));
  const kvoe::Column& c = columns[column - 1];
  std::basic_string<Char> text;
  if constexpr (sizeof(Char) == 1) text = narrowFromUtf8(c.name);
  else text = text::utf8ToUtf16(c.name);
  // A nameSize of zero or less counts as no room at all. The name is then cut and the call answers
  // SQL_SUCCESS_WITH_INFO.
  bool cut = copyOut(text, name, nameSize > 0 ? static_cast<size_t>(nameSize) : 0);
  // The full length, in characters of the call's width, is reported even when the copy was cut.
  // Example: a name of 11 characters with nameSize 6 is cut, and nameLength still gets 11.
  if (nameLength != nullptr) *nameLength = static_cast<SQLSMALLINT>(text.size());
  if (sqlType != nullptr) *sqlType = kvoe::sqlTypeNumber(c.type);
  if (columnSize != nullptr) *columnSize = kvoe::describedSize(c.type);
  if (digits != nullptr) *digits = kvoe::describedDigits(c.type);
  if (nullable != nullptr) *nullable = c.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
  if (cut) warn(s.diagnostic, "01004", "The column name was cut to fit its buffer");
  return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <typename Char>
SQLRETURN diagnosticRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, Char* sqlState,
                           SQLINTEGER* nativeError, Char* text, SQLSMALLINT textSize, SQLSMALLINT* textLength) {
  Registry& r = registry();
  const Diagnostic* diagnostic = nullptr;
  // A handle that exists only as another kind counts as unknown. Since numbers are unique across
  // kinds, a statement number passed with SQL_HANDLE_DBC gets SQL_INVALID_HANDLE.
  if (handleType == SQL_HANDLE_ENV && r.environments.count(handle)) diagnostic = &r.environments[handle]->diagnostic;
  if (handleType == SQL_HANDLE_DBC && r.connections.count(handle)) diagnostic = &r.connections[handle]->diagnostic;
  if (handleType == SQL_HANDLE_STMT && r.statements.count(handle)) diagnostic = &r.statements[handle]->diagnostic;
  if (diagnostic == nullptr) return SQL_INVALID_HANDLE;
  // Each handle keeps at most one record, so any record number other than 1 answers SQL_NO_DATA.
  if (record != 1 || !diagnostic->present) return SQL_NO_DATA;
  std::basic_string<Char> state(diagnostic->sqlState.begin(), diagnostic->sqlState.end());
  std::basic_string<Char> message;
  if constexpr (sizeof(Char) == 1) message = narrowFromUtf8(diagnostic->message);
  else message = text::utf8ToUtf16(diagnostic->message);
  // Room for six characters: the five of the SQLSTATE and its NUL.
  if (sqlState != nullptr) copyOut(state, sqlState, 6);
  if (nativeError != nullptr) *nativeError = diagnostic->nativeError;
  copyOut(message, text, textSize > 0 ? static_cast<size_t>(textSize) : 0);
  // The reported length is capped at 32767, the largest value an SQLSMALLINT holds.
  if (textLength != nullptr) *textLength = static_cast<SQLSMALLINT>(message.size() < 32767 ? message.size() : 32767);
  return SQL_SUCCESS;
}

// Erasing returns the next iterator, so the loop stays valid while it removes entries.
void freeStatementsOf(SQLHDBC connection) {
  auto& statements = registry().statements;
  for (auto it = statements.begin(); it != statements.end();) {
    it = it->second->connection == connection ? statements.erase(it) : std::next(it);
  }
}

// The statements go first, while the database they were prepared on still exists. Their handles
// become invalid.
void disconnect(Connection& c, SQLHDBC handle) {
  freeStatementsOf(handle);
  if (c.database) {
    try {
      // A failing rollback is ignored, so the connection still ends up closed and reusable.
      c.database->endTransaction(false);  // uncommitted work is lost, as in a crash
    } catch (const KvoeError&) {
    }
    c.database.reset();
  }
}

template <typename Char>
SQLRETURN connect(SQLHDBC connection, const Char* dataSource, SQLSMALLINT dataSourceLength) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().connections, connection, [&](Connection& c) {
    // Connecting an open connection fails with 08002 and leaves the open database as it is.
    if (c.database) fail("08002", "The connection is already open");
    std::string name = textArgument(dataSource, dataSourceLength);
    c.database = std::make_unique<kvoe::Database>(kvoe::dataSourceFolder(name));
    // Applies an autocommit value set before connecting.
    c.database->setAutocommit(c.autocommit);
    return SQL_SUCCESS;
  });
}

SQLRETURN setConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().connections, connection, [&](Connection& c) {
    // Only SQL_ATTR_AUTOCOMMIT is accepted here, with the value 0 or 1 carried in the pointer
    // itself. Anything else fails without changing the setting.
    if (attribute != SQL_ATTR_AUTOCOMMIT) fail("HY092", "Invalid connection attribute " + std::to_string(attribute));
    intptr_t on = reinterpret_cast<intptr_t>(value);
    if (on != SQL_AUTOCOMMIT_ON && on != SQL_AUTOCOMMIT_OFF) fail("HY024", "Invalid autocommit value");
    c.autocommit = on == SQL_AUTOCOMMIT_ON;
    if (c.database) c.database->setAutocommit(c.autocommit);
    return SQL_SUCCESS;
  });
}

template <typename Char>
SQLRETURN prepareText(SQLHSTMT statement, const Char* text, SQLINTEGER length, bool run) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) {
    SQLRETURN rc = prepare(s, textArgument(text, length));
    // SQLExecDirect prepares and executes under one lock. If preparing throws, execute is never
    // reached and the handle has no statement left.
    return run ? execute(s) : rc;
  });
}

}  // namespace

KVOE_EXPORT SQLRETURN SQLAllocEnvVer(SQLHENV* environment, SQLINTEGER version) {
  // A failure here has no handle to hold a record.
  return guardExport(kFailed, [&]() -> SQLRETURN {
    std::lock_guard<std::mutex> guard(registry().lock);
    // A null pointer or wrong version gets a bare SQL_ERROR with no diagnostic, because no
    // environment exists yet.
    if (environment == nullptr || version != KVOE_API_VERSION) return SQL_ERROR;
    SQLHANDLE handle = newHandle();
    registry().environments[handle] = std::make_unique<Environment>();
    *environment = handle;
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLAllocConnectVer(SQLHENV environment, SQLHDBC* connection, SQLINTEGER version) {
  std::lock_guard<std::mutex> guard(registry().lock);
  // Failures of this call are recorded on the environment handle.
  return onHandle(registry().environments, environment, [&](Environment&) {
    if (connection == nullptr) fail("HY009", "Invalid use of a null pointer");
    if (version != KVOE_API_VERSION) fail("HY092", "Unsupported interface version");
    SQLHANDLE handle = newHandle();
    auto object = std::make_unique<Connection>();
    object->environment = environment;
    registry().connections[handle] = std::move(object);
    *connection = handle;
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLAllocStmtVer(SQLHDBC connection, SQLHSTMT* statement, SQLINTEGER version) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().connections, connection, [&](Connection& c) {
    if (statement == nullptr) fail("HY009", "Invalid use of a null pointer");
    if (version != KVOE_API_VERSION) fail("HY092", "Unsupported interface version");
    // Called only for its check. A statement can be made only on an open connection; otherwise the
    // call fails with 08003.
    connectedDatabase(c);
    SQLHANDLE handle = newHandle();
    auto object = std::make_unique<Statement>();
    object->connection = connection;
    registry().statements[handle] = std::move(object);
    *statement = handle;
    return SQL_SUCCESS;
  });
}

// The user id and password are not read.
KVOE_EXPORT SQLRETURN SQLConnect(SQLHDBC connection, SQLCHAR* dataSource, SQLSMALLINT dataSourceLength, SQLCHAR*,
                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return connect(connection, dataSource, dataSourceLength);
}

KVOE_EXPORT SQLRETURN SQLConnectWInt(SQLHDBC connection, SQLWCHAR* dataSource, SQLSMALLINT dataSourceLength,
                                     SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
  return connect(connection, dataSource, dataSourceLength);
}

KVOE_EXPORT SQLRETURN SQLSetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  return setConnectAttr(connection, attribute, value);
}

KVOE_EXPORT SQLRETURN SQLSetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  return setConnectAttr(connection, attribute, value);
}

KVOE_EXPORT SQLRETURN SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) {
    // Values are stored as given, without a range check. They take effect at the next execute,
    // when s.attributes is passed to the engine.
    intptr_t v = reinterpret_cast<intptr_t>(value);
    switch (attribute) {
      case SQL_ATTR_DELETE_MODE: s.attributes.deleteMode = v; break;
      case SQL_ATTR_READ_MODE: s.attributes.readMode = v; break;
      case SQL_ATTR_DIRTY_MODE: s.attributes.dirtyMode = v; break;
      case SQL_ATTR_CURSOR_HINT: s.cursorHint = v; break;
      default: fail("HY092", "Invalid statement attribute " + std::to_string(attribute));
    }
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completionType) {
  std::lock_guard<std::mutex> guard(registry().lock);
  // Any handle type other than a connection answers SQL_INVALID_HANDLE, without looking up the
  // handle.
  if (handleType != SQL_HANDLE_DBC) return SQL_INVALID_HANDLE;
  return onHandle(registry().connections, handle, [&](Connection& c) {
    if (completionType != SQL_COMMIT && completionType != SQL_ROLLBACK) fail("HY012", "Invalid completion type");
    // Fails with 08003 when the connection is not open.
    connectedDatabase(c).endTransaction(completionType == SQL_COMMIT);
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER textLength) {
  return prepareText(statement, text, textLength, true);
}

KVOE_EXPORT SQLRETURN SQLExecDirectW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER textLength) {
  return prepareText(statement, text, textLength, true);
}

KVOE_EXPORT SQLRETURN SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER textLength) {
  return prepareText(statement, text, textLength, false);
}

KVOE_EXPORT SQLRETURN SQLPrepareW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER textLength) {
  return prepareText(statement, text, textLength, false);
}

KVOE_EXPORT SQLRETURN SQLExecute(SQLHSTMT statement) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) { return execute(s); });
}

KVOE_EXPORT SQLRETURN SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* columnCount) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) {
    if (columnCount == nullptr) fail("HY009", "Invalid use of a null pointer");
    *columnCount = static_cast<SQLSMALLINT>(preparedEngine(s).resultColumns().size());
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameSize,
                                     SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLUINTEGER* columnSize,
                                     SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) {
    return describe(s, column, name, nameSize, nameLength, sqlType, columnSize, decimalDigits, nullable);
  });
}

KVOE_EXPORT SQLRETURN SQLDescribeColW(SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT nameSize,
                                      SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLUINTEGER* columnSize,
                                      SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) {
    return describe(s, column, name, nameSize, nameLength, sqlType, columnSize, decimalDigits, nullable);
  });
}

KVOE_EXPORT SQLRETURN SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                                 SQLINTEGER bufferLength, SQLINTEGER* indicator) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) {
    if (column < 1) fail("07009", "Invalid column number " + std::to_string(column));
    // A null buffer unbinds the column whatever cType says. It needs neither a prepared statement
    // nor a bound column.
    if (buffer == nullptr) {
      unbindColumn(s.columns, column);
      return SQL_SUCCESS;
    }
    if (!isKnownCType(cType)) fail("HY003", "Invalid C type " + std::to_string(cType));
    if (bufferLength < 0) fail("HY090", "Invalid buffer length");
    // The upper bound is checked only when a statement is prepared. Before that any number of 1 or
    // more is accepted, and SQLFetch later skips numbers beyond the result.
    if (s.engine && column > s.engine->resultColumns().size()) {
      fail("07009", "Invalid column number " + std::to_string(column));
    }
    bindColumn(s.columns, column, kvoe::BoundBuffer{cType, buffer, bufferLength, indicator});
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLFetch(SQLHSTMT statement) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) -> SQLRETURN {
    kvoe::EngineStatement& engine = preparedEngine(s);
    // The end of the rows answers SQL_NO_DATA without a record, unlike SQL_NO_DATA from an
    // execute.
    if (!engine.fetch()) return SQL_NO_DATA;
    bool cut = false;
    const std::vector<kvoe::Column>& columns = engine.resultColumns();
    for (const auto& [number, binding] : s.columns) {
      if (number > static_cast<int>(columns.size())) continue;
      // writeValue is called before the or, so every bound column is written even after an earlier
      // one was cut.
      cut = kvoe::writeValue(columns[number - 1], engine.value(number - 1), binding) || cut;
    }
    if (cut) warn(s.diagnostic, "01004", "A value was cut to fit its buffer");
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                                 SQLINTEGER bufferLength, SQLINTEGER* indicator) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) -> SQLRETURN {
    kvoe::EngineStatement& engine = preparedEngine(s);
    // SQLGetData needs a row from a successful SQLFetch; otherwise it fails with 24000.
    if (!engine.hasRow()) fail("24000", "No row is current");
    const std::vector<kvoe::Column>& columns = engine.resultColumns();
    if (column < 1 || column > columns.size()) fail("07009", "Invalid column number " + std::to_string(column));
    if (!isKnownCType(cType)) fail("HY003", "Invalid C type " + std::to_string(cType));
    if (bufferLength < 0) fail("HY090", "Invalid buffer length");
    // The value is written through a buffer that is used only for this call. Nothing stays bound.
    bool cut = kvoe::writeValue(columns[column - 1], engine.value(column - 1), {cType, buffer, bufferLength, indicator});
    if (cut) warn(s.diagnostic, "01004", "The value is longer than the buffer; it is returned whole by a call with a buffer of the length given");
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                                       SQLSMALLINT, SQLUINTEGER, SQLSMALLINT, SQLPOINTER buffer,
                                       SQLINTEGER bufferLength, SQLINTEGER* indicator) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) {
    if (number < 1) fail("07009", "Invalid parameter number " + std::to_string(number));
    if (ioType != SQL_PARAM_INPUT) fail("HY105", "Only input parameters are supported");
    if (!isKnownCType(cType)) fail("HY003", "Invalid C type " + std::to_string(cType));
    // Binding a number again replaces its buffer. The buffer's contents are read only at execute
    // time.
    s.parameters[number] = kvoe::BoundBuffer{cType, buffer, bufferLength, indicator};
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLGetDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlState,
                                    SQLINTEGER* nativeError, SQLCHAR* text, SQLSMALLINT textSize,
                                    SQLSMALLINT* textLength) {
  // Reading a record does not go through onHandle, so it does not clear the record. The same
  // record can be read again.
  return guardExport(kFailed, [&] {
    std::lock_guard<std::mutex> guard(registry().lock);
    return diagnosticRecord(handleType, handle, record, sqlState, nativeError, text, textSize, textLength);
  });
}

KVOE_EXPORT SQLRETURN SQLGetDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                                     SQLINTEGER* nativeError, SQLWCHAR* text, SQLSMALLINT textSize,
                                     SQLSMALLINT* textLength) {
  return guardExport(kFailed, [&] {
    std::lock_guard<std::mutex> guard(registry().lock);
    return diagnosticRecord(handleType, handle, record, sqlState, nativeError, text, textSize, textLength);
  });
}

KVOE_EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
  std::lock_guard<std::mutex> guard(registry().lock);
  Registry& r = registry();
  if (option == SQL_DROP) {
    // Dropping removes the statement at once, so no record can be left for it.
    if (r.statements.erase(statement) == 0) return SQL_INVALID_HANDLE;
    return SQL_SUCCESS;
  }
  return onHandle(r.statements, statement, [&](Statement& s) {
    switch (option) {
      case SQL_CLOSE:
        // Closing ends the cursor but keeps the prepared statement, its bindings and its
        // parameters for another execute.
        if (s.engine) s.engine->closeCursor();
        break;
      case SQL_UNBIND: s.columns.clear(); break;
      // After this, executing a statement that has parameters fails with 07002 until they are
      // bound again.
      case SQL_RESET_PARAMS: s.parameters.clear(); break;
      default: fail("HY092", "Invalid option " + std::to_string(option));
    }
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLDisconnect(SQLHDBC connection) {
  std::lock_guard<std::mutex> guard(registry().lock);
  // The connection handle stays allocated and keeps its autocommit setting, so it can connect
  // again. Disconnecting a connection that is not open succeeds.
  return onHandle(registry().connections, connection, [&](Connection& c) {
    disconnect(c, connection);
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLFreeConnect(SQLHDBC connection) {
  return guardExport(kFailed, [&]() -> SQLRETURN {
    // Handled here instead of through onHandle, because the object is erased and could not keep a
    // record.
    std::lock_guard<std::mutex> guard(registry().lock);
    Registry& r = registry();
    auto found = r.connections.find(connection);
    if (found == r.connections.end()) return SQL_INVALID_HANDLE;
    disconnect(*found->second, connection);
    r.connections.erase(found);
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLFreeEnv(SQLHENV environment) {
  return guardExport(kFailed, [&]() -> SQLRETURN {
    std::lock_guard<std::mutex> guard(registry().lock);
    Registry& r = registry();
    // The environment is erased first. Every connection made in it is then disconnected, which
    // also frees its statements, and then the connection itself is freed.
    if (r.environments.erase(environment) == 0) return SQL_INVALID_HANDLE;
    for (auto it = r.connections.begin(); it != r.connections.end();) {
      if (it->second->environment != environment) {
        ++it;
        continue;
      }
      disconnect(*it->second, it->first);
      it = r.connections.erase(it);
    }
    return SQL_SUCCESS;
  });
}
