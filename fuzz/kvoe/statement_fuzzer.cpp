// Statement texts from arbitrary bytes through SQLPrepare and SQLExecute on
// a real data source in a temporary folder. The first byte picks the
// statement attributes (200, 201, 202); the rest is the text. Checks: no
// crash or hang, a text carrying anything after its first statement is
// refused, and a statement that does not name the table Canary leaves it
// as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/text.h"
#include "platform/kvoe/kvoe.h"
#include "tests/support/scratch_folder.h"

namespace {

// Allocated on the first input only; zero means the environment and data source are not set up
// yet.
SQLHENV environment = 0;
SQLHDBC connection = 0;
// emplace destroys the previous folder before making the new one, so each re-open starts from an
// empty folder.
std::optional<TemporaryFolder> folder;  // removed at exit

// Runs one statement directly and drops its handle; the return codes are not checked.
void runText(const char* sql) {
  SQLHSTMT statement = 0;
  SQLAllocStmtVer(connection, &statement, KVOE_API_VERSION);
  std::string text = sql;
  SQLExecDirect(statement, text.data(), SQL_NTS);
  SQLFreeStmt(statement, SQL_DROP);
}

// A fresh folder with the tables the seeds use.
void openDataSource() {
  // Frees the previous connection before connecting again, since this runs again after every
  // schema statement.
  if (connection != 0) SQLFreeConnect(connection);
  folder.emplace("kvoe-fuzz");
  // Overwrites the mapping each time, so the source name "fuzz" always points at the newest
  // folder.
  setenv("KVOE_DATA_SOURCES", ("fuzz=" + folder->path().string()).c_str(), 1);
  SQLAllocConnectVer(environment, &connection, KVOE_API_VERSION);
  char name[] = "fuzz";
  // Every later check needs a connection, so a failed connect ends the run.
  if (SQLConnect(connection, name, SQL_NTS, nullptr, 0, nullptr, 0) != SQL_SUCCESS) std::abort();
  runText("CREATE TABLE T (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(10), c CHAR(4), d DECIMAL(6,2), dt DATE,"
          " tm TIME, ts TIMESTAMP, b BLOB(16), s SMALLINT)");
  runText("insert into T values(1,'one','a',1.5,'2001-10-10','18:00:59','2002-03-14-09.05.07.000001',NULL,1)");
  runText("insert into T (k, v) values(2,'two')");
  runText("CREATE TABLE W (d DECIMAL(31,2) NOT NULL PRIMARY KEY, f DECIMAL(31,31))");
  runText("insert into W values(-12345678901234567890123456789.01, -0.9999999999999999999999999999999)");
  runText("CREATE TABLE Canary (k INTEGER)");
  runText("insert into Canary values(42)");
}

// Returns each row as comma-terminated text, with "NULL" for a null column. For example, one row
// with k 42 gives "42," followed by the $dirty value and ",". It is read with the same read mode
// that attribute bit 2 sets.
std::string canary() {
  SQLHSTMT statement = 0;
  SQLAllocStmtVer(connection, &statement, KVOE_API_VERSION);
  char sql[] = "select k, $dirty from Canary";
  std::string seen;
  SQLSetStmtAttr(statement, SQL_ATTR_READ_MODE, reinterpret_cast<SQLPOINTER>(2), 0);
  if (SQLExecDirect(statement, sql, SQL_NTS) == SQL_SUCCESS) {
    char value[32];
    SQLINTEGER indicator;
    while (SQLFetch(statement) == SQL_SUCCESS) {
      for (SQLUSMALLINT c = 1; c <= 2; ++c) {
        SQLGetData(statement, c, SQL_C_CHAR, value, sizeof value, &indicator);
        seen += indicator == SQL_NULL_DATA ? std::string("NULL") : std::string(value);
        seen += ",";
      }
    }
  }
  SQLFreeStmt(statement, SQL_DROP);
  return seen;
}

// True when text outside quotes follows a ';'.
bool carriesSecondStatement(const std::string& text) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      return text.find_first_not_of(" \t\r\n", i + 1) != std::string::npos;
    }
  }
  return false;
}

