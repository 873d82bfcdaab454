// The import of a table from its schema and CSV files: see import.h.
//
// The steps: check the arguments and read the schema; open the CSV file;
// connect; take the table's writer lock (platform/kvoe/table_lock.h), so
// that no other import, restore or synchronization writes the table until
// this import's connection has ended; drop the table (a missing table is
// fine, any other failure ends the import with the table as it was); run
// the schema's CREATE; check that the engine's column catalog knows the
// table; describe its columns and prepare "INSERT INTO T VALUES(?,...)"
// with one bound value per column; then convert and insert record by
// record. Field values are converted by the column's type into the
// column's bound value; a value that does not fit its column is a format
// error, never cut into the next. A step the engine fails is named with
// the engine's reason (its diagnostic: message and SQLSTATE).
#include "tools/yelmar/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/table_name.h"
#include "platform/kvoe/sql_types.h"
#include "common/text.h"
#include "platform/kvoe/table_lock.h"
#include "platform/sys/fault_point.h"
#include "platform/sys/sys.h"
#include "tools/yelmar/connection.h"
#include "tools/yelmar/csv_reader.h"
#include "tools/yelmar/messages.h"
#include "tools/yelmar/table_files.h"
#include "tools/yelmar/yelmar.h"

namespace yelmar {

namespace {

constexpr int kCommitEvery = 8192;     // rows inserted between two commits
constexpr int kCatalogColumns = 10;    // the shape of the column catalog
constexpr size_t kCatalogText = 32;    // its text values are read into this much
constexpr size_t kTimestampLength = 26;  // YYYY-MM-DD-HH.MM.SS.ffffff

// An open file descriptor, closed when the object goes.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() {
    if (file_ >= 0) ::close(file_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a regular file for reading.
  bool open(const std::string& path) {
    file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    return file_ >= 0 && ::fstat(file_, &status) == 0 && S_ISREG(status.st_mode);
  }
  int get() const { return file_; }

 private:
  int file_ = -1;
};

// The schema text: the whole file, CR and LF turned into blanks, up to a NUL.
// False when the file is missing, empty or cannot be read whole.
bool readSchema(const std::string& path, std::string& schema) {
  InputFile file;
  struct stat status {};
  if (!file.open(path) || ::fstat(file.get(), &status) != 0 || status.st_size <= 0) return false;
  schema.resize(static_cast<size_t>(status.st_size));
  size_t done = 0;
  while (done < schema.size()) {
    ssize_t n = ::read(file.get(), schema.data() + done, schema.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  schema.resize(std::min(schema.size(), schema.find('\0')));
  std::replace(schema.begin(), schema.end(), '\r', ' ');
  std::replace(schema.begin(), schema.end(), '\n', ' ');
  return true;
}


bool isSqlBlank(char c) { return c == ' ' || c == '\t'; }

// Takes the keyword (any case) and the blanks after it off the front of text.
bool takeKeyword(std::string_view& text, std::string_view keyword) {
  while (!text.empty() && isSqlBlank(text.front())) text.remove_prefix(1);
  if (text.size() <= keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  text.remove_prefix(keyword.size());
  return true;
}

// True when the schema text begins "CREATE TABLE <table>" naming the given
// table, followed by a blank or '(': without quotes in any case, in double
// quotes spelled as given (common/table_name.h).
bool createsTable(std::string_view schema, std::string_view table) {
  if (!takeKeyword(schema, "CREATE") || schema.empty() || !isSqlBlank(schema.front())) return false;
  if (!takeKeyword(schema, "TABLE") || schema.empty() || !isSqlBlank(schema.front())) return false;
  while (!schema.empty() && isSqlBlank(schema.front())) schema.remove_prefix(1);
  bool quoted = !schema.empty() && schema.front() == '"';
  if (quoted) schema.remove_prefix(1);
  if (!table_name::names(schema.substr(0, table.size()), quoted, table)) return false;
  schema.remove_prefix(table.size());
  if (quoted) {
    if (schema.empty() || schema.front() != '"') return false;
    schema.remove_prefix(1);
  }
  return !schema.empty() && (isSqlBlank(schema.front()) || schema.front() == '(');
}

// Prints what failed and the engine's reason: "Unable to <what>: <message>
// (SQLSTATE <state>)."; nothing when the engine gave none.
void printEngineFailure(const EngineReason& reason, const std::string& what) {
  if (!reason.state.empty()) {
    std::printf(messages::kEngineFailure, what.c_str(), reason.message.c_str(), reason.state.c_str());
  }
}

// The same with the reason of the last failure on a handle.
void printEngineFailure(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& what) {
  printEngineFailure(engineReason(handleType, handle), what);
}

// Commits the rows inserted so far, naming the engine's reason when it
// cannot.
SQLRETURN commit(SQLHDBC connection, const char* table) {
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT);
  if (rc != SQL_SUCCESS) printEngineFailure(SQL_HANDLE_DBC, connection, std::string("commit the rows of table ") + table);
  return rc;
}

SQLRETURN failedOnStatement(SQLRETURN rc, SQLHSTMT statement, const std::string& what) {
  printEngineFailure(SQL_HANDLE_STMT, statement, what);
  return rc;
}

// Finds the table's rows in the column catalog and answers whether there
// were any; sets the catalog row count once the query has run. A call the
// engine fails is named with the engine's reason.
bool checkCatalog(SQLHSTMT statement, const char* table) {
  auto failed = [&] {
    printEngineFailure(SQL_HANDLE_STMT, statement, std::string("read the catalog of table ") + table);
    return false;
  };
  std::string query = "select * from \"KvoeSYSCOLUMNS\" where tname=?";
  if (SQLPrepare(statement, query.data(), KVOE_NTS) != SQL_SUCCESS) return failed();
  SQLINTEGER nameLength = static_cast<SQLINTEGER>(std::strlen(table));
  if (SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, const_cast<char*>(table),
                       nameLength, nullptr) != SQL_SUCCESS ||
      SQLExecute(statement) != SQL_SUCCESS) {
    return failed();
  }
  SQLSMALLINT columns = 0;
  if (SQLNumResultCols(statement, &columns) != SQL_SUCCESS) return failed();
  if (columns != kCatalogColumns) return false;
  int& found = catalogRowCount();
  found = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(statement)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    ++found;
    for (SQLUSMALLINT column = 1; column <= kCatalogColumns; ++column) {
      char text[kCatalogText];
      int32_t number = 0;
      SQLINTEGER indicator = 0;
      bool isText = column <= 2 || column == kCatalogColumns;
      SQLRETURN read = isText ? SQLGetData(statement, column, SQL_C_CHAR, text, sizeof text, &indicator)
                              : SQLGetData(statement, column, SQL_C_LONG, &number, sizeof number, &indicator);
      if (read != SQL_SUCCESS && read != SQL_SUCCESS_WITH_INFO) return failed();
    }
  }
  if (rc != SQL_NO_DATA) return failed();
  SQLFreeStmt(statement, SQL_RESET_PARAMS);
  return found > 0;
}

// One column of the table with the value bound for its INSERT parameter.
struct ImportColumn {
  ColumnInfo info;
  SQLINTEGER indicator = SQL_NULL_DATA;
  int32_t integer = 0;
  std::vector<char> text;  // the text slot: the value and its end mark
};

// The share of a column in the longest line the import takes.
uint64_t lineShare(const ColumnInfo& info) {
  uint64_t size = info.columnSize;
  switch (info.sqlType) {
    case SQL_GRAPHIC:
    case SQL_VARGRAPHIC:
      // a character takes up to three bytes of UTF-8, a doubled quote two
      return 3 * size + 10;
    case SQL_CHAR:
    case SQL_VARCHAR:
      return 2 * size + 10;
    case SQL_INTEGER:
    case SQL_SMALLINT:
      return 14;
    case SQL_DECIMAL:
      return size + 12;
    default:
      return size + 10;
  }
}

// The text slot of a column: its size and an end mark; DECIMAL the longest
// text of its precision and scale ("-0.99") and an end mark.
size_t textSlotSize(const ColumnInfo& info) {
  if (isGraphicType(info.sqlType)) return (static_cast<size_t>(info.columnSize) + 1) * sizeof(char16_t);
  if (info.sqlType == SQL_DECIMAL) return static_cast<size_t>(kvoe::longestDecimalText(info.columnSize, info.scale)) + 1;
  return static_cast<size_t>(info.columnSize) + 1;
}

// Puts text into the column's slot; false when it does not fit.
bool setText(ImportColumn& column, std::string_view value) {
  if (value.size() >= column.text.size()) return false;
  std::memcpy(column.text.data(), value.data(), value.size());
  column.text[value.size()] = '\0';
  column.indicator = static_cast<SQLINTEGER>(value.size());
  return true;
}

// Puts UTF-8 text into a GRAPHIC or VARGRAPHIC column's slot as UTF-16;
// false when it is not well-formed UTF-8 or does not fit.
bool setGraphicText(ImportColumn& column, std::string_view utf8) {
  std::u16string units = text::utf8ToUtf16(utf8);
  if (text::utf16ToUtf8(units) != utf8) return false;  // malformed bytes became U+FFFD
  size_t bytes = units.size() * sizeof(char16_t);
  if (bytes + sizeof(char16_t) > column.text.size()) return false;
  std::memcpy(column.text.data(), units.data(), bytes);
  std::memset(column.text.data() + bytes, 0, sizeof(char16_t));
  column.indicator = static_cast<SQLINTEGER>(bytes);
  return true;
}

// Reads a decimal integer at `at` as formatted input reads one (white space,
// an optional sign, digits) and moves `at` past it; false when there is none
// or it lies outside [low, high].
bool readInteger(std::string_view text, size_t& at, int64_t low, int64_t high, int64_t& value) {
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  size_t digits = at;
  int64_t magnitude = 0;
  constexpr int64_t kBeyondAnyColumn = int64_t{1} << 40;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    magnitude = std::min(magnitude * 10 + (text[at] - '0'), kBeyondAnyColumn);
  }
  if (at == digits) return false;
  value = negative ? -magnitude : magnitude;
  return value >= low && value <= high;
}

// Reads integers separated by the given characters, at the text's start
// after its opening double quote; false at the first that is missing or out
// of [low, high], and unless the closing double quote follows the last, with
// nothing after it but blanks.
bool readSeparatedIntegers(std::string_view text, std::string_view separators, int64_t low, int64_t high,
                           int64_t* values) {
  if (text.empty() || text.front() != '"') return false;
  size_t at = 1;
  for (size_t i = 0; i <= separators.size(); ++i) {
    if (i > 0 && (at >= text.size() || text[at++] != separators[i - 1])) return false;
    if (!readInteger(text, at, low, high, values[i])) return false;
  }
  if (at >= text.size() || text[at] != '"') return false;
  return text.find_first_not_of(' ', at + 1) == std::string_view::npos;
}

std::string_view dropLeadingControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  return text;
}

