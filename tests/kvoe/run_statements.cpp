// kvoe_run_statements: runs statements on a data source in a process of its
// own, for the tests of what one process sees of another's work.
//
// usage: kvoe_run_statements <data source> <statement>...
//
// Each statement runs on a new statement handle of one connection; a line
// per statement: the rows of a query (values joined by '|', NULL as
// "NULL"), "ok" for other statements that succeed, "100" for one that
// touches no row, "error <SQLSTATE>" for one that fails (the others still
// run). Three words are commands instead: "autocommit off", "commit", and
// "kill", which ends the process at once with SIGKILL (nothing closed).
#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/kvoe/kvoe.h"

namespace {

std::string stateOf(SQLSMALLINT handleType, SQLHANDLE handle) {
  SQLCHAR state[6] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(handleType, handle, 1, state, &native, nullptr, 0, &length);
  return state;
}

void runStatement(SQLHDBC connection, const std::string& text) {
  SQLHSTMT statement = 0;
  SQLAllocStmtVer(connection, &statement, KVOE_API_VERSION);
  std::string sql = text;
  SQLRETURN rc = SQLExecDirect(statement, sql.data(), SQL_NTS);
  SQLSMALLINT columns = 0;
  if (rc == SQL_ERROR) {
    std::printf("error %s\n", stateOf(SQL_HANDLE_STMT, statement).c_str());
  } else if (rc == SQL_NO_DATA) {
    std::printf("100\n");
  } else if (SQLNumResultCols(statement, &columns) == SQL_SUCCESS && columns > 0) {
    while (SQLFetch(statement) == SQL_SUCCESS) {
      std::string line;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char value[256];
        SQLINTEGER indicator = 0;
        SQLGetData(statement, c, SQL_C_CHAR, value, sizeof value, &indicator);
        line += (c > 1 ? "|" : "") + std::string(indicator == SQL_NULL_DATA ? "NULL" : value);
      }
      std::printf("%s\n", line.c_str());
    }
  } else {
    std::printf("ok\n");
  }
  SQLFreeStmt(statement, SQL_DROP);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kvoe_run_statements <data source> <statement>...\n");
    return 2;
  }
  SQLHENV environment = 0;
  SQLHDBC connection = 0;
  SQLAllocEnvVer(&environment, KVOE_API_VERSION);
  SQLAllocConnectVer(environment, &connection, KVOE_API_VERSION);
  if (SQLConnect(connection, argv[1], SQL_NTS, nullptr, 0, nullptr, 0) != SQL_SUCCESS) {
    std::printf("error %s\n", stateOf(SQL_HANDLE_DBC, connection).c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    std::string text = argv[i];
    std::fflush(stdout);
    if (text == "kill") {
      raise(SIGKILL);
    } else if (text == "autocommit off") {
      SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0);
      std::printf("ok\n");
    } else if (text == "commit") {
      if (SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT) == SQL_SUCCESS) {
        std::printf("ok\n");
      } else {
        std::printf("error %s\n", stateOf(SQL_HANDLE_DBC, connection).c_str());
      }
    } else {
      runStatement(connection, text);
    }
  }
  SQLFreeConnect(connection);
  SQLFreeEnv(environment);
  return 0;
}
