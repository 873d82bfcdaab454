// The column cache: the columns of the current table (one array, key and
// non-key columns alike, in table order), their value buffers and bindings,
// and the moves of values between those buffers and row blocks
// (adapters/rowblock does the coding itself).
//
// Value buffers, in bytes (c = a character of the build's text: 2 in the
// Windows CE build, 1 elsewhere): CHAR, VARCHAR, BLOB (size + 1) x c;
// DECIMAL (kvoe::longestDecimalText(size, digits) + 1) x c, at most
// (size + 4) x c; INTEGER, SMALLINT 4; DATE 11 x c; TIME 12 x c;
// TIMESTAMP 27 x c. A CHAR, VARCHAR or BLOB column of size 100 or more is a
// long column: no buffer; its values go through SQLGetData on upload and are
// bound in place from the block on apply. GRAPHIC and VARGRAPHIC columns are
// described but refused by every binding (KRTC411E).
#ifndef TELVAR_ADAPTERS_FENWAR_COLUMN_CACHE_H
#define TELVAR_ADAPTERS_FENWAR_COLUMN_CACHE_H

#include "adapters/fenwar/sync_state.h"

namespace fenwar {

// Makes table `index` of the list current: copies its entry, describes its
// columns ("select * from T", names up to the engine's 30 characters and
// never cut) and reads their key sequences from the catalog. Frees the
// previous table's buffers. 0, or -1 after reporting.
int cacheTableInfo(DatabaseSyncState& state, size_t index);

// Allocates the value buffer of every column that has one; -1 after
// printing (printIfNot) when memory runs out. freeColumnBuffers releases them
// (whenever a statement bound to them is freed).
int allocateColumnBuffers(DatabaseSyncState& state);
void freeColumnBuffers(DatabaseSyncState& state);

// Frees the upload cursor, when open, and the buffers bound to it.
void freeUploadCursor(DatabaseSyncState& state);

// Binds every buffered column of the current table to its result column
// (column i + 1) and "$dirty" to the column after the last. 0, or -1 after
// reporting.
int bindResultColumns(DatabaseSyncState& state, SQLHSTMT statement);

// Binds a buffered column as input parameter `number`; its length is the
// indicator. A long column binds nothing here (bindValueFromBlock). 0, or
// -1 after reporting.
int bindColumnParameter(DatabaseSyncState& state, CachedColumn& column, SQLHSTMT statement, SQLUSMALLINT number);

// Appends the current row's value of column `index` of the cursor (its
// result column index + 1) to a row block: CHAR without trailing blanks,
// integers as decimal text, a long column read with SQLGetData. 0, or -1
// after reporting (a fetch failure, an unknown type) or printing.
int encodeColumnValue(DatabaseSyncState& state, rowblock::Block& row, size_t index, SQLHSTMT cursor);

// The bytes of a buffered column's current value that its buffer holds:
// min(indicator, buffer size less the terminator of text). Empty for NULL.
std::span<const uint8_t> bufferedBytes(const CachedColumn& column);

// Reads the next value of a block into a buffered column: NULL gives length
// -1; an integer is read into the 32-bit buffer (one outside the column's
// range, SMALLINT's 16 bits included, fails, never wrapped); a BLOB longer
// than the buffer fails (KRTC410E); CHAR or VARCHAR text that does not fit
// with its terminator is cut and counted (KRTC415W, code 2), a DATE, TIME or
// TIMESTAMP value fails instead. A DECIMAL value goes in its shortest form
// (kvoe::compactDecimalText), so that every number within the column fits;
// one that does not fit is refused (code 1) with its row. 0; 1 after that
// report (the reader is past the value); or -1 after reporting (KRTC414E at
// the end of the data).
int readValueIntoColumn(DatabaseSyncState& state, CachedColumn& column, rowblock::Reader& reader);

// Binds the next value of a block in place as parameter `number` of a long
// column (CHAR, VARCHAR or BLOB); the block must stay in place until the
// statement has run. 0, or -1 after reporting.
int bindValueFromBlock(DatabaseSyncState& state, SQLHSTMT statement, SQLUSMALLINT number, CachedColumn& column,
                       rowblock::Reader& reader);

// True when the table has at least one key column.
bool hasKeyColumns(const DatabaseSyncState& state);

}  // namespace fenwar

#endif
