// Insert, select and update of 100,000 rows of a five-column table through
// the engine's interface (prepared, parameters bound, autocommit off, one
// commit), beside SQLite doing the same with prepared statements in one
// transaction, at the engine's durability (write-ahead log,
// synchronous=NORMAL; SQLite's defaults as a second line). As the engine
// marks every row it writes, the reference keeps a mark column and writes
// it as the engine does. The update is measured twice: the first after the
// bulk insert, and a later one (the steady state). The comparisons run in
// alternating rounds (bench/repeated_runs.h).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/repeated_runs.h"
#include "bench/sqlite_reference.h"
#include "platform/kvoe/kvoe.h"
#include "tests/support/scratch_folder.h"

namespace {

// Every side inserts, selects and updates this many rows, and both selects check their fetched
// count against it.
constexpr int kRows = 100000;

// A failed step prints its label and aborts the whole process, so no timing is ever reported for a
// half-done run.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

// The engine side: one connection with autocommit off.
struct Engine {
  // Members are initialized in declaration order, so `folder` reads the path of the scratch folder
  // already made; on destruction the destructor body frees the handles before `folder` and then
  // `scratch` are destroyed.
  TemporaryFolder scratch{"kvoe-bench"};
  std::string folder = scratch.path().string();
  SQLHENV env = 0;
  SQLHDBC dbc = 0;

  Engine() {
    // The data source "bench" is pointed at this instance's folder before SQLConnect, so each new
    // Engine connects to its own fresh folder.
    setenv("KVOE_DATA_SOURCES", ("bench=" + folder).c_str(), 1);
    SQLAllocEnvVer(&env, KVOE_API_VERSION);
    SQLAllocConnectVer(env, &dbc, KVOE_API_VERSION);
    char name[] = "bench";
    check(SQLConnect(dbc, name, SQL_NTS, nullptr, 0, nullptr, 0) == SQL_SUCCESS, "connect");
    // The table is created before autocommit is turned off on the next step; from then on, writes
    // wait for an explicit SQLEndTran.
    run("CREATE TABLE Items (id INTEGER NOT NULL, name VARCHAR(20), qty SMALLINT, price DECIMAL(8,2),"
        " code CHAR(8), PRIMARY KEY (id))");
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0);
  }
  // The connection is freed before the environment it was allocated from.
  ~Engine() {
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  // The text is copied because SQLExecDirect takes a non-const pointer; the statement's own text
  // becomes the failure message.
  void run(const char* sql) {
    SQLHSTMT stmt;
    SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION);
    std::string text = sql;
    check(SQLExecDirect(stmt, text.data(), SQL_NTS) == SQL_SUCCESS, sql);
    SQLFreeStmt(stmt, SQL_DROP);
  }
  // One prepared statement whose parameters are bound once to these locals; each pass rewrites the
  // locals and re-executes, and all rows go in under a single commit. For example, id 12345 gives
  // name "item 12345", qty 345, price "2345.45" and code "C12345".
  void insertAll() {
    SQLHSTMT stmt;
    SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION);
    char sql[] = "insert into Items (id, name, qty, price, code) values(?,?,?,?,?)";
    check(SQLPrepare(stmt, sql, SQL_NTS) == SQL_SUCCESS, "prepare insert");
    // `four` is the byte length given for each 4-byte integer, and `nts` marks the character
    // buffers as null-terminated.
    SQLINTEGER id = 0, qty = 0, four = 4, nts = SQL_NTS;
    char name[21], price[16], code[9];
    SQLBindParameter(stmt, 1, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 4, &four);
    SQLBindParameter(stmt, 2, 1, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name, sizeof name, &nts);
    SQLBindParameter(stmt, 3, 1, SQL_C_LONG, SQL_SMALLINT, 0, 0, &qty, 4, &four);
    SQLBindParameter(stmt, 4, 1, SQL_C_CHAR, SQL_DECIMAL, 8, 2, price, sizeof price, &nts);
    SQLBindParameter(stmt, 5, 1, SQL_C_CHAR, SQL_CHAR, 8, 0, code, sizeof code, &nts);
    // The loop counter is the bound `id` itself, so each pass inserts the next key.
    for (id = 1; id <= kRows; ++id) {
      std::snprintf(name, sizeof name, "item %d", static_cast<int>(id));
      qty = id % 1000;
      std::snprintf(price, sizeof price, "%d.%02d", static_cast<int>(id % 10000), static_cast<int>(id % 100));
      // Codes run from "C1" to "C99999"; id 100000 gives "C0". At most 6 characters, they fit
      // CHAR(8) and the 9-byte buffer.
      std::snprintf(code, sizeof code, "C%d", static_cast<int>(id % 100000));
      check(SQLExecute(stmt) == SQL_SUCCESS, "insert");
    }
    check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT) == SQL_SUCCESS, "commit");
    SQLFreeStmt(stmt, SQL_DROP);
  }
  // Rows are fetched into bound buffers and only counted.
  void selectAll() {
    SQLHSTMT stmt;
    SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION);
    char sql[] = "select id, name, qty, price, code from Items";
    check(SQLExecDirect(stmt, sql, SQL_NTS) == SQL_SUCCESS, "select");
    SQLINTEGER id, qty, indicators[5];
    char name[21], price[16], code[9];
    SQLBindCol(stmt, 1, SQL_C_LONG, &id, 4, &indicators[0]);
    SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &indicators[1]);
    SQLBindCol(stmt, 3, SQL_C_LONG, &qty, 4, &indicators[2]);
    SQLBindCol(stmt, 4, SQL_C_CHAR, price, sizeof price, &indicators[3]);
    SQLBindCol(stmt, 5, SQL_C_CHAR, code, sizeof code + 1, &indicators[4]);
    int count = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) ++count;
    check(count == kRows, "row count");
    SQLFreeStmt(stmt, SQL_DROP);
  }
  // qty and price of every row are updated by key with one prepared statement and one commit; for
  // id 1, qty becomes 2 and price "1.50".
  void updateAll() {
    SQLHSTMT stmt;
    SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION);
    char sql[] = "update Items set qty=?, price=? where id=?";
    check(SQLPrepare(stmt, sql, SQL_NTS) == SQL_SUCCESS, "prepare update");
    SQLINTEGER id = 0, qty = 0, four = 4, nts = SQL_NTS;
    char price[16];
    SQLBindParameter(stmt, 1, 1, SQL_C_LONG, SQL_SMALLINT, 0, 0, &qty, 4, &four);
    SQLBindParameter(stmt, 2, 1, SQL_C_CHAR, SQL_DECIMAL, 8, 2, price, sizeof price, &nts);
    SQLBindParameter(stmt, 3, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 4, &four);
    for (id = 1; id <= kRows; ++id) {
      // (id + 1) % 1000 never equals the inserted id % 1000, so every row's qty really changes.
      qty = (id + 1) % 1000;
      std::snprintf(price, sizeof price, "%d.50", static_cast<int>(id % 1000));
      check(SQLExecute(stmt) == SQL_SUCCESS, "update");
    }
    check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT) == SQL_SUCCESS, "commit");
    SQLFreeStmt(stmt, SQL_DROP);
  }
};

