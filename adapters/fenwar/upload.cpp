// The upload and the clearing of sent changes: see upload.h and README.md.
#include "adapters/fenwar/upload.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "adapters/fenwar/column_cache.h"
#include "adapters/fenwar/engine_calls.h"
#include "adapters/fenwar/fenwar_messages.h"
#include "adapters/fenwar/report.h"
#include "common/codepages.h"
#include "common/message_codes.h"
#include "platform/sys/platform_hooks.h"

namespace fenwar {

namespace {

using engine::succeeded;

constexpr intptr_t kCursorHint = 32;

// The most bytes made room for at once in the block buffer.
constexpr long long kMostReservedBytes = 16 << 20;

// What a step over one table gives collectTableChanges.
enum StepResult {
  kMessageFull = 0,   // the budget is spent; the table goes on in the next message
  kAllRowsAdded = 1,  // every changed row of the table is in
  kNoChangedRows = 2,
  kNoRoomToStart = 3,  // the table does not start in this message
};

enum class Verb { Remove, Insert, Update };

Verb verbOf(SQLINTEGER dirty) {
  if (dirty == kDirtyDeleted) return Verb::Remove;
  return dirty == kDirtyInserted ? Verb::Insert : Verb::Update;
}

int16_t verbBit(Verb verb) {
  switch (verb) {
    case Verb::Remove: return kSentRemoves;
    case Verb::Insert: return kSentInserts;
    case Verb::Update: return kSentUpdates;
  }
  return 0;
}

const tchar* verbWord(Verb verb) {
  switch (verb) {
    case Verb::Remove: return T("remove");
    case Verb::Insert: return T("insert");
    case Verb::Update: return T("update");
  }
  return T("");
}

// op "1": only inserts are sent, local updates and deletes are discarded.
bool insertsOnly(const DatabaseSyncState& state) {
  return text::equalsNoCaseAscii(text::tstring_view(state.op), text::tstring_view(T("1")));
}

// A new element under `parent`; NULL when the tree cannot take it.
Node* appendElement(Node* parent, int tag) {
  Node* node = nodeCreate(parent, NODE_ELEMENT, tag);
  if (node == nullptr || nodeAppendChild(parent, node) == nullptr) return nullptr;
  return node;
}

// The REFRESH or SYNCHRONIZE element of a message: id "1", target subs.
Node* appendRequest(DatabaseSyncState& state, Node* message, int tag) {
  Node* request = appendElement(message, tag);
  if (request == nullptr) return nullptr;
  nodeSetAttributeSZ(request, ATTR_ID, T("1"));
  nodeSetAttributeSZ(request, ATTR_TARGET, state.subs.c_str());
  return request;
}

int outOfMemory() {
  printIfNot(0, messages::kGrowFailed);
  return -1;
}

// A RELATION_DATA_BLOCK of the current table with the rows as its binary
// content; the verb's bit joins the table's sent verbs. -1 after printing.
int appendBlock(DatabaseSyncState& state, Node* sync, Verb verb, const rowblock::Block& rows) {
  Node* block = appendElement(sync, TAG_RELATION_DATA_BLOCK);
  if (block == nullptr) return outOfMemory();
  nodeSetAttributeSZ(block, ATTR_NAME, state.currentTable.name.c_str());
  nodeSetAttributeSZ(block, ATTR_VERB, verbWord(verb));
  Node* data = nodeCreate(block, NODE_BINARY, 0);
  if (data == nullptr || nodeAppendChild(block, data) == nullptr) return outOfMemory();
  // Appended to the new node: the EPOC builds of the tree library bind no setter of binary data.
  if (nodeAppendBinaryData(data, rows.data(), static_cast<int>(rows.size())) == nullptr && !rows.empty()) {
    return outOfMemory();
  }
  state.currentTable.sentVerbs = static_cast<int16_t>(state.currentTable.sentVerbs | verbBit(verb));
  return 0;
}

// Where the key values of an encoded row lie in its block: begin and end
// offsets, one pair per key value.
using KeySpans = std::vector<std::pair<size_t, size_t>>;

// Appends the cursor's current row to the block: every column in table
// order, or for a removed row only the key columns; the places of its key
// values go to `keys`. -1 after reporting.
int encodeRow(DatabaseSyncState& state, rowblock::Block& block, Verb verb, KeySpans& keys) {
  keys.clear();
  for (size_t i = 0; i < state.columns.size(); ++i) {
    const bool key = state.columns[i].keySequence != 0;
    if (verb == Verb::Remove && !key) continue;
    const size_t from = block.size();
    if (encodeColumnValue(state, block, i, state.uploadCursor) != 0) return -1;
    if (key) keys.emplace_back(from, block.size());
  }
  return 0;
}

// Keeps the keys of a row that goes to the server, for clearSentChanges:
// the row is the block from `rowStart`, its key values at `keys`.
void recordSent(DatabaseSyncState& state, const rowblock::Block& block, size_t rowStart, const KeySpans& keys,
                Verb verb) {
  SentRows& sent = state.tables[state.currentIndex].sent;
  SentKeys& kept = verb == Verb::Remove ? sent.removedKeys : sent.changedKeys;
  ++(verb == Verb::Remove ? sent.removes : sent.changes);
  kept.startRow(block.size() - rowStart);
  for (auto [from, to] : keys) kept.appendValue(std::span<const uint8_t>(block).subspan(from, to - from));
}

// Opens the change cursor of the current table. 0, or -1 after reporting.
int openChangeCursor(DatabaseSyncState& state) {
  engine::Statement statement;
  if (statement.allocate(state.connection) != SQL_SUCCESS) {
    statement.reset();
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoStatement);
    return -1;
  }
  text::tstring sql = messages::kSelect;
  for (const CachedColumn& column : state.columns) {
    sql += column.name;
    sql += T(",");
  }
  sql += messages::kDirtyFrom;
  sql += state.currentTable.name;
  sql += insertsOnly(state) ? messages::kOrderInsertsOnly : messages::kOrderChanged;
  if (!succeeded(engine::setAttribute(statement.get(), SQL_ATTR_CURSOR_HINT, kCursorHint)) ||
      !succeeded(engine::setAttribute(statement.get(), SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED))) {
    reportSqlError(state, kStepFailed, statement.get());
    return -1;
  }
  bool ran = succeeded(engine::execDirect(statement.get(), sql));
  if (!ran) reportSqlError(state, kStepFailed, statement.get());
  trace(state, sql);
  if (!ran) return -1;
  state.uploadCursor = statement.release();
  return 0;
}

// Fetches the cursor's next row: true for a row, false at the end; -1 in
// `failed` after reporting a failed fetch.
bool fetchRow(DatabaseSyncState& state, int& failed) {
  SQLRETURN rc = SQLFetch(state.uploadCursor);
  if (rc == SQL_SUCCESS) return true;
  if (rc != SQL_NO_DATA) {
    reportSqlError(state, kStepFailed, state.uploadCursor);
    failed = -1;
  }
  return false;
}

// Adds the current table's changed rows to the message, one block per run
// of rows of one verb, until the budget is spent. Rows are encoded straight
// into the state's block buffer, whose memory stays from one message to
// the next. A StepResult or -1.
int appendChangedRows(DatabaseSyncState& state, Node* sync, long long& budget, bool first) {
  if (!first && budget < state.rowEstimate) return kNoRoomToStart;
  const bool keyed = hasKeyColumns(state);
  rowblock::Block& rows = state.blockBuffer;
  rows.clear();
  KeySpans keys;
  // The rows of a message fit its budget: room for them is made once, not
  // by growing the block as they come.
  if (budget > 0 && budget <= kMostReservedBytes && rows.capacity() < static_cast<size_t>(budget)) {
    rows.reserve(static_cast<size_t>(budget));
  }
  std::optional<Verb> current;
  int result = kNoChangedRows, failed = 0;
  bool refusedRemoves = false;
  while (fetchRow(state, failed)) {
    Verb verb = verbOf(state.dirtyValue);
    if (verb == Verb::Remove && !keyed) {  // a remove without keys would name no row
      if (!refusedRemoves) {
        reportAdapterError(state, kCountedProblem, messages::kKeylessRemoves + state.currentTable.name);
      }
      refusedRemoves = true;
      continue;
    }
    if (current && *current != verb && !rows.empty()) {
      if (appendBlock(state, sync, *current, rows) != 0) return -1;
      rows.clear();
    }
    current = verb;
    const size_t start = rows.size();
    if (encodeRow(state, rows, verb, keys) != 0) return -1;
    recordSent(state, rows, start, keys, verb);
    result = kAllRowsAdded;
    budget -= static_cast<long long>(rows.size() - start);
    if (budget < state.rowEstimate) {
      result = kMessageFull;
      break;
    }
  }
  if (failed != 0) return -1;
  if (!rows.empty() && appendBlock(state, sync, *current, rows) != 0) return -1;
  return result;
}

// The value of a column as a read-only report shows it. -1 in `failed`
// after reporting an unknown type.
text::tstring shownValue(DatabaseSyncState& state, const CachedColumn& column, int& failed) {
  if (column.isLong) return T("(long value)");
  if (column.length == SQL_NULL_DATA) return {};
  switch (column.sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT: {
      int32_t value = 0;
      std::memcpy(&value, column.buffer.data(), sizeof(value));
      return text::formatInt<tchar>(value);
    }
    case SQL_BLOB:
      return T("(binary)");
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_DECIMAL:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: {
      std::span<const uint8_t> bytes = bufferedBytes(column);
      if (uint64_t(column.length) > bytes.size()) reportAdapterError(state, kCountedProblem, messages::kTruncating);
      text::tstring value(bytes.size() / sizeof(tchar), tchar(0));
      std::memcpy(value.data(), bytes.data(), value.size() * sizeof(tchar));
      return value;
    }
    default:
      reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedType);
      failed = -1;
      return {};
  }
}

