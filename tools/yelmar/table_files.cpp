// Table names, column descriptions and the shared statement texts: see
// table_files.h.
#include "tools/yelmar/table_files.h"

#include <cstdio>

#include "tools/yelmar/messages.h"

namespace yelmar {

namespace {

constexpr size_t kMaxTableNameLength = 24;  // the engine's limit

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool isPlainTableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxTableNameLength) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool nameCharacter = isAsciiLetter(c) || c == '_' || c == '#' || c == '@' ||
                         (i > 0 && ((c >= '0' && c <= '9') || c == '$'));
    if (!nameCharacter) return false;
  }
  return true;
}

void printBadTableName(const char* name) { std::printf(messages::kBadTableName, name); }

SQLRETURN describeColumn(SQLHSTMT statement, SQLUSMALLINT column, ColumnInfo& info) {
  info = ColumnInfo{};
  return SQLDescribeCol(statement, column, info.name, sizeof info.name, &info.nameLength, &info.sqlType,
                        &info.columnSize, &info.scale, &info.nullable);
}

std::string selectAllText(std::string_view table) {
  std::string text = "SELECT * FROM ";
  text += table;
  return text;
}

SQLRETURN execDirect(SQLHSTMT statement, const std::string& text) {
  return SQLExecDirect(statement, const_cast<char*>(text.c_str()), KVOE_NTS);
}

}  // namespace yelmar
