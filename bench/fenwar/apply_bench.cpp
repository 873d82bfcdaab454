// The database adapter's apply of the server's rows in the Windows CE build
// (UTF-16 text, a refresh committed every 512 rows), through the adapter as
// the engine loads it ("fenwar.dll") with vostApplyMessage, beside SQLite
// writing the same rows with one prepared statement in one transaction, in
// one run: a refresh of 100,000 rows of the five-column table (REFRESH_RESULT
// messages of about 131,072 bytes of row blocks, built in memory before the
// clock starts), and 10,000 updates by key, as a synchronize reply (rows
// written one by one with autocommit) and as a later message of a refresh.
// Prints rows per second and the adapter's share of the reference's rate.
#include <memory>
#include <string>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "bench/fenwar/bench_support.h"
#include "common/codepages.h"

namespace {

using namespace fenwarbench;

constexpr int kRows = 100000;
constexpr int kUpdates = 10000;
constexpr int kUpdateStep = kRows / kUpdates;  // every tenth row is updated
constexpr size_t kBudget = 131072;

using Document = std::unique_ptr<Node, decltype(&nodeDestroy)>;

// The key of the i-th update.
int updatedKey(int i) { return 1 + i * kUpdateStep; }

Node* append(Node* parent, int type, int tag) {
  Node* node = nodeCreate(parent, type, tag);
  nodeAppendChild(parent, node);
  return node;
}

// Messages of one reply tag, each holding one block of the verb with rows
// of at most about the budget; the first carries the message id when given.
std::vector<Document> buildMessages(int replyTag, const char* verb, const char* firstId, int rows,
                                    int (*keyOf)(int), int edit) {
  std::vector<rowblock::Block> blocks(1);
  for (int i = 0; i < rows; ++i) {
    int id = keyOf(i);
    RowValues values(id, edit);
    rowblock::Block& block = blocks.back();
    rowblock::appendInteger<tchar>(block, id);
    rowblock::appendText<tchar>(block, rowblock::SqlType::Varchar, text::fromNarrow(values.name));
    rowblock::appendText<tchar>(block, rowblock::SqlType::Decimal, text::fromNarrow(values.price));
    rowblock::appendText<tchar>(block, rowblock::SqlType::Date, text::fromNarrow(values.day));
    rowblock::appendText<tchar>(block, rowblock::SqlType::Char, text::fromNarrow(values.code));
    if (block.size() >= kBudget && i + 1 < rows) blocks.emplace_back();
  }
  std::vector<Document> messages;
  for (const rowblock::Block& data : blocks) {
    messages.emplace_back(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
    Node* message = append(messages.back().get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
    const char* id = messages.size() == 1 ? firstId : "2";
    if (id != nullptr) nodeSetAttributeSZ(message, ATTR_MESSAGE_ID, text::fromNarrow(id).c_str());
    Node* block = append(append(message, NODE_ELEMENT, replyTag), NODE_ELEMENT, TAG_RELATION_DATA_BLOCK);
    nodeSetAttributeSZ(block, ATTR_NAME, T("Items"));
    nodeSetAttributeSZ(block, ATTR_VERB, text::fromNarrow(verb).c_str());
    nodeSetBinaryData(append(block, NODE_BINARY, 0), data.data(), static_cast<int>(data.size()));
  }
  return messages;
}

struct Adapter : AdapterSide {
  VostApplyMessage applyMessage = entry<VostApplyMessage>("vostApplyMessage");

  void applyAll(int16_t mode, const std::vector<Document>& messages) {
    void* adapter = start(mode);
    for (const Document& message : messages) {
      check(applyMessage(adapter, nodeFirstChild(message.get())) == 0, "apply");
    }
    close(adapter);
  }
  static int rows() { return Connection().count("select id from Items"); }
  static int changedRows() { return Connection().count("select name from Items", "changed"); }
};

struct Reference : SqliteItems {

  void refresh() {
    exec("DELETE FROM items");
    write("INSERT INTO items VALUES(?,?,?,?,?)", false, kRows, rowKey, 0);
  }
  void update(int edit) {
    write("UPDATE items SET name=?, price=?, day=?, code=? WHERE id=?", true, kUpdates, updatedKey, edit);
  }
  int count(const char* sql) {
    sqlite3_stmt* stmt = prepare(sql);
    check(sqlite3_step(stmt) == SQLITE_ROW, "count");
    int value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
  }
};

void BM_FenwarRefresh(benchmark::State& state) {
  Adapter side;
  std::vector<Document> messages = buildMessages(TAG_REFRESH_RESULT, "insert", "1", kRows, rowKey, 0);
  for (auto _ : state) {
    timed(state, "fenwar refresh", kRows, [&] { side.applyAll(2, messages); }, &Adapter::rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The updates of a synchronize reply (mode 1) or of a refresh message after
// the first (mode 2), over the 100,000 rows; each run first puts the rows
// back as they were.
void fenwarUpdates(benchmark::State& state, int16_t mode, const std::string& name) {
  Adapter side;
  side.applyAll(2, buildMessages(TAG_REFRESH_RESULT, "insert", "1", kRows, rowKey, 0));
  int replyTag = mode == 2 ? TAG_REFRESH_RESULT : TAG_SYNCHRONIZE;
  std::vector<Document> restore = buildMessages(replyTag, "update", nullptr, kUpdates, updatedKey, 0);
  std::vector<Document> updates = buildMessages(replyTag, "update", nullptr, kUpdates, updatedKey, 1);
  for (auto _ : state) {
    side.applyAll(mode, restore);
    timed(state, name, kUpdates, [&] { side.applyAll(mode, updates); }, &Adapter::changedRows);
  }
  state.SetItemsProcessed(state.iterations() * kUpdates);
}

void BM_FenwarSynchronizeUpdates(benchmark::State& state) { fenwarUpdates(state, 1, "fenwar sync updates"); }
void BM_FenwarRefreshUpdates(benchmark::State& state) { fenwarUpdates(state, 2, "fenwar refresh updates"); }

void BM_SqliteRefresh(benchmark::State& state) {
  Reference side;
  for (auto _ : state) {
    timed(state, "sqlite refresh", kRows, [&] { side.refresh(); },
          [&] { return side.count("SELECT count(*) FROM items"); });
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteUpdates(benchmark::State& state) {
  Reference side;
  side.refresh();
  for (auto _ : state) {
    side.update(0);
    timed(state, "sqlite updates", kUpdates, [&] { side.update(1); },
          [&] { return side.count("SELECT count(*) FROM items WHERE name LIKE 'changed%'"); });
  }
  state.SetItemsProcessed(state.iterations() * kUpdates);
}

BENCHMARK(BM_FenwarRefresh)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteRefresh)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FenwarSynchronizeUpdates)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FenwarRefreshUpdates)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteUpdates)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void printRatio(const char* what, const std::string& ours, const std::string& reference) {
  double a = bestRate(ours), b = bestRate(reference);
  if (a > 0 && b > 0) std::printf("%-24s %14.0f %14.0f %7.2f\n", what, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-24s %14s %14s %7s\n", "", "fenwar rows/s", "sqlite rows/s", "ratio");
  printRatio("refresh 100,000 rows", "fenwar refresh", "sqlite refresh");
  printRatio("updates (synchronize)", "fenwar sync updates", "sqlite updates");
  printRatio("updates (refresh msg)", "fenwar refresh updates", "sqlite updates");
  return 0;
}