// Reports every changed row of a read-only table, sends none; their marks
// are cleared with the others after the upload. A StepResult or -1.
int reportReadOnlyChanges(DatabaseSyncState& state) {
  int result = kNoChangedRows, failed = 0;
  rowblock::Block row;
  KeySpans keys;
  while (fetchRow(state, failed)) {
    Verb verb = verbOf(state.dirtyValue);
    state.currentTable.sentVerbs = static_cast<int16_t>(state.currentTable.sentVerbs | verbBit(verb));
    row.clear();
    if (encodeRow(state, row, verb, keys) != 0) return -1;
    recordSent(state, row, 0, keys, verb);
    reportAdapterError(state, kCountedProblem, messages::kReadOnlyTable + state.currentTable.name);
    notifyListener(state, MSG_ADAPTER_COUNTED, messages::kRejectedRecordInfo);
    text::tstring line;
    for (const CachedColumn& column : state.columns) {
      line += T("\n");
      line += column.name;
      line += T(": ");
      line += shownValue(state, column, failed);
      if (failed != 0) return -1;
    }
    notifyListener(state, MSG_ADAPTER_COUNTED, line.c_str());
    result = kAllRowsAdded;
  }
  return failed != 0 ? -1 : result;
}

// Adds the changes of the tables from the current one on: 0 the message is
// full, 1 rows were added and the list is done, 2 the list is done and this
// message got no rows, -1 after reporting.
int collectTableChanges(DatabaseSyncState& state, Node* sync, long long& budget) {
  bool first = true;
  for (size_t i = state.currentIndex; i < state.tables.size(); ++i) {
    if (i != state.currentIndex) {
      freeUploadCursor(state);
      if (cacheTableInfo(state, i) != 0) return -1;
    }
    if (state.uploadCursor == 0) {
      if (openChangeCursor(state) != 0 || allocateColumnBuffers(state) != 0 ||
          bindResultColumns(state, state.uploadCursor) != 0) {
        return -1;
      }
    }
    int rc = (state.currentTable.options & kReadOnlyTable) != 0 ? reportReadOnlyChanges(state)
                                                                : appendChangedRows(state, sync, budget, first);
    if (rc == -1) return -1;
    if (rc == kMessageFull || rc == kAllRowsAdded) state.tables[i].sentVerbs = state.currentTable.sentVerbs;
    if (rc == kMessageFull || rc == kNoRoomToStart) return 0;
    if (rc == kAllRowsAdded) first = false;
  }
  return first ? 2 : 1;
}

