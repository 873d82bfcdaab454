// The database adapter's apply of the server's rows in the Windows CE build
// (UTF-16 text), through the adapter as the engine loads it ("fenwar.dll")
// with vostApplyMessage, beside SQLite writing the same rows with one
// prepared statement in one transaction, in alternating rounds
// (bench/repeated_runs.h), at 10,000 and 100,000 rows, on disk and on a
// memory file system: a refresh of the
// five-column table (REFRESH_RESULT messages of about 131,072 bytes of row
// blocks, built in memory before the clock starts; committed every 512 rows
// and at the end of each message), and updates by key of every tenth row,
// as a synchronize reply (one transaction per message) and as a later
// message of a refresh.
#include <memory>
#include <string>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "bench/fenwar/bench_support.h"
#include "common/codepages.h"

namespace {

using namespace fenwarbench;

constexpr int kUpdateStep = 10;  // every tenth row is updated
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
  void refresh(int rows) {
    exec("DELETE FROM items");
    write("INSERT INTO items VALUES(?,?,?,?,?)", false, rows, rowKey, 0);
  }
  void update(int updates, int edit) {
    write("UPDATE items SET name=?, price=?, day=?, code=? WHERE id=?", true, updates, updatedKey, edit);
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
  const int rows = static_cast<int>(state.range(0));
  PlaceScope place(state.range(1));
  Adapter side;
  std::vector<Document> messages = buildMessages(TAG_REFRESH_RESULT, "insert", "1", rows, rowKey, 0);
  for (auto _ : state) {
    timed(state, runName("fenwar refresh", rows, state.range(1)), rows, [&] { side.applyAll(2, messages); },
          &Adapter::rows);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// The updates of a synchronize reply (mode 1) or of a refresh message after
// the first (mode 2), over the table's rows; each run first puts the rows
// back as they were.
void fenwarUpdates(benchmark::State& state, int16_t mode, const std::string& name) {
  const int rows = static_cast<int>(state.range(0)), updates = rows / kUpdateStep;
  PlaceScope place(state.range(1));
  Adapter side;
  side.applyAll(2, buildMessages(TAG_REFRESH_RESULT, "insert", "1", rows, rowKey, 0));
  int replyTag = mode == 2 ? TAG_REFRESH_RESULT : TAG_SYNCHRONIZE;
  std::vector<Document> restore = buildMessages(replyTag, "update", nullptr, updates, updatedKey, 0);
  std::vector<Document> edits = buildMessages(replyTag, "update", nullptr, updates, updatedKey, 1);
  for (auto _ : state) {
    side.applyAll(mode, restore);
    timed(state, runName(name, rows, state.range(1)), updates, [&] { side.applyAll(mode, edits); },
          &Adapter::changedRows);
  }
  state.SetItemsProcessed(state.iterations() * updates);
}

void BM_FenwarSynchronizeUpdates(benchmark::State& state) { fenwarUpdates(state, 1, "fenwar sync updates"); }
void BM_FenwarRefreshUpdates(benchmark::State& state) { fenwarUpdates(state, 2, "fenwar refresh updates"); }

void BM_SqliteRefresh(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  PlaceScope place(state.range(1));
  Reference side;
  for (auto _ : state) {
    timed(state, runName("sqlite refresh", rows, state.range(1)), rows, [&] { side.refresh(rows); },
          [&] { return side.count("SELECT count(*) FROM items"); });
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_SqliteUpdates(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0)), updates = rows / kUpdateStep;
  PlaceScope place(state.range(1));
  Reference side;
  side.refresh(rows);
  for (auto _ : state) {
    side.update(updates, 0);
    timed(state, runName("sqlite updates", rows, state.range(1)), updates, [&] { side.update(updates, 1); },
          [&] { return side.count("SELECT count(*) FROM items WHERE name LIKE 'changed%'"); });
  }
  state.SetItemsProcessed(state.iterations() * updates);
}

BENCHMARK(BM_FenwarRefresh)->Apply(sizesAndPlaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteRefresh)->Apply(sizesAndPlaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FenwarSynchronizeUpdates)
    ->Apply(sizesAndPlaces)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FenwarRefreshUpdates)->Apply(sizesAndPlaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteUpdates)->Apply(sizesAndPlaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<benchruns::Comparison> comparisons;
  addComparisons(comparisons, "refresh", "BM_FenwarRefresh", "BM_SqliteRefresh", 0.5);
  addComparisons(comparisons, "updates (synchronize)", "BM_FenwarSynchronizeUpdates", "BM_SqliteUpdates", 0.5);
  addComparisons(comparisons, "updates (refresh message)", "BM_FenwarRefreshUpdates", "BM_SqliteUpdates", 0.5);
  return benchruns::runInterleaved(argc, argv, "fenwar_apply_ce", comparisons);
}
