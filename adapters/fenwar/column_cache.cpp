// The column cache and the values of its columns: see column_cache.h.
#include "adapters/fenwar/column_cache.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "adapters/fenwar/engine_calls.h"
#include "adapters/fenwar/fenwar_messages.h"
#include "adapters/fenwar/report.h"
#include "common/message_codes.h"
#include "platform/kvoe/sql_types.h"
#include "platform/sys/platform_hooks.h"

namespace fenwar {

namespace {

using engine::succeeded;

constexpr size_t kCharBytes = sizeof(tchar);
constexpr intptr_t kCursorHint = 32;

// The engine's longest name, and room for it with its terminator.
constexpr SQLSMALLINT kNameRoom = 31;

// A CHAR, VARCHAR or BLOB buffer above this many bytes makes a long column.
constexpr uint64_t kLongBufferLimit = kCeBuild ? 200 : 100;

// The most bytes a length prefix takes (32 bits in 7-bit groups).
constexpr uint64_t kLengthPrefixBytes = 5;
// The most characters of a 32-bit integer as decimal text.
constexpr uint64_t kIntegerCharacters = 11;

// The work buffer that a long value is first read into, in characters.
constexpr size_t kWorkBufferCharacters = 2114;

constexpr int32_t kIntegerBytes = sizeof(int32_t);

bool isIntegerType(SQLSMALLINT type) { return type == SQL_INTEGER || type == SQL_SMALLINT; }

// The value buffer's size in bytes for a column as the engine describes it
// (0 for a type without one), in 64 bits so that no size can overflow. A
// DECIMAL buffer holds the longest text of its precision and scale ("-0.99"
// for DECIMAL(2,2)) and a terminator.
uint64_t bufferBytes(SQLSMALLINT type, uint64_t size, SQLSMALLINT digits) {
  switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_BLOB:
      return (size + 1) * kCharBytes;
    case SQL_GRAPHIC:
    case SQL_VARGRAPHIC:
      return kCeBuild ? (size + 1) * 4 : size + 1;
    case SQL_DECIMAL:
      return (kvoe::longestDecimalText(size, digits) + 1) * kCharBytes;
    case SQL_INTEGER:
    case SQL_SMALLINT:
      return kIntegerBytes;
    case SQL_TYPE_DATE:
      return 11 * kCharBytes;
    case SQL_TYPE_TIME:
      return 12 * kCharBytes;
    case SQL_TYPE_TIMESTAMP:
      return 27 * kCharBytes;
    default:
      return 0;
  }
}

bool hasLongForm(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_BLOB || type == SQL_GRAPHIC ||
         type == SQL_VARGRAPHIC;
}

// The most bytes one encoded value of the column takes.
uint64_t encodedBytes(const CachedColumn& column) {
  uint64_t value = column.bufferSize;
  if (isIntegerType(column.sqlType)) value = kIntegerCharacters * kCharBytes;
  if (column.isLong) value = uint64_t(column.size) * (column.sqlType == SQL_BLOB ? 1 : kCharBytes);
  return kLengthPrefixBytes + value;
}

// Text of the build from the bytes of a value, any odd last byte dropped.
text::tstring textOf(std::span<const uint8_t> bytes) {
  text::tstring value(bytes.size() / kCharBytes, tchar(0));
  std::memcpy(value.data(), bytes.data(), value.size() * kCharBytes);
  return value;
}

// The bytes of a value the engine wrote into a buffer of `capacity` bytes
// with the indicator `length`: at most what the buffer holds, without the
// terminator of text.
std::span<const uint8_t> heldBytes(const uint8_t* data, size_t capacity, SQLINTEGER length, bool isText) {
  if (length < 0) return {};
  size_t room = isText ? capacity - std::min(capacity, kCharBytes) : capacity;
  size_t n = std::min<uint64_t>(uint64_t(length), room);
  if (isText) n -= n % kCharBytes;
  return {data, n};
}

// Appends a value's bytes as the column's type codes them. -1 after
// reporting an unexpected type.
int appendValue(DatabaseSyncState& state, rowblock::Block& row, SQLSMALLINT type, std::span<const uint8_t> bytes) {
  if (type == SQL_BLOB) {
    rowblock::appendBytes(row, bytes);
    return 0;
  }
  if (!kvoe::isTextValueType(type)) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedType);
    return -1;
  }
  if constexpr (sizeof(tchar) == 1) {  // 8-bit text is its bytes: no copy
    text::tstring_view value(reinterpret_cast<const tchar*>(bytes.data()), bytes.size());
    rowblock::appendText<tchar>(row, static_cast<rowblock::SqlType>(type), value);
  } else {
    text::tstring value = textOf(bytes);
    rowblock::appendText<tchar>(row, static_cast<rowblock::SqlType>(type), text::tstring_view(value));
  }
  return 0;
}