std::string_view dropTrailingControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// True when `compact`, a number's text as kvoe::compactDecimalText gives
// it, is a number that DECIMAL(precision, scale) holds exactly: no more
// integer digits than precision - scale and no more fraction digits than
// the scale. Text that is no number (compactDecimalText leaves it as it
// was: a lone "-", quotes, a NUL among the digits) is not.
bool isDecimalWithin(std::string_view compact, uint64_t precision, int scale) {
  auto isDigits = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!compact.empty() && compact.front() == '-') compact.remove_prefix(1);
  size_t point = compact.find('.');
  std::string_view whole = compact.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : compact.substr(point + 1);
  if (!isDigits(whole) || (point != std::string_view::npos && !isDigits(fraction))) return false;
  uint64_t fractionDigits = scale > 0 ? static_cast<uint64_t>(scale) : 0;
  uint64_t wholeDigits = whole == "0" ? 0 : whole.size();  // the compact form has no leading zeros
  return fraction.size() <= fractionDigits && wholeDigits + fractionDigits <= precision;
}

// Converts one field into its column's bound value; an empty field is NULL.
// False on a field in the wrong format for the column.
bool convertField(const CsvField& field, ImportColumn& column) {
  column.indicator = SQL_NULL_DATA;
  std::string_view text = field.text;
  const ColumnInfo& info = column.info;
  switch (info.sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      if (field.quoted) return setText(column, text);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      return text.empty() || setText(column, text);
    case SQL_GRAPHIC:
    case SQL_VARGRAPHIC:
      if (field.quoted) return setGraphicText(column, text);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      return text.empty() || setGraphicText(column, text);
    case SQL_INTEGER:
    case SQL_SMALLINT: {
      if (text.find_first_not_of(' ') == std::string_view::npos) return true;
      // The whole field is the number: "12.5" or "12abc" is refused, not
      // read as 12.
      text = dropTrailingControls(text);
      int64_t value = 0;
      size_t at = 0;
      bool small = info.sqlType == SQL_SMALLINT;
      if (!readInteger(text, at, small ? INT16_MIN : INT32_MIN, small ? INT16_MAX : INT32_MAX, value) ||
          at != text.size()) {
        return false;
      }
      column.integer = static_cast<int32_t>(value);
      column.indicator = sizeof column.integer;
      return true;
    }
    case SQL_DECIMAL: {
      // Bound in its shortest form, once it is known to be a number within
      // the column: the line fails, never a value cut or left for the
      // engine to refuse.
      text = dropTrailingControls(dropLeadingControls(text));
      if (text.empty()) return true;
      std::string compact = kvoe::compactDecimalText(text);
      return isDecimalWithin(compact, info.columnSize, info.scale) && setText(column, compact);
    }
    case SQL_TYPE_DATE: {
      // YYYYMMDD as MM/DD/YYYY; the engine checks the date itself
      text = dropTrailingControls(dropLeadingControls(text));
      if (text.empty()) return true;
      if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
      std::string date(text.substr(4, 2));
      date += '/';
      date += text.substr(6, 2);
      date += '/';
      date += text.substr(0, 4);
      return setText(column, date);
    }
    case SQL_TYPE_TIME: {
      // "HH.MM.SS" as HH:MM:SS, from its three numbers
      text = dropLeadingControls(text);
      if (text.empty()) return true;
      int64_t parts[3];
      if (!readSeparatedIntegers(text, "..", 0, 99, parts)) return false;
      char time[9];
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(parts[0]), static_cast<int>(parts[1]),
                    static_cast<int>(parts[2]));
      return setText(column, time);
    }
    case SQL_TYPE_TIMESTAMP: {
      // "YYYY-MM-DD-HH.MM.SS.ffffff": the text inside the quotes, whole; a
      // text longer than the column's (more fraction digits, say) fails the
      // line rather than lose its last characters.
      text = dropLeadingControls(text);
      if (text.empty()) return true;
      int64_t parts[7];
      if (!readSeparatedIntegers(text, "---...", INT32_MIN, INT32_MAX, parts)) return false;
      std::string_view inside = text.substr(1, text.find('"', 1) - 1);
      if (inside.size() > std::min<size_t>(info.columnSize, kTimestampLength)) return false;
      return setText(column, inside);
    }
    default:
      return false;
  }
}

