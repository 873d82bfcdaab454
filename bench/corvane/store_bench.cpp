// The record store beside SQLite: insert, read, walk and remove of 1,000 and
// 10,000 adapter-entry records, on the same records, in alternating rounds
// (bench/repeated_runs.h). SQLite keeps each record as a blob, one row per
// record, at the engine's durability (write-ahead log, synchronous=NORMAL;
// the store does not sync either), every write its own statement (and so
// its own transaction), as each store call is one complete write. Reads
// copy the record into a caller's buffer on both sides. The walk is
// measured four ways on the SQLite side: one SELECT stepped to its end
// (one read transaction for the whole walk) with a page cache that holds
// the table, the same with SQLite's rollback journal, the same with SQLite's default cache of 2 MB (which 10,000
// records of 1,240 bytes overflow), and one statement per record, which,
// like each confGetNext call, sees other writers between steps. A fifth
// line times a walk from opening the file (the database) to closing it,
// with nothing else holding it open.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/corvane.h"
#include "common/text.h"
#include "tests/support/scratch_folder.h"
#include "bench/repeated_runs.h"
#include "bench/sqlite_reference.h"

namespace {

// Removed at exit.
const std::string& folder() {
  static const TemporaryFolder scratch("corvane-bench");
  static const std::string made = scratch.path().string();
  return made;
}

std::string storeName() { return folder() + "/CONFIG1"; }
std::string databaseName() { return folder() + "/config.db"; }

// The N records: adapter entries that differ in their texts.
std::vector<std::vector<uint8_t>> makeRecords(int count) {
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < count; ++i) {
    AdapterEntryRecord entry{};
    entry.kind = 'E';
    entry.mode = 'S';
    entry.origin = '2';
    std::string id = "entry" + std::to_string(i);
    text::copyBounded(entry.id, 30, id.c_str());
    text::copyBounded(entry.target, 100, "FileAdapter");
    text::copyBounded(entry.adapter, 100, "libname=halvo.dll;");
    text::copyBounded(entry.comm, 180, ("st=" + std::to_string(i * 7) + ";op=2;en=0").c_str());
    records.emplace_back(ADAPTER_ENTRY_RECORD_SIZE);
    encodeAdapterEntryRecord(entry, records.back().data());
  }
  return records;
}

const std::vector<std::vector<uint8_t>>& records(int count) {
  static std::map<int, std::vector<std::vector<uint8_t>>> made;
  auto found = made.find(count);
  if (found == made.end()) found = made.emplace(count, makeRecords(count)).first;
  return found->second;
}

// The order of the read benchmark: every record once, shuffled.
std::vector<int> readOrder(int count) {
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  return order;
}

// --- The store -------------------------------------------------------------

RecordStore* freshStore(int count) {
  if (confCreateDB(storeName().c_str(), ADAPTER_ENTRY_RECORD_SIZE) != 0) abort();
  RecordStore* store = confOpenDB(storeName().c_str());
  if (store == nullptr) abort();
  for (const auto& record : records(count)) {
    if (confAddTail(store, record.data(), ADAPTER_ENTRY_RECORD_SIZE) == -1) abort();
  }
  return store;
}

