// The texts the database adapter gives its listener: its messages (the
// numbered KRTC4xx texts and the few plain ones), its trace texts, and the
// beginnings of the SQL texts it builds around a table name.
#ifndef TELVAR_ADAPTERS_FENWAR_MESSAGES_H
#define TELVAR_ADAPTERS_FENWAR_MESSAGES_H

#include "common/tchar.h"

namespace fenwar::messages {

// Failures that end the subscription (code -2).
inline constexpr const tchar* kNoEnvironment = T("KRTC400E: Failed to allocate a SQL environment for Kelvo Anyroam");
inline constexpr const tchar* kNoConnection = T("KRTC401E: Failed to allocate a connection to Kelvo Anyroam");
inline constexpr const tchar* kConnectFailed = T("KRTC402E: Failed to connect to Kelvo Anyroam");
inline constexpr const tchar* kNoTables = T("KRTC403E: No tables specified");
inline constexpr const tchar* kNoStatement = T("KRTC405E: Failed to allocate a SQL statement");
inline constexpr const tchar* kOutOfMemory = T("out of memory (appendTableName)");
inline constexpr const tchar* kNotBuilt = T("Database upload and apply are not available in this build");
inline constexpr const tchar* kStoreWriteFailed = T("Failed to update a table definition in MISC1");

// reportSqlError: the prefix of its text, and what stands there when the
// engine's diagnostic cannot be read.
inline constexpr const tchar* kSqlError = T("KRTC419E: Error in executing a SQL statement: ");
inline constexpr const tchar* kSqlStateLabel = T(" sqlstate=");
inline constexpr const tchar* kDiagnosticFailed = T("Error checking failed!");

// A "MISC1" table record whose name is no plain identifier: counted (code 1)
// and skipped. Followed by the name, its unprintable characters as '?'.
inline constexpr const tchar* kBadTableName = T("Table skipped, its name is not a plain identifier: ");

// Trace texts of the connection's steps.
inline constexpr const tchar* kTraceAllocEnv = T("SQLAllocEnv");
inline constexpr const tchar* kTraceAllocConnect = T("SQLAllocConnect");
inline constexpr const tchar* kTraceConnect = T("SQLConnect");
inline constexpr const tchar* kTraceFetch = T("SQL Fetch");
inline constexpr const tchar* kTraceDisconnect = T("SQLDisconnect");
inline constexpr const tchar* kTraceFreeConnect = T("SQLFreeConnect");
inline constexpr const tchar* kTraceFreeEnv = T("SQLFreeEnv");

// SQL around a table name (a plain identifier by the time it gets here).
inline constexpr const tchar* kDropTable = T("drop table ");
inline constexpr const tchar* kSelectDirty = T("select $dirty from ");
inline constexpr const tchar* kWhereDirty = T(" where $dirty>0");
inline constexpr const tchar* kReorgTable = T("reorg table ");

}  // namespace fenwar::messages

#endif
