// Result sets into local tables: see result_sets.h. All engine work goes
// through the caller's statement handle; the agent allocates no engine
// handle, connects nothing and commits nothing.
//
// Values are bound where they lie in the reply's row block, with their byte
// length as the indicator, so no value is ever cut to a buffer: a value the
// column cannot take is the engine's to refuse. The whole block is read once
// before the first insert, so a block whose last value runs past its end,
// or that ends inside a row, stores nothing.
#include "pardel/result_sets.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "common/attribute_text.h"
#include "common/codepages.h"
#include "common/text.h"
#include "pardel/agent_messages.h"
#include "platform/kvoe/kvoe.h"
#include "platform/sys/platform_hooks.h"

namespace pardel {

namespace {

constexpr char kTablePrefix[] = "agent";
constexpr size_t kTablePrefixLength = sizeof kTablePrefix - 1;
constexpr SQLSMALLINT kColumnNameChars = 100;
constexpr SQLSMALLINT kDiagnosticChars = 100;

// How the values of one SQL type are bound: every value travels as text,
// BLOB as bytes, and the engine converts it to the column's type.
struct Binding {
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
};

std::optional<Binding> bindingFor(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_GRAPHIC:
    case SQL_VARGRAPHIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return Binding{SQL_C_CHAR, sqlType};
    case SQL_BLOB:
      return Binding{SQL_C_BINARY, SQL_BINARY};
    default:
      return std::nullopt;
  }
}

// One column of a result table, as the engine describes it.
struct ColumnDescriptor {
  char name[kColumnNameChars] = {};
  SQLSMALLINT sqlType = 0;
  SQLUINTEGER columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
  SQLSMALLINT nullable = 0;  // kept, not used
  Binding binding{};
  SQLINTEGER indicator = 0;
};

bool succeeded(SQLRETURN result) { return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO; }

SQLCHAR* sqlText(const std::string& text) { return const_cast<SQLCHAR*>(text.c_str()); }

// How storing one set ended.
enum class SetEnd { kStored, kEngineFailed, kRefused };

// The work on one result set: its table name, the caller's statement and the
// record whose returnCode and sqlState report a failure.
class ResultSetStore {
 public:
  ResultSetStore(const char* table, RemoteQuery& query) : table_(table), query_(query) {}

  void store(Node* set) {
    // No marker of an earlier set may point at a value of a reply that is gone.
    SQLFreeStmt(query_.statement, SQL_RESET_PARAMS);
    for (Node* child = nodeFirstChild(set); child != nullptr; child = nodeNextSibling(child)) {
      if (nodeType(child) != NODE_ELEMENT || nodeTag(child) != TAG_DATA) continue;
      Node* value = nodeFirstChild(child);
      const tchar* name = nodeGetAttribute(child, ATTR_NAME);
      if (name == nullptr || value == nullptr) continue;
      SetEnd end = SetEnd::kStored;
      if (std::strcmp(name, "TableColumns") == 0) {
        end = createTable(nodeType(value) == NODE_TEXT ? std::string_view(nodeData(value), nodeDataLength(value))
                                                      : std::string_view());
      } else if (std::strcmp(name, "ResultSet") == 0) {
        std::span<const uint8_t> rows;
        if (nodeType(value) == NODE_BINARY) rows = {nodeBinaryData(value), static_cast<size_t>(nodeBinaryDataLength(value))};
        end = insertRows(rows);
      }
      if (end != SetEnd::kStored) return;
    }
  }

 private:
  // Drops the table (it need not exist) and creates it from the
  // definitions; definitions that are no column list leave no table either.
  SetEnd createTable(std::string_view definitions) {
    SQLExecDirect(query_.statement, sqlText("DROP TABLE " + std::string(table_)), KVOE_NTS);
    if (!isOneColumnList(definitions)) return refuse(kColumnsNotAList);
    std::string create = "CREATE TABLE " + std::string(table_);
    create.append(definitions);
    if (!succeeded(SQLExecDirect(query_.statement, sqlText(create), KVOE_NTS))) return engineFailed();
    created_ = true;
    return SetEnd::kStored;
  }

