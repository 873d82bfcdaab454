// The apply of the server's rows: see apply.h and README.md.
//
// Every block step makes its table current, checks that the block's values
// can all be read and make whole rows before anything is written, allocates
// the value buffers and prepares its statements on first need, and frees
// both before it returns. Values of buffered columns are read into their
// buffers; a long column's value is bound in place from the block, on
// whichever statement runs the row, from the offset where it starts.
#include "adapters/fenwar/apply.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "adapters/fenwar/column_cache.h"
#include "adapters/fenwar/engine_calls.h"
#include "adapters/fenwar/fenwar_messages.h"
#include "adapters/fenwar/rejected_reports.h"
#include "adapters/fenwar/report.h"
#include "common/codepages.h"
#include "common/message_codes.h"
#include "common/table_name.h"
#include "platform/sys/fault_point.h"

namespace fenwar {

namespace {

using engine::succeeded;

constexpr intptr_t kCursorHint = 32;

// A refresh commits after this many rows.
constexpr int kRowsPerCommit = 512;

enum class BlockKind { Plain, Conflict, Denied };

// One vostApplyMessage.
struct Apply {
  DatabaseSyncState& state;
  bool commitsRows = false;  // a refresh in a build with transactions
  int rowsSinceCommit = 0;
};

// ------------------------------------------------------------ transactions

// The Windows CE and desktop builds apply a message in engine transactions:
// a synchronize message in one, a refresh committed every kRowsPerCommit
// rows and at the end of the message. A row the engine refuses fails alone
// (every statement of the engine is atomic) and the others stay. The EPOC
// build imports no transaction call of the engine and writes with
// autocommit, each row its own commit.
#if defined(TELVAR_EPOC) && TELVAR_EPOC
constexpr bool kTransactions = false;

// Never reached in the EPOC build (kTransactions is false).
bool setAutocommit(DatabaseSyncState&, intptr_t) { return true; }
bool commit(DatabaseSyncState&) { return true; }
#else
constexpr bool kTransactions = true;

bool setAutocommit(DatabaseSyncState& state, intptr_t value) {
  return succeeded(engine::setConnectionAttribute(state.connection, SQL_ATTR_AUTOCOMMIT, value));
}

bool commit(DatabaseSyncState& state) { return succeeded(SQLEndTran(SQL_HANDLE_DBC, state.connection, SQL_COMMIT)); }
#endif

// Commits the message's rows and turns autocommit on again; false after
// reporting.
bool endTransaction(DatabaseSyncState& state) {
  bool committed = commit(state);
  bool restored = setAutocommit(state, SQL_AUTOCOMMIT_ON);
  if (committed && restored) return true;
  reportAdapterError(state, MSG_ADAPTER_FAILURE,
                     state.mode == kModeRefresh ? messages::kTransactionFailed : messages::kSynchronizeCommitFailed);
  return false;
}

// Counts a row of a refresh; every kRowsPerCommit rows the work is
// committed. False after reporting a failed commit.
bool countRow(Apply& apply) {
  if (!apply.commitsRows || ++apply.rowsSinceCommit < kRowsPerCommit) return true;
  apply.rowsSinceCommit = 0;
  if (commit(apply.state)) return true;
  reportAdapterError(apply.state, MSG_ADAPTER_FAILURE, messages::kTransactionFailed);
  return false;
}

// ------------------------------------------------------------ statements

// Which columns a statement names, in the order of its parameters.
enum class Names {
  All,             // insert: column i is parameter i + 1
  NonKeyThenKeys,  // update: non-key columns 1..m, then key columns m+1..m+k
  Keys,            // keyed delete and denied update: key columns 1..k
};

// A statement of a block step with the parameter number of every column of
// the current table (0 for a column it does not name).
struct Prepared {
  engine::Statement statement;
  std::vector<SQLUSMALLINT> numbers;
};

bool isKey(const CachedColumn& column) { return column.keySequence != 0; }

std::vector<SQLUSMALLINT> parameterNumbers(const DatabaseSyncState& state, Names names) {
  std::vector<SQLUSMALLINT> numbers(state.columns.size(), 0);
  SQLUSMALLINT next = 0;
  if (names != Names::Keys) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (names == Names::All || !isKey(state.columns[i])) numbers[i] = ++next;
    }
  }
  if (names != Names::All) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (isKey(state.columns[i])) numbers[i] = ++next;
    }
  }
  return numbers;
}

