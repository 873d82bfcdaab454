// What the export and the import share about a table: its name, checked
// before it reaches SQL or a file name, the description of its columns
// (ColumnInfo), and the texts both build from the name.
#ifndef TELVAR_TOOLS_YELMAR_TABLE_FILES_H
#define TELVAR_TOOLS_YELMAR_TABLE_FILES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kvoe/kvoe.h"
#include "platform/kvoe/sql_types.h"

namespace yelmar {

// True when the name is a plain identifier of the engine: 1 to 24 ASCII
// letters, digits, '_', '$', '#' or '@', not beginning with a digit or '$'.
// Only such a name is put into a statement or a file name, so that no name
// can add SQL or leave the caller's folder.
bool isPlainTableName(std::string_view name);

// Prints the refusal of a table name that is not plain.
void printBadTableName(const char* name);

// One result column as the engine describes it.
struct ColumnInfo {
  char name[32];
  SQLSMALLINT nameLength;
  SQLSMALLINT sqlType;
  SQLUINTEGER columnSize;
  SQLSMALLINT scale;
  SQLSMALLINT nullable;
};

// Runs "SELECT * FROM <table>" on the statement and describes its result
// columns in table order into `columns`. Answers the first result that is
// not SQL_SUCCESS (of the statement, the column count or a description), or
// SQL_SUCCESS. REQUIRES: the name is plain.
SQLRETURN describeTable(SQLHSTMT statement, std::string_view table, std::vector<ColumnInfo>& columns);

// The SQL types whose values the library reads and binds as text: those of
// kvoe::isTextValueType (8-bit, SQL_C_CHAR) and GRAPHIC and VARGRAPHIC, whose
// characters need not fit 8 bits and so travel as UTF-16 (SQL_C_WCHAR); in
// the CSV file they are UTF-8.
bool isGraphicType(SQLSMALLINT sqlType);
bool isTextColumnType(SQLSMALLINT sqlType);

// The C type a text column's values are exchanged in, and the size of the
// end mark that follows such a value in a buffer.
SQLSMALLINT textCType(SQLSMALLINT sqlType);
size_t textEndMarkSize(SQLSMALLINT sqlType);

// Runs a statement text on the statement handle.
SQLRETURN execDirect(SQLHSTMT statement, const std::string& text);

}  // namespace yelmar

#endif