// A new upload: nothing of an earlier one counts as sent.
void startUpload(DatabaseSyncState& state) {
  for (TableEntry& table : state.tables) {
    table.sentVerbs = 0;
    table.sent = SentRows();
  }
}

int getUpdates(DatabaseSyncState& state, Node* message, int budget) {
  Node* sync = appendRequest(state, message, TAG_SYNCHRONIZE);
  if (sync == nullptr) return outOfMemory();
  if (state.uploadState == kUploadNothingRead) {
    if (state.tables.empty()) {
      state.uploadState = kUploadFinished;
      reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoTables);
      return -1;
    }
    startUpload(state);
    if (cacheTableInfo(state, 0) != 0) return -1;
    state.uploadState = kUploadRowsPending;
  } else if (state.uploadState == kUploadFinished) {
    printIfNot(0, messages::kUnexpectedGetUpdates);
    return -1;
  } else if (state.uploadState != kUploadRowsPending) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedUploadState);
    return -1;
  }
  long long left = budget;
  int rc = collectTableChanges(state, sync, left);
  if (rc == -1) return -1;
  if (rc == 0) return 0;
  state.uploadState = kUploadFinished;
  freeUploadCursor(state);
  rowblock::Block().swap(state.blockBuffer);
  return 1;
}

int prepareRefresh(DatabaseSyncState& state, Node* message) {
  if (state.tables.empty()) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoTables);
    return -1;
  }
  return appendRequest(state, message, TAG_REFRESH) != nullptr ? 1 : outOfMemory();
}

