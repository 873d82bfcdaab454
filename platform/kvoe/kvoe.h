// The call-level interface of the device database engine Kvoe.
//
// Callers work with three kinds of handles: an environment, connections made
// in it to a data source (a folder of table storage files), and statements
// made on a connection. Every handle is a small positive int, so a caller may
// keep a statement handle in an int. Every call answers one of the results
// below; after a failure the handle's diagnostic record (SQLGetDiagRec) holds
// the five-character SQLSTATE and a message.
//
// The engine speaks a small SQL: CREATE TABLE, CREATE [UNIQUE] INDEX,
// DROP TABLE, REORG TABLE, single-table SELECT (a column list or *, WHERE,
// ORDER BY), INSERT, UPDATE and DELETE, one statement per call. Every table
// has the hidden change-tracking column "$dirty" (0 unchanged, 1 deleted,
// 2 inserted, 3 updated), reached only by name. The catalog tables
// "KvoeSYSTABLES", "KvoeSYSCOLUMNS" and "KvoeSYSRELS" can be read like any
// table.
//
// Text passed with a length of KVOE_NTS (-3) ends at its NUL. The UTF-16 forms
// (the names ending in W, and SQLConnectWInt) take char16_t text and are the
// same calls otherwise. Data of C type SQL_C_WCHAR is UTF-16 in both.
#ifndef TELVAR_PLATFORM_KVOE_H
#define TELVAR_PLATFORM_KVOE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t SQLSMALLINT;
typedef uint16_t SQLUSMALLINT;
typedef int32_t SQLINTEGER;
typedef uint32_t SQLUINTEGER;
typedef int16_t SQLRETURN;
typedef void* SQLPOINTER;
typedef char SQLCHAR;
typedef char16_t SQLWCHAR;
typedef SQLINTEGER SQLHANDLE;
typedef SQLHANDLE SQLHENV;
typedef SQLHANDLE SQLHDBC;
typedef SQLHANDLE SQLHSTMT;

// The interface version every allocation passes.
#define KVOE_API_VERSION 0x720F

// Results.
#define SQL_SUCCESS 0
#define SQL_SUCCESS_WITH_INFO 1
#define SQL_NO_DATA 100
#define SQL_ERROR (-1)
#define SQL_INVALID_HANDLE (-2)

// Lengths and indicators.
#define KVOE_NTS (-3)
#define SQL_NTS (-3)
#define SQL_NULL_DATA (-1)

// Handle types (SQLGetDiagRec, SQLEndTran).
#define SQL_HANDLE_ENV 1
#define SQL_HANDLE_DBC 2
#define SQL_HANDLE_STMT 3

// SQL types of columns and parameters.
#define SQL_CHAR 1
#define SQL_DECIMAL 3
#define SQL_INTEGER 4
#define SQL_SMALLINT 5
#define SQL_VARCHAR 12
#define SQL_TYPE_DATE 91
#define SQL_TYPE_TIME 92
#define SQL_TYPE_TIMESTAMP 93
#define SQL_BINARY (-2)
#define SQL_GRAPHIC (-95)
#define SQL_VARGRAPHIC (-96)
#define SQL_BLOB (-98)

// C types of bound buffers.
#define SQL_C_CHAR 1
#define SQL_C_LONG 4
#define SQL_C_SHORT 5
#define SQL_C_WCHAR (-8)
#define SQL_C_BINARY (-2)

#define SQL_PARAM_INPUT 1

// Nullability as described.
#define SQL_NO_NULLS 0
#define SQL_NULLABLE 1

// Statement attributes; the value is passed in the SQLPOINTER itself.
#define SQL_ATTR_DELETE_MODE 200     // 1: DELETE removes rows for good
#define SQL_DELETE_PHYSICAL 1
#define SQL_ATTR_READ_MODE 201       // 2: rows marked deleted are visible
#define SQL_READ_INCLUDE_DELETED 2
#define SQL_ATTR_DIRTY_MODE 202      // 4: writes record no local change
#define SQL_DIRTY_NOT_MARKED 4
#define SQL_ATTR_CURSOR_HINT 203     // accepted and kept; no effect

// Connection attributes.
#define SQL_ATTR_AUTOCOMMIT 102
#define SQL_AUTOCOMMIT_OFF 0
#define SQL_AUTOCOMMIT_ON 1

// SQLEndTran completion types.
#define SQL_COMMIT 0
#define SQL_ROLLBACK 1

