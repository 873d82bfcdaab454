// The exported call-level interface: handles, diagnostics, bound buffers and
// the conversions between the callers' C types and the engine's values. Every
// call takes the engine lock, finds its handle and turns a KvoeError thrown
// inside into SQL_ERROR with the handle's diagnostic record.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "data_source.h"
#include "database.h"
#include "kvoe.h"
#include "kvoe_error.h"
#include "statement.h"
#include "text.h"

namespace {

using kvoe::fail;
using kvoe::KvoeError;

#define KVOE_EXPORT extern "C" __attribute__((visibility("default")))

struct Diagnostic {
  bool present = false;
  std::string sqlState;
  std::string message;
  int nativeError = 0;
};

struct Environment {
  Diagnostic diagnostic;
};

struct Connection {
  SQLHENV environment = 0;
  std::unique_ptr<kvoe::Database> database;
  bool autocommit = true;
  Diagnostic diagnostic;
};

struct ParameterBinding {
  SQLSMALLINT cType = 0;
  SQLPOINTER buffer = nullptr;
  SQLINTEGER bufferLength = 0;
  SQLINTEGER* indicator = nullptr;
};

struct ColumnBinding {
  SQLSMALLINT cType = 0;
  SQLPOINTER buffer = nullptr;
  SQLINTEGER bufferLength = 0;
  SQLINTEGER* indicator = nullptr;
};

struct Statement {
  SQLHDBC connection = 0;
  kvoe::StatementAttributes attributes;
  intptr_t cursorHint = 0;
  std::unique_ptr<kvoe::EngineStatement> engine;
  std::map<int, ParameterBinding> parameters;
  std::map<int, ColumnBinding> columns;
  Diagnostic diagnostic;
};

// The engine's handles. Handles are unique across the three kinds.
struct Registry {
  std::mutex lock;
  SQLHANDLE nextHandle = 1;
  std::map<SQLHANDLE, std::unique_ptr<Environment>> environments;
  std::map<SQLHANDLE, std::unique_ptr<Connection>> connections;
  std::map<SQLHANDLE, std::unique_ptr<Statement>> statements;
};

Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: callers may outlive static destruction
  return *instance;
}

SQLHANDLE newHandle() {
  Registry& r = registry();
  if (r.nextHandle == INT32_MAX) r.nextHandle = 1;
  while (r.environments.count(r.nextHandle) || r.connections.count(r.nextHandle) || r.statements.count(r.nextHandle)) {
    ++r.nextHandle;
  }
  return r.nextHandle++;
}

