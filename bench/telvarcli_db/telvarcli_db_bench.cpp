// bench_telvarcli_db: the console client's database synchronization end to
// end. The real telvarcli program, driven through its menu as the demo
// drives it, synchronizes a database subscription of one five-column table
// (integer key, VARCHAR, DECIMAL, DATE, CHAR) against the loopback sync
// server, which answers its pulls with reply messages encoded before the
// clock starts:
//
// - refresh: 100,000 rows in 50 messages into the emptied table;
// - synchronize: 10,000 updates by key (every tenth row) in 5 messages to
//   the table of 100,000 rows.
//
// Each is timed as a whole process, and so is the same run with an empty
// reply; the difference is what the rows cost. The reference is SQLite
// doing the same database work in this process (inserting the rows with one
// prepared statement in one transaction; updating them likewise), less the
// same work with no rows, at the engine's durability. Our runs and the
// reference's alternate which goes first; each run gives one ratio of the
// net times (reference over ours), and the shared table
// (bench/ratio_reporter.h) shows their median, least and greatest.
//
// usage: bench_telvarcli_db [runs]   (default 5; TMPDIR picks the disk)
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fenwar/bench_support.h"
#include "bench/ratio_reporter.h"
#include "common/codepages.h"
#include "common/exchange.h"
#include "tests/peer/server_content.h"
#include "tests/peer/sync_server.h"
#include "tests/telvarcli/cli_process.h"

namespace {

using namespace fenwarbench;
namespace fs = std::filesystem;

constexpr int kRefreshRows = 100000;
constexpr int kUpdateStep = 10;  // every tenth row is updated
constexpr int kUpdates = kRefreshRows / kUpdateStep;
constexpr int kRowsPerMessage = 2000;

constexpr char kJob[] = "items";
constexpr char kEntry[] = "itementry";
constexpr char kTarget[] = "Items";
constexpr char kSource[] = "benchdb";

int updatedKey(int i) { return 1 + i * kUpdateStep; }

// The WBXML bodies of a reply: `rows` rows (keys from keyOf, values edited
// by `edit`) as blocks of `verb`, kRowsPerMessage to a message; one message
// without rows when there are none.
std::vector<std::string> replyBodies(uint16_t reply, const char* verb, int rows, int (*keyOf)(int), int edit) {
  std::vector<std::vector<PeerRowBlock>> messages;
  for (int first = 0; first < rows; first += kRowsPerMessage) {
    PeerRowBlock block{"Items", verb, {}};
    for (int i = first; i < std::min(rows, first + kRowsPerMessage); ++i) {
      int id = keyOf(i);
      RowValues values(id, edit);
      block.rows.push_back({std::to_string(id), values.name, values.price, values.day, values.code});
    }
    messages.push_back({block});
  }
  std::vector<std::string> bodies;
  for (const PeerNode& message : databaseRowMessages(reply, kTarget, messages, false)) {
    bodies.push_back(encodeWbxml(message));
  }
  return bodies;
}

// Replaces what a folder holds with a copy of what another holds.
void restoreFolder(const fs::path& from, const fs::path& to) {
  for (const fs::directory_entry& entry : fs::directory_iterator(to)) fs::remove_all(entry.path());
  fs::copy(from, to, fs::copy_options::recursive);
}

// The client side: telvarcli run in a working folder holding the engine's
// files and the adapter's data source.
class Client {
 public:
  Client() : client_(work_.path() / "client") {
    fs::create_directories(client_);
    fs::current_path(client_);
    setenv("TELVAR_DEVICE_ROOT", (client_ / "device").c_str(), 1);
    setenv("FENWAR_DATA_SOURCE", kSource, 1);
    setenv("KVOE_DATA_SOURCES", (std::string(kSource) + "=" + (client_ / "db").string()).c_str(), 1);
    server_.setCredentials("bench", "bench");
    server_.serveConfiguration(databaseConfiguration(kJob, kEntry, kTarget, {{"Items", "table", kCreate, ""}}), 1);
  }

  // The first run: the settings, the configuration (the table is made) and
  // the subscription's first refresh, with no rows.
  void setUp() {
    run("3\n\n127.0.0.1\n" + std::to_string(server_.port()) + "\nbench\nbench\n\n\n\n1\n5\n");
    check(count("select id from Items") == 0, "set-up run");
  }

  // Keeps the working folder as a snapshot of that name, or puts it back.
  void keep(const std::string& name) {
    fs::create_directories(work_.path() / name);
    restoreFolder(client_, work_.path() / name);
  }
  void restore(const std::string& name) { restoreFolder(work_.path() / name, client_); }

  // One run of the subscription set in the mode chosen in the menu ('b'
  // synchronize, 'c' refresh), its pulls answered with `bodies`; the
  // seconds from the program's start to its end.
  double timedRun(char mode, const std::vector<std::string>& bodies) {
    for (const std::string& body : bodies) {
      PeerAction action;
      action.body = body;
      server_.script({EXCHANGE_PULL, "", kEntry}, action);
    }
    return run(std::string("2\n") + mode + "\n1\n5\n");
  }

  // The rows a select gives whose first value begins with the prefix.
  int count(const char* sql, std::string_view prefix = {}) {
    Connection connection(kSource);
    return connection.count(sql, prefix);
  }

  // The processor seconds of the last run (user and system).
  double lastCpuSeconds = 0;

 private:
  static double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }

