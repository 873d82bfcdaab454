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
inline constexpr const tchar* kUnexpectedMode = T("KRTC406E: Unexpected sync mode");
inline constexpr const tchar* kUnexpectedUploadState = T("KRTC408E: Unexpected suSTATE value");
inline constexpr const tchar* kBlobTooLong = T("KRTC410E: BLOB data longer than database field");
inline constexpr const tchar* kUnexpectedType = T("KRTC411E: Unexpected SQL data type");
inline constexpr const tchar* kEndOfBlock = T("KRTC414E: Unexpected end of block data");
inline constexpr const tchar* kNotANumber = T("Value is not a number for an integer column: ");
inline constexpr const tchar* kOutOfRange = T("Value out of range for an integer column: ");
// A received DATE, TIME or TIMESTAMP value longer than its column: refused,
// never cut. Followed by the column name.
inline constexpr const tchar* kValueTooLong = T("Value too long for its column: ");
// A received DECIMAL value that no number within its column could be
// written as: the row is refused (counted), never the value cut. Followed
// by the column name.
inline constexpr const tchar* kDecimalRefused = T("Value outside its DECIMAL column, row refused: ");
inline constexpr const tchar* kUnexpectedFormat = T("KRTC412E: Unexpected message format");
inline constexpr const tchar* kNoMatchingTable = T("KRTC413E: No matching local table");
inline constexpr const tchar* kInvalidUser = T("KRTC416E: Server reported invalid user or password");
inline constexpr const tchar* kNotEnabled = T("KRTC417E: Server reported user or device not enabled");
// A commit of a refresh or a change of autocommit that the engine refused.
inline constexpr const tchar* kTransactionFailed = T("Failed to commit the refreshed rows");
// The same for the rows of a synchronize message.
inline constexpr const tchar* kSynchronizeCommitFailed = T("Failed to commit the synchronized rows");
// What stands before the last error text when an upload fails without a
// report that fails the subscription (code -2) having been made.
inline constexpr const tchar* kUploadFailed = T("Database upload failed: ");
inline constexpr const tchar* kStoreWriteFailed = T("Failed to update a table definition in MISC1");

// Counted problems (code 1 or 2, flags 1).
inline constexpr const tchar* kTruncating = T("KRTC415W: Truncating - data too long for database field");
inline constexpr const tchar* kReadOnlyTable = T("KRTC420E: Attempt to modify read only table:");
// A table without key columns: its removed rows are not sent, and its
// changed rows keep their marks when they cannot be told apart by key.
inline constexpr const tchar* kKeylessRemoves = T("Removed rows not sent, the table has no key columns: ");
inline constexpr const tchar* kKeylessMarksKept = T("Changed rows keep their marks, the table has no key columns: ");

// A received remove, update or denied block of a table without key
// columns: refused (code 1), since its statement would name every row.
inline constexpr const tchar* kKeylessBlock = T("Block refused, the table has no key columns: ");
// The header of a rejected-record report (code 2, flags 1): + table + " - " + verb word.
inline constexpr const tchar* kRecordsRejected = T("KRTC418E: Records rejected by server:");

// Report lines (code 2, flags 0) of a read-only table's change and of rejected rows.
inline constexpr const tchar* kRejectedRecordInfo = T("Rejected record info:");
inline constexpr const tchar* kOnlyKeyShown = T("(Only primary key shown)");

// printIfNot texts: failures of the library itself.
inline constexpr const tchar* kGrowFailed = T("kvoe adapter: failed to allocate/grow memory");
inline constexpr const tchar* kUnexpectedGetUpdates = T("unexpected call to getUpdates");
inline constexpr const tchar* kUnexpectedSqlType = T("unexpected sql type");
inline constexpr const tchar* kInsufficientMemory = T("insufficient memory");

// reportSqlError: the prefix of its text, and what stands there when the
// engine's diagnostic cannot be read.
inline constexpr const tchar* kSqlError = T("KRTC419E: Error in executing a SQL statement: ");
inline constexpr const tchar* kSqlStateLabel = T(" sqlstate=");
inline constexpr const tchar* kDiagnosticFailed = T("Error checking failed!");

