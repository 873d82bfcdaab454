// The engine's SQL, parsed into statements.
//
// One statement per text: CREATE TABLE, CREATE [UNIQUE] INDEX, DROP TABLE,
// REORG TABLE, SELECT, INSERT, UPDATE and DELETE. A single ';' and blanks may
// follow the statement; any other text after it is refused (42601).
// Identifiers are letters, digits, '_', '$', '#' and '@' (not starting with a
// digit), unquoted or in double quotes. Column and index names are compared
// without regard to case; a table name is compared as common/table_name.h
// says (without quotes not case sensitive, in double quotes exact). Values come as literals, NULL or parameter markers '?', numbered from
// 1 in the order they appear. Parsing never touches a table.
#ifndef TELVAR_PLATFORM_KVOE_SQL_PARSER_H
#define TELVAR_PLATFORM_KVOE_SQL_PARSER_H

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/kvoe/column_type.h"

namespace kvoe {

// Longest table name (so that "KRT_i" + name + "_i" fits a 32-byte name) and
// longest other identifier.
constexpr size_t kMaxTableNameLength = 24;
constexpr size_t kMaxIdentifierLength = 30;

// A table name as the statement writes it.
struct TableName {
  std::string text;
  bool quoted = false;  // in double quotes: case sensitive
};

// A value in an expression: a column, a parameter marker, a literal or NULL.
struct Operand {
  enum class Kind { Column, Parameter, Text, Number, Null } kind = Kind::Null;
  std::string text;   // column name, literal text or number text
  int parameter = 0;  // 1-based marker number
};

struct Condition {
  enum class Kind { Compare, IsNull, IsNotNull, And, Or, Not } kind = Kind::Compare;
  std::string op;  // "=", "<>", "<", "<=", ">", ">=" for Compare
  Operand left, right;
  std::unique_ptr<Condition> first, second;
};

struct OrderItem {
  std::string column;
  bool descending = false;
};

struct SelectStatement {
  bool allColumns = false;
  std::vector<std::string> columns;
  TableName table;
  std::unique_ptr<Condition> where;
  std::vector<OrderItem> orderBy;
};

struct InsertStatement {
  TableName table;
  std::vector<std::string> columns;  // empty: every column in table order
  std::vector<Operand> values;
};

struct Assignment {
  std::string column;
  Operand value;
};

struct UpdateStatement {
  TableName table;
  std::vector<Assignment> assignments;
  std::unique_ptr<Condition> where;
};

struct DeleteStatement {
  TableName table;
  std::unique_ptr<Condition> where;
};

struct ColumnDefinition {
  std::string name;
  ColumnType type;
  bool notNull = false;
  bool primaryKey = false;
};

struct CreateTableStatement {
  TableName table;
  std::vector<ColumnDefinition> columns;
  std::vector<std::string> primaryKey;  // from PRIMARY KEY (...) or column constraints
};

struct CreateIndexStatement {
  bool unique = false;
  std::string index;
  TableName table;
  std::vector<OrderItem> columns;
};

struct DropTableStatement {
  TableName table;
};

// REORG TABLE T [percent [bytes]]: the table is compacted when its free
// space is at least `percent` per cent of its file and at least `bytes`
// bytes; a threshold not given is 0.
struct ReorgTableStatement {
  TableName table;
  uint64_t minimumFreePercent = 0;
  uint64_t minimumFreeBytes = 0;
};

using Statement = std::variant<SelectStatement, InsertStatement, UpdateStatement, DeleteStatement,
                               CreateTableStatement, CreateIndexStatement, DropTableStatement,
                               ReorgTableStatement>;

struct ParsedStatement {
  Statement statement;
  int parameterCount = 0;
};

// Parses one statement of UTF-8 text. Throws KvoeError 42601 (syntax, or
// text after the statement), 42622 (name too long) or 42611 (bad length).
ParsedStatement parseStatement(std::string_view text);

// True when two identifiers name the same object.
bool sameName(std::string_view a, std::string_view b);
// The name in upper case: equal keys for names that sameName matches.
std::string nameKey(std::string_view name);
// The name in double quotes, for SQLite. REQUIRES: a name the parser accepted.
std::string quotedName(std::string_view name);

// The name of the hidden change-tracking column.
inline constexpr std::string_view kDirtyColumn = "$dirty";

}  // namespace kvoe

#endif
