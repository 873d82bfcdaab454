// What the database adapter's benchmarks share: the rows of the five-column
// table, the timing of one run, a connection to the adapter's data source
// and the adapter loaded as the engine loads it ("fenwar.dll") in a scratch
// folder whose "MISC1" store lists the table. Built in either text flavour.
#ifndef TELVAR_BENCH_FENWAR_BENCH_SUPPORT_H
#define TELVAR_BENCH_FENWAR_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/repeated_runs.h"
#include "bench/sqlite_reference.h"
#include "common/adapter_plugin.h"
#include "common/corvane.h"
#include "common/text.h"
#include "platform/kvoe/kvoe.h"
#include "platform/loader/loader.h"
#include "tests/support/scratch_folder.h"

namespace fenwarbench {

constexpr const char* kCreate =
    "create table Items (id integer not null primary key, name varchar(20), price decimal(8,2), day date,"
    " code char(8))";

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

// Checks the rows a run handled and gives Google Benchmark its time.
inline void keepRun(benchmark::State& state, const std::string& name, int expected, int handled, double seconds) {
  if (handled != expected) {
    std::fprintf(stderr, "%s: %d rows instead of %d\n", name.c_str(), handled, expected);
    std::abort();
  }
  state.SetIterationTime(seconds);
}

// The seconds since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the body, then checks the rows it handled (counted by `rows` after
// the clock stopped).
template <typename Body, typename Rows>
void timed(benchmark::State& state, const std::string& name, int expected, Body body, Rows rows) {
  auto start = std::chrono::steady_clock::now();
  body();
  double seconds = secondsSince(start);
  keepRun(state, name, expected, rows(), seconds);
}

// The table sizes every benchmark runs at, and where its folders are: the
// temporary folder on disk, or a memory file system (where the numbers show
// the code's cost rather than the disk's).
inline constexpr int kSizes[] = {10000, 100000};
inline constexpr const char* kPlaces[] = {"disk", "memory"};

inline const std::filesystem::path& diskFolder() {
  static const std::filesystem::path folder = std::filesystem::temp_directory_path();
  return folder;
}

// Makes the benchmark's scratch folders (TMPDIR) in its place while it
// lives. REQUIRES: place 0 (disk) or 1 (memory).
class PlaceScope {
 public:
  explicit PlaceScope(int64_t place) {
    const std::filesystem::path folder = place == 0 ? diskFolder() : std::filesystem::path("/dev/shm");
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~PlaceScope() { setenv("TMPDIR", diskFolder().c_str(), 1); }
  PlaceScope(const PlaceScope&) = delete;
  PlaceScope& operator=(const PlaceScope&) = delete;
};

// The name a run of one size in one place is checked under.
inline std::string runName(const std::string& what, int64_t rows, int64_t place) {
  return what + "/" + std::to_string(rows) + "/" + kPlaces[place];
}

// Every size in both places, as benchmark arguments (rows, place).
inline void sizesAndPlaces(benchmark::internal::Benchmark* benchmark) {
  for (int place = 0; place < 2; ++place) {
    for (int rows : kSizes) benchmark->Args({rows, place});
  }
}

// The comparisons of one work beside its reference at every size and place,
// by the benchmarks' names: the goal holds on disk; on the memory file
// system the ratio shows the code's cost and has none.
inline void addComparisons(std::vector<benchruns::Comparison>& comparisons, const std::string& work,
                           const std::string& ours, const std::string& reference, double goal) {
  for (int place = 0; place < 2; ++place) {
    for (int rows : kSizes) {
      std::string arguments = "/" + std::to_string(rows) + "/" + std::to_string(place);
      comparisons.push_back({work + ", " + std::to_string(rows) + " rows, " + kPlaces[place], ours + arguments,
                             reference + arguments, place == 0 ? goal : 0});
    }
  }
}

// The key of the i-th row, from 1.
inline int rowKey(int i) { return i + 1; }

// The values of row `id`, the same on both sides; `edit` gives the values
// an update writes.
struct RowValues {
  char name[21], price[16], day[16], code[9];
  explicit RowValues(int id, int edit = 0) {
    std::snprintf(name, sizeof name, "%s %d", edit != 0 ? "changed" : "item", id);
    std::snprintf(price, sizeof price, "%d.%02d", (id + edit) % 100000, (id + edit) % 100);
    std::snprintf(day, sizeof day, "20%02d-%02d-%02d", id % 30, 1 + (id + edit) % 12, 1 + id % 28);
    std::snprintf(code, sizeof code, "C%d", (id + edit) % 100000);
  }
};

// A connection of our own to the adapter's data source: its default one,
// or the one named.
struct Connection {
  SQLHENV env = 0;
  SQLHDBC dbc = 0;
  explicit Connection(const char* name = nullptr) {
    SQLAllocEnvVer(&env, KVOE_API_VERSION);
    SQLAllocConnectVer(env, &dbc, KVOE_API_VERSION);
    std::string source = name != nullptr ? name : sizeof(tchar) == 2 ? "\\" : "c:\\System\\Data\\Telvar\\";
    check(SQLConnect(dbc, source.data(), SQL_NTS, nullptr, 0, nullptr, 0) == SQL_SUCCESS, "connect");
  }
  ~Connection() {
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  // The rows a select gives whose first value begins with the prefix.
  int count(const char* sql, std::string_view prefix = {}) {
    SQLHSTMT stmt = 0;
    SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION);
    std::string text(sql);
    check(SQLExecDirect(stmt, text.data(), SQL_NTS) == SQL_SUCCESS, sql);
    char value[64];
    SQLINTEGER length = 0;
    SQLBindCol(stmt, 1, SQL_C_CHAR, value, sizeof value, &length);
    int rows = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) rows += std::string_view(value).starts_with(prefix) ? 1 : 0;
    SQLFreeStmt(stmt, SQL_DROP);
    return rows;
  }
};

// The adapter in a scratch folder that is the working directory, its
// "MISC1" store listing the table (created by the first start).
struct AdapterSide {
  TemporaryFolder scratch{"fenwar-bench"};
  std::filesystem::path previous = std::filesystem::current_path();
  loader::Library* library = nullptr;
  VostOpen open = nullptr;
  VostClose close = nullptr;
  VostInitialize initialize = nullptr;