// "name=?" for every key column (or every non-key column), in table order,
// joined by the separator.
text::tstring assignments(const DatabaseSyncState& state, bool keys, const tchar* separator) {
  text::tstring text;
  for (const CachedColumn& column : state.columns) {
    if (isKey(column) != keys) continue;
    if (!text.empty()) text += separator;
    text += column.name;
    text += messages::kEqualsParameter;
  }
  return text;
}

bool hasNonKeyColumns(const DatabaseSyncState& state) {
  for (const CachedColumn& column : state.columns) {
    if (!isKey(column)) return true;
  }
  return false;
}

// Allocates a statement (an allocation that answers 1 is accepted when
// `acceptInfo`), prepares the text with the cursor hint set before and the
// attributes after, and binds every buffered column it names. The text is
// traced. False after reporting; the statement is then freed.
bool prepareStatement(DatabaseSyncState& state, Prepared& prepared, const text::tstring& sql, Names names,
                      std::initializer_list<std::pair<SQLINTEGER, intptr_t>> attributes, bool acceptInfo) {
  SQLRETURN rc = prepared.statement.allocate(state.connection);
  if (rc != SQL_SUCCESS && !(acceptInfo && rc == SQL_SUCCESS_WITH_INFO)) {
    prepared.statement.reset();
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoStatement);
    return false;
  }
  SQLHSTMT statement = prepared.statement.get();
  bool ok = succeeded(engine::setAttribute(statement, SQL_ATTR_CURSOR_HINT, kCursorHint)) &&
            succeeded(engine::prepare(statement, sql));
  for (auto [attribute, value] : attributes) ok = ok && succeeded(engine::setAttribute(statement, attribute, value));
  if (!ok) {
    reportSqlError(state, kStepFailed, statement);
    trace(state, sql);
    prepared.statement.reset();
    return false;
  }
  trace(state, sql);
  prepared.numbers = parameterNumbers(state, names);
  for (size_t i = 0; i < state.columns.size(); ++i) {
    if (prepared.numbers[i] == 0) continue;
    if (bindColumnParameter(state, state.columns[i], statement, prepared.numbers[i]) != 0) {
      prepared.statement.reset();
      return false;
    }
  }
  return true;
}

// The insert ("insert into T (c1,...,cn) values(?,...,?)") or the update
// ("update T set c=?,... where k=? and ..."), neither recorded as a local
// change.
bool prepareWrite(DatabaseSyncState& state, Prepared& prepared, bool insert) {
  text::tstring sql;
  if (insert) {
    text::tstring names, markers;
    for (const CachedColumn& column : state.columns) {
      if (!names.empty()) {
        names += T(",");
        markers += T(",");
      }
      names += column.name;
      markers += T("?");
    }
    sql = messages::kInsertInto + state.currentTable.name + T(" (") + names + messages::kValues + markers + T(")");
  } else {
    sql = messages::kUpdate + state.currentTable.name + messages::kSet + assignments(state, false, T(",")) +
          messages::kWhere + assignments(state, true, messages::kAndKey);
  }
  return prepareStatement(state, prepared, sql, insert ? Names::All : Names::NonKeyThenKeys,
                          {{SQL_ATTR_DIRTY_MODE, SQL_DIRTY_NOT_MARKED}}, insert);
}

// What running a statement for one row gave.
enum class Outcome {
  Done,
  NoRow,      // 100, or SQLSTATE 02000
  Duplicate,  // 23505
  Refused,    // any other failure: the row is reported and skipped
  Stop,       // 58004, 58005 or 57011: resources or storage; the block stops
};

