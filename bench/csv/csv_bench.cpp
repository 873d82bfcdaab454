// The export and the import of the table utility library on 100,000 rows of
// a five-column table (integer key, VARCHAR, DECIMAL, DATE, CHAR), beside
// SQLite doing the same work in the same run: the rows selected with a
// prepared statement and written as the same CSV text through a buffered
// writer, and read back through a buffered reader into a fresh table with a
// prepared INSERT in one transaction. Prints rows per second of each side
// and our share of the reference's rate for each direction (the library's
// own row counts are printed among the results).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/repeated_runs.h"
#include "bench/sqlite_reference.h"
#include "platform/kvoe/kvoe.h"
#include "tests/support/scratch_folder.h"
#include "tools/yelmar/yelmar.h"

namespace {

constexpr int kRows = 100000;
constexpr const char* kCreate =
    "CREATE TABLE Items (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), price DECIMAL(8,2), day DATE,"
    " code CHAR(8))";

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

// Times the body, which answers the rows it handled, and checks them.
template <typename Body>
void timed(benchmark::State& state, const std::string& name, Body body) {
  int handled = 0;
  benchruns::timeIteration(state, [&] { handled = body(); });
  if (handled != kRows) {
    std::fprintf(stderr, "%s: %d rows instead of %d\n", name.c_str(), handled, kRows);
    std::abort();
  }
}

// The values of row `id`, the same on both sides.
struct RowValues {
  char name[21], price[16], day[16], code[9];
  explicit RowValues(int id) {
    std::snprintf(name, sizeof name, "item \"%d\"", id);
    std::snprintf(price, sizeof price, "%d.%02d", id % 100000, id % 100);
    std::snprintf(day, sizeof day, "20%02d-%02d-%02d", id % 30, 1 + id % 12, 1 + id % 28);
    std::snprintf(code, sizeof code, "C%d", id % 100000);
  }
};

int countLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// The library's side: the table in the data source "server", a scratch
// folder that is the working directory, with the schema file beside it.
struct LibrarySide {
  TemporaryFolder scratch{"csv-bench"};
  std::filesystem::path previous = std::filesystem::current_path();

  LibrarySide() {
    std::filesystem::current_path(scratch.path());
    ::unsetenv("YELMAR_DATA_SOURCE");
    std::ofstream("Items.sch") << kCreate;
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    SQLHSTMT stmt = 0;
    SQLAllocEnvVer(&env, KVOE_API_VERSION);
    SQLAllocConnectVer(env, &dbc, KVOE_API_VERSION);
    char source[] = "server";
    check(SQLConnect(dbc, source, SQL_NTS, nullptr, 0, nullptr, 0) == SQL_SUCCESS, "connect");
    SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION);
    std::string create = kCreate;
    check(SQLExecDirect(stmt, create.data(), SQL_NTS) == SQL_SUCCESS, "create");
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0);
    char sql[] = "INSERT INTO Items VALUES(?,?,?,?,?)";
    check(SQLPrepare(stmt, sql, SQL_NTS) == SQL_SUCCESS, "prepare insert");
    SQLINTEGER id = 0, four = 4, nts = SQL_NTS;
    RowValues values(0);
    SQLBindParameter(stmt, 1, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 4, &four);
    SQLBindParameter(stmt, 2, 1, SQL_C_CHAR, SQL_VARCHAR, 20, 0, values.name, 0, &nts);
    SQLBindParameter(stmt, 3, 1, SQL_C_CHAR, SQL_DECIMAL, 8, 2, values.price, 0, &nts);
    SQLBindParameter(stmt, 4, 1, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, values.day, 0, &nts);
    SQLBindParameter(stmt, 5, 1, SQL_C_CHAR, SQL_CHAR, 8, 0, values.code, 0, &nts);
    for (id = 1; id <= kRows; ++id) {
      values = RowValues(id);
      check(SQLExecute(stmt) == SQL_SUCCESS, "insert");
    }
    check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT) == SQL_SUCCESS, "commit");
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  ~LibrarySide() { std::filesystem::current_path(previous); }

  int exportRows() {
    char folder[YELMAR_EXPORT_PATH_SIZE] = "";
    check(Yelmar_Nuvek(folder, "Items") == 0, "export");
    return countLines("Items.csv");
  }
  int importRows() {
    check(Yelmar_Prisk("", "Items") == 0, "import");
    return countLines("Items.csv");
  }
};

// The reference: SQLite alone, the table in a file of a scratch folder, the
// CSV file beside it.
struct Reference {
  TemporaryFolder scratch{"csv-bench"};
  std::string csvPath = (scratch.path() / "items.csv").string();
  sqlite3* db = nullptr;

