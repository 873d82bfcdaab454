// The writer locks of the subscription's tables: see writer_locks.h.
#include "adapters/fenwar/writer_locks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/fenwar/connection.h"
#include "adapters/fenwar/report.h"
#include "adapters/fenwar/table_setup.h"
#include "common/message_codes.h"

namespace fenwar {

namespace {

// The entry's tables as their writer locks name them, sorted, each once.
std::vector<std::string> entryTables(const DatabaseSyncState& state, RecordStore* store) {
  std::vector<std::string> names;
  std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
  // The cursor starts at the store's head record, and confGetNext moves it on. The loop ends when
  // the cursor reaches -1 or a read gives no bytes.
  for (RID cursor = confGetHeadRID(store); cursor != -1;) {
    // The buffer is zeroed before each read so that no bytes of the previous record reach
    // decodeMiscRecord.
    std::fill(bytes.begin(), bytes.end(), 0);
    if (confGetNext(store, bytes.data(), MISC_RECORD_SIZE, &cursor) <= 0) break;
    MiscRecord record{};
    decodeMiscRecord(bytes.data(), record);
    text::tstring_view name(record.name);
    // Records of other entries, records that are not tables, and names that isPlainTableName
    // rejects are skipped.
    if (text::tstring_view(record.adapterEntryID) != state.id || text::tstring_view(record.type) != T("table") ||
        !isPlainTableName(name)) {
      continue;
    }
    names.push_back(kvoe::writerLockKey(text::toNarrow(name)));
  }
  // Sorting and then removing duplicates gives one fixed order with each lock key once. Adapters
  // sharing tables therefore take them in the same sequence.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

int lockTables(DatabaseSyncState& state, RecordStore* store) {
  const std::string dataSource = text::toNarrow(text::tstring_view(connectionSettings().dataSource));
  for (const std::string& table : entryTables(state, store)) {
    kvoe::TableWriterLock lock;
    if (lock.takeInDataSource(dataSource, table) != FolderLock::Outcome::Taken) {
      // The locks taken so far are released before the report, so -1 leaves no lock held.
      unlockTables(state);
      reportAdapterError(state, MSG_ADAPTER_FAILURE, text::fromNarrow(lock.refusal()));
      return -1;
    }
    // The lock is moved into the state, where it stays until unlockTables clears the vector.
    state.writerLocks.push_back(std::move(lock));
  }
  return 0;
}

void unlockTables(DatabaseSyncState& state) { state.writerLocks.clear(); }

}  // namespace fenwar