// A long column's value of the cursor's current row, read with SQLGetData:
// first into the work buffer, and when it is longer, again whole into a
// buffer of its reported length and one character.
int fetchLongValue(DatabaseSyncState& state, rowblock::Block& row, const CachedColumn& column, SQLUSMALLINT number,
                   SQLHSTMT cursor) {
  if (column.sqlType != SQL_CHAR && column.sqlType != SQL_VARCHAR && column.sqlType != SQL_BLOB) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedType);
    return -1;
  }
  bool isBlob = column.sqlType == SQL_BLOB;
  SQLSMALLINT cType = isBlob ? SQL_C_BINARY : engine::kTextCType;
  std::vector<uint8_t> value(kWorkBufferCharacters * kCharBytes);
  SQLINTEGER length = 0;
  SQLRETURN rc = SQLGetData(cursor, number, cType, value.data(), static_cast<SQLINTEGER>(value.size()), &length);
  if (rc == SQL_SUCCESS_WITH_INFO && length >= 0) {
    uint64_t second = uint64_t(length) + kCharBytes;
    try {
      if (second > uint64_t(INT32_MAX)) throw std::bad_alloc();
      value.assign(second, 0);
    } catch (const std::bad_alloc&) {
      printIfNot(0, messages::kInsufficientMemory);
      return -1;
    }
    rc = SQLGetData(cursor, number, cType, value.data(), static_cast<SQLINTEGER>(value.size()), &length);
  }
  if (rc != SQL_SUCCESS) {
    reportSqlError(state, kStepFailed, cursor);
    return -1;
  }
  if (length == SQL_NULL_DATA) {
    rowblock::appendNull(row);
    return 0;
  }
  return appendValue(state, row, column.sqlType, heldBytes(value.data(), value.size(), length, !isBlob));
}

// Runs a text on a new statement (cursor hint 32); the statement is freed
// by the caller. 0, or -1 after reporting (a failed run is traced).
int runQuery(DatabaseSyncState& state, engine::Statement& statement, const text::tstring& sql, bool traceSuccess) {
  if (statement.allocate(state.connection) != SQL_SUCCESS) {
    statement.reset();
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoStatement);
    return -1;
  }
  if (!succeeded(engine::setAttribute(statement.get(), SQL_ATTR_CURSOR_HINT, kCursorHint)) ||
      !succeeded(engine::execDirect(statement.get(), sql))) {
    reportSqlError(state, kStepFailed, statement.get());
    trace(state, sql);
    return -1;
  }
  if (traceSuccess) trace(state, sql);
  return 0;
}

// Describes result column `number` into the cached column; the name is
// described again with more room when the engine reports a longer one, so
// that no name is cut. 0, or -1 after reporting.
int describeColumn(DatabaseSyncState& state, SQLHSTMT statement, SQLUSMALLINT number, CachedColumn& column) {
  SQLSMALLINT room = kNameRoom;
  for (;;) {
    text::tstring name(size_t(room), tchar(0));
    SQLSMALLINT nameLength = 0;
    if (!succeeded(engine::describeColumn(statement, number, name.data(), room, &nameLength, &column.sqlType,
                                          &column.size, &column.digits, &column.nullable))) {
      reportSqlError(state, kStepFailed, statement);
      return -1;
    }
    if (nameLength < room) {
      column.name.assign(name.c_str());
      return 0;
    }
    room = static_cast<SQLSMALLINT>(std::min<int>(nameLength + 1, SHRT_MAX));
    if (room <= nameLength) {  // a name the interface cannot even describe whole
      column.name.assign(name.c_str());
      return 0;
    }
  }
}

