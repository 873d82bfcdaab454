// What the export and the import share about a table: its name, checked
// before it reaches SQL or a file name, the description of its columns
// (ColumnInfo), and the texts both build from the name.
#ifndef TELVAR_TOOLS_YELMAR_TABLE_FILES_H
#define TELVAR_TOOLS_YELMAR_TABLE_FILES_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kvoe/kvoe.h"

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

// Describes result column `column` (from 1) of the statement.
SQLRETURN describeColumn(SQLHSTMT statement, SQLUSMALLINT column, ColumnInfo& info);

// "SELECT * FROM " and the table name: the statement that gives the table's
// columns in order. REQUIRES: the name is plain.
std::string selectAllText(std::string_view table);

// Runs a statement text on the statement handle.
SQLRETURN execDirect(SQLHSTMT statement, const std::string& text);

}  // namespace yelmar

#endif