void storeInsert(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const auto& all = records(count);
  for (auto _ : state) {
    state.PauseTiming();
    RecordStore* store = freshStore(0);
    state.ResumeTiming();
    for (const auto& record : all) benchmark::DoNotOptimize(confAddTail(store, record.data(), ADAPTER_ENTRY_RECORD_SIZE));
    state.PauseTiming();
    confCloseDB(store);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void storeRead(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  RecordStore* store = freshStore(count);
  std::vector<int> order = readOrder(count);
  std::vector<uint8_t> buffer(ADAPTER_ENTRY_RECORD_SIZE);
  for (auto _ : state) {
    for (int rid : order) benchmark::DoNotOptimize(confGetAt(store, buffer.data(), ADAPTER_ENTRY_RECORD_SIZE, rid));
  }
  confCloseDB(store);
  state.SetItemsProcessed(state.iterations() * count);
}

void storeWalk(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  RecordStore* store = freshStore(count);
  std::vector<uint8_t> buffer(ADAPTER_ENTRY_RECORD_SIZE);
  for (auto _ : state) {
    RID cursor = confGetHeadRID(store);
    while (cursor != -1) confGetNext(store, buffer.data(), ADAPTER_ENTRY_RECORD_SIZE, &cursor);
    benchmark::DoNotOptimize(buffer.data());
  }
  confCloseDB(store);
  state.SetItemsProcessed(state.iterations() * count);
}

// A walk from opening the file to closing it, with no other handle on it:
// what a program pays that opens a store to walk it once.
void storeWalkFromOpening(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  confCloseDB(freshStore(count));
  std::vector<uint8_t> buffer(ADAPTER_ENTRY_RECORD_SIZE);
  for (auto _ : state) {
    RecordStore* store = confOpenDB(storeName().c_str());
    RID cursor = confGetHeadRID(store);
    while (cursor != -1) confGetNext(store, buffer.data(), ADAPTER_ENTRY_RECORD_SIZE, &cursor);
    confCloseDB(store);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void storeRemove(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    RecordStore* store = freshStore(count);
    state.ResumeTiming();
    for (RID rid = 0; rid < count; ++rid) benchmark::DoNotOptimize(confRemoveAt(store, rid));
    state.PauseTiming();
    confCloseDB(store);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// --- SQLite ----------------------------------------------------------------

// A page cache of 64 MiB, which holds the 10,000 records' table.
constexpr const char* kCacheHoldingTable = "PRAGMA cache_size=-65536";

sqlite3* freshDatabase(int count, const char* pragma = nullptr,
                       benchsqlite::Durability durability = benchsqlite::Durability::kEngine) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(databaseName() + suffix);
  sqlite3* db = benchsqlite::open(databaseName(), durability);
  if (pragma != nullptr && sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) abort();
  if (sqlite3_exec(db, "CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    abort();
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records(id, data) VALUES(?, ?)", -1, &insert, nullptr);
  const auto& all = records(count);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);  // the fill is not measured
  for (int i = 0; i < count; ++i) {
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_blob(insert, 2, all[i].data(), static_cast<int>(all[i].size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) abort();
  return db;
}

void sqliteInsert(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const auto& all = records(count);
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = freshDatabase(0);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(id, data) VALUES(?, ?)", -1, &insert, nullptr);
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_blob(insert, 2, all[i].data(), static_cast<int>(all[i].size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) abort();
      sqlite3_reset(insert);
    }
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void sqliteRead(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  sqlite3* db = freshDatabase(count);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM records WHERE id = ?", -1, &select, nullptr);
  std::vector<int> order = readOrder(count);
  std::vector<uint8_t> buffer(ADAPTER_ENTRY_RECORD_SIZE);
  for (auto _ : state) {
    for (int id : order) {
      sqlite3_bind_int(select, 1, id);
      if (sqlite3_step(select) != SQLITE_ROW) abort();
      std::memcpy(buffer.data(), sqlite3_column_blob(select, 0), static_cast<size_t>(sqlite3_column_bytes(select, 0)));
      sqlite3_reset(select);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * count);
}

void sqliteWalkWith(benchmark::State& state, const char* pragma,
                    benchsqlite::Durability durability = benchsqlite::Durability::kEngine) {
  int count = static_cast<int>(state.range(0));
  sqlite3* db = freshDatabase(count, pragma, durability);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, data FROM records ORDER BY id", -1, &select, nullptr);
  std::vector<uint8_t> buffer(ADAPTER_ENTRY_RECORD_SIZE);
  for (auto _ : state) {
    while (sqlite3_step(select) == SQLITE_ROW) {
      std::memcpy(buffer.data(), sqlite3_column_blob(select, 1), static_cast<size_t>(sqlite3_column_bytes(select, 1)));
    }
    sqlite3_reset(select);
    benchmark::DoNotOptimize(buffer.data());
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * count);
}

void sqliteWalk(benchmark::State& state) { sqliteWalkWith(state, kCacheHoldingTable); }
void sqliteWalkDefaultCache(benchmark::State& state) { sqliteWalkWith(state, nullptr); }
void sqliteWalkRollbackJournal(benchmark::State& state) {
  sqliteWalkWith(state, kCacheHoldingTable, benchsqlite::Durability::kRollbackJournal);
}

// The walk as independent calls: each step is its own statement, so like
// each confGetNext it sees what other connections wrote since the last step.
void sqliteWalkPerStatement(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  sqlite3* db = freshDatabase(count);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, data FROM records WHERE id > ? ORDER BY id LIMIT 1", -1, &select, nullptr);
  std::vector<uint8_t> buffer(ADAPTER_ENTRY_RECORD_SIZE);
  for (auto _ : state) {
    int cursor = -1;
    for (;;) {
      sqlite3_bind_int(select, 1, cursor);
      if (sqlite3_step(select) != SQLITE_ROW) break;
      cursor = sqlite3_column_int(select, 0);
      std::memcpy(buffer.data(), sqlite3_column_blob(select, 1), static_cast<size_t>(sqlite3_column_bytes(select, 1)));
      sqlite3_reset(select);
    }
    sqlite3_reset(select);
    benchmark::DoNotOptimize(buffer.data());
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * count);
}

// The same from opening the database to closing it, with no other
// connection: SQLite's cache starts empty and goes with the connection.
void sqliteWalkFromOpening(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  sqlite3_close(freshDatabase(count));
  std::vector<uint8_t> buffer(ADAPTER_ENTRY_RECORD_SIZE);
  for (auto _ : state) {
    sqlite3* db = benchsqlite::open(databaseName());
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, data FROM records ORDER BY id", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      std::memcpy(buffer.data(), sqlite3_column_blob(select, 1), static_cast<size_t>(sqlite3_column_bytes(select, 1)));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void sqliteRemove(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = freshDatabase(count);
    sqlite3_stmt* remove = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM records WHERE id = ?", -1, &remove, nullptr);
    state.ResumeTiming();
    for (int id = 0; id < count; ++id) {
      sqlite3_bind_int(remove, 1, id);
      if (sqlite3_step(remove) != SQLITE_DONE) abort();
      sqlite3_reset(remove);
    }
    state.PauseTiming();
    sqlite3_finalize(remove);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

int main(int argc, char** argv) {
  struct Benchmark {
    const char* name;
    void (*function)(benchmark::State&);
  };
  const Benchmark benchmarks[] = {{"insert/store", storeInsert},   {"insert/sqlite", sqliteInsert},
                                  {"read/store", storeRead},       {"read/sqlite", sqliteRead},
                                  {"walk/store", storeWalk},       {"walk/sqlite", sqliteWalk},
                                  {"walk/sqlite-default-cache", sqliteWalkDefaultCache},
                                  {"walk/sqlite-rollback", sqliteWalkRollbackJournal},
                                  {"walk/sqlite-stepwise", sqliteWalkPerStatement},
                                  {"walk-from-opening/store", storeWalkFromOpening},
                                  {"walk-from-opening/sqlite", sqliteWalkFromOpening},
                                  {"remove/store", storeRemove},   {"remove/sqlite", sqliteRemove}};
  std::vector<benchruns::Comparison> comparisons;
  for (int count : {1000, 10000}) {
    for (const Benchmark& b : benchmarks) {
      benchmark::RegisterBenchmark(b.name, b.function)->Arg(count)->MinTime(0.2)->Unit(benchmark::kMillisecond);
    }
    std::string n = "/" + std::to_string(count), records = " " + std::to_string(count) + " records";
    comparisons.push_back({"insert" + records, "insert/store" + n, "insert/sqlite" + n});
    comparisons.push_back({"read" + records, "read/store" + n, "read/sqlite" + n});
    comparisons.push_back({"walk" + records + ", SQLite's cache holds the table", "walk/store" + n, "walk/sqlite" + n,
                           1.0});
    comparisons.push_back({"walk" + records + ", SQLite's default cache", "walk/store" + n,
                           "walk/sqlite-default-cache" + n});
    comparisons.push_back({"walk" + records + ", SQLite's cache holds it, rollback journal", "walk/store" + n,
                           "walk/sqlite-rollback" + n});
    comparisons.push_back({"walk" + records + ", SQLite one statement a step", "walk/store" + n,
                           "walk/sqlite-stepwise" + n});
    comparisons.push_back({"walk" + records + " from opening the file to closing it", "walk-from-opening/store" + n,
                           "walk-from-opening/sqlite" + n});
    comparisons.push_back({"remove" + records, "remove/store" + n, "remove/sqlite" + n});
  }
  return benchruns::runInterleaved(argc, argv, "corvane", comparisons);
}