// Reads the key sequences of the current table's columns from the catalog.
// 0, or -1 after reporting.
int readKeySequences(DatabaseSyncState& state) {
  text::tstring sql = messages::kSelectCatalog;
  sql += state.currentTable.name;
  sql += T("'");
  engine::Statement statement;
  if (runQuery(state, statement, sql, true) != 0) return -1;
  // The catalog's name gets its own buffer, never the one of a SQL text.
  tchar cname[2 * kNameRoom] = {};
  SQLINTEGER cnameLength = 0, keySequence = 0, keyIndicator = 0;
  if (!succeeded(SQLBindCol(statement.get(), 1, engine::kTextCType, cname, sizeof(cname), &cnameLength)) ||
      !succeeded(SQLBindCol(statement.get(), 2, SQL_C_LONG, &keySequence, sizeof(keySequence), &keyIndicator))) {
    reportSqlError(state, kStepFailed, statement.get());
    return -1;
  }
  for (;;) {
    keySequence = 0;
    SQLRETURN rc = SQLFetch(statement.get());
    if (rc == SQL_NO_DATA) return 0;
    if (!succeeded(rc)) {
      reportSqlError(state, kStepFailed, statement.get());
      return -1;
    }
    text::tstring_view name(cname);
    for (CachedColumn& column : state.columns) {
      if (!text::equalsNoCaseAscii(text::tstring_view(column.name), name)) continue;
      column.keySequence = keyIndicator == SQL_NULL_DATA ? 0 : keySequence;
      if (column.keySequence == 0) ++state.nonKeyColumnCount;
      break;
    }
  }
}

}  // namespace

int cacheTableInfo(DatabaseSyncState& state, size_t index) {
  const TableEntry& entry = state.tables[index];
  state.currentIndex = index;
  state.currentTable.name = entry.name;
  state.currentTable.options = entry.options;
  state.currentTable.sentVerbs = entry.sentVerbs;
  freeColumnBuffers(state);
  state.columns.clear();
  state.nonKeyColumnCount = 0;
  state.rowEstimate = 0;

  text::tstring sql = messages::kSelectAll;
  sql += entry.name;
  engine::Statement statement;
  if (runQuery(state, statement, sql, false) != 0) return -1;
  text::tstring step = messages::kTraceCacheTable;
  step += entry.name;
  step += messages::kTraceCacheTableEnd;
  trace(state, step);
  SQLSMALLINT count = 0;
  if (!succeeded(SQLNumResultCols(statement.get(), &count))) {
    reportSqlError(state, kStepFailed, statement.get());
    return -1;
  }
  state.columns.resize(size_t(std::max<SQLSMALLINT>(count, 0)));
  uint64_t estimate = 0;
  for (size_t i = 0; i < state.columns.size(); ++i) {
    CachedColumn& column = state.columns[i];
    if (describeColumn(state, statement.get(), static_cast<SQLUSMALLINT>(i + 1), column) != 0) return -1;
    uint64_t bytes = bufferBytes(column.sqlType, column.size, column.digits);
    column.isLong = hasLongForm(column.sqlType) && bytes > kLongBufferLimit;
    column.bufferSize = column.isLong ? 0 : size_t(bytes);
    estimate += encodedBytes(column);
  }
  state.rowEstimate = static_cast<int>(std::min<uint64_t>(estimate, INT_MAX));
  statement.reset();
  return readKeySequences(state);
}

int allocateColumnBuffers(DatabaseSyncState& state) {
  try {
    for (CachedColumn& column : state.columns) column.buffer.assign(column.bufferSize, 0);
  } catch (const std::bad_alloc&) {
    freeColumnBuffers(state);
    printIfNot(0, messages::kGrowFailed);
    return -1;
  }
  return 0;
}

void freeColumnBuffers(DatabaseSyncState& state) {
  for (CachedColumn& column : state.columns) std::vector<uint8_t>().swap(column.buffer);
}