Outcome execute(DatabaseSyncState& state, SQLHSTMT statement) {
  SQLRETURN rc = SQLExecute(statement);
  if (succeeded(rc)) return Outcome::Done;
  if (rc == SQL_NO_DATA) return Outcome::NoRow;
  const std::string& sqlState = readSqlState(state, statement);
  if (sqlState == "02000") return Outcome::NoRow;
  if (sqlState == "23505") return Outcome::Duplicate;
  if (sqlState == "58004" || sqlState == "58005" || sqlState == "57011") return Outcome::Stop;
  return Outcome::Refused;
}

// ------------------------------------------------------------ rows

// Frees the column buffers when a block step ends, after its statements
// (declared after it) are freed.
struct ColumnBuffers {
  DatabaseSyncState& state;
  ~ColumnBuffers() { freeColumnBuffers(state); }
};

// True when every value of the block can be read and the values make whole
// rows of `width` values each.
bool holdsWholeRows(std::span<const uint8_t> data, size_t width) {
  if (width == 0) return data.empty();
  rowblock::Reader reader(data);
  size_t values = 0;
  for (; !reader.atEnd(); ++values) {
    if (reader.next().kind == rowblock::Value::Kind::PastEnd) return false;
  }
  return values % width == 0;
}

// Reads the row at the reader (its key columns only when `keysOnly`): each
// value's offset is kept; buffered columns take their values, long ones are
// stepped over (bindLongValues binds them). 0; 1 when a value was refused
// (reported, counted): the reader is past the row, which is skipped; or -1
// after reporting.
int readRow(DatabaseSyncState& state, rowblock::Reader& reader, bool keysOnly, std::vector<size_t>& offsets) {
  int result = 0;
  for (size_t i = 0; i < state.columns.size(); ++i) {
    CachedColumn& column = state.columns[i];
    if (keysOnly && !isKey(column)) continue;
    offsets[i] = reader.position();
    if (!column.isLong) {
      int rc = readValueIntoColumn(state, column, reader);
      if (rc < 0) return -1;
      if (rc > 0) result = 1;
    } else if (reader.next().kind == rowblock::Value::Kind::PastEnd) {
      reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kEndOfBlock);
      return -1;
    }
  }
  return result;
}

// Binds the current row's value of every long column the statement names,
// in place, from its offset in the block. 0, or -1 after reporting.
int bindLongValues(DatabaseSyncState& state, std::span<const uint8_t> data, const std::vector<size_t>& offsets,
                   const Prepared& prepared) {
  for (size_t i = 0; i < state.columns.size(); ++i) {
    if (!state.columns[i].isLong || prepared.numbers[i] == 0) continue;
    rowblock::Reader reader(data.subspan(offsets[i]));
    if (bindValueFromBlock(state, prepared.statement.get(), prepared.numbers[i], state.columns[i], reader) != 0) {
      return -1;
    }
  }
  return 0;
}

// A plain insert or update block: each row is written with the block's
// statement; an insert whose key is taken becomes an update (when the table
// has a key and non-key columns), an update that finds no row an insert.
// Both statements bind every column they name, long ones from the row's
// offsets. A refused row is reported (code 1) and skipped; a failure that
// stops the block reports the row (reportRejectedRow) and gives that
// report's result.
int applyWriteBlock(Apply& apply, std::span<const uint8_t> data, int verb) {
  DatabaseSyncState& state = apply.state;
  ColumnBuffers buffers{state};
  Prepared insert, update;
  bool isInsert = verb == kVerbInsert;
  Prepared& primary = isInsert ? insert : update;
  Prepared& fallback = isInsert ? update : insert;
  bool insertCanUpdate = hasKeyColumns(state) && hasNonKeyColumns(state);
  std::vector<size_t> offsets(state.columns.size(), 0);
  rowblock::Reader reader(data);
  size_t rowStart = 0;
  auto stop = [&] { return reportRejectedRow(state, data, verb, rowStart); };
  if (allocateColumnBuffers(state) != 0 || !prepareWrite(state, primary, isInsert)) return stop();
  while (!reader.atEnd()) {
    rowStart = reader.position();
    int read = readRow(state, reader, false, offsets);
    if (read < 0 || (read == 0 && bindLongValues(state, data, offsets, primary) != 0)) return stop();
    if (read > 0) {  // a value refused: the row is skipped
      if (!countRow(apply)) return -1;
      continue;
    }
    SQLHSTMT ran = primary.statement.get();
    Outcome outcome = execute(state, ran);
    bool fallBack = isInsert ? outcome == Outcome::Duplicate && insertCanUpdate : outcome == Outcome::NoRow;
    if (fallBack) {
      if (!fallback.statement && !prepareWrite(state, fallback, !isInsert)) return stop();
      if (bindLongValues(state, data, offsets, fallback) != 0) return stop();
      ran = fallback.statement.get();
      outcome = execute(state, ran);
    }
    if (outcome == Outcome::Stop) {
      reportSqlError(state, kStepFailed, ran);
      return stop();
    }
    if (outcome == Outcome::Refused || outcome == Outcome::Duplicate) reportSqlError(state, kCountedProblem, ran);
    faultPoint("fenwar-row-applied");
    if (!countRow(apply)) return -1;
  }
  return 0;
}

