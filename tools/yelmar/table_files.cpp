// Table names, column descriptions and the shared statement texts: see
// table_files.h.
#include "tools/yelmar/table_files.h"

#include <cstdio>

#include "common/table_name.h"
#include "tools/yelmar/messages.h"

namespace yelmar {

// Puts table_files.h into code: the name check is handed to table_name::isPlain, describeTable
// runs a full SELECT and reads each result column's metadata into ColumnInfo, and the type helpers
// send GRAPHIC and VARGRAPHIC values as UTF-16 and other text as 8-bit characters.
bool isPlainTableName(std::string_view name) { return table_name::isPlain(name); }

void printBadTableName(const char* name) { std::printf(messages::kBadTableName, name); }

SQLRETURN describeTable(SQLHSTMT statement, std::string_view table, std::vector<ColumnInfo>& columns) {
  std::string select = "SELECT * FROM ";
  select += table;
  SQLRETURN rc = execDirect(statement, select);
  if (rc != SQL_SUCCESS) return rc;
  SQLSMALLINT count = 0;
  rc = SQLNumResultCols(statement, &count);
  if (rc != SQL_SUCCESS) return rc;
  // A negative column count from the engine gives an empty vector rather than a huge size_t from
  // the cast.
  columns.assign(static_cast<size_t>(count > 0 ? count : 0), ColumnInfo{});
  for (size_t i = 0; i < columns.size(); ++i) {
    ColumnInfo& info = columns[i];
    // Result columns are numbered from 1, so index 0 describes column 1.
    rc = SQLDescribeCol(statement, static_cast<SQLUSMALLINT>(i + 1), info.name, sizeof info.name, &info.nameLength,
                        &info.sqlType, &info.columnSize, &info.scale, &info.nullable);
    if (rc != SQL_SUCCESS) return rc;
  }
  return SQL_SUCCESS;
}

bool isGraphicType(SQLSMALLINT sqlType) { return sqlType == SQL_GRAPHIC || sqlType == SQL_VARGRAPHIC; }

bool isTextColumnType(SQLSMALLINT sqlType) { return kvoe::isTextValueType(sqlType) || isGraphicType(sqlType); }

SQLSMALLINT textCType(SQLSMALLINT sqlType) { return isGraphicType(sqlType) ? SQL_C_WCHAR : SQL_C_CHAR; }

// A UTF-16 end mark takes two bytes and an 8-bit one takes one.
size_t textEndMarkSize(SQLSMALLINT sqlType) { return isGraphicType(sqlType) ? sizeof(char16_t) : 1; }

SQLRETURN execDirect(SQLHSTMT statement, const std::string& text) {
  return SQLExecDirect(statement, const_cast<char*>(text.c_str()), KVOE_NTS);
}

}  // namespace yelmar
