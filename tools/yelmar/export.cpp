// The export of a table to its CSV file: see export.h.
//
// Values are fetched into a bound buffer per column; a text value longer
// than its buffer is read again whole into a buffer of its length, so a
// value is never written cut. Lines are built in a growing string and
// written in large blocks.
#include "tools/yelmar/export.h"


#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/sys/fault_point.h"
#include "platform/sys/file_replace.h"
#include "platform/sys/sys.h"
#include "tools/yelmar/connection.h"
#include "tools/yelmar/csv_reader.h"
#include "tools/yelmar/messages.h"
#include "tools/yelmar/table_files.h"
#include "tools/yelmar/yelmar.h"

namespace yelmar {

namespace {

constexpr size_t kDecimalBuffer = 40;        // the longest DECIMAL text and its end mark
constexpr size_t kWriteBlock = 1 << 16;      // bytes gathered before a write

// The CSV file being written: a temporary beside it that commit() puts in
// place (platform/sys's ReplacementFile: synced, with the replaced file's
// mode; a link's target replaced, the link kept), removed when the object
// goes without a commit. Lines gather in pending() and are written in
// blocks.
class OutputFile {
 public:
  // Removes first what exports of this file that were stopped left beside
  // it (their temporaries, marked as such and held by no run), then makes
  // this export's own.
  bool open(const std::string& path) {
    removeLeftoverTemporaries(path);
    return file_.create(path);
  }

  // The text of the lines not written yet; append to it, then call written().
  std::string& pending() { return pending_; }

  // Writes the pending text once it has grown to a block.
  bool written() { return pending_.size() < kWriteBlock || flush(); }

  // Writes what is pending and puts the file in place.
  bool commit() {
    if (!flush()) return false;
    faultPoint("csv-rows-written");
    return file_.commit();
  }

 private:
  bool flush() {
    if (!file_.write(pending_)) return false;
    pending_.clear();
    return true;
  }

  ReplacementFile file_;
  std::string pending_;
};

// A column of the result with the buffer its values are fetched into.
struct ExportColumn {
  ColumnInfo info;
  SQLSMALLINT cType = 0;   // the C type its text is fetched in (fetchCType)
  std::vector<char> text;  // the text types: UTF-16 or 8-bit text
  int32_t integer = 0;     // INTEGER
  int16_t small = 0;       // SMALLINT
  SQLINTEGER indicator = SQL_NULL_DATA;
};

// The C type a text column's values are fetched in: UTF-16 for the text a
// user wrote (CHAR, VARCHAR, GRAPHIC, VARGRAPHIC), so that a character
// beyond 8 bits is seen as it is rather than read as '?'; 8-bit text for the
// engine's own forms of DECIMAL, DATE, TIME and TIMESTAMP values.
SQLSMALLINT fetchCType(SQLSMALLINT sqlType) {
  return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR ? SQL_C_WCHAR : textCType(sqlType);
}

size_t endMarkSize(const ExportColumn& column) { return column.cType == SQL_C_WCHAR ? sizeof(char16_t) : 1; }

// The room a column's text values are first fetched into: DECIMAL 40 bytes,
// other text its size and two characters.
size_t textBufferSize(const ExportColumn& column) {
  if (column.info.sqlType == SQL_DECIMAL) return kDecimalBuffer;
  return (static_cast<size_t>(column.info.columnSize) + 2) * endMarkSize(column);
}

// Binds the column to its buffer for every fetch; BLOB and other types are
// not read.
SQLRETURN bindColumn(SQLHSTMT statement, SQLUSMALLINT number, ExportColumn& column) {
  switch (column.info.sqlType) {
    case SQL_INTEGER:
      return SQLBindCol(statement, number, SQL_C_LONG, &column.integer, sizeof column.integer, &column.indicator);
    case SQL_SMALLINT:
      return SQLBindCol(statement, number, SQL_C_SHORT, &column.small, sizeof column.small, &column.indicator);
    default:
      if (!isTextColumnType(column.info.sqlType)) return SQL_SUCCESS;
      return SQLBindCol(statement, number, column.cType, column.text.data(),
                        static_cast<SQLINTEGER>(column.text.size()), &column.indicator);
  }
}

bool isCut(const ExportColumn& column) {
  return isTextColumnType(column.info.sqlType) && column.indicator >= 0 &&
         static_cast<size_t>(column.indicator) + endMarkSize(column) > column.text.size();
}

// After a fetch that answered 1: reads each text value the fetch cut again,
// whole, into its buffer grown to the value's length (and bound again for
// the rows that follow). Answers 0 when cut values were the reason and all
// are whole now; otherwise the fetch's 1, or the result of a failed read.
SQLRETURN completeCutValues(SQLHSTMT statement, std::vector<ExportColumn>& columns) {
  SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
  for (size_t i = 0; i < columns.size(); ++i) {
    ExportColumn& column = columns[i];
    if (!isCut(column)) continue;
    auto number = static_cast<SQLUSMALLINT>(i + 1);
    column.text.resize(static_cast<size_t>(column.indicator) + endMarkSize(column));
    rc = SQLGetData(statement, number, column.cType, column.text.data(),
                    static_cast<SQLINTEGER>(column.text.size()), &column.indicator);
    if (rc != SQL_SUCCESS || (rc = bindColumn(statement, number, column)) != SQL_SUCCESS) return rc;
  }
  return rc;
}

// Text in double quotes, each double quote inside doubled.
void appendQuotedText(std::string& out, std::string_view text) {
  out.push_back('"');
  for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
    out.append(text.substr(0, quote + 1));
    out.push_back('"');
    text.remove_prefix(quote + 1);
  }
  out.append(text);
  out.push_back('"');
}

// The engine's date YYYY-MM-DD as YYYYMMDD. Any other text is written as it is.
void dateToCsv(std::string& out, std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
    out.append(date);
    return;
  }
  out.append(date.substr(0, 4));
  out.append(date.substr(5, 2));
  out.append(date.substr(8, 2));
}