// A plain remove block ("delete from T where k=? and ...", rows removed for
// good) or a denied block ("update T set $dirty=<verb> where $dirty=0 and
// k=? and ...", not recorded as a local change, so that the mark stays and
// the row is sent again; a row changed or removed locally meanwhile keeps
// its own mark). Rows hold the key columns. A row the engine refuses is
// reported (code 1) and the next follows; a remove that cannot be prepared
// or read reports the row (reportRejectedRow) and gives that result, a
// denied block gives -1.
int applyKeyedBlock(Apply& apply, std::span<const uint8_t> data, int verb, BlockKind kind) {
  DatabaseSyncState& state = apply.state;
  bool denied = kind == BlockKind::Denied;
  ColumnBuffers buffers{state};
  Prepared keyed;
  std::vector<size_t> offsets(state.columns.size(), 0);
  rowblock::Reader reader(data);
  size_t rowStart = 0;
  auto stop = [&] { return denied ? -1 : reportRejectedRow(state, data, kVerbRemove, rowStart); };
  text::tstring where = assignments(state, true, messages::kAndKey);
  bool prepared = false;
  if (allocateColumnBuffers(state) == 0) {
    prepared = denied ? prepareStatement(state, keyed,
                                         messages::kUpdate + state.currentTable.name + messages::kSetDirty +
                                             text::formatInt<tchar>(verb) + messages::kWhereUnchanged + where,
                                         Names::Keys, {{SQL_ATTR_DIRTY_MODE, SQL_DIRTY_NOT_MARKED}}, false)
                      : prepareStatement(state, keyed, messages::kDeleteFrom + state.currentTable.name + messages::kWhere + where,
                                         Names::Keys,
                                         {{SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED},
                                          {SQL_ATTR_DELETE_MODE, SQL_DELETE_PHYSICAL}},
                                         false);
  }
  if (!prepared) return stop();
  while (!reader.atEnd()) {
    rowStart = reader.position();
    int read = readRow(state, reader, true, offsets);
    if (read < 0 || (read == 0 && bindLongValues(state, data, offsets, keyed) != 0)) return stop();
    if (read > 0) continue;  // a key refused: no row has it
    Outcome outcome = execute(state, keyed.statement.get());
    if (outcome != Outcome::Done && outcome != Outcome::NoRow) {
      reportSqlError(state, kCountedProblem, keyed.statement.get());
    }
    faultPoint("fenwar-row-applied");
  }
  return 0;
}

// ------------------------------------------------------------ blocks

int verbOf(const tchar* verb) {
  text::tstring_view word(verb);
  if (word == T("remove")) return kVerbRemove;
  if (word == T("insert")) return kVerbInsert;
  if (word == T("update")) return kVerbUpdate;
  return kVerbNone;
}

// The values one row of the block holds.
size_t rowWidth(const DatabaseSyncState& state, int verb, BlockKind kind) {
  size_t keys = 0;
  for (const CachedColumn& column : state.columns) keys += isKey(column) ? 1 : 0;
  if (kind == BlockKind::Conflict) return state.columns.size() + 2;
  if (kind == BlockKind::Denied || verb == kVerbRemove) return keys;
  return state.columns.size();
}