// Folds every character, so "CANARY" and "xCanaryx" both count. Such texts are exempt from the
// unchanged-Canary check.
bool namesCanary(std::string text) {
  for (char& c : text) c = text::foldAscii(c);
  return text.find("canary") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (environment == 0) {
    SQLAllocEnvVer(&environment, KVOE_API_VERSION);
    openDataSource();
  }
  // An empty input has no attribute byte.
  if (size == 0) return 0;
  // Only bits 0, 1 and 2 are used. Each one sets one mode, passing the integer 1, 2 or 4 as the
  // pointer value.
  uint8_t attributes = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string before = canary();

  SQLHSTMT statement = 0;
  SQLAllocStmtVer(connection, &statement, KVOE_API_VERSION);
  if (attributes & 1) SQLSetStmtAttr(statement, SQL_ATTR_DELETE_MODE, reinterpret_cast<SQLPOINTER>(1), 0);
  if (attributes & 2) SQLSetStmtAttr(statement, SQL_ATTR_READ_MODE, reinterpret_cast<SQLPOINTER>(2), 0);
  if (attributes & 4) SQLSetStmtAttr(statement, SQL_ATTR_DIRTY_MODE, reinterpret_cast<SQLPOINTER>(4), 0);
  // The length is given explicitly, so NUL bytes inside the text reach the parser.
  SQLRETURN prepared = SQLPrepare(statement, text.data(), static_cast<SQLINTEGER>(text.size()));
  if (prepared == SQL_SUCCESS && carriesSecondStatement(text)) {
    std::fprintf(stderr, "a second statement was accepted: %s\n", text.c_str());
    std::abort();
  }
  bool schemaStatement = false;
  if (prepared == SQL_SUCCESS) {
    // Parameters of every C type, one per marker; marker 16 stays unbound.
    static char textValue[] = "2001-10-10";
    static SQLINTEGER integerValue = 2, textIndicator = SQL_NTS, integerIndicator = 4, nullIndicator = SQL_NULL_DATA;
    static SQLWCHAR wideValue[] = u"x\u00e9";
    // Markers cycle by p % 4: 1 binds a long, 2 a wide string, 3 CHAR with a null indicator, 0
    // varchar text. The values are static so the bound pointers stay valid through SQLExecute.
    for (SQLUSMALLINT p = 1; p < 16; ++p) {
      switch (p % 4) {
        case 0: SQLBindParameter(statement, p, 1, SQL_C_CHAR, SQL_VARCHAR, 10, 0, textValue, 0, &textIndicator); break;
        case 1: SQLBindParameter(statement, p, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &integerValue, 4, &integerIndicator); break;
        case 2: SQLBindParameter(statement, p, 1, SQL_C_WCHAR, SQL_VARCHAR, 10, 0, wideValue, 0, &textIndicator); break;
        default: SQLBindParameter(statement, p, 1, SQL_C_CHAR, SQL_CHAR, 4, 0, textValue, 0, &nullIndicator); break;
      }
    }
    // The first 12 characters, leading blanks included, or nothing if the text is all blanks. "
    // create table" gives "   create ta", which still matches "create".
    std::string head = text.substr(0, text.find_first_not_of(" \t\r\n") == std::string::npos ? 0 : 12);
    for (char& c : head) c = text::foldAscii(c);
    schemaStatement = head.find("create") != std::string::npos || head.find("drop") != std::string::npos ||
                      head.find("reorg") != std::string::npos;
    if (SQLExecute(statement) == SQL_SUCCESS) {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(statement, &columns);
      // At most 50 rows. Each column is read as char, wide, long and binary into small buffers, so
      // long values must be truncated.
      for (int row = 0; row < 50 && SQLFetch(statement) != SQL_NO_DATA; ++row) {
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
          char small[4];
          SQLINTEGER indicator, number;
          SQLWCHAR wide[8];
          SQLGetData(statement, c, SQL_C_CHAR, small, sizeof small, &indicator);
          SQLGetData(statement, c, SQL_C_WCHAR, wide, sizeof wide, &indicator);
          SQLGetData(statement, c, SQL_C_LONG, &number, 4, &indicator);
          SQLGetData(statement, c, SQL_C_BINARY, small, sizeof small, &indicator);
        }
      }
    }
  }
  SQLFreeStmt(statement, SQL_DROP);
  // Canary is read again only after the fuzzed statement is dropped, and compared with its state
  // before the input.
  if (!namesCanary(text) && canary() != before) {
    std::fprintf(stderr, "a statement not naming Canary changed it: %s\n", text.c_str());
    std::abort();
  }
  // Rebuilds the seed tables in a fresh folder, so later inputs never see a schema this one
  // changed.
  if (schemaStatement) openDataSource();
  return 0;
}