// Runs a call on a handle's object: the diagnostic is cleared first and set
// from whatever the call throws.
template <typename Object, typename Call>
SQLRETURN onHandle(std::map<SQLHANDLE, std::unique_ptr<Object>>& objects, SQLHANDLE handle, Call call) {
  auto found = objects.find(handle);
  if (found == objects.end()) return SQL_INVALID_HANDLE;
  Object& object = *found->second;
  Diagnostic& diagnostic = object.diagnostic;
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

void warn(Diagnostic& diagnostic, const char* state, const char* message) {
  diagnostic = Diagnostic{true, state, message, 0};
}

// ---- Text of the callers ------------------------------------------------

// 8-bit text (one byte one character) as UTF-8.
std::string utf8FromNarrow(const char* text, size_t length) {
  bool ascii = true;
  for (size_t i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii) return std::string(text, length);
  return text::utf16ToUtf8(text::widen(std::string_view(text, length)));
}

// UTF-8 as 8-bit text; characters beyond one byte become '?'.
std::string narrowFromUtf8(std::string_view utf8) {
  bool ascii = true;
  for (size_t i = 0; i < utf8.size() && ascii; ++i) ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
  if (ascii) return std::string(utf8);
  std::u16string wide = text::utf8ToUtf16(utf8);
  for (char16_t& c : wide) {
    if (c > 0xFF) c = u'?';
  }
  return text::narrowLow8(wide);
}

SQLINTEGER checkedLength(SQLINTEGER length) {
  if (length < 0 && length != KVOE_NTS) fail("HY090", "Invalid string or buffer length");
  return length;
}

std::string textArgument(const SQLCHAR* text, SQLINTEGER length) {
  if (text == nullptr) fail("HY009", "Invalid use of a null pointer");
  length = checkedLength(length);
  size_t n = length == KVOE_NTS ? std::strlen(text) : static_cast<size_t>(length);
  return utf8FromNarrow(text, n);
}

std::string textArgument(const SQLWCHAR* text, SQLINTEGER length) {
  if (text == nullptr) fail("HY009", "Invalid use of a null pointer");
  length = checkedLength(length);
  size_t n = length == KVOE_NTS ? text::length(text) : static_cast<size_t>(length);
  return text::utf16ToUtf8(std::u16string_view(text, n));
}

// Copies text into a caller's buffer of `capacity` characters, cut to leave
// room for the NUL. Answers true when it was cut.
template <typename Char>
bool copyOut(const std::basic_string<Char>& value, Char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return !value.empty();
  text::copyBounded<Char>(buffer, capacity, value);
  return value.size() > capacity - 1;
}

// ---- Values -------------------------------------------------------------

bool isKnownCType(SQLSMALLINT cType) {
  return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_LONG || cType == SQL_C_SHORT ||
         cType == SQL_C_BINARY;
}

// Reads a bound parameter's value as it stands now.
kvoe::InputValue readParameter(int number, const ParameterBinding& binding) {
  kvoe::InputValue value;
  SQLINTEGER indicator = binding.indicator != nullptr ? *binding.indicator : KVOE_NTS;
  if (indicator == SQL_NULL_DATA) return value;
  if (indicator < 0 && indicator != KVOE_NTS) fail("HY090", "Invalid length of parameter " + std::to_string(number));
  if (binding.buffer == nullptr) fail("HY009", "Parameter " + std::to_string(number) + " has no buffer");
  switch (binding.cType) {
    case SQL_C_LONG:
    case SQL_C_SHORT: {
      value.form = kvoe::InputValue::Form::Integer;
      if (binding.cType == SQL_C_LONG) {
        int32_t n;
        std::memcpy(&n, binding.buffer, sizeof n);
        value.integer = n;
      } else {
        int16_t n;
        std::memcpy(&n, binding.buffer, sizeof n);
        value.integer = n;
      }
      return value;
    }
    case SQL_C_WCHAR: {
      const SQLWCHAR* text = static_cast<const SQLWCHAR*>(binding.buffer);
      size_t units = indicator == KVOE_NTS
                         ? (binding.bufferLength > 0 ? text::boundedLength(text, binding.bufferLength / 2) : text::length(text))
                         : static_cast<size_t>(indicator) / 2;
      value.form = kvoe::InputValue::Form::Text;
      value.text = text::utf16ToUtf8(std::u16string_view(text, units));
      return value;
    }
    case SQL_C_BINARY: {
      // Bytes marked NUL-terminated end at their first NUL, within the buffer.
      const char* data = static_cast<const char*>(binding.buffer);
      size_t bytes = indicator == KVOE_NTS
                         ? (binding.bufferLength > 0 ? text::boundedLength(data, binding.bufferLength) : std::strlen(data))
                         : static_cast<size_t>(indicator);
      value.form = kvoe::InputValue::Form::Bytes;
      value.text.assign(static_cast<const char*>(binding.buffer), bytes);
      return value;
    }
    default: {
      const char* text = static_cast<const char*>(binding.buffer);
      size_t bytes = indicator == KVOE_NTS
                         ? (binding.bufferLength > 0 ? text::boundedLength(text, binding.bufferLength) : std::strlen(text))
                         : static_cast<size_t>(indicator);
      value.form = kvoe::InputValue::Form::Text;
      value.text = utf8FromNarrow(text, bytes);
      return value;
    }
  }
}

// The value's text (UTF-8) or bytes, as a caller reading text sees it.
std::string textForm(const kvoe::Column& column, const kvoe::RowValue& value) {
  if (value.isInteger) {
    return column.type.kind == kvoe::TypeKind::Decimal ? kvoe::formatScaled(value.integer, column.type.scale)
                                                       : std::to_string(value.integer);
  }
  if (column.type.kind != kvoe::TypeKind::Blob) return std::string(value.bytes);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : value.bytes) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  return hex;
}

