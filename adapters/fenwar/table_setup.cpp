// Table and index set-up from "MISC1", the table list and the reorganisation
// at close: see table_setup.h.
//
// Every SQL text here is a fixed beginning, a table name that passed
// isPlainTableName and a fixed end, or a record's own create text; each is
// built in a growing string.
#include "adapters/fenwar/table_setup.h"

#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "adapters/fenwar/definition_check.h"
#include "adapters/fenwar/engine_calls.h"
#include "adapters/fenwar/fenwar_messages.h"
#include "adapters/fenwar/report.h"
#include "adapters/fenwar/upload.h"
#include "adapters/fenwar/writer_locks.h"
#include "common/corvane.h"
#include "common/message_codes.h"
#include "common/printable_text.h"
#include "common/table_name.h"
#include "platform/kvoe/sql_types.h"

namespace fenwar {

namespace {

// Statement attribute values the set-up uses.
constexpr intptr_t kCursorHintSetup = 32;
constexpr intptr_t kCursorHintReorg = 0;

// The numbers that follow the table name in a reorganisation.
constexpr int kReorgFirst = 50;
constexpr int kReorgSecond = 6000;

constexpr tchar kStatusDrop = 'D';
constexpr tchar kStatusNew = 'N';
constexpr tchar kStatusUpdated = 'U';
constexpr tchar kStatusCurrent = 'O';

const text::tstring_view kTableType = T("table");
const text::tstring_view kIndexType = T("index");

using engine::succeeded;

// The options of a table record: the decimal value of its attributes, 0
// when they hold no digits.
int16_t tableOptions(text::tstring_view attributes) {
  int value = 0;
  for (tchar c : attributes) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return static_cast<int16_t>(value);
}

// The walk's one statement, allocated on first need. 0 after reporting.
class SharedStatement {
 public:
  explicit SharedStatement(DatabaseSyncState& state) : state_(state) {}

  SQLHSTMT get(bool forTable) {
    if (statement_) return statement_.get();
    if (statement_.allocate(state_.connection) != SQL_SUCCESS) {
      statement_.reset();
      reportAdapterError(state_, MSG_ADAPTER_FAILURE, messages::kNoStatement);
      return 0;
    }
    if (forTable && !succeeded(engine::setAttribute(statement_.get(), SQL_ATTR_CURSOR_HINT, kCursorHintSetup))) {
      reportSqlError(state_, kStepFailed, statement_.get());
      statement_.reset();
      return 0;
    }
    return statement_.get();
  }