// The engine's time HH:MM:SS as "HH.MM.SS" with its double quotes. Any other
// text is written as it is.
void timeToCsv(std::string& out, std::string_view time) {
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') {
    out.append(time);
    return;
  }
  out.push_back('"');
  out.append(time.substr(0, 2));
  out.push_back('.');
  out.append(time.substr(3, 2));
  out.push_back('.');
  out.append(time.substr(6, 2));
  out.push_back('"');
}

// CHAR and VARCHAR text from UTF-16 into the file's 8-bit text: one byte
// per character, the characters U+0000 to U+00FF, each its own byte value,
// the bytes the engine's 8-bit read of the value gives. Answers false, with
// the first character that has no byte there, when one does not fit.
bool narrowToFileText(std::u16string_view units, std::string& narrow, char32_t& beyond) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] > 0xFF) {
      beyond = units[i];
      bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                  units[i + 1] <= 0xDFFF;
      if (pair) beyond = 0x10000 + ((char32_t{units[i]} - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      return false;
    }
  }
  narrow = text::narrowLow8(units);
  return true;
}

// Appends the fetched value of the column as its field. Answers false, with
// the character, for CHAR or VARCHAR text that the file's 8-bit text cannot
// hold (nothing written for it then).
bool appendField(const ExportColumn& column, std::string& line, char32_t& beyond) {
  if (column.indicator < 0) return true;  // NULL
  switch (column.info.sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT: {
      char digits[12];
      int value = column.info.sqlType == SQL_INTEGER ? column.integer : column.small;
      line.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
      return true;
    }
    default:
      break;
  }
  if (!isTextColumnType(column.info.sqlType)) return true;  // BLOB and other types: an empty field
  std::string_view value(column.text.data(),
                         std::min(static_cast<size_t>(column.indicator), column.text.size() - endMarkSize(column)));
  std::u16string units;
  if (column.cType == SQL_C_WCHAR) {
    units.resize(value.size() / sizeof(char16_t));
    std::memcpy(units.data(), value.data(), units.size() * sizeof(char16_t));
  }
  switch (column.info.sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR: {
      std::string narrow;
      if (!narrowToFileText(units, narrow, beyond)) return false;
      appendQuotedText(line, narrow);
      break;
    }
    case SQL_GRAPHIC:
    case SQL_VARGRAPHIC:
      // UTF-8 in the file
      appendQuotedText(line, text::utf16ToUtf8(units));
      break;
    case SQL_TYPE_DATE:
      dateToCsv(line, value);
      break;
    case SQL_TYPE_TIME:
      timeToCsv(line, value);
      break;
    case SQL_DECIMAL:
      line.append(value);
      break;
    default:
      appendQuotedText(line, value);
  }
  return true;
}

