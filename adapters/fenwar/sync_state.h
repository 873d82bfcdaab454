// The database adapter's instance state: one DatabaseSyncState per vostOpen,
// with its table list, and what differs between its three builds.
//
// Builds: fenwar_ce keeps UTF-16 text and calls the engine's UTF-16 forms;
// fenwar_epoc (TELVAR_EPOC) and the desktop fenwar keep 8-bit text and
// behave alike (8-bit buffer sizes); they differ in how they export their
// entry points, in the default data source, and in transactions: the
// desktop build applies messages in transactions as the Windows CE build
// does, the EPOC build makes no transaction calls.
#ifndef TELVAR_ADAPTERS_FENWAR_SYNC_STATE_H
#define TELVAR_ADAPTERS_FENWAR_SYNC_STATE_H

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "common/adapter_plugin_scaffold.h"
#include "common/text.h"
#include "platform/kvoe/kvoe.h"
#include "platform/kvoe/table_lock.h"

namespace fenwar {

// True in the Windows CE build: UTF-16 text and the engine's UTF-16 calls.
inline constexpr bool kCeBuild = sizeof(tchar) == 2;

// The room of the state's fixed texts, terminator included; a longer value
// is cut to room - 1 characters.
inline constexpr size_t kIdRoom = 30;
inline constexpr size_t kSubsRoom = 20;
inline constexpr size_t kOpRoom = 5;
inline constexpr size_t kErrorTextRoom = 100;
inline constexpr size_t kTableNameRoom = 20;

// Sync modes of the resume record the adapter tells apart.
inline constexpr int kModeSynchronize = 1;
inline constexpr int kModeRefresh = 2;

// suSTATE, the upload's progress.
inline constexpr int kUploadNothingRead = 0;
inline constexpr int kUploadRowsPending = 2;
inline constexpr int kUploadFinished = 5;

// The change marker "$dirty": 0 unchanged, 1 deleted (the row is kept,
// hidden), 2 inserted, any other value updated.
inline constexpr SQLINTEGER kDirtyDeleted = 1;
inline constexpr SQLINTEGER kDirtyInserted = 2;

// TableEntry sent verbs.
inline constexpr int16_t kSentRemoves = 1;
inline constexpr int16_t kSentUpdates = 2;
inline constexpr int16_t kSentInserts = 4;

// TableEntry options: bit 0, a read-only table (its changes are reported,
// never sent).
inline constexpr int16_t kReadOnlyTable = 1;

// The table list grows by this many entries at a time.
inline constexpr size_t kTableListStep = 5;

// The key values of sent rows, in the order sent, as row-block values in
// chunks of about kChunkBytes. A chunk is never moved once written, so that
// keeping the keys costs the same for every row however many were sent, and
// the keys of one row never straddle two chunks.
struct SentKeys {
  static constexpr size_t kChunkBytes = 64 * 1024;
  std::vector<rowblock::Block> chunks;

  // Makes room in the last chunk for the keys of a row of at most `bytes`
  // bytes, which appendValue then adds. Throws std::bad_alloc.
  void startRow(size_t bytes) {
    if (chunks.empty() || chunks.back().size() + bytes > chunks.back().capacity()) {
      chunks.emplace_back().reserve(std::max(kChunkBytes, bytes));
    }
  }
  // REQUIRES: startRow made room for it.
  void appendValue(std::span<const uint8_t> value) {
    chunks.back().insert(chunks.back().end(), value.begin(), value.end());
  }
};

// The rows of one table an upload sent, by their keys, so that clearing
// the marks afterwards can tell rows that changed while the upload ran.
struct SentRows {
  uint32_t removes = 0;      // rows sent with the verb "remove"
  uint32_t changes = 0;      // rows sent with "insert" or "update"
  SentKeys removedKeys;      // the key values of each removed row, in table order
  SentKeys changedKeys;      // likewise of each inserted or updated row
};

// One table of the subscription, in "MISC1" order.
struct TableEntry {
  text::tstring name;      // a plain identifier (see isPlainTableName)
  int16_t options = 0;     // kReadOnlyTable
  int16_t sentVerbs = 0;   // verbs sent by the upload: kSentRemoves, kSentUpdates, kSentInserts
  SentRows sent;           // what the upload sent (kept only in the table list)
};

// One column of the current table, in table order (the order of
// "select *"), key and non-key columns alike.
struct CachedColumn {
  text::tstring name;       // as the engine describes it, up to its 30 characters
  SQLSMALLINT sqlType = 0;
  SQLUINTEGER size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = 0;
  SQLINTEGER keySequence = 0;   // place in the primary key, 0 for a non-key column
  bool isLong = false;          // no value buffer: values go through SQLGetData or the block
  size_t bufferSize = 0;        // bytes of the value buffer when allocated
  std::vector<uint8_t> buffer;  // the value buffer; empty when freed or long
  SQLINTEGER length = 0;        // the indicator: byte length, -1 for NULL
};

// The state of one subscription. Engine handles are 0 until allocated, so
// that vostClose frees exactly what a (possibly failed) vostInitialize made.
struct DatabaseSyncState : adapter_plugin::Handle {
  SQLHENV environment = 0;
  SQLHDBC connection = 0;
  SQLHSTMT uploadCursor = 0;
  std::vector<TableEntry> tables;
  std::vector<kvoe::TableWriterLock> writerLocks;  // held from the set-up to the close (writer_locks.h)
  // The current table: a copy of its entry and its index in the list, and
  // its column cache (column_cache.h).
  TableEntry currentTable;
  size_t currentIndex = 0;
  std::vector<CachedColumn> columns;
  int nonKeyColumnCount = 0;
  int rowEstimate = 0;           // the most bytes one encoded row of the table can take
  rowblock::Block blockBuffer;   // the block being filled; its memory serves every message of an upload
  SQLINTEGER dirtyValue = 0;     // "$dirty" of the upload cursor's current row
  SQLINTEGER dirtyIndicator = 0;
  int uploadState = kUploadNothingRead;  // suSTATE
  int mode = 0;         // the resume record's sync mode
  int resumeState = 0;  // non-zero: a resumed subscription
  text::tstring id, subs, op;  // from the initialization text
  text::tstring errorText;     // the last text given with flag 1, at most 99 characters
  std::string sqlState;        // the last SQLSTATE read, five characters or empty
  bool failureReported = false;  // a code -2 report was made (see reportAdapterError)

  // What the scaffold reports when an entry point's work throws: a failure
  // that ends the subscription, through reportAdapterError.
  void reportFailure(const tchar* message);
};

}  // namespace fenwar

#endif