void freeUploadCursor(DatabaseSyncState& state) {
  if (state.uploadCursor != 0) SQLFreeStmt(state.uploadCursor, SQL_DROP);
  state.uploadCursor = 0;
  freeColumnBuffers(state);
}

int bindResultColumns(DatabaseSyncState& state, SQLHSTMT statement) {
  for (size_t i = 0; i < state.columns.size(); ++i) {
    CachedColumn& column = state.columns[i];
    if (column.isLong) continue;
    SQLSMALLINT cType = engine::kTextCType;
    if (isIntegerType(column.sqlType)) {
      cType = SQL_C_LONG;
      column.length = 0;
    } else if (column.sqlType == SQL_BLOB) {
      cType = SQL_C_BINARY;
    } else if (!kvoe::isTextValueType(column.sqlType)) {
      reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedType);
      return -1;
    }
    if (!succeeded(SQLBindCol(statement, static_cast<SQLUSMALLINT>(i + 1), cType, column.buffer.data(),
                              static_cast<SQLINTEGER>(column.buffer.size()), &column.length))) {
      reportSqlError(state, kStepFailed, statement);
      trace(state, text::tstring(messages::kTraceBindCol) + column.name + T(")"));
      return -1;
    }
  }
  if (!succeeded(SQLBindCol(statement, static_cast<SQLUSMALLINT>(state.columns.size() + 1), SQL_C_LONG,
                            &state.dirtyValue, sizeof(state.dirtyValue), &state.dirtyIndicator))) {
    reportSqlError(state, kStepFailed, statement);
    trace(state, text::tstring(messages::kTraceBindCol) + T("$dirty)"));
    return -1;
  }
  return 0;
}

int bindColumnParameter(DatabaseSyncState& state, CachedColumn& column, SQLHSTMT statement, SQLUSMALLINT number) {
  if (column.isLong) return 0;
  SQLSMALLINT cType = engine::kTextCType;
  SQLSMALLINT sqlType = column.sqlType;
  SQLSMALLINT digits = column.sqlType == SQL_DECIMAL ? column.digits : 0;
  if (isIntegerType(column.sqlType)) {
    cType = SQL_C_LONG;
  } else if (column.sqlType == SQL_BLOB) {
    cType = SQL_C_BINARY;
  } else if (!kvoe::isTextValueType(column.sqlType)) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedType);
    return -1;
  }
  if (!succeeded(SQLBindParameter(statement, number, SQL_PARAM_INPUT, cType, sqlType, column.size, digits,
                                  column.buffer.data(), static_cast<SQLINTEGER>(column.buffer.size()),
                                  &column.length))) {
    reportSqlError(state, kStepFailed, statement);
    trace(state, text::tstring(messages::kTraceBindParameter) + column.name + T(")"));
    return -1;
  }
  return 0;
}

std::span<const uint8_t> bufferedBytes(const CachedColumn& column) {
  return heldBytes(column.buffer.data(), column.buffer.size(), column.length, kvoe::isTextValueType(column.sqlType));
}

int encodeColumnValue(DatabaseSyncState& state, rowblock::Block& row, size_t index, SQLHSTMT cursor) {
  const CachedColumn& column = state.columns[index];
  try {
    if (column.isLong) return fetchLongValue(state, row, column, static_cast<SQLUSMALLINT>(index + 1), cursor);
    if (column.length == SQL_NULL_DATA) {
      rowblock::appendNull(row);
      return 0;
    }
    if (isIntegerType(column.sqlType)) {
      int32_t value = 0;
      std::memcpy(&value, column.buffer.data(), sizeof(value));
      rowblock::appendInteger<tchar>(row, value);
      return 0;
    }
    return appendValue(state, row, column.sqlType, bufferedBytes(column));
  } catch (const std::bad_alloc&) {
    printIfNot(0, messages::kGrowFailed);
    return -1;
  }
}