// The export once the file path is built and checked.
int exportRows(const std::string& windowsPath, const char* table) {
  CallConnection engine;
  if (engine.open() != SQL_SUCCESS) return -1;
  OutputFile file;
  if (!file.open(desktopPath(windowsPath))) {
    std::printf(messages::kUnableToOpenForExport, windowsPath.c_str());
    return -1;
  }
  SQLHSTMT statement = engine.statement();
  std::vector<ColumnInfo> described;
  SQLRETURN rc = describeTable(statement, table, described);
  if (rc != SQL_SUCCESS) return rc;
  std::vector<ExportColumn> columns(described.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    columns[i].info = described[i];
    if (isTextColumnType(described[i].sqlType)) {
      columns[i].cType = fetchCType(described[i].sqlType);
      columns[i].text.resize(textBufferSize(columns[i]));
    }
    rc = bindColumn(statement, static_cast<SQLUSMALLINT>(i + 1), columns[i]);
    if (rc != SQL_SUCCESS) return rc;
  }
  int rows = 0;
  uint64_t lineEnds = 0;  // in the rows written so far, as the import counts them
  if (!columns.empty()) {
    for (;;) {
      rc = SQLFetch(statement);
      if (rc == SQL_SUCCESS_WITH_INFO) rc = completeCutValues(statement, columns);
      if (rc != SQL_SUCCESS) break;
      std::string& line = file.pending();
      size_t rowStart = line.size();
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line.push_back(',');
        char32_t beyond = 0;
        if (!appendField(columns[i], line, beyond)) {
          // No file is better than one whose text was changed.
          std::printf(messages::kBeyondFileText, table, static_cast<unsigned long long>(lineEnds + 1),
                      windowsPath.c_str(), columns[i].info.name, static_cast<unsigned long>(beyond));
          return -1;
        }
      }
      line.append("\r\n");
      lineEnds += countLineEnds(std::string_view(line).substr(rowStart));
      if (!file.written()) {
        std::printf(messages::kUnableToWriteForExport, windowsPath.c_str());
        return -1;
      }
      ++rows;
    }
    if (rc != SQL_NO_DATA) return rc;
  }
  if (!file.commit()) {
    std::printf(messages::kUnableToWriteForExport, windowsPath.c_str());
    return -1;
  }
  // Counted only once the file holding them is in place (a table without
  // columns has no rows to count).
  if (!columns.empty()) std::printf(messages::kRowsExported, rows);
  return 0;
}

}  // namespace

int exportTable(char* folder, const char* table) {
  if (folder == nullptr || table == nullptr) return -1;
  if (!isPlainTableName(table)) {
    printBadTableName(table);
    return -1;
  }
  size_t folderLength = std::strlen(folder);
  size_t tableLength = std::strlen(table);
  static constexpr char kExtension[] = ".csv";
  if (folderLength + tableLength + sizeof kExtension > YELMAR_EXPORT_PATH_SIZE) {
    std::printf(messages::kPathTooLong, folder);
    return -1;
  }
  std::memcpy(folder + folderLength, table, tableLength);
  std::memcpy(folder + folderLength + tableLength, kExtension, sizeof kExtension);
  try {
    return exportRows(folder, table);
  } catch (const std::bad_alloc&) {
    std::printf("%s", messages::kOutOfMemory);
    return -1;
  }
}

}  // namespace yelmar