  // Describes the table, checks the whole block and inserts its complete
  // rows, one execute per row.
  SetEnd insertRows(std::span<const uint8_t> rows) {
    if (!created_) return refuse(kRowsWithoutTable);
    std::vector<ColumnDescriptor> columns;
    SetEnd describe = describeTable(&columns);
    if (describe != SetEnd::kStored) return describe;
    if (!wholeRows(rows, columns.size())) return refuse(kValuePastBlock);
    SetEnd prepared = prepareInsert(columns);
    if (prepared != SetEnd::kStored) return prepared;
    static const uint8_t kNoBytes = 0;
    rowblock::Reader reader(rows);
    size_t column = 0;
    while (!reader.atEnd()) {
      rowblock::Value value = reader.next();
      ColumnDescriptor& described = columns[column];
      const uint8_t* bytes = &kNoBytes;
      if (value.kind == rowblock::Value::Kind::Null) {
        described.indicator = SQL_NULL_DATA;
      } else {
        described.indicator = static_cast<SQLINTEGER>(value.bytes.size());
        if (!value.bytes.empty()) bytes = value.bytes.data();
      }
      SQLSMALLINT digits = described.sqlType == SQL_DECIMAL ? described.decimalDigits : 0;
      if (!succeeded(SQLBindParameter(query_.statement, static_cast<SQLUSMALLINT>(column + 1), SQL_PARAM_INPUT,
                                      described.binding.cType, described.binding.sqlType, described.columnSize,
                                      digits, const_cast<uint8_t*>(bytes), described.indicator,
                                      &described.indicator))) {
        return engineFailed();
      }
      if (++column < columns.size()) continue;
      column = 0;
      if (!succeeded(SQLExecute(query_.statement))) return engineFailed();
    }
    return SetEnd::kStored;
  }

  // "select * from" the table, then each column's description.
  SetEnd describeTable(std::vector<ColumnDescriptor>* columns) {
    SQLSMALLINT count = 0;
    if (!succeeded(SQLExecDirect(query_.statement, sqlText("select * from " + std::string(table_)), KVOE_NTS)) ||
        !succeeded(SQLNumResultCols(query_.statement, &count))) {
      return engineFailed();
    }
    if (count <= 0) return refuse(kNoColumns);
    columns->resize(static_cast<size_t>(count));
    for (SQLSMALLINT i = 0; i < count; ++i) {
      ColumnDescriptor& column = (*columns)[static_cast<size_t>(i)];
      SQLSMALLINT nameLength = 0;
      if (!succeeded(SQLDescribeCol(query_.statement, static_cast<SQLUSMALLINT>(i + 1), column.name,
                                    kColumnNameChars, &nameLength, &column.sqlType, &column.columnSize,
                                    &column.decimalDigits, &column.nullable))) {
        return engineFailed();
      }
      std::optional<Binding> binding = bindingFor(column.sqlType);
      if (!binding) return refuse(kUnknownColumnType);
      column.binding = *binding;
    }
    SQLFreeStmt(query_.statement, SQL_CLOSE);
    return SetEnd::kStored;
  }

  // "insert into T (c1,...) values(?,...)", writing no local-change marks.
  SetEnd prepareInsert(const std::vector<ColumnDescriptor>& columns) {
    std::string names;
    std::string markers;
    for (const ColumnDescriptor& column : columns) {
      if (!names.empty()) {
        names += ',';
        markers += ',';
      }
      names += column.name;
      markers += '?';
    }
    std::string insert = "insert into " + std::string(table_) + " (" + names + ") values(" + markers + ")";
    if (!succeeded(SQLPrepare(query_.statement, sqlText(insert), KVOE_NTS)) ||
        !succeeded(SQLSetStmtAttr(query_.statement, SQL_ATTR_DIRTY_MODE,
                                  reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_DIRTY_NOT_MARKED)), 0))) {
      return engineFailed();
    }
    return SetEnd::kStored;
  }

  // Whether the block is whole rows of `columns` values, every value within
  // it: a value left over past the last whole row would belong to columns
  // the table does not have.
  static bool wholeRows(std::span<const uint8_t> rows, size_t columns) {
    rowblock::Reader reader(rows);
    size_t values = 0;
    for (; !reader.atEnd(); ++values) {
      if (reader.next().kind == rowblock::Value::Kind::PastEnd) return false;
    }
    return values % columns == 0;
  }

  // The engine refused a step: its SQLSTATE goes to the record.
  SetEnd engineFailed() {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[kDiagnosticChars] = {};
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, query_.statement, 1, state, &native, message, kDiagnosticChars, &length);
    report(reinterpret_cast<const char*>(state));
    return SetEnd::kEngineFailed;
  }

  // The set is malformed: reported, its table dropped, the record told.
  SetEnd refuse(const char* why) {
    printIfNot(0, (std::string(kSetRefusedPrefix) + table_ + ": " + why).c_str());
    if (created_) SQLExecDirect(query_.statement, sqlText("DROP TABLE " + std::string(table_)), KVOE_NTS);
    report(kCommunicationFailure);
    return SetEnd::kRefused;
  }

  void report(const char* sqlState) {
    query_.returnCode = -1;
    text::copyZeroFilled(query_.sqlState, sizeof query_.sqlState, std::string_view(sqlState, text::boundedLength(sqlState, 5)));
  }

  const char* table_;
  RemoteQuery& query_;
  bool created_ = false;  // the set's table was created from its definitions
};

