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

inline double& bestRate(const std::string& name) {
  static std::map<std::string, double> rates;
  return rates[name];
}

// Times the body, then checks the rows it handled (counted by `rows` after
// the clock stopped), and keeps the best rows-per-second of the runs.
template <typename Body, typename Rows>
void timed(benchmark::State& state, const std::string& name, int expected, Body body, Rows rows) {
  auto start = std::chrono::steady_clock::now();
  body();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int handled = rows();
  if (handled != expected) {
    std::fprintf(stderr, "%s: %d rows instead of %d\n", name.c_str(), handled, expected);
    std::abort();
  }
  bestRate(name) = std::max(bestRate(name), expected / seconds);
  state.SetIterationTime(seconds);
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

// A connection of our own to the adapter's data source.
struct Connection {
  SQLHENV env = 0;
  SQLHDBC dbc = 0;
  Connection() {
    SQLAllocEnvVer(&env, KVOE_API_VERSION);
    SQLAllocConnectVer(env, &dbc, KVOE_API_VERSION);
    char ceSource[] = "\\", desktopSource[] = "c:\\System\\Data\\Telvar\\";
    check(SQLConnect(dbc, sizeof(tchar) == 2 ? ceSource : desktopSource, SQL_NTS, nullptr, 0, nullptr, 0) ==
              SQL_SUCCESS,
          "connect");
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
// folder.
struct SqliteItems {
  TemporaryFolder scratch{"fenwar-bench"};
  sqlite3* db = nullptr;

  SqliteItems() {
    check(sqlite3_open((scratch.path() / "items.db").c_str(), &db) == SQLITE_OK, "open");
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