int refuseKeylessBlock(DatabaseSyncState& state) {
  reportAdapterError(state, kCountedProblem, messages::kKeylessBlock + state.currentTable.name);
  return 0;
}

// Applies one RELATION_DATA_BLOCK to the listed table it names. 0, or -1
// after a report that ends the message's apply.
int applyDataBlock(Apply& apply, Node* block, BlockKind kind) {
  DatabaseSyncState& state = apply.state;
  Node* binary = nodeFirstChild(block);
  if (binary == nullptr || nodeBinaryData(binary) == nullptr || nodeBinaryDataLength(binary) <= 0) return 0;
  std::span<const uint8_t> data(nodeBinaryData(binary), size_t(nodeBinaryDataLength(binary)));
  const tchar* name = nodeGetAttribute(block, ATTR_NAME);
  const tchar* verbText = nodeGetAttribute(block, ATTR_VERB);
  if (name == nullptr || verbText == nullptr) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedFormat);
    return -1;
  }
  // The listed table the block names, found as the engine finds a table
  // named without quotes: spelled so, else the one differing only in case.
  table_name::TableLookup<tchar> lookup(text::tstring_view(name), false);
  for (const TableEntry& entry : state.tables) lookup.offer(entry.name);
  size_t index = 0;
  while (index < state.tables.size() && !(lookup.found() && state.tables[index].name == lookup.name())) ++index;
  if (index == state.tables.size()) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoMatchingTable);
    return -1;
  }
  if (cacheTableInfo(state, index) != 0) return -1;
  int verb = verbOf(verbText);
  if (verb == kVerbNone && kind != BlockKind::Conflict) return 0;
  // An update of a table whose every column is a key is an insert.
  if (kind == BlockKind::Plain && verb == kVerbUpdate && !hasNonKeyColumns(state)) verb = kVerbInsert;
  // A remove, update or denied mark without a key would name every row.
  bool keyed = kind == BlockKind::Denied || (kind == BlockKind::Plain && verb != kVerbInsert);
  if (keyed && !hasKeyColumns(state)) return refuseKeylessBlock(state);
  if (!holdsWholeRows(data, rowWidth(state, verb, kind))) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kEndOfBlock);
    return -1;
  }
  if (kind == BlockKind::Conflict) return reportConflictRows(state, data, verb);
  if (kind == BlockKind::Denied || verb == kVerbRemove) return applyKeyedBlock(apply, data, verb, kind);
  return applyWriteBlock(apply, data, verb);
}

// Reports the first ERROR of the reply's first ERROR_LIST that has an
// "error" attribute (code -2, flags 0); the blocks are applied all the same.
void reportServerErrors(DatabaseSyncState& state, Node* reply) {
  Node* list = nodeFindChildByTag(reply, nullptr, TAG_ERROR_LIST);
  if (list == nullptr) return;
  for (Node* error = nodeFindChildByTag(list, nullptr, TAG_ERROR); error != nullptr;
       error = nodeFindChildByTag(list, error, TAG_ERROR)) {
    const tchar* code = nodeGetAttribute(error, ATTR_ERROR);
    if (code == nullptr) continue;
    text::tstring_view value(code);
    text::tstring text;
    if (value == T("zant.invalid_user/password")) {
      text = messages::kInvalidUser;
    } else if (value == T("zant.no_permission_to_sync")) {
      text = messages::kNotEnabled;
    } else {
      text = loggable(value);
    }
    notifyListener(state, MSG_ADAPTER_FAILURE, text.c_str());
    return;
  }
}

// Empties a table for a refresh: rows are removed for good, rows marked
// deleted too. 0, or -1 after reporting.
int deleteAllRows(DatabaseSyncState& state, const text::tstring& table) {
  engine::Statement statement;
  if (statement.allocate(state.connection) != SQL_SUCCESS) {
    statement.reset();
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoStatement);
    return -1;
  }
  SQLHSTMT handle = statement.get();
  SQLRETURN rc = engine::setAttribute(handle, SQL_ATTR_CURSOR_HINT, kCursorHint);
  if (succeeded(rc)) rc = engine::setAttribute(handle, SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED);
  if (succeeded(rc)) rc = engine::setAttribute(handle, SQL_ATTR_DELETE_MODE, SQL_DELETE_PHYSICAL);
  if (succeeded(rc)) rc = engine::execDirect(handle, messages::kDeleteFrom + table);
  if (succeeded(rc) || rc == SQL_NO_DATA || readSqlState(state, handle) == "02000") return 0;
  reportSqlError(state, kStepFailed, handle);
  return -1;
}