// Runs one clearing text on a new statement with the attributes; no row to
// change is no failure. 0, or -1 after reporting. Not traced.
int runClear(DatabaseSyncState& state, engine::Statement& statement, const text::tstring& sql,
             std::initializer_list<std::pair<SQLINTEGER, intptr_t>> attributes, bool prepareOnly) {
  if (statement.allocate(state.connection) != SQL_SUCCESS) {
    statement.reset();
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoStatement);
    return -1;
  }
  for (auto [attribute, value] : attributes) {
    if (!succeeded(engine::setAttribute(statement.get(), attribute, value))) {
      reportSqlError(state, kStepFailed, statement.get());
      return -1;
    }
  }
  SQLRETURN rc = prepareOnly ? engine::prepare(statement.get(), sql) : engine::execDirect(statement.get(), sql);
  if (succeeded(rc) || rc == SQL_NO_DATA || readSqlState(state, statement.get()) == "02000") return 0;
  reportSqlError(state, kStepFailed, statement.get());
  return -1;
}

// Runs a prepared clearing statement once per sent row, its parameters the
// row's keys. 0, or -1 after reporting.
int executePerKey(DatabaseSyncState& state, SQLHSTMT statement, const SentKeys& keys) {
  SQLUSMALLINT number = 0;
  for (CachedColumn& column : state.columns) {
    if (column.keySequence != 0 && bindColumnParameter(state, column, statement, ++number) != 0) return -1;
  }
  for (const rowblock::Block& chunk : keys.chunks) {
    rowblock::Reader reader(chunk);
    while (!reader.atEnd()) {
      number = 0;
      for (CachedColumn& column : state.columns) {
        if (column.keySequence == 0) continue;
        ++number;
        int rc = column.isLong ? bindValueFromBlock(state, statement, number, column, reader)
                               : readValueIntoColumn(state, column, reader);
        if (rc != 0) return -1;
      }
      SQLRETURN rc = SQLExecute(statement);
      if (!succeeded(rc) && rc != SQL_NO_DATA && readSqlState(state, statement) != "02000") {
        reportSqlError(state, kStepFailed, statement);
        return -1;
      }
    }
  }
  return 0;
}

// Clears the marks of the rows of table `index` that were sent, row by row
// by their keys: used when the table holds marks that were not sent. A
// table without key columns keeps its marks (reported, sent again later).
int clearByKeys(DatabaseSyncState& state, size_t index, bool removes) {
  if (cacheTableInfo(state, index) != 0) return -1;
  const TableEntry& table = state.tables[index];
  if (!hasKeyColumns(state)) {
    reportAdapterError(state, kCountedProblem, messages::kKeylessMarksKept + table.name);
    return 0;
  }
  text::tstring sql = removes ? messages::kDeleteFrom : messages::kUpdate;
  sql += table.name;
  if (removes) {
    sql += messages::kWhereDeleted;
  } else {
    sql += messages::kSetUnchanged;
    sql += messages::kWhereDirty;
  }
  for (const CachedColumn& column : state.columns) {
    if (column.keySequence == 0) continue;
    sql += messages::kAndKey;
    sql += column.name;
    sql += messages::kEqualsParameter;
  }
  if (allocateColumnBuffers(state) != 0) return -1;
  engine::Statement statement;
  int rc = removes ? runClear(state, statement, sql,
                              {{SQL_ATTR_CURSOR_HINT, kCursorHint},
                               {SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED},
                               {SQL_ATTR_DELETE_MODE, SQL_DELETE_PHYSICAL}},
                              true)
                   : runClear(state, statement, sql,
                              {{SQL_ATTR_CURSOR_HINT, kCursorHint}, {SQL_ATTR_DIRTY_MODE, SQL_DIRTY_NOT_MARKED}}, true);
  if (rc == 0) rc = executePerKey(state, statement.get(), removes ? table.sent.removedKeys : table.sent.changedKeys);
  statement.reset();
  freeColumnBuffers(state);
  return rc;
}

int clearRemoved(DatabaseSyncState& state, const text::tstring& name) {
  engine::Statement statement;
  return runClear(state, statement, messages::kDeleteFrom + name + messages::kWhereDeleted,
                  {{SQL_ATTR_CURSOR_HINT, kCursorHint},
                   {SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED},
                   {SQL_ATTR_DELETE_MODE, SQL_DELETE_PHYSICAL}},
                  false);
}