// Writes one value of the current row into a caller's buffer. Answers true
// when the value was cut to fit.
bool writeValue(const kvoe::Column& column, const kvoe::RowValue& value, SQLSMALLINT cType, SQLPOINTER buffer,
                SQLINTEGER bufferLength, SQLINTEGER* indicator) {
  if (value.isNull) {
    if (indicator == nullptr) fail("22002", "A NULL value needs an indicator");
    *indicator = SQL_NULL_DATA;
    return false;
  }
  size_t capacity = bufferLength > 0 ? static_cast<size_t>(bufferLength) : 0;
  switch (cType) {
    case SQL_C_LONG:
    case SQL_C_SHORT: {
      int64_t n;
      if (value.isInteger && column.type.kind != kvoe::TypeKind::Decimal) {
        n = value.integer;
      } else {
        kvoe::InputValue input;
        input.form = kvoe::InputValue::Form::Text;
        input.text = value.isInteger ? kvoe::formatScaled(value.integer, column.type.scale) : std::string(value.bytes);
        kvoe::ColumnType integer{kvoe::TypeKind::Decimal, 18, 0};
        n = kvoe::toStored(integer, input, kvoe::Purpose::Compare, column.name).integer;
      }
      if (buffer == nullptr) fail("HY009", "The column buffer is missing");
      if (cType == SQL_C_LONG) {
        if (n < INT32_MIN || n > INT32_MAX) fail("22003", "The value of " + column.name + " is out of range");
        int32_t out = static_cast<int32_t>(n);
        std::memcpy(buffer, &out, sizeof out);
        if (indicator != nullptr) *indicator = sizeof out;
      } else {
        if (n < INT16_MIN || n > INT16_MAX) fail("22003", "The value of " + column.name + " is out of range");
        int16_t out = static_cast<int16_t>(n);
        std::memcpy(buffer, &out, sizeof out);
        if (indicator != nullptr) *indicator = sizeof out;
      }
      return false;
    }
    case SQL_C_WCHAR: {
      std::u16string wide = text::utf8ToUtf16(textForm(column, value));
      if (indicator != nullptr) *indicator = static_cast<SQLINTEGER>(wide.size() * 2);
      return copyOut(wide, static_cast<SQLWCHAR*>(buffer), capacity / 2);
    }
    case SQL_C_BINARY: {
      std::string bytes = column.type.kind == kvoe::TypeKind::Blob ? std::string(value.bytes)
                                                                   : narrowFromUtf8(textForm(column, value));
      if (indicator != nullptr) *indicator = static_cast<SQLINTEGER>(bytes.size());
      size_t n = bytes.size() < capacity ? bytes.size() : capacity;
      if (buffer != nullptr && n > 0) std::memcpy(buffer, bytes.data(), n);
      return bytes.size() > capacity;
    }
    default: {
      std::string narrow = narrowFromUtf8(textForm(column, value));
      if (indicator != nullptr) *indicator = static_cast<SQLINTEGER>(narrow.size());
      return copyOut(narrow, static_cast<char*>(buffer), capacity);
    }
  }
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
  s.engine.reset();
  Connection& connection = *registry().connections.at(s.connection);
  s.engine = std::make_unique<kvoe::EngineStatement>(connectedDatabase(connection), utf8Text);
  return SQL_SUCCESS;
}

SQLRETURN execute(Statement& s) {
  kvoe::EngineStatement& engine = preparedEngine(s);
  std::vector<kvoe::InputValue> values(engine.parameterCount());
  for (int i = 1; i <= engine.parameterCount(); ++i) {
    auto binding = s.parameters.find(i);
    if (binding == s.parameters.end()) fail("07002", "Parameter " + std::to_string(i) + " is not bound", -313);
    values[i - 1] = readParameter(i, binding->second);
  }
  SQLRETURN rc = static_cast<SQLRETURN>(engine.execute(s.attributes, values));
  if (rc == SQL_NO_DATA) warn(s.diagnostic, "02000", "No row was found for the statement");
  return rc;
}