 private:
  DatabaseSyncState& state_;
  engine::Statement statement_;
};

// Whether a record is set up afresh: status 'N' or 'U', or any status but
// 'D' in a refresh that is not resumed.
bool recreates(const DatabaseSyncState& state, tchar status) {
  bool refresh = state.mode == kModeRefresh && state.resumeState == 0 && status != kStatusDrop;
  return refresh || status == kStatusNew || status == kStatusUpdated;
}

// Drops (and recreates) a table as its status asks, and in a resumed
// synchronize looks for changed rows in it. 0, or -1 after reporting.
int setupTable(DatabaseSyncState& state, SharedStatement& shared, text::tstring_view name,
               text::tstring_view createText, tchar status) {
  bool recreate = recreates(state, status);
  // An updated definition drops the rows not yet sent with the table: say how many.
  MarkCounts marks;
  if (status == kStatusUpdated && countMarks(state, name, marks, 0) && marks.total() > 0) {
    trace(state, text::formatInt<tchar>(marks.total()) + messages::kTraceDroppedMarks + text::tstring(name));
  }
  if (recreate || status == kStatusDrop) {
    SQLHSTMT statement = shared.get(true);
    if (statement == 0) return -1;
    text::tstring sql = messages::kDropTable;
    sql += name;
    bool failed =
        !succeeded(engine::execDirect(statement, sql)) && !kvoe::isMissingTableState(readSqlState(state, statement));
    // A table that is going anyway may fail to drop: counted, and the walk goes on.
    bool fatal = failed && status != kStatusDrop;
    if (failed) reportSqlError(state, fatal ? kStepFailed : kCountedProblem, statement);
    trace(state, sql);
    if (fatal) return -1;
  }
  if (recreate) {
    SQLHSTMT statement = shared.get(true);
    if (statement == 0) return -1;
    if (!succeeded(engine::execDirect(statement, text::tstring(createText)))) {
      reportSqlError(state, kStepFailed, statement);
      trace(state, createText);
      return -1;
    }
    trace(state, createText);
  }
  if (state.resumeState != 0 && state.mode == kModeSynchronize) {
    SQLHSTMT statement = shared.get(true);
    if (statement == 0) return -1;
    if (!succeeded(engine::setAttribute(statement, SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED))) {
      reportSqlError(state, kStepFailed, statement);
      return -1;
    }
    text::tstring sql = messages::kSelectDirty;
    sql += name;
    sql += messages::kWhereDirty;
    bool ran = succeeded(engine::execDirect(statement, sql));
    if (!ran) reportSqlError(state, kStepFailed, statement);
    trace(state, sql);
    if (!ran) return -1;
    SQLRETURN rc = SQLFetch(statement);
    if (succeeded(rc)) {
      state.resumeState = 0;  // a change not yet sent: the subscription starts again
    } else if (rc != SQL_NO_DATA) {
      reportSqlError(state, kStepFailed, statement);
      trace(state, messages::kTraceFetch);
      return -1;
    }
  }
  return 0;
}

// Whether the index's table was dropped and created again in this walk
// (which dropped the index with it).
bool onRecreatedTable(text::tstring_view createText, const std::vector<text::tstring>& recreatedTables) {
  std::optional<WrittenTableName> table = indexDefinitionTable(createText);
  for (const text::tstring& name : recreatedTables) {
    if (table && text::equalsNoCaseAscii(text::tstring_view(table->name), text::tstring_view(name))) return true;
  }
  return false;
}

// Whether a record's definition may run (definition_check.h): a table's
// creates that table; an index's creates an index on a table of the
// subscription, one the walk over the table records has listed (named in
// any case, as the walk matches an index to its recreated table: an index
// harms no table). A text of blanks alone holds no statement, and the
// engine runs nothing of it.
bool isAllowedDefinition(const DatabaseSyncState& state, bool isTable, text::tstring_view name,
                         text::tstring_view createText) {
  if (isBlankDefinition(createText)) return true;
  if (isTable) return isOwnTableDefinition(name, createText);
  std::optional<WrittenTableName> table = indexDefinitionTable(createText);
  if (!table) return false;
  for (const TableEntry& listed : state.tables) {
    if (text::equalsNoCaseAscii(text::tstring_view(table->name), text::tstring_view(listed.name))) return true;
  }
  return false;
}

// Creates an index as its status asks, and again when its table was
// recreated in this walk. 0, or -1 after reporting.
int setupIndex(DatabaseSyncState& state, SharedStatement& shared, text::tstring_view name,
               text::tstring_view createText, tchar status, const std::vector<text::tstring>& recreatedTables) {
  if (status == kStatusDrop) return 0;
  if (!recreates(state, status) && !onRecreatedTable(createText, recreatedTables)) return 0;
  SQLHSTMT statement = shared.get(false);
  if (statement == 0) return -1;
  if (succeeded(engine::execDirect(statement, text::tstring(createText)))) {
    trace(state, createText);
    return 0;
  }
  if (readSqlState(state, statement) == "42710" && isDirtyIndex(name, createText)) return 0;
  reportSqlError(state, kStepFailed, statement);
  trace(state, createText);
  return -1;
}

// Writes a record's new status back: 'D' removes it, 'N' and 'U' become
// 'O'. False after reporting a failed store write.
bool rewriteStatus(DatabaseSyncState& state, RecordStore* store, RID rid, MiscRecord& record) {
  int rc = 0;
  if (record.status == kStatusDrop) {
    rc = confRemoveAt(store, rid);
  } else if (record.status == kStatusNew || record.status == kStatusUpdated) {
    record.status = kStatusCurrent;
    std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
    encodeMiscRecord(record, bytes.data());
    rc = confUpdateAt(store, bytes.data(), MISC_RECORD_SIZE, rid);
  }
  if (rc == 0) return true;
  reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kStoreWriteFailed);
  return false;
}

// Sets up one record of the entry of the given type (table records in the
// first walk, index records in the second); a table it recreates joins
// `recreatedTables`. 0, or -1 after reporting.
int setupRecord(DatabaseSyncState& state, SharedStatement& shared, RecordStore* store, RID rid, MiscRecord& record,
                text::tstring_view walkType, std::vector<text::tstring>& recreatedTables) {
  text::tstring_view type(record.type);
  text::tstring_view name(record.name);
  text::tstring_view createText(record.info);
  if (type != walkType) return 0;
  bool isTable = type == kTableType;
  if (isTable && !isPlainTableName(name)) {
    text::tstring report = messages::kBadTableName;
    report += text::printable(name);  // no record may forge a line of the log
    reportAdapterError(state, kCountedProblem, report);
    return 0;
  }
  tchar status = record.status;
  // A definition that is to run must create the record's own table or index;
  // any other is counted and skipped, and nothing of it runs (nor the drop
  // before it).
  bool runsDefinition = isTable ? recreates(state, status)
                                : status != kStatusDrop &&
                                      (recreates(state, status) || onRecreatedTable(createText, recreatedTables));
  if (runsDefinition && !isAllowedDefinition(state, isTable, name, createText)) {
    text::tstring report = messages::kRefusedDefinition;
    report += text::printable(name);
    reportAdapterError(state, kCountedProblem, report);
    return 0;
  }
  int rc = isTable ? setupTable(state, shared, name, createText, status)
                   : setupIndex(state, shared, name, createText, status, recreatedTables);
  if (rc != 0) return rc;
  if (isTable && recreates(state, status)) recreatedTables.emplace_back(name);
  if (!rewriteStatus(state, store, rid, record)) return -1;
  if (!isTable || status == kStatusDrop) return 0;
  return appendTableName(state, name, tableOptions(text::tstring_view(record.attributes)));
}

}  // namespace