int clearChanged(DatabaseSyncState& state, const text::tstring& name, const tchar* where) {
  engine::Statement statement;
  return runClear(state, statement, messages::kUpdate + name + messages::kSetUnchanged + where,
                  {{SQL_ATTR_CURSOR_HINT, kCursorHint}, {SQL_ATTR_DIRTY_MODE, SQL_DIRTY_NOT_MARKED}}, false);
}

// Clears the marks of one table after the last message. The blanket texts
// run when the table holds exactly as many marks as were sent; otherwise a
// row changed while the upload ran, and only the rows sent are cleared.
int clearTable(DatabaseSyncState& state, size_t index) {
  const TableEntry& table = state.tables[index];
  const bool discard = insertsOnly(state);
  const bool removes = (table.sentVerbs & kSentRemoves) != 0 || discard;
  const bool changes = (table.sentVerbs & (kSentUpdates | kSentInserts)) != 0;
  if (!removes && !changes) return 0;
  MarkCounts marks;
  if (!countMarks(state, table.name, marks, kStepFailed)) return -1;
  const text::tstring name = table.name;
  uint32_t discarded = 0;
  if (removes) {
    int rc = discard || marks.deleted == table.sent.removes ? clearRemoved(state, name) : clearByKeys(state, index, true);
    if (rc != 0) return -1;
    if (discard) discarded += marks.deleted;
  }
  if (changes) {
    uint32_t marked = discard ? marks.inserted : marks.inserted + marks.updated;
    if (marked == state.tables[index].sent.changes) {
      if (clearChanged(state, name, messages::kWhereDirty) != 0) return -1;
    } else if (clearByKeys(state, index, false) != 0 ||
               (discard && clearChanged(state, name, messages::kWhereUpdated) != 0)) {
      return -1;
    }
    if (discard) discarded += marks.updated;
  }
  if (discarded > 0) trace(state, text::formatInt<tchar>(discarded) + messages::kTraceDiscardedMarks + name);
  return 0;
}

int clearSentChanges(DatabaseSyncState& state) {
  for (size_t i = 0; i < state.tables.size(); ++i) {
    if (clearTable(state, i) != 0) return -1;
  }
  startUpload(state);
  return 0;
}

}  // namespace

bool countMarks(DatabaseSyncState& state, text::tstring_view table, MarkCounts& counts, int failureCode) {
  counts = MarkCounts();
  engine::Statement statement;
  if (statement.allocate(state.connection) != SQL_SUCCESS) {
    statement.reset();
    if (failureCode != 0) reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoStatement);
    return false;
  }
  text::tstring sql = messages::kSelectDirty;
  sql += table;
  sql += messages::kWhereDirty;
  SQLINTEGER dirty = 0, indicator = 0;
  bool ok = succeeded(engine::setAttribute(statement.get(), SQL_ATTR_CURSOR_HINT, kCursorHint)) &&
            succeeded(engine::setAttribute(statement.get(), SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED)) &&
            succeeded(engine::execDirect(statement.get(), sql)) &&
            succeeded(SQLBindCol(statement.get(), 1, SQL_C_LONG, &dirty, sizeof(dirty), &indicator));
  SQLRETURN rc = SQL_SUCCESS;
  while (ok && succeeded(rc = SQLFetch(statement.get()))) {
    Verb verb = verbOf(dirty);
    ++(verb == Verb::Remove ? counts.deleted : verb == Verb::Insert ? counts.inserted : counts.updated);
  }
  ok = ok && rc == SQL_NO_DATA;
  if (!ok && failureCode != 0) reportSqlError(state, failureCode, statement.get());
  return ok;
}

int prepareMessage(DatabaseSyncState& state, Node* message, int budget) {
  state.failureReported = false;
  int rc = -1;
  if (state.mode == kModeRefresh) {
    rc = prepareRefresh(state, message);
  } else if (state.mode == kModeSynchronize) {
    if (state.uploadState == kUploadNothingRead) freeUploadCursor(state);
    rc = getUpdates(state, message, budget);
  } else {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedMode);
  }
  if (rc == -1 && !state.failureReported) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUploadFailed + state.errorText);
  }
  return rc;
}

int onMessageSent(DatabaseSyncState& state, int last) {
  if ((last & 0xFF) == 0 || state.mode != kModeSynchronize) return 0;
  return clearSentChanges(state);
}

}  // namespace fenwar