// The reference: SQLite alone, prepared statements, one transaction; a
// row's mark written as the engine writes it (2 for an inserted row, which
// an update keeps; 3 for an updated one).
template <benchsqlite::Durability durability>
struct Reference {
  TemporaryFolder scratch{"kvoe-bench"};
  std::string folder = scratch.path().string();
  sqlite3* db = nullptr;

  Reference() {
    // The template argument chooses the journal and sync settings used to open the database.
    db = benchsqlite::open(folder + "/items.db", durability);
    // `dirty` holds the mark the engine would keep for each row.
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price TEXT, code TEXT,"
         " dirty INTEGER)");
  }
  ~Reference() {
    sqlite3_close(db);
  }
  void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, sql);
    return stmt;
  }
  void insertAll() {
    exec("BEGIN");
    // Every inserted row gets mark 2.
    sqlite3_stmt* stmt = prepare("INSERT INTO items VALUES(?,?,?,?,?,2)");
    char name[21], price[16], code[9];
    for (int id = 1; id <= kRows; ++id) {
      std::snprintf(name, sizeof name, "item %d", id);
      std::snprintf(price, sizeof price, "%d.%02d", id % 10000, id % 100);
      std::snprintf(code, sizeof code, "C%d", id % 100000);
      sqlite3_bind_int(stmt, 1, id);
      // SQLITE_STATIC means SQLite does not copy the text, so each buffer must stay unchanged
      // until the step below; the buffers are rewritten only on the next pass.
      sqlite3_bind_text(stmt, 2, name, -1, SQLITE_STATIC);
      sqlite3_bind_int(stmt, 3, id % 1000);
      sqlite3_bind_text(stmt, 4, price, -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 5, code, -1, SQLITE_STATIC);
      check(sqlite3_step(stmt) == SQLITE_DONE, "insert");
      // The reset lets the same statement run again; the next pass binds new values before
      // stepping.
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec("COMMIT");
  }
  // Each text column is copied into a fixed buffer, matching the engine side's fetch into bound
  // buffers, and DoNotOptimize keeps the integer reads from being dropped.
  void selectAll() {
    sqlite3_stmt* stmt = prepare("SELECT id, name, qty, price, code FROM items");
    int count = 0;
    char name[21], price[16], code[9];
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      int id = sqlite3_column_int(stmt, 0);
      std::snprintf(name, sizeof name, "%s", sqlite3_column_text(stmt, 1));
      int qty = sqlite3_column_int(stmt, 2);
      std::snprintf(price, sizeof price, "%s", sqlite3_column_text(stmt, 3));
      std::snprintf(code, sizeof code, "%s", sqlite3_column_text(stmt, 4));
      benchmark::DoNotOptimize(id + qty);
      ++count;
    }
    check(count == kRows, "row count");
    sqlite3_finalize(stmt);
  }
  void updateAll() {
    exec("BEGIN");
    // Marks 1 and 2 are kept and any other becomes 3. Since the insert wrote 2, every row keeps 2
    // here, as the engine keeps an inserted row's mark.
    sqlite3_stmt* stmt = prepare(
        "UPDATE items SET qty=?, price=?, dirty=CASE WHEN dirty IN (1,2) THEN dirty ELSE 3 END WHERE id=?");
    char price[16];
    for (int id = 1; id <= kRows; ++id) {
      std::snprintf(price, sizeof price, "%d.50", id % 1000);
      sqlite3_bind_int(stmt, 1, (id + 1) % 1000);
      sqlite3_bind_text(stmt, 2, price, -1, SQLITE_STATIC);
      sqlite3_bind_int(stmt, 3, id);
      check(sqlite3_step(stmt) == SQLITE_DONE, "update");
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec("COMMIT");
  }
};

