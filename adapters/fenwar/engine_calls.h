// The device database engine's calls that take text, in the build's text:
// the UTF-16 forms in the Windows CE build, the 8-bit calls elsewhere. Texts
// are passed NUL-terminated (length KVOE_NTS), as the engine expects them.
// Also a statement handle that frees itself.
#ifndef TELVAR_ADAPTERS_FENWAR_ENGINE_CALLS_H
#define TELVAR_ADAPTERS_FENWAR_ENGINE_CALLS_H

#include <cstdint>
#include <string>

#include "common/text.h"
#include "platform/kvoe/kvoe.h"

namespace fenwar::engine {

#if defined(TELVAR_CE) && TELVAR_CE
inline SQLRETURN execDirect(SQLHSTMT statement, text::tstring sql) {
  return SQLExecDirectW(statement, sql.data(), KVOE_NTS);
}

inline SQLRETURN prepare(SQLHSTMT statement, text::tstring sql) { return SQLPrepareW(statement, sql.data(), KVOE_NTS); }

inline SQLRETURN describeColumn(SQLHSTMT statement, SQLUSMALLINT column, tchar* name, SQLSMALLINT room,
                                SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLUINTEGER* size, SQLSMALLINT* digits,
                                SQLSMALLINT* nullable) {
  return SQLDescribeColW(statement, column, name, room, nameLength, sqlType, size, digits, nullable);
}

// The C type of text in the build's text.
inline constexpr SQLSMALLINT kTextCType = SQL_C_WCHAR;

// The texts are passed in place, so that no copy of the password is left.
inline SQLRETURN connect(SQLHDBC connection, text::tstring& dataSource, text::tstring& userId, text::tstring& password) {
  return SQLConnectWInt(connection, dataSource.data(), KVOE_NTS, userId.data(), KVOE_NTS, password.data(), KVOE_NTS);
}

// The statement's first diagnostic record: SQLSTATE (6 characters with the
// NUL), message cut to `room` characters with its NUL, full length reported.
inline SQLRETURN diagnostic(SQLHSTMT statement, tchar* sqlState, tchar* message, SQLSMALLINT room,
                            SQLSMALLINT* length) {
  SQLINTEGER native = 0;
  return SQLGetDiagRecW(SQL_HANDLE_STMT, statement, 1, sqlState, &native, message, room, length);
}
#else
inline SQLRETURN execDirect(SQLHSTMT statement, text::tstring sql) {
  return SQLExecDirect(statement, sql.data(), KVOE_NTS);
}

inline SQLRETURN prepare(SQLHSTMT statement, text::tstring sql) { return SQLPrepare(statement, sql.data(), KVOE_NTS); }

inline SQLRETURN describeColumn(SQLHSTMT statement, SQLUSMALLINT column, tchar* name, SQLSMALLINT room,
                                SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLUINTEGER* size, SQLSMALLINT* digits,
                                SQLSMALLINT* nullable) {
  return SQLDescribeCol(statement, column, name, room, nameLength, sqlType, size, digits, nullable);
}

inline constexpr SQLSMALLINT kTextCType = SQL_C_CHAR;

inline SQLRETURN connect(SQLHDBC connection, text::tstring& dataSource, text::tstring& userId, text::tstring& password) {
  return SQLConnect(connection, dataSource.data(), KVOE_NTS, userId.data(), KVOE_NTS, password.data(), KVOE_NTS);
}

inline SQLRETURN diagnostic(SQLHSTMT statement, tchar* sqlState, tchar* message, SQLSMALLINT room,
                            SQLSMALLINT* length) {
  SQLINTEGER native = 0;
  return SQLGetDiagRec(SQL_HANDLE_STMT, statement, 1, sqlState, &native, message, room, length);
}
#endif

// A connection attribute (autocommit): the UTF-16 form in the Windows CE
// build, the 8-bit call elsewhere.
inline SQLRETURN setConnectionAttribute(SQLHDBC connection, SQLINTEGER attribute, intptr_t value) {
#if defined(TELVAR_CE) && TELVAR_CE
  return SQLSetConnectAttrW(connection, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
#else
  return SQLSetConnectAttr(connection, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
#endif
}

inline bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

inline SQLRETURN setAttribute(SQLHSTMT statement, SQLINTEGER attribute, intptr_t value) {
  return SQLSetStmtAttr(statement, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
}

// A statement handle owned by one step: freed (SQL_DROP) when the step ends.
class Statement {
 public:
  Statement() = default;
  ~Statement() { reset(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Allocates a statement on the connection; the result of the allocation.
  SQLRETURN allocate(SQLHDBC connection) {
    reset();
    return SQLAllocStmtVer(connection, &handle_, KVOE_API_VERSION);
  }
  SQLHSTMT get() const { return handle_; }
  // Hands the statement over to the caller, who frees it.
  SQLHSTMT release() {
    SQLHSTMT handle = handle_;
    handle_ = 0;
    return handle;
  }
  explicit operator bool() const { return handle_ != 0; }
  void reset() {
    if (handle_ != 0) SQLFreeStmt(handle_, SQL_DROP);
    handle_ = 0;
  }

 private:
  SQLHSTMT handle_ = 0;
};

}  // namespace fenwar::engine

#endif