  double run(const std::string& input) {
    double cpuBefore = childCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    CliProcess process;
    process.write(input);
    int code = process.finish(std::chrono::minutes(5));
    double seconds = secondsSince(start);
    if (code != 0 || process.output.find("Conclusion: Synchronization ended\n") == std::string::npos ||
        process.output.find("Error: ") != std::string::npos) {
      std::vector<unsigned char> log = work_.read("client/LOGDB-TELV");
      std::fprintf(stderr, "telvarcli run failed (exit code %d):\n%s%s\nThe engine's log:\n%s\n", code,
                   process.output.c_str(), process.errorOutput.c_str(), std::string(log.begin(), log.end()).c_str());
      std::abort();
    }
    lastCpuSeconds = childCpuSeconds() - cpuBefore;
    return seconds;
  }

  TemporaryFolder work_{"telvarcli-db-bench"};
  fs::path client_;
  SyncServer server_;
};

// The seconds of one run of SQLite's side.
template <typename Body>
double timedReference(Body body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return secondsSince(start);
}

// The runs of one work: ours and the reference's, each with its empty run.
struct Work {
  const char* name;
  double target;
  std::vector<double> ours, oursEmpty, reference, referenceEmpty;
  std::vector<double> oursCpu, oursEmptyCpu;  // telvarcli's processor seconds

  // Times a run of ours and keeps it with its processor seconds.
  void keep(Client& client, bool empty, double seconds) {
    (empty ? oursEmpty : ours).push_back(seconds);
    (empty ? oursEmptyCpu : oursCpu).push_back(client.lastCpuSeconds);
  }

  // The medians, then each run's ratio of the net times into the table.
  void report(RatioTable& table) const {
    auto median = RatioTable::median;
    double net = median(ours) - median(oursEmpty);
    std::printf("%-12s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f\n", name, median(ours), median(oursEmpty), net,
                median(oursCpu) - median(oursEmptyCpu), median(reference), median(referenceEmpty),
                median(reference) - median(referenceEmpty));
    for (size_t run = 0; run < ours.size(); ++run) {
      table.add(name, target, ours[run] - oursEmpty[run], reference[run] - referenceEmpty[run]);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  check(runs > 0, "runs");
  // The server copies each reply a few times: on the heap, not in memory
  // mapped afresh for every copy, so that its share of a run stays small.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const std::vector<std::string> refresh =
      replyBodies(TAG_REFRESH_RESULT, "insert", kRefreshRows, rowKey, 0);
  const std::vector<std::string> emptyRefresh = replyBodies(TAG_REFRESH_RESULT, "insert", 0, rowKey, 0);
  const std::vector<std::string> updates = replyBodies(TAG_SYNCHRONIZE, "update", kUpdates, updatedKey, 1);
  const std::vector<std::string> emptyUpdates = replyBodies(TAG_SYNCHRONIZE, "update", 0, updatedKey, 1);

  Client client;
  client.setUp();
  client.keep("empty");
  client.timedRun('c', refresh);
  check(client.count("select id from Items") == kRefreshRows, "refresh");
  client.keep("full");

  SqliteItems table;  // the reference's table of kRefreshRows rows, for its updates
  table.write("INSERT INTO items VALUES(?,?,?,?,?)", false, kRefreshRows, rowKey, 0);

  Work refreshWork{"refresh", 0.3, {}, {}, {}, {}, {}, {}},
      updateWork{"synchronize", 0.3, {}, {}, {}, {}, {}, {}};
  for (int run = 0; run < runs; ++run) {
    auto runOurs = [&] {
      client.restore("empty");
      refreshWork.keep(client, true, client.timedRun('c', emptyRefresh));
      check(client.count("select id from Items") == 0, "empty refresh");
      client.restore("empty");
      refreshWork.keep(client, false, client.timedRun('c', refresh));
      check(client.count("select id from Items") == kRefreshRows, "refresh");

      client.restore("full");
      updateWork.keep(client, true, client.timedRun('b', emptyUpdates));
      check(client.count("select name from Items", "changed") == 0, "empty synchronize");
      client.restore("full");
      updateWork.keep(client, false, client.timedRun('b', updates));
      check(client.count("select name from Items", "changed") == kUpdates, "synchronize");
    };
    auto runReference = [&] {
      for (int rows : {0, kRefreshRows}) {
        SqliteItems fresh;
        double seconds =
            timedReference([&] { fresh.write("INSERT INTO items VALUES(?,?,?,?,?)", false, rows, rowKey, 0); });
        (rows == 0 ? refreshWork.referenceEmpty : refreshWork.reference).push_back(seconds);
      }
      for (int rows : {0, kUpdates}) {
        double seconds = timedReference([&] {
          table.write("UPDATE items SET name=?, price=?, day=?, code=? WHERE id=?", true, rows, updatedKey, run + 1);
        });
        (rows == 0 ? updateWork.referenceEmpty : updateWork.reference).push_back(seconds);
      }
    };
    if (run % 2 == 0) {
      runOurs();
      runReference();
    } else {
      runReference();
      runOurs();
    }
  }
  std::printf("\ntelvarcli end to end, %d interleaved runs, medians in seconds (net: less the run with an empty "
              "reply)\n",
              runs);
  std::printf("%-12s %9s %9s %9s %9s %9s %9s %9s\n", "", "telvarcli", "empty", "net", "net cpu", "sqlite", "empty",
              "net");
  RatioTable ratios("telvarcli_db");
  refreshWork.report(ratios);
  updateWork.report(ratios);
  ratios.print();
  return 0;
}