template <typename Char>
SQLRETURN describe(Statement& s, SQLUSMALLINT column, Char* name, SQLSMALLINT nameSize, SQLSMALLINT* nameLength,
                   SQLSMALLINT* sqlType, SQLUINTEGER* columnSize, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  const std::vector<kvoe::Column>& columns = preparedEngine(s).resultColumns();
  if (column < 1 || column > columns.size()) fail("07009", "Invalid column number " + std::to_string(column));
  const kvoe::Column& c = columns[column - 1];
  std::basic_string<Char> text;
  if constexpr (sizeof(Char) == 1) text = narrowFromUtf8(c.name);
  else text = text::utf8ToUtf16(c.name);
  bool cut = copyOut(text, name, nameSize > 0 ? static_cast<size_t>(nameSize) : 0);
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
  if (handleType == SQL_HANDLE_ENV && r.environments.count(handle)) diagnostic = &r.environments[handle]->diagnostic;
  if (handleType == SQL_HANDLE_DBC && r.connections.count(handle)) diagnostic = &r.connections[handle]->diagnostic;
  if (handleType == SQL_HANDLE_STMT && r.statements.count(handle)) diagnostic = &r.statements[handle]->diagnostic;
  if (diagnostic == nullptr) return SQL_INVALID_HANDLE;
  if (record != 1 || !diagnostic->present) return SQL_NO_DATA;
  std::basic_string<Char> state(diagnostic->sqlState.begin(), diagnostic->sqlState.end());
  std::basic_string<Char> message;
  if constexpr (sizeof(Char) == 1) message = narrowFromUtf8(diagnostic->message);
  else message = text::utf8ToUtf16(diagnostic->message);
  if (sqlState != nullptr) copyOut(state, sqlState, 6);
  if (nativeError != nullptr) *nativeError = diagnostic->nativeError;
  copyOut(message, text, textSize > 0 ? static_cast<size_t>(textSize) : 0);
  if (textLength != nullptr) *textLength = static_cast<SQLSMALLINT>(message.size() < 32767 ? message.size() : 32767);
  return SQL_SUCCESS;
}

void freeStatementsOf(SQLHDBC connection) {
  auto& statements = registry().statements;
  for (auto it = statements.begin(); it != statements.end();) {
    it = it->second->connection == connection ? statements.erase(it) : std::next(it);
  }
}

void disconnect(Connection& c, SQLHDBC handle) {
  freeStatementsOf(handle);
  if (c.database) {
    try {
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
    if (c.database) fail("08002", "The connection is already open");
    std::string name = textArgument(dataSource, dataSourceLength);
    c.database = std::make_unique<kvoe::Database>(kvoe::dataSourceFolder(name));
    c.database->setAutocommit(c.autocommit);
    return SQL_SUCCESS;
  });
}

SQLRETURN setConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().connections, connection, [&](Connection& c) {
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
    return run ? execute(s) : rc;
  });
}

}  // namespace

