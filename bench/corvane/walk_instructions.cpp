// The walk's instruction counts beside SQLite's, for callgrind: a count of
// instructions does not change with the machine's load, where a time does.
// Fills a store and a SQLite table (at the engine's durability, with a page
// cache that holds the table) with the same number of 1,240-byte records,
// walks each once to warm it, then walks each `walks` times more through
// walkStore and walkSqlite, whose counts callgrind gives alone:
//
//   cd build/bench/bin
//   valgrind --tool=callgrind --toggle-collect='*walkStore*' ./corvane_walk_instructions store 1000 10
//   valgrind --tool=callgrind --toggle-collect='*walkSqlite*' ./corvane_walk_instructions sqlite 1000 10
//
// (the "Collected" figure over `walks`: instructions per walk). Run under
// `strace -c -e trace=pread64,newfstatat,mmap,munmap,mremap` with walks 0
// and 100, the difference over 100 is the system calls of one walk.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/sqlite_reference.h"
#include "common/corvane.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr unsigned kRecordSize = ADAPTER_ENTRY_RECORD_SIZE;
std::vector<uint8_t> buffer(kRecordSize);

__attribute__((noinline)) void walkStore(RecordStore* store) {
  RID cursor = confGetHeadRID(store);
  while (cursor != -1) confGetNext(store, buffer.data(), kRecordSize, &cursor);
}

__attribute__((noinline)) void walkSqlite(sqlite3_stmt* select) {
  while (sqlite3_step(select) == SQLITE_ROW) {
    std::memcpy(buffer.data(), sqlite3_column_blob(select, 1), static_cast<size_t>(sqlite3_column_bytes(select, 1)));
  }
  sqlite3_reset(select);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "store") != 0 && std::strcmp(argv[1], "sqlite") != 0)) {
    std::fprintf(stderr, "usage: %s store|sqlite RECORDS WALKS\n", argv[0]);
    return 2;
  }
  int count = std::atoi(argv[2]), walks = std::atoi(argv[3]);
  const TemporaryFolder scratch("corvane-walk-instructions");
  std::vector<uint8_t> record(kRecordSize);
  if (std::strcmp(argv[1], "store") == 0) {
    std::string name = (scratch.path() / "CONFIG1").string();
    if (confCreateDB(name.c_str(), kRecordSize) != 0) return 1;
    RecordStore* store = confOpenDB(name.c_str());
    if (store == nullptr) return 1;
    for (int i = 0; i < count; ++i) {
      std::memset(record.data(), i, kRecordSize);
      if (confAddTail(store, record.data(), kRecordSize) == -1) return 1;
    }
    for (int walk = 0; walk <= walks; ++walk) walkStore(store);
    confCloseDB(store);
    return 0;
  }
  sqlite3* db = benchsqlite::open((scratch.path() / "config.db").string());
  sqlite3_exec(db, "PRAGMA cache_size=-65536; CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records(id, data) VALUES(?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    std::memset(record.data(), i, kRecordSize);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_blob(insert, 2, record.data(), static_cast<int>(kRecordSize), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) return 1;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, data FROM records ORDER BY id", -1, &select, nullptr);
  for (int walk = 0; walk <= walks; ++walk) walkSqlite(select);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return 0;
}
