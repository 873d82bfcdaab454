// The record store beside SQLite: insert, read, walk and remove of 1,000 and
// 10,000 adapter-entry records, in the same run, on the same records. SQLite
// keeps each record as a blob, one row per record, with synchronous=OFF and
// every write its own statement (and so its own transaction), as each store
// call is one complete write. Reads copy the record into a caller's buffer
// on both sides. At the end a table gives the time per record of each side
// and the ratio SQLite / store (above 1: the store is faster), beside its
// target where one is set. The walk is measured twice on the SQLite side:
// as one SELECT stepped to its end (one read transaction for the whole
// walk) and as one statement per record, which, like each confGetNext call,
// sees other writers between steps.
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

sqlite3* freshDatabase(int count) {
  std::filesystem::remove(databaseName());
  std::filesystem::remove(databaseName() + "-journal");
  sqlite3* db = nullptr;
  if (sqlite3_open(databaseName().c_str(), &db) != SQLITE_OK) abort();
  sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB);", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records(id, data) VALUES(?, ?)", -1, &insert, nullptr);
  const auto& all = records(count);
  for (int i = 0; i < count; ++i) {
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_blob(insert, 2, all[i].data(), static_cast<int>(all[i].size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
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

void sqliteWalk(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  sqlite3* db = freshDatabase(count);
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

// The least ratio SQLite / store wanted, by "<operation> <records>": the
// walk of 10,000 records against one SELECT read to its end. The other rows
// have none ("-").
const std::map<std::string, double> kTargets = {{"walk 10000", 1.0}};

// Prints, after the usual report, each operation's time per record on both
// sides, the ratio and, where one is set, the target with whether it is met.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions only the median counts.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // Names are "<operation>/<side>/<count>".
      std::string name = run.run_name.str();
      size_t first = name.find('/');
      size_t second = name.find('/', first + 1);
      std::string key = name.substr(0, first) + " " + name.substr(second + 1);
      double count = std::stod(name.substr(second + 1));
      double microseconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6 / count;
      results_[key][name.substr(first + 1, second - first - 1)] = microseconds;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-18s %14s %14s %8s %8s\n", "operation", "store us/rec", "sqlite us/rec", "ratio", "target");
    for (const auto& [key, sides] : results_) {
      auto store = sides.find("store");
      auto sqlite = sides.find("sqlite");
      if (store == sides.end() || sqlite == sides.end()) continue;
      double ratio = sqlite->second / store->second;
      std::printf("%-18s %14.3f %14.3f %8.2f", key.c_str(), store->second, sqlite->second, ratio);
      auto target = kTargets.find(key);
      if (target == kTargets.end()) {
        std::printf(" %8s\n", "-");
      } else {
        char text[16];
        std::snprintf(text, sizeof text, ">= %.2f", target->second);
        std::printf(" %8s %s\n", text, ratio >= target->second ? "met" : "missed");
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> results_;
};

}  // namespace

int main(int argc, char** argv) {
  struct Operation {
    const char* name;
    void (*store)(benchmark::State&);
    void (*sqlite)(benchmark::State&);
  };
  const Operation operations[] = {{"insert", storeInsert, sqliteInsert},
                                  {"read", storeRead, sqliteRead},
                                  {"walk", storeWalk, sqliteWalk},
                                  {"walk-stepwise", storeWalk, sqliteWalkPerStatement},
                                  {"remove", storeRemove, sqliteRemove}};
  for (const Operation& op : operations) {
    for (int count : {1000, 10000}) {
      benchmark::RegisterBenchmark((std::string(op.name) + "/store").c_str(), op.store)
          ->Arg(count)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string(op.name) + "/sqlite").c_str(), op.sqlite)
          ->Arg(count)->Unit(benchmark::kMillisecond);
    }
  }
  RepeatedRuns runs(argc, argv);
  benchmark::Initialize(runs.argc(), runs.argv());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