  Reference() {
    db = benchsqlite::open((scratch.path() / "items.db").string());
    createTable();
    exec("BEGIN");
    sqlite3_stmt* insert = prepare("INSERT INTO items VALUES(?,?,?,?,?)");
    for (int id = 1; id <= kRows; ++id) {
      RowValues values(id);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_text(insert, 2, values.name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, values.price, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, values.day, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 5, values.code, -1, SQLITE_TRANSIENT);
      check(sqlite3_step(insert) == SQLITE_DONE, "insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
  }
  ~Reference() { sqlite3_close(db); }

  void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, sql);
    return stmt;
  }
  void createTable() {
    exec("DROP TABLE IF EXISTS items");
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, price TEXT, day TEXT, code TEXT)");
  }

  static void appendQuoted(std::string& out, const unsigned char* text) {
    out.push_back('"');
    for (; *text != 0; ++text) {
      if (*text == '"') out.push_back('"');
      out.push_back(static_cast<char>(*text));
    }
    out.push_back('"');
  }

  // The rows as the export writes them, durable on disk at the end.
  int exportRows() {
    FILE* file = std::fopen(csvPath.c_str(), "wb");
    check(file != nullptr, "open csv");
    sqlite3_stmt* select = prepare("SELECT id, name, price, day, code FROM items");
    std::string line;
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      line = std::to_string(sqlite3_column_int(select, 0));
      line.push_back(',');
      appendQuoted(line, sqlite3_column_text(select, 1));
      line.push_back(',');
      line.append(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
      line.push_back(',');
      std::string_view day = reinterpret_cast<const char*>(sqlite3_column_text(select, 3));
      line.append(day.substr(0, 4)).append(day.substr(5, 2)).append(day.substr(8, 2));
      line.push_back(',');
      appendQuoted(line, sqlite3_column_text(select, 4));
      line.append("\r\n");
      std::fwrite(line.data(), 1, line.size(), file);
      ++rows;
    }
    sqlite3_finalize(select);
    check(std::fflush(file) == 0 && ::fsync(fileno(file)) == 0 && std::fclose(file) == 0, "write csv");
    return rows;
  }

  // The CSV file back into a fresh table, one transaction.
  int importRows() {
    createTable();
    FILE* file = std::fopen(csvPath.c_str(), "rb");
    check(file != nullptr, "open csv");
    exec("BEGIN");
    sqlite3_stmt* insert = prepare("INSERT INTO items VALUES(?,?,?,?,?)");
    std::vector<std::string> fields(5);
    int rows = 0;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
      // Fields split at commas outside double quotes; quotes undoubled.
      std::string_view line(buffer);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      size_t column = 0;
      bool inQuotes = false;
      for (std::string& field : fields) field.clear();
      for (size_t i = 0; i < line.size() && column < fields.size(); ++i) {
        char c = line[i];
        if (c == '"') {
          if (inQuotes && i + 1 < line.size() && line[i + 1] == '"') {
            fields[column].push_back('"');
            ++i;
          } else {
            inQuotes = !inQuotes;
          }
        } else if (c == ',' && !inQuotes) {
          ++column;
        } else {
          fields[column].push_back(c);
        }
      }
      const std::string& day = fields[3];
      std::string isoDay = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
      sqlite3_bind_int(insert, 1, std::atoi(fields[0].c_str()));
      sqlite3_bind_text(insert, 2, fields[1].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, fields[2].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, isoDay.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 5, fields[4].c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(insert) == SQLITE_DONE, "insert");
      sqlite3_reset(insert);
      ++rows;
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
    std::fclose(file);
    return rows;
  }
};

// Times one direction on one side; an import first needs the side's file.
template <typename Side>
void runDirection(benchmark::State& state, const char* name, bool importing) {
  Side side;
  if (importing) side.exportRows();
  for (auto _ : state) timed(state, name, [&] { return importing ? side.importRows() : side.exportRows(); });
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_YelmarExport(benchmark::State& state) { runDirection<LibrarySide>(state, "yelmar export", false); }
void BM_SqliteExport(benchmark::State& state) { runDirection<Reference>(state, "sqlite export", false); }
void BM_YelmarImport(benchmark::State& state) { runDirection<LibrarySide>(state, "yelmar import", true); }
void BM_SqliteImport(benchmark::State& state) { runDirection<Reference>(state, "sqlite import", true); }

BENCHMARK(BM_YelmarExport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteExport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YelmarImport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteImport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchruns::runInterleaved(argc, argv, "csv",
                                   {{"export 100,000 rows", "BM_YelmarExport", "BM_SqliteExport", 0.5},
                                    {"import 100,000 rows", "BM_YelmarImport", "BM_SqliteImport", 0.5}});
}