using Sqlite = Reference<benchsqlite::Durability::kEngine>;
using SqliteRollback = Reference<benchsqlite::Durability::kRollbackJournal>;

// A new side is made for each iteration, so every insert starts from an empty table; only the
// lambda given to timeIteration is inside the timed call.
template <typename Side>
void insertRows(benchmark::State& state) {
  for (auto _ : state) {
    Side side;
    benchruns::timeIteration(state, [&] { side.insertAll(); });
  }
}

// The rows are inserted once, outside timeIteration, and then every iteration selects them.
template <typename Side>
void selectRows(benchmark::State& state) {
  Side side;
  side.insertAll();
  for (auto _ : state) benchruns::timeIteration(state, [&] { side.selectAll(); });
}

// The update of every row after the bulk insert, after `before` updates.
template <typename Side>
void updateRows(benchmark::State& state, int before) {
  Side side;
  side.insertAll();
  for (int i = 0; i < before; ++i) side.updateAll();
  for (auto _ : state) benchruns::timeIteration(state, [&] { side.updateAll(); });
}

// Each benchmark is registered as "operation/side", and main's comparisons refer to these names.
// Each uses manual time and a single iteration.
template <typename Side>
void registerSide(const char* side) {
  auto add = [&](const std::string& name, auto function) {
    benchmark::RegisterBenchmark((name + "/" + side).c_str(), function)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  };
  add("insert", insertRows<Side>);
  add("select", selectRows<Side>);
  // These lambdas capture nothing, so each fixes `before` while keeping the plain State-only
  // signature.
  add("update-first", [](benchmark::State& state) { updateRows<Side>(state, 0); });
  add("update-later", [](benchmark::State& state) { updateRows<Side>(state, 2); });
}

}  // namespace

int main(int argc, char** argv) {
  registerSide<Engine>("kvoe");
  registerSide<Sqlite>("sqlite");
  registerSide<SqliteRollback>("sqlite-rollback");
  // Each comparison names two benchmarks registered above, so its strings must match the
  // "operation/side" names exactly.
  return benchruns::runInterleaved(
      argc, argv, "kvoe",
      {{"insert 100,000 rows", "insert/kvoe", "insert/sqlite", 0.5},
       {"insert, SQLite with rollback journal and full sync", "insert/kvoe", "insert/sqlite-rollback", 0},
       {"select 100,000 rows", "select/kvoe", "select/sqlite", 0.5},
       {"update 100,000 rows, first after the insert", "update-first/kvoe", "update-first/sqlite", 0.5},
       {"update 100,000 rows, later (steady state)", "update-later/kvoe", "update-later/sqlite", 0.5},
       {"update later, SQLite with rollback journal", "update-later/kvoe", "update-later/sqlite-rollback", 0}});
}
