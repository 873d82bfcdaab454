// telvar_show_table: prints a table of the device database, so that the demo
// (and a person trying the console client by hand) can see the rows a
// database subscription brought.
//
// usage: telvar_show_table <data source> <table>
//
// Connects to the data source as the database adapter does (a name listed in
// KVOE_DATA_SOURCES, a device path under TELVAR_DEVICE_ROOT, ...; see
// platform/kvoe/README.md), runs "select * from <table>" and prints the
// column names, then one line per row, values separated by " | " (NULL as
// "NULL", text as the engine reads it back). Exits 1 with the engine's
// diagnostic on standard error when the connection or the select fails.
#include <cstdio>
#include <string>

#include "platform/kvoe/kvoe.h"

namespace {

// Prints the handle's diagnostic after `what` failed; returns 1, the exit code.
int fail(SQLSMALLINT handleType, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = "";
  SQLCHAR text[300] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(handleType, handle, 1, state, &native, text, sizeof text, &length);
  std::fprintf(stderr, "telvar_show_table: %s failed: %s (SQLSTATE %s)\n", what, text, state);
  return 1;
}

// Prints the rows of an executed select; 0, or 1 after a failed read.
int printRows(SQLHSTMT statement) {
  SQLSMALLINT columns = 0;
  SQLNumResultCols(statement, &columns);
  std::string line;
  for (SQLUSMALLINT c = 1; c <= columns; ++c) {
    SQLCHAR name[64] = "";
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLUINTEGER size = 0;
    SQLDescribeCol(statement, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
    line += (c > 1 ? " | " : "") + std::string(reinterpret_cast<char*>(name));
  }
  std::printf("%s\n", line.c_str());
  while (SQLFetch(statement) == SQL_SUCCESS) {
    line.clear();
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      char value[1024];
      SQLINTEGER indicator = 0;
      // A longer value is cut to the buffer (answer 1): enough for a look.
      if (SQLGetData(statement, c, SQL_C_CHAR, value, sizeof value, &indicator) == SQL_ERROR) {
        return fail(SQL_HANDLE_STMT, statement, "reading a value");
      }
      line += (c > 1 ? " | " : "") + std::string(indicator == SQL_NULL_DATA ? "NULL" : value);
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: telvar_show_table <data source> <table>\n");
    return 2;
  }
  SQLHENV environment = 0;
  SQLHDBC connection = 0;
  SQLHSTMT statement = 0;
  if (SQLAllocEnvVer(&environment, KVOE_API_VERSION) != SQL_SUCCESS ||
      SQLAllocConnectVer(environment, &connection, KVOE_API_VERSION) != SQL_SUCCESS) {
    std::fprintf(stderr, "telvar_show_table: the database engine did not start\n");
    return 1;
  }
  SQLCHAR none[] = "";
  int result = 0;
  if (SQLConnect(connection, reinterpret_cast<SQLCHAR*>(argv[1]), SQL_NTS, none, SQL_NTS, none, SQL_NTS) !=
      SQL_SUCCESS) {
    result = fail(SQL_HANDLE_DBC, connection, "connecting to the data source");
  } else {
    std::string select = "select * from " + std::string(argv[2]);
    SQLAllocStmtVer(connection, &statement, KVOE_API_VERSION);
    if (SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(select.data()), SQL_NTS) != SQL_SUCCESS) {
      result = fail(SQL_HANDLE_STMT, statement, select.c_str());
    } else {
      result = printRows(statement);
    }
    SQLFreeStmt(statement, SQL_DROP);
    SQLDisconnect(connection);
  }
  SQLFreeConnect(connection);
  SQLFreeEnv(environment);
  return result;
}