// The number after the first five characters of an old name (its leading
// digits), 0 when there is none or it does not fit.
uint64_t numberOfName(const char* name) {
  size_t length = std::strlen(name);
  if (length < kTablePrefixLength) return 0;
  uint64_t number = 0;
  const char* digits = name + kTablePrefixLength;
  auto [end, failure] = std::from_chars(digits, name + length, number);
  (void)end;
  return failure == std::errc() ? number : 0;
}

// Names set i's table in resultTables[i]: a new block for a NULL entry, the
// old block (grown when the name gains a digit) for a name that was there.
// A name that an earlier set of the reply was given is passed over for the
// next number, so no two sets of a reply share a table. False when no
// memory was left.
bool nameResultTable(RemoteQuery& query, int i, std::set<std::string>& given) {
  char*& entry = query.resultTables[i];
  long long number = entry == nullptr ? static_cast<long long>(query.statement) + i
                                      : static_cast<long long>(numberOfName(entry) % INT64_MAX) + 1;
  std::string name = kTablePrefix + text::formatInt<char>(number);
  while (given.count(name) != 0) name = kTablePrefix + text::formatInt<char>(++number);
  if (entry == nullptr || std::strlen(entry) < name.size()) {
    char* grown = static_cast<char*>(std::realloc(entry, name.size() + 1));
    if (grown == nullptr) return false;
    entry = grown;
  }
  std::memcpy(entry, name.c_str(), name.size() + 1);
  given.insert(std::move(name));
  return true;
}

// The number of sets the element declares: decimal digits that fit an int.
std::optional<int> declaredSets(const char* text) {
  int number = 0;
  size_t length = std::strlen(text);
  auto [end, failure] = std::from_chars(text, text + length, number);
  if (length == 0 || failure != std::errc() || end != text + length || number < 0) return std::nullopt;
  return number;
}

}  // namespace

bool isOneColumnList(std::string_view definitions) {
  size_t first = definitions.find_first_not_of(' ');
  size_t last = definitions.find_last_not_of(' ');
  if (first == std::string_view::npos || definitions[first] != '(' || definitions[last] != ')') return false;
  if (definitions.find("--") != std::string_view::npos || definitions.find("/*") != std::string_view::npos) {
    return false;
  }
  int depth = 0;
  for (size_t i = first; i <= last; ++i) {
    char c = definitions[i];
    if (c == ';' || c == '"' || c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0 && i != last) return false;
  }
  return depth == 0;
}

int readResultSets(Node* element, RemoteQuery& query, int* tableEntries) {
  const tchar* declared = nodeGetAttribute(element, ATTR_DATA);
  if (declared == nullptr) return 0;
  std::optional<int> count = declaredSets(declared);
  if (!count) return 0;
  int present = 0;
  for (Node* child = nodeFirstChild(element); child != nullptr && present < *count; child = nodeNextSibling(child)) {
    ++present;
  }
  if (present > *tableEntries) {
    // The array grows to an entry per set; the new entries are NULL.
    auto* grown = static_cast<char**>(std::realloc(query.resultTables, static_cast<size_t>(present) * sizeof(char*)));
    if (grown == nullptr) {
      printIfNot(0, kTableNameNoMemory);
      return -1;
    }
    std::fill(grown + *tableEntries, grown + present, nullptr);
    query.resultTables = grown;
    *tableEntries = present;
  }
  query.resultSetCount = present;
  std::set<std::string> given;
  int i = 0;
  for (Node* set = nodeFirstChild(element); set != nullptr && i < present; set = nodeNextSibling(set), ++i) {
    if (nodeType(set) != NODE_ELEMENT || nodeTag(set) != TAG_DATA_ELEM) return -1;
    if (!nameResultTable(query, i, given)) {
      printIfNot(0, kTableNameNoMemory);
      return -1;
    }
    ResultSetStore(query.resultTables[i], query).store(set);
  }
  return 0;
}

void fitResultTables(RemoteQuery& query, int tableEntries) {
  int kept = std::min(std::max(query.resultSetCount, 0), tableEntries);
  for (int i = kept; i < tableEntries; ++i) std::free(query.resultTables[i]);
  if (kept == 0) {
    std::free(query.resultTables);
    query.resultTables = nullptr;
  } else if (kept < tableEntries) {
    // Shrinking cannot fail in practice; if it does, the longer block stays.
    auto* shrunk = static_cast<char**>(std::realloc(query.resultTables, static_cast<size_t>(kept) * sizeof(char*)));
    if (shrunk != nullptr) query.resultTables = shrunk;
  }
  query.resultSetCount = kept;
}

}  // namespace pardel