  AdapterSide() {
    std::filesystem::current_path(scratch.path());
    setenv("TELVAR_DEVICE_ROOT", (scratch.path() / "device").c_str(), 1);
    // The Windows CE build keeps its stores in the program's folder.
    std::filesystem::create_directories(scratch.path() / "device" / "Program Files" / "Telvar");
    library = loader::loadLibrary("fenwar.dll");
    check(library != nullptr, "load fenwar.dll");
    open = entry<VostOpen>("vostOpen");
    close = entry<VostClose>("vostClose");
    initialize = entry<VostInitialize>("vostInitialize");
    writeTableRecord();
    close(start(1));  // creates the table
  }
  ~AdapterSide() { std::filesystem::current_path(previous); }

  template <typename Function>
  Function entry(const char* name) {
    auto function = reinterpret_cast<Function>(loader::resolveByName(library, name));
    check(function != nullptr, name);
    return function;
  }

  void writeTableRecord() {
    check(confCreateDB(MISC_STORE_NAME, MISC_RECORD_SIZE) == 0, "create MISC1");
    StoreHandle store(confOpenDB(MISC_STORE_NAME));
    MiscRecord record{};
    text::copyBounded(record.adapterEntryID, 30, text::tstring_view(T("E1")));
    text::copyBounded(record.name, 20, text::tstring_view(T("Items")));
    text::copyBounded(record.type, 10, text::tstring_view(T("table")));
    record.status = 'N';
    const text::tstring create = text::fromNarrow(kCreate);
    text::copyBounded(record.info, 2048, text::tstring_view(create));
    std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
    encodeMiscRecord(record, bytes.data());
    check(confAddTail(store.get(), bytes.data(), MISC_RECORD_SIZE) != -1, "add record");
  }

  // An adapter opened for a synchronize (mode 1) or a refresh (mode 2).
  void* start(int16_t mode) {
    void* adapter = open();
    ResumeRecord resume{};
    resume.mode = mode;
    resume.message = 1;
    check(initialize(adapter, &resume, T("id=E1;subs=S;op=0"), T("")) == 0, "initialize");
    return adapter;
  }
};

// The reference's side: SQLite alone, the table in a file of a scratch
// folder, at the engine's durability.
struct SqliteItems {
  TemporaryFolder scratch{"fenwar-bench"};
  sqlite3* db = nullptr;

  SqliteItems() {
    db = benchsqlite::open((scratch.path() / "items.db").string());
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, price TEXT, day TEXT, code TEXT)");
  }
  ~SqliteItems() { sqlite3_close(db); }
  SqliteItems(const SqliteItems&) = delete;
  SqliteItems& operator=(const SqliteItems&) = delete;

  void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, sql);
    return stmt;
  }
  // The rows of the keys written with one prepared statement (values bound
  // in the statement's order: `keyLast` for an update) in one transaction.
  void write(const char* sql, bool keyLast, int rows, int (*keyOf)(int), int edit) {
    exec("BEGIN");
    sqlite3_stmt* stmt = prepare(sql);
    const int first = keyLast ? 1 : 2;
    for (int i = 0; i < rows; ++i) {
      int id = keyOf(i);
      RowValues values(id, edit);
      sqlite3_bind_int(stmt, keyLast ? 5 : 1, id);
      sqlite3_bind_text(stmt, first, values.name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, first + 1, values.price, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, first + 2, values.day, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, first + 3, values.code, -1, SQLITE_TRANSIENT);
      check(sqlite3_step(stmt) == SQLITE_DONE, "write");
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec("COMMIT");
  }
};

}  // namespace fenwarbench

#endif