// Binds the column's value as INSERT parameter `number`; -1 for a type that
// cannot be imported.
SQLRETURN bindColumn(SQLHSTMT statement, SQLUSMALLINT number, ImportColumn& column) {
  SQLSMALLINT type = column.info.sqlType;
  if (type == SQL_INTEGER || type == SQL_SMALLINT) {
    return SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_LONG, type, 0, 0, &column.integer, 0,
                            &column.indicator);
  }
  if (!isTextColumnType(type)) return -1;
  column.text.resize(textSlotSize(column.info));
  return SQLBindParameter(statement, number, SQL_PARAM_INPUT, textCType(type), type, 0, 0, column.text.data(), 0,
                          &column.indicator);
}

std::string insertText(std::string_view table, size_t columns) {
  std::string text = "INSERT INTO ";
  text += table;
  text += " VALUES(";
  for (size_t i = 0; i < columns; ++i) text += i == 0 ? "?" : ",?";
  text += ")";
  return text;
}

// Prints the error text for a bad line of the CSV file and the line.
void printBadLine(const char* errorText, const CsvRecordReader& reader, const std::string& csvPath,
                  const char* reason) {
  std::printf("%s", errorText);
  std::printf(messages::kBadLine, static_cast<unsigned long long>(reader.recordLine()), csvPath.c_str(), reason);
}