int readValueIntoColumn(DatabaseSyncState& state, CachedColumn& column, rowblock::Reader& reader) {
  rowblock::Value value = reader.next();
  if (value.kind == rowblock::Value::Kind::PastEnd) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kEndOfBlock);
    return -1;
  }
  if (value.kind == rowblock::Value::Kind::Null) {
    column.length = SQL_NULL_DATA;
    return 0;
  }
  std::span<const uint8_t> bytes = value.bytes;
  text::tstring compact;  // a DECIMAL value's shortest form, which `bytes` then views
  if (isIntegerType(column.sqlType)) {
    rowblock::IntegerValue number = rowblock::integerFromValue<tchar>(bytes);
    if (number.status == rowblock::IntegerValue::Status::Ok && column.sqlType == SQL_SMALLINT &&
        (number.value < INT16_MIN || number.value > INT16_MAX)) {
      number.status = rowblock::IntegerValue::Status::OutOfRange;
    }
    if (number.status != rowblock::IntegerValue::Status::Ok) {
      const tchar* problem = number.status == rowblock::IntegerValue::Status::OutOfRange ? messages::kOutOfRange
                                                                                          : messages::kNotANumber;
      reportAdapterError(state, MSG_ADAPTER_FAILURE, problem + column.name);
      return -1;
    }
    std::memcpy(column.buffer.data(), &number.value, sizeof(number.value));
    column.length = 0;
    return 0;
  }
  if (column.sqlType == SQL_BLOB) {
    if (bytes.size() > column.buffer.size()) {
      reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kBlobTooLong);
      return -1;
    }
  } else if (kvoe::isTextValueType(column.sqlType)) {
    size_t room = column.buffer.size() - std::min(column.buffer.size(), kCharBytes);
    if (column.sqlType == SQL_DECIMAL && bytes.size() % kCharBytes == 0) {
      // A number within the column fits its buffer in its shortest form,
      // however it was written ('+', leading zeros); one that does not fit
      // lies outside the column.
      compact = kvoe::compactDecimalText<tchar>(textOf(bytes));
      bytes = {reinterpret_cast<const uint8_t*>(compact.data()), compact.size() * kCharBytes};
      if (bytes.size() > room) {
        reportAdapterError(state, kCountedProblem, messages::kDecimalRefused + column.name);
        return 1;
      }
    }
    if (bytes.size() > room && column.sqlType != SQL_CHAR && column.sqlType != SQL_VARCHAR) {
      reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kValueTooLong + column.name);
      return -1;
    }
    if (bytes.size() > room) {
      bytes = bytes.first(room - room % kCharBytes);
      reportAdapterError(state, MSG_ADAPTER_COUNTED, messages::kTruncating);
    }
  } else {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedType);
    return -1;
  }
  std::fill(column.buffer.begin(), column.buffer.end(), 0);
  std::copy(bytes.begin(), bytes.end(), column.buffer.begin());
  column.length = static_cast<SQLINTEGER>(bytes.size());
  return 0;
}

int bindValueFromBlock(DatabaseSyncState& state, SQLHSTMT statement, SQLUSMALLINT number, CachedColumn& column,
                       rowblock::Reader& reader) {
  rowblock::Value value = reader.next();
  if (value.kind == rowblock::Value::Kind::PastEnd || value.bytes.size() > size_t(INT32_MAX)) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kEndOfBlock);
    return -1;
  }
  SQLSMALLINT cType = engine::kTextCType;
  if (column.sqlType == SQL_BLOB) {
    cType = SQL_C_BINARY;
  } else if (column.sqlType != SQL_CHAR && column.sqlType != SQL_VARCHAR) {
    printIfNot(0, messages::kUnexpectedSqlType);
    return -1;
  }
  bool isNull = value.kind == rowblock::Value::Kind::Null;
  column.length = isNull ? SQL_NULL_DATA : static_cast<SQLINTEGER>(value.bytes.size());
  auto* data = const_cast<uint8_t*>(value.bytes.data());
  if (!succeeded(SQLBindParameter(statement, number, SQL_PARAM_INPUT, cType, column.sqlType, column.size, 0, data,
                                  isNull ? 0 : column.length, &column.length))) {
    reportSqlError(state, kStepFailed, statement);
    return -1;
  }
  return 0;
}

bool hasKeyColumns(const DatabaseSyncState& state) {
  return std::any_of(state.columns.begin(), state.columns.end(),
                     [](const CachedColumn& column) { return column.keySequence != 0; });
}

}  // namespace fenwar