int loadTableDefinitions(DatabaseSyncState& state) {
  state.tables.clear();
  SharedStatement shared(state);
  StoreHandle store(confOpenDB(MISC_STORE_NAME));
  if (!store) return 0;
  if (lockTables(state, store.get()) != 0) return -1;
  // Tables first, then indexes: dropping a table drops its indexes, so an
  // index is created after its table, whatever the records' order, and
  // again (whatever its own status) when its table was recreated.
  std::vector<text::tstring> recreatedTables;
  std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
  for (text::tstring_view walkType : {kTableType, kIndexType}) {
    for (RID cursor = confGetHeadRID(store.get()); cursor != -1;) {
      RID rid = cursor;
      std::fill(bytes.begin(), bytes.end(), 0);
      if (confGetNext(store.get(), bytes.data(), MISC_RECORD_SIZE, &cursor) <= 0) break;
      MiscRecord record{};
      decodeMiscRecord(bytes.data(), record);
      if (text::tstring_view(record.adapterEntryID) != state.id) continue;
      if (setupRecord(state, shared, store.get(), rid, record, walkType, recreatedTables) != 0) return -1;
    }
  }
  return 0;
}

bool isPlainTableName(text::tstring_view name) { return table_name::isPlain(name); }

bool isDirtyIndex(text::tstring_view name, text::tstring_view createText) {
  const text::tstring_view prefix = T("KRTIX");
  const text::tstring_view dirty = T("$dirty");
  if (name.size() < prefix.size() || !text::equalsNoCaseAscii(name.substr(0, prefix.size()), prefix)) return false;
  for (size_t at = createText.find('$'); at != text::tstring_view::npos; at = createText.find('$', at + 1)) {
    if (text::equalsNoCaseAscii(createText.substr(at, dirty.size()), dirty)) return true;
  }
  return false;
}

int appendTableName(DatabaseSyncState& state, text::tstring_view name, int16_t options) {
  try {
    if (state.tables.size() == state.tables.capacity()) state.tables.reserve(state.tables.size() + kTableListStep);
    state.tables.push_back(TableEntry{text::tstring(name), options, 0, SentRows()});
  } catch (const std::bad_alloc&) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kOutOfMemory);
    return -1;
  }
  return 0;
}

void reorgTables(DatabaseSyncState& state) {
  if (state.tables.empty() || state.connection == 0) return;
  engine::Statement statement;
  if (statement.allocate(state.connection) != SQL_SUCCESS) return;
  engine::setAttribute(statement.get(), SQL_ATTR_CURSOR_HINT, kCursorHintReorg);  // a hint: its result does not matter
  for (const TableEntry& table : state.tables) {
    text::tstring sql = messages::kReorgTable;
    sql += table.name;
    sql += T(" ");
    sql += text::formatInt<tchar>(kReorgFirst);
    sql += T(" ");
    sql += text::formatInt<tchar>(kReorgSecond);
    engine::execDirect(statement.get(), sql);  // a reorganisation that fails leaves the table as it was
    trace(state, sql);
  }
}

}  // namespace fenwar