// After a failed INSERT: names its line with the engine's reason, as a
// format error when the engine refused the row's values (a data exception,
// SQLSTATE class 22, or a constraint, class 23), else as a failed insert.
// Answers the import's result.
int insertFailed(SQLRETURN rc, SQLHSTMT statement, const CsvRecordReader& reader, const std::string& csvPath) {
  EngineReason reason = engineReason(SQL_HANDLE_STMT, statement);
  if (reason.state.starts_with("22") || reason.state.starts_with("23")) {
    printBadLine(messages::kIncorrectFormat, reader, csvPath, (messages::kEngineRefusedRow + reason.message).c_str());
    return -1;
  }
  if (!reason.state.empty()) {
    std::printf(messages::kInsertFailed, static_cast<unsigned long long>(reader.recordLine()), csvPath.c_str(),
                reason.message.c_str(), reason.state.c_str());
  }
  return rc;
}

// Describes the table, prepares the INSERT and inserts every record of the
// CSV file (csvPath as messages name it), counting the rows inserted.
// Answers 0, -1 or the engine's result.
int insertRows(SQLHSTMT statement, SQLHDBC connection, const char* table, int csvFile, const std::string& csvPath,
               int& rows) {
  const std::string ofTable = std::string(" table ") + table;
  std::vector<ColumnInfo> described;
  SQLRETURN rc = describeTable(statement, table, described);
  if (rc != SQL_SUCCESS) return failedOnStatement(rc, statement, "describe" + ofTable);
  if (described.empty()) return 0;
  std::vector<ImportColumn> columns;
  uint64_t lineSize = 0;
  std::vector<bool> quotable;
  for (const ColumnInfo& info : described) {
    if (info.sqlType == SQL_BLOB) {
      std::printf("%s", messages::kUnsupportedType);
      return -1;
    }
    columns.push_back(ImportColumn{info, SQL_NULL_DATA, 0, {}});
    lineSize += lineShare(info);
    quotable.push_back(info.sqlType == SQL_CHAR || info.sqlType == SQL_VARCHAR || isGraphicType(info.sqlType));
  }
  rc = SQLPrepare(statement, insertText(table, columns.size()).data(), KVOE_NTS);
  if (rc != SQL_SUCCESS) return failedOnStatement(rc, statement, "prepare the insert into" + ofTable);
  for (size_t i = 0; i < columns.size(); ++i) {
    rc = bindColumn(statement, static_cast<SQLUSMALLINT>(i + 1), columns[i]);
    if (rc != SQL_SUCCESS) return failedOnStatement(rc, statement, "bind the values of" + ofTable);
  }
  rc = SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (rc != SQL_SUCCESS) {
    printEngineFailure(SQL_HANDLE_DBC, connection, "begin a transaction on" + ofTable);
    return rc;
  }
  CsvRecordReader reader(csvFile, std::move(quotable), lineSize);
  std::vector<CsvField> fields;
  for (;;) {
    switch (reader.read(fields)) {
      case CsvRecordReader::Result::kEnd:
        return SQL_SUCCESS;
      case CsvRecordReader::Result::kLineTooLong:
        printBadLine(messages::kBufferLimit, reader, csvPath, messages::kLineTooLongReason);
        return -1;
      case CsvRecordReader::Result::kExtraField:
        printBadLine(messages::kIncorrectFormat, reader, csvPath, messages::kExtraFieldReason);
        return -1;
      case CsvRecordReader::Result::kQuoteNotClosed:
        printBadLine(messages::kIncorrectFormat, reader, csvPath, messages::kQuoteNotClosedReason);
        return -1;
      case CsvRecordReader::Result::kTextAfterQuote:
        printBadLine(messages::kIncorrectFormat, reader, csvPath, messages::kTextAfterQuoteReason);
        return -1;
      case CsvRecordReader::Result::kReadFailed:
        return -1;
      case CsvRecordReader::Result::kRecord:
        break;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!convertField(fields[i], columns[i])) {
        std::printf("%s", messages::kIncorrectFormat);
        std::printf(messages::kBadValue, static_cast<unsigned long long>(reader.recordLine()), csvPath.c_str(),
                    columns[i].info.name);
        return -1;
      }
    }
    rc = SQLExecute(statement);
    if (rc != SQL_SUCCESS) return insertFailed(rc, statement, reader, csvPath);
    if (++rows % kCommitEvery == 0 && (rc = commit(connection, table)) != SQL_SUCCESS) return rc;
  }
}