// A "MISC1" table record whose name is no plain identifier: counted (code 1)
// and skipped. Followed by the name, its control characters as '?'.
inline constexpr const tchar* kBadTableName = T("Table skipped, its name is not a plain identifier: ");
// A "MISC1" record whose definition is to run but is not one CREATE TABLE of
// its own table (a table record) or one CREATE [UNIQUE] INDEX on a table of
// the subscription (an index record): counted (code 1) and skipped, nothing
// of it run. Followed by the record's name, its control characters as '?'.
inline constexpr const tchar* kRefusedDefinition = T("Definition refused, it is not the CREATE of its own table or index: ");

// Trace texts of the connection's steps.
inline constexpr const tchar* kTraceAllocEnv = T("SQLAllocEnv");
inline constexpr const tchar* kTraceAllocConnect = T("SQLAllocConnect");
inline constexpr const tchar* kTraceConnect = T("SQLConnect");
inline constexpr const tchar* kTraceFetch = T("SQL Fetch");
inline constexpr const tchar* kTraceDisconnect = T("SQLDisconnect");
inline constexpr const tchar* kTraceFreeConnect = T("SQLFreeConnect");
inline constexpr const tchar* kTraceFreeEnv = T("SQLFreeEnv");
inline constexpr const tchar* kTraceCacheTable = T("cacheTableInfo(");    // + name + kTraceCacheTableEnd
inline constexpr const tchar* kTraceCacheTableEnd = T(")...");
inline constexpr const tchar* kTraceBindCol = T("SQLBindCol(");          // + column name + ")"
inline constexpr const tchar* kTraceBindParameter = T("SQLBindParameter(");  // + column name + ")"
// Counts of change marks that went without being sent: + count + text + name.
inline constexpr const tchar* kTraceDroppedMarks = T(" marked rows dropped with table ");
inline constexpr const tchar* kTraceDiscardedMarks = T(" local updates and deletes discarded (op=1) in table ");

// SQL around a table name (a plain identifier by the time it gets here).
inline constexpr const tchar* kDropTable = T("drop table ");
inline constexpr const tchar* kSelectDirty = T("select $dirty from ");
inline constexpr const tchar* kWhereDirty = T(" where $dirty>0");
inline constexpr const tchar* kReorgTable = T("reorg table ");
inline constexpr const tchar* kSelectAll = T("select * from ");
inline constexpr const tchar* kSelectCatalog = T("select cname, keyseq from \"KvoeSYSCOLUMNS\" where tname='");
inline constexpr const tchar* kSelect = T("select ");
inline constexpr const tchar* kDirtyFrom = T("$dirty from ");
inline constexpr const tchar* kOrderInsertsOnly = T(" where $dirty=2 order by $dirty");
inline constexpr const tchar* kOrderChanged = T(" where $dirty>0 order by $dirty");
inline constexpr const tchar* kDeleteFrom = T("delete from ");
inline constexpr const tchar* kWhereDeleted = T(" where $dirty=1");
inline constexpr const tchar* kUpdate = T("update ");
inline constexpr const tchar* kSetUnchanged = T(" set $dirty=0 ");
inline constexpr const tchar* kWhereUpdated = T(" where $dirty>2");
inline constexpr const tchar* kAndKey = T(" and ");  // + column name + kEqualsParameter
inline constexpr const tchar* kWhere = T(" where ");
inline constexpr const tchar* kInsertInto = T("insert into ");
inline constexpr const tchar* kValues = T(") values(");
inline constexpr const tchar* kSet = T(" set ");
inline constexpr const tchar* kSetDirty = T(" set $dirty=");         // + verb
inline constexpr const tchar* kWhereUnchanged = T(" where $dirty=0 and ");  // + keys
inline constexpr const tchar* kEqualsParameter = T("=?");

}  // namespace fenwar::messages

#endif
