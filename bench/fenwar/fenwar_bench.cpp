// The database adapter's upload of the changed rows of a five-column table
// (integer key, VARCHAR, DECIMAL, DATE, CHAR) into messages of 131,072
// bytes, through the adapter as the engine loads it ("fenwar.dll"), beside
// SQLite selecting the same rows and encoding them into row blocks in memory,
// at 10,000 and 100,000 rows, on disk and on a memory file system, in
// alternating rounds (bench/repeated_runs.h).
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "bench/fenwar/bench_support.h"
#include "common/codepages.h"

namespace {

constexpr int kBudget = 131072;

using namespace fenwarbench;

// The values of a row block.
int valuesIn(std::span<const uint8_t> block) {
  int values = 0;
  rowblock::Reader reader(block);
  while (!reader.atEnd() && reader.next().kind != rowblock::Value::Kind::PastEnd) ++values;
  return values;
}

// The adapter's side: a subscription of one table whose rows are all
// marked inserted, in a scratch folder that is the working directory.
struct Adapter : AdapterSide {
  VostPrepareMessage prepareMessage = entry<VostPrepareMessage>("vostPrepareMessage");

  explicit Adapter(int rows) { insertRows(rows); }

  void* start() { return AdapterSide::start(1); }

  void insertRows(int rows) {
    Connection connection;
    SQLHDBC dbc = connection.dbc;
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0);
    SQLHSTMT stmt = 0;
    SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION);
    char sql[] = "insert into Items values(?,?,?,?,?)";
    check(SQLPrepare(stmt, sql, SQL_NTS) == SQL_SUCCESS, "prepare insert");
    SQLINTEGER id = 0, four = 4, nts = SQL_NTS;
    RowValues values(0);
    SQLBindParameter(stmt, 1, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 4, &four);
    SQLBindParameter(stmt, 2, 1, SQL_C_CHAR, SQL_VARCHAR, 20, 0, values.name, sizeof values.name, &nts);
    SQLBindParameter(stmt, 3, 1, SQL_C_CHAR, SQL_DECIMAL, 8, 2, values.price, sizeof values.price, &nts);
    SQLBindParameter(stmt, 4, 1, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, values.day, sizeof values.day, &nts);
    SQLBindParameter(stmt, 5, 1, SQL_C_CHAR, SQL_CHAR, 8, 0, values.code, sizeof values.code, &nts);
    for (id = 1; id <= rows; ++id) {
      values = RowValues(id);
      check(SQLExecute(stmt) == SQL_SUCCESS, "insert");
    }
    check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT) == SQL_SUCCESS, "commit");
    SQLFreeStmt(stmt, SQL_DROP);
  }

  // Every message of one upload, as the engine asks for them: each message
  // is handed on and freed before the next is asked for, as the engine
  // does, its rows counted while the clock stands. The marks stay: no
  // message is acknowledged. The seconds spent in the adapter go to
  // `seconds`; answers the rows sent.
  int uploadAll(void* adapter, double& seconds) {
    seconds = 0;
    int rows = 0;
    for (int rc = 0; rc == 0;) {
      std::unique_ptr<Node, decltype(&nodeDestroy)> document(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
      Node* message = nodeCreate(document.get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
      nodeAppendChild(document.get(), message);
      auto start = std::chrono::steady_clock::now();
      rc = prepareMessage(adapter, message, kBudget);
      seconds += secondsSince(start);
      check(rc >= 0, "prepare message");
      rows += rowsIn(message);
    }
    return rows;
  }
  // The rows a message's blocks carry (five values each).
  static int rowsIn(Node* message) {
    int values = 0;
    Node* request = nodeFirstChild(message);
    for (Node* block = nodeFirstChild(request); block != nullptr; block = nodeNextSibling(block)) {
      Node* data = nodeFirstChild(block);
      values += valuesIn({nodeBinaryData(data), size_t(nodeBinaryDataLength(data))});
    }
    return values / 5;
  }

  // The engine alone: the adapter's change cursor with its columns bound as
  // the adapter binds them, every row fetched; where the upload's time goes.
  int fetchAll() {
    Connection connection;
    SQLHDBC dbc = connection.dbc;
    SQLHSTMT stmt = 0;
    SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION);
    SQLSetStmtAttr(stmt, SQL_ATTR_READ_MODE, reinterpret_cast<SQLPOINTER>(SQL_READ_INCLUDE_DELETED), 0);
    char sql[] = "select id,name,price,day,code,$dirty from Items where $dirty>0 order by $dirty";
    check(SQLExecDirect(stmt, sql, SQL_NTS) == SQL_SUCCESS, "select");
    SQLINTEGER id = 0, dirty = 0, indicators[6];
    char name[21], price[11], day[11], code[9];
    SQLBindCol(stmt, 1, SQL_C_LONG, &id, 4, &indicators[0]);
    SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &indicators[1]);
    SQLBindCol(stmt, 3, SQL_C_CHAR, price, sizeof price, &indicators[2]);
    SQLBindCol(stmt, 4, SQL_C_CHAR, day, sizeof day, &indicators[3]);
    SQLBindCol(stmt, 5, SQL_C_CHAR, code, sizeof code, &indicators[4]);
    SQLBindCol(stmt, 6, SQL_C_LONG, &dirty, 4, &indicators[5]);
    int rows = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) ++rows;
    SQLFreeStmt(stmt, SQL_DROP);
    return rows;
  }
};