// The kind of a block from its "error" attribute; false after reporting a
// value that is neither "conflict" nor "denied".
bool blockKind(DatabaseSyncState& state, Node* block, BlockKind& kind) {
  const tchar* error = nodeGetAttribute(block, ATTR_ERROR);
  kind = BlockKind::Plain;
  if (error == nullptr) return true;
  text::tstring_view value(error);
  if (value == T("conflict")) kind = BlockKind::Conflict;
  if (value == T("denied")) kind = BlockKind::Denied;
  if (kind != BlockKind::Plain) return true;
  notifyListener(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedFormat);
  return false;
}

// Applies the RELATION_DATA_BLOCK children of a reply in order: any kind in
// a synchronize (each after a cancel poll), plain ones only in a refresh.
int applyBlocks(Apply& apply, Node* reply, bool synchronize) {
  List* children = nodeChildren(reply);
  int rc = 0;
  for (ListPosition* position = children != nullptr ? listHeadPosition(children) : nullptr; position != nullptr;) {
    auto* child = static_cast<Node*>(listNext(children, &position));
    if (synchronize && cancelRequested(apply.state)) return -1;
    if (nodeTag(child) != TAG_RELATION_DATA_BLOCK) continue;
    BlockKind kind = BlockKind::Plain;
    if (!blockKind(apply.state, child, kind)) return -1;
    if (!synchronize && kind != BlockKind::Plain) {
      notifyListener(apply.state, MSG_ADAPTER_FAILURE, messages::kUnexpectedFormat);
      return -1;
    }
    rc = applyDataBlock(apply, child, kind);
    if (rc < 0) return rc;
  }
  return rc;
}

int applySynchronize(Apply& apply, Node* message) {
  Node* reply = nodeFindChildByTag(message, nullptr, TAG_SYNCHRONIZE);
  if (reply == nullptr) return 0;
  reportServerErrors(apply.state, reply);
  return applyBlocks(apply, reply, true);
}

// A refresh reply; its first message ("message_id" 1) empties every listed
// table first.
int applyRefreshResult(Apply& apply, Node* message) {
  DatabaseSyncState& state = apply.state;
  Node* reply = nodeFindChildByTag(message, nullptr, TAG_REFRESH_RESULT);
  if (reply == nullptr) return 0;
  reportServerErrors(state, reply);
  const tchar* messageId = nodeGetAttribute(message, ATTR_MESSAGE_ID);
  if (messageId != nullptr && text::equalsNoCaseAscii(text::tstring_view(messageId), text::tstring_view(T("1")))) {
    for (const TableEntry& table : state.tables) {
      if (cancelRequested(state) || deleteAllRows(state, table.name) != 0) return -1;
    }
  }
  return applyBlocks(apply, reply, false);
}

}  // namespace

int applyMessage(DatabaseSyncState& state, Node* message) {
  if (message == nullptr) return 0;
  Apply apply{state};
  bool refresh = state.mode == kModeRefresh;
  auto applyReply = [&] { return refresh ? applyRefreshResult(apply, message) : applySynchronize(apply, message); };
  if (!kTransactions) return applyReply();
  apply.commitsRows = refresh;
  if (!setAutocommit(state, SQL_AUTOCOMMIT_OFF)) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE,
                       refresh ? messages::kTransactionFailed : messages::kSynchronizeCommitFailed);
    return -1;
  }
  // What was applied before a failure stays committed, as rows written one
  // by one would: a message stopped part-way is sent again whole, and
  // applying a row twice leaves it as applying it once.
  int rc = -1;
  try {
    rc = applyReply();
  } catch (...) {
    endTransaction(state);
    throw;
  }
  return endTransaction(state) ? rc : -1;
}

}  // namespace fenwar