KVOE_EXPORT SQLRETURN SQLAllocEnvVer(SQLHENV* environment, SQLINTEGER version) {
  std::lock_guard<std::mutex> guard(registry().lock);
  if (environment == nullptr || version != KVOE_API_VERSION) return SQL_ERROR;
  SQLHANDLE handle = newHandle();
  registry().environments[handle] = std::make_unique<Environment>();
  *environment = handle;
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLAllocConnectVer(SQLHENV environment, SQLHDBC* connection, SQLINTEGER version) {
  std::lock_guard<std::mutex> guard(registry().lock);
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
    connectedDatabase(c);
    SQLHANDLE handle = newHandle();
    auto object = std::make_unique<Statement>();
    object->connection = connection;
    registry().statements[handle] = std::move(object);
    *statement = handle;
    return SQL_SUCCESS;
  });
}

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
  if (handleType != SQL_HANDLE_DBC) return SQL_INVALID_HANDLE;
  return onHandle(registry().connections, handle, [&](Connection& c) {
    if (completionType != SQL_COMMIT && completionType != SQL_ROLLBACK) fail("HY012", "Invalid completion type");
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
    if (buffer == nullptr) {
      s.columns.erase(column);
      return SQL_SUCCESS;
    }
    if (!isKnownCType(cType)) fail("HY003", "Invalid C type " + std::to_string(cType));
    if (bufferLength < 0) fail("HY090", "Invalid buffer length");
    if (s.engine && column > s.engine->resultColumns().size()) {
      fail("07009", "Invalid column number " + std::to_string(column));
    }
    s.columns[column] = ColumnBinding{cType, buffer, bufferLength, indicator};
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLFetch(SQLHSTMT statement) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().statements, statement, [&](Statement& s) -> SQLRETURN {
    kvoe::EngineStatement& engine = preparedEngine(s);
    if (!engine.fetch()) return SQL_NO_DATA;
    bool cut = false;
    const std::vector<kvoe::Column>& columns = engine.resultColumns();
    for (const auto& [number, binding] : s.columns) {
      if (number > static_cast<int>(columns.size())) continue;
      cut = writeValue(columns[number - 1], engine.value(number - 1), binding.cType, binding.buffer,
                       binding.bufferLength, binding.indicator) ||
            cut;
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
    if (!engine.hasRow()) fail("24000", "No row is current");
    const std::vector<kvoe::Column>& columns = engine.resultColumns();
    if (column < 1 || column > columns.size()) fail("07009", "Invalid column number " + std::to_string(column));
    if (!isKnownCType(cType)) fail("HY003", "Invalid C type " + std::to_string(cType));
    if (bufferLength < 0) fail("HY090", "Invalid buffer length");
    bool cut = writeValue(columns[column - 1], engine.value(column - 1), cType, buffer, bufferLength, indicator);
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
    s.parameters[number] = ParameterBinding{cType, buffer, bufferLength, indicator};
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLGetDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlState,
                                    SQLINTEGER* nativeError, SQLCHAR* text, SQLSMALLINT textSize,
                                    SQLSMALLINT* textLength) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return diagnosticRecord(handleType, handle, record, sqlState, nativeError, text, textSize, textLength);
}

KVOE_EXPORT SQLRETURN SQLGetDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                                     SQLINTEGER* nativeError, SQLWCHAR* text, SQLSMALLINT textSize,
                                     SQLSMALLINT* textLength) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return diagnosticRecord(handleType, handle, record, sqlState, nativeError, text, textSize, textLength);
}

KVOE_EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
  std::lock_guard<std::mutex> guard(registry().lock);
  Registry& r = registry();
  if (option == SQL_DROP) {
    if (r.statements.erase(statement) == 0) return SQL_INVALID_HANDLE;
    return SQL_SUCCESS;
  }
  return onHandle(r.statements, statement, [&](Statement& s) {
    switch (option) {
      case SQL_CLOSE:
        if (s.engine) s.engine->closeCursor();
        break;
      case SQL_UNBIND: s.columns.clear(); break;
      case SQL_RESET_PARAMS: s.parameters.clear(); break;
      default: fail("HY092", "Invalid option " + std::to_string(option));
    }
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLDisconnect(SQLHDBC connection) {
  std::lock_guard<std::mutex> guard(registry().lock);
  return onHandle(registry().connections, connection, [&](Connection& c) {
    disconnect(c, connection);
    return SQL_SUCCESS;
  });
}

KVOE_EXPORT SQLRETURN SQLFreeConnect(SQLHDBC connection) {
  std::lock_guard<std::mutex> guard(registry().lock);
  Registry& r = registry();
  auto found = r.connections.find(connection);
  if (found == r.connections.end()) return SQL_INVALID_HANDLE;
  disconnect(*found->second, connection);
  r.connections.erase(found);
  return SQL_SUCCESS;
}

KVOE_EXPORT SQLRETURN SQLFreeEnv(SQLHENV environment) {
  std::lock_guard<std::mutex> guard(registry().lock);
  Registry& r = registry();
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
}