// The reference: SQLite alone holding the same rows, selected and encoded
// into row blocks of at most the budget, in memory.
struct Reference : SqliteItems {
  explicit Reference(int rows) { write("INSERT INTO items VALUES(?,?,?,?,?)", false, rows, rowKey, 0); }
  static std::string_view textOf(sqlite3_stmt* stmt, int column) {
    return {reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
            static_cast<size_t>(sqlite3_column_bytes(stmt, column))};
  }

  // Every row encoded into blocks of the budget, each block handed on (its
  // rows counted while the clock stands) and its memory used again for the
  // next. The seconds of the work go to `seconds`; answers the rows.
  int encodeAll(double& seconds) {
    auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = prepare("SELECT id, name, price, day, code FROM items ORDER BY id");
    rowblock::Block block;
    int values = 0;
    seconds = 0;
    auto handOn = [&] {
      seconds += secondsSince(start);
      values += valuesIn(block);
      block.clear();
      start = std::chrono::steady_clock::now();
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rowblock::appendInteger<char>(block, sqlite3_column_int(stmt, 0));
      rowblock::appendText<char>(block, rowblock::SqlType::Varchar, textOf(stmt, 1));
      rowblock::appendText<char>(block, rowblock::SqlType::Decimal, textOf(stmt, 2));
      rowblock::appendText<char>(block, rowblock::SqlType::Date, textOf(stmt, 3));
      rowblock::appendText<char>(block, rowblock::SqlType::Char, textOf(stmt, 4));
      if (block.size() >= static_cast<size_t>(kBudget)) handOn();
    }
    sqlite3_finalize(stmt);
    handOn();
    return values / 5;
  }
};

void BM_FenwarUpload(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  PlaceScope place(state.range(1));
  Adapter side(rows);
  for (auto _ : state) {
    void* adapter = side.start();
    double seconds = 0;
    int sent = side.uploadAll(adapter, seconds);
    keepRun(state, runName("fenwar upload", rows, state.range(1)), rows, sent, seconds);
    side.close(adapter);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_KvoeChangeCursor(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  PlaceScope place(state.range(1));
  Adapter side(rows);
  int fetched = 0;
  for (auto _ : state) {
    timed(state, runName("kvoe cursor", rows, state.range(1)), rows, [&] { fetched = side.fetchAll(); },
          [&] { return fetched; });
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_SqliteEncode(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  PlaceScope place(state.range(1));
  Reference side(rows);
  for (auto _ : state) {
    double seconds = 0;
    int encoded = side.encodeAll(seconds);
    keepRun(state, runName("sqlite encode", rows, state.range(1)), rows, encoded, seconds);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(BM_FenwarUpload)->Apply(sizesAndPlaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvoeChangeCursor)->Apply(sizesAndPlaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteEncode)->Apply(sizesAndPlaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<benchruns::Comparison> comparisons;
  addComparisons(comparisons, "upload", "BM_FenwarUpload", "BM_SqliteEncode", 0.5);
  addComparisons(comparisons, "engine's change cursor alone", "BM_KvoeChangeCursor", "BM_SqliteEncode", 0);
  return benchruns::runInterleaved(argc, argv, "fenwar", comparisons);
}