// SQLFreeStmt options.
#define SQL_CLOSE 0
#define SQL_DROP 1
#define SQL_UNBIND 2
#define SQL_RESET_PARAMS 3

// Allocation. REQUIRES: version is KVOE_API_VERSION.
SQLRETURN SQLAllocEnvVer(SQLHENV* environment, SQLINTEGER version);
SQLRETURN SQLAllocConnectVer(SQLHENV environment, SQLHDBC* connection, SQLINTEGER version);
SQLRETURN SQLAllocStmtVer(SQLHDBC connection, SQLHSTMT* statement, SQLINTEGER version);

// Connects to a data source. The user id and password are accepted as given.
SQLRETURN SQLConnect(SQLHDBC connection, SQLCHAR* dataSource, SQLSMALLINT dataSourceLength,
                     SQLCHAR* userId, SQLSMALLINT userIdLength, SQLCHAR* password,
                     SQLSMALLINT passwordLength);
SQLRETURN SQLConnectWInt(SQLHDBC connection, SQLWCHAR* dataSource, SQLSMALLINT dataSourceLength,
                         SQLWCHAR* userId, SQLSMALLINT userIdLength, SQLWCHAR* password,
                         SQLSMALLINT passwordLength);

// Attributes. The value is an integer carried in the pointer; length is 0.
SQLRETURN SQLSetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                            SQLINTEGER length);
SQLRETURN SQLSetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER length);
SQLRETURN SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER length);

// Commits (SQL_COMMIT) or rolls back the connection's work.
// REQUIRES: handleType is SQL_HANDLE_DBC.
SQLRETURN SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completionType);

// Statements. Attributes in effect at execute time apply to the execution.
SQLRETURN SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER textLength);
SQLRETURN SQLExecDirectW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER textLength);
SQLRETURN SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER textLength);
SQLRETURN SQLPrepareW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER textLength);
SQLRETURN SQLExecute(SQLHSTMT statement);

// Result shape, known from SQLPrepare on, also for an empty result.
SQLRETURN SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* columnCount);
SQLRETURN SQLDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name,
                         SQLSMALLINT nameSize, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                         SQLUINTEGER* columnSize, SQLSMALLINT* decimalDigits,
                         SQLSMALLINT* nullable);
SQLRETURN SQLDescribeColW(SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR* name,
                          SQLSMALLINT nameSize, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                          SQLUINTEGER* columnSize, SQLSMALLINT* decimalDigits,
                          SQLSMALLINT* nullable);

// Rows. A bound column receives each fetched value; the indicator gets the
// value's full byte length or SQL_NULL_DATA. A value that does not fit its
// buffer is cut (text keeps its NUL) and the call answers 1. SQLGetData with a
// buffer too small answers 1 with the full length; the next call returns the
// value again from its start.
SQLRETURN SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                     SQLPOINTER buffer, SQLINTEGER bufferLength, SQLINTEGER* indicator);
SQLRETURN SQLFetch(SQLHSTMT statement);
SQLRETURN SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                     SQLPOINTER buffer, SQLINTEGER bufferLength, SQLINTEGER* indicator);

// Parameters, read at every execute. The indicator: SQL_NULL_DATA, KVOE_NTS
// or the value's byte length; no indicator means NUL-terminated text.
SQLRETURN SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT ioType,
                           SQLSMALLINT cType, SQLSMALLINT sqlType, SQLUINTEGER columnSize,
                           SQLSMALLINT decimalDigits, SQLPOINTER buffer,
                           SQLINTEGER bufferLength, SQLINTEGER* indicator);

// The handle's diagnostic record 1: SQLSTATE (6 characters with the NUL),
// native code and message, cut to textSize with the full length reported.
// Answers SQL_NO_DATA when the handle has no record.
SQLRETURN SQLGetDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                        SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* text,
                        SQLSMALLINT textSize, SQLSMALLINT* textLength);
SQLRETURN SQLGetDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                         SQLWCHAR* sqlState, SQLINTEGER* nativeError, SQLWCHAR* text,
                         SQLSMALLINT textSize, SQLSMALLINT* textLength);

// Release. SQLFreeStmt with SQL_DROP frees the statement.
SQLRETURN SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option);
SQLRETURN SQLDisconnect(SQLHDBC connection);
SQLRETURN SQLFreeConnect(SQLHDBC connection);
SQLRETURN SQLFreeEnv(SQLHENV environment);

#ifdef __cplusplus
}
#endif

#endif