// The import once the arguments are checked and both paths built.
int importFiles(const char* table, const std::string& schemaPath, const std::string& csvPath) {
  std::string schema;
  if (!readSchema(desktopPath(schemaPath), schema)) return -1;
  if (!createsTable(schema, table)) {
    std::printf(messages::kSchemaForOtherTable, schemaPath.c_str(), table);
    return -1;
  }
  InputFile csv;
  if (!csv.open(desktopPath(csvPath))) {
    std::printf(messages::kUnableToOpenForImport, csvPath.c_str());
    std::printf(messages::kRowsImported, 0);
    return -1;
  }
  // The table's writer lock: taken before the DROP, let go after the
  // connection's end (so after the last commit), hence declared first.
  kvoe::TableWriterLock writer;
  CallConnection engine;
  EngineReason refused;
  if (engine.open(&refused) != SQL_SUCCESS) {
    printEngineFailure(refused, "connect to the data source " + dataSourceName());
    return -1;
  }
  if (writer.takeInDataSource(dataSourceName(), table) != FolderLock::Outcome::Taken) {
    std::printf(messages::kTableNotLocked, writer.refusal().c_str());
    return -1;
  }
  SQLHSTMT statement = engine.statement();
  const std::string ofTable = std::string(" table ") + table;
  std::string drop = "drop table ";
  drop += table;
  SQLRETURN rc = execDirect(statement, drop);
  if (rc != SQL_SUCCESS && !kvoe::isMissingTableState(engineReason(SQL_HANDLE_STMT, statement).state)) {
    return failedOnStatement(rc, statement, "drop" + ofTable);
  }
  rc = execDirect(statement, schema);
  if (rc != SQL_SUCCESS) return failedOnStatement(rc, statement, "create" + ofTable + " from " + schemaPath);
  if (!checkCatalog(statement, table)) return -1;
  faultPoint("csv-import-created");
  int rows = 0;
  int result;
  try {
    result = insertRows(statement, engine.connection(), table, csv.get(), csvPath, rows);
  } catch (const std::bad_alloc&) {
    std::printf("%s", messages::kOutOfMemory);
    result = -1;
  }
  // The rows inserted so far stay, also after a failure.
  SQLRETURN committed = commit(engine.connection(), table);
  if (result == 0) result = committed;
  std::printf(messages::kRowsImported, rows);
  return result;
}

}  // namespace

int importTable(const char* folder, const char* table) {
  catalogRowCount() = -1;
  if (folder == nullptr || table == nullptr) return -1;
  size_t folderLength = std::strlen(folder);
  if (folderLength >= YELMAR_IMPORT_PATH_SIZE) return -1;
  if (!isPlainTableName(table)) {
    printBadTableName(table);
    return -1;
  }
  std::string base = std::string(folder) + table;
  if (base.size() + sizeof ".csv" > YELMAR_IMPORT_PATH_SIZE) {
    std::printf(messages::kPathTooLong, (base + ".csv").c_str());
    return -1;
  }
  return importFiles(table, base + ".sch", base + ".csv");
}

}  // namespace yelmar
