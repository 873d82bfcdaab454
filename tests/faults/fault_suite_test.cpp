// The fault-injection suite: the console client telvarcli, run as a user
// runs it, synchronizes against the loopback sync server while the server
// or the test injects a fault; then it runs again against the healthy
// server. Both must end exactly like an undisturbed run: the same stores
// record by record, the same downloaded files and the same preferences (see
// store_snapshot.h for what is left out), and no temporary file left over.
// A faulted run that claims success (it ends "Synchronization ended" with no
// error) must already have everything.
//
// The scenario: a configuration over two messages (a set, a table
// definition, a file entry) and the file "catalog.txt" over three messages,
// for the Digest user "user". Each row of the table is one fault:
// - the six faults found by trying the client under faults: a reply cut
//   inside its head, a negative Content-Length, a WBXML body cut inside an
//   inline string or inside opaque data, a kill after a chunk is written
//   but before the resume point is saved, a trickling server, a kill during
//   the preferences write;
// - the configuration's nonce exchange answered without its nonce or held
//   until the server gives up, and its nonce refused at both tries of the
//   push;
// - at every exchange of the undisturbed run: the connection dropped before
//   the reply, inside the reply's head, inside its body (replies that have
//   one), and the client killed while it waits for the reply;
// - the client killed at each step of the file's download.
// Kills are exact: SIGKILL from the test once the server has received the
// request whose reply it holds back, or from the client itself at a named
// step (platform/sys/fault_point.h), never after a guessed time.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/codepages.h"
#include "common/exchange.h"
#include "common/telvare.h"
#include "telvare/engine/preferences.h"
#include "tests/dbsync/device_database.h"
#include "tests/faults/store_snapshot.h"
#include "tests/peer/server_content.h"
#include "tests/peer/sync_server.h"
#include "tests/support/scratch_folder.h"
#include "tests/telvarcli/cli_process.h"
#include "tests/telvarcli/exchange_names.h"

namespace {

using namespace std::chrono_literals;

constexpr char kPreferencesFile[] = "TELVARPREFS";
constexpr char kLogFile[] = "LOGDB-TELV";

// ---- The scenario ----

PeerConfiguration scenarioConfiguration() {
  PeerConfiguration c;
  c.jobs.push_back({{{"id", "files"}, {"name", "Files"}, {"signature", "files"}}, {}});
  c.misc.push_back({{"adapterEntryID", "orders"}, {"name", "ORDERS"}, {"type", "table"},
                    {"info", "CREATE TABLE ORDERS (ID INT, NAME CHAR(20))"}});
  c.files.push_back({{"id", "catalog"}, {"jobID", "files"}, {"source", "catalog.txt"}, {"target", "catalog.txt"},
                     {"timestamp", "20261216120000"}, {"subscription", "Catalog"}});
  return c;
}

constexpr int kConfigurationMessages = 2;
constexpr size_t kChunkSize = 1000;

// 2,500 bytes: three messages of at most kChunkSize.
std::string catalogContent() {
  std::string content;
  for (int line = 1; content.size() < 2500; ++line) content += "catalog line " + std::to_string(line) + "\n";
  content.resize(2500);
  return content;
}

void serveScenario(SyncServer& server) {
  server.setCredentials("user", "secret");
  server.serveConfiguration(scenarioConfiguration(), kConfigurationMessages);
  server.serveFile("catalog", catalogContent(), kChunkSize);
}

// Every exchange of an undisturbed run, in order (checked by
// UndisturbedRun.GoesThroughTheExchangesOfTheTable): the kind, the
// subscription and, for pulls, the message number asked for.
const std::vector<std::string> kExchanges = {
    "get-nonce configentry", "push configentry",    "pull configentry 1", "pull configentry 2",
    "confirm configentry",   "get-nonce catalog",   "push catalog",       "pull catalog 1",
    "pull catalog 2",        "pull catalog 3",      "confirm catalog",
};

// The exchange's place in an undisturbed run (1 first).
int exchangeNumber(const std::string& description) {
  for (size_t i = 0; i < kExchanges.size(); ++i) {
    if (kExchanges[i] == description) return static_cast<int>(i) + 1;
  }
  ADD_FAILURE() << "no exchange " << description;
  return 0;
}

// ---- Running the client ----

struct ClientRun {
  std::string output;
  int exitCode;
};

// What a user types: the settings (server, port, user, password; the rest
// as they are), a synchronization, Exit.
std::string clientInput(uint16_t port) {
  return "3\n\n127.0.0.1\n" + std::to_string(port) + "\nuser\nsecret\n\n\n\n1\n5\n";
}

// Runs the client in the working directory to its end, at most `limit`;
// with a fault point, the client is started with TELVAR_FAULT_POINT naming
// it.
ClientRun runClient(uint16_t port, const std::string& faultPoint = "", std::chrono::seconds limit = 60s) {
  if (!faultPoint.empty()) ::setenv("TELVAR_FAULT_POINT", faultPoint.c_str(), 1);
  CliProcess cli;
  ::unsetenv("TELVAR_FAULT_POINT");
  cli.write(clientInput(port));
  int code = cli.finish(limit);
  return {cli.output, code};
}

// A run claims success when it ends "Synchronization ended" with no error.
bool claimsSuccess(const ClientRun& run) {
  return run.output.find("Conclusion: Synchronization ended\n") != std::string::npos &&
         run.output.find("Error: ") == std::string::npos;
}

// The working directory as the next session finds it: a session is opened
// and closed first, which settles the bookkeeping a run leaves for the next
// one (modes, resume points, finished file subscriptions). Then the stores,
// the files, and the preferences without session counter and server
// address.
FolderSnapshot snapshot() {
  telvarClose(telvarOpen());
  FolderSnapshot s = takeSnapshot({kPreferencesFile, kLogFile});
  engine::PreferencesBlock prefs;
  if (engine::readPreferencesFile(kPreferencesFile, prefs) == engine::PreferencesRead::kRead) {
    prefs.sessionCounter = 0;
    std::fill(std::begin(prefs.serverAddress), std::end(prefs.serverAddress), 0);
    engine::PreferencesBytes bytes = engine::encodePreferences(prefs);
    s.files[kPreferencesFile].assign(bytes.begin(), bytes.end());
  }
  return s;
}

// ---- The undisturbed run ----

struct Reference {
  FolderSnapshot snapshot;
  std::vector<std::string> exchanges;
  ClientRun run;
};

// The undisturbed run, made once per test program.
const Reference& reference() {
  static const Reference made = [] {
    Reference r;
    ScratchFolder folder;
    SyncServer server;
    serveScenario(server);
    r.run = runClient(server.port());
    r.snapshot = snapshot();
    for (const PeerRequest& request : server.requests()) r.exchanges.push_back(describeExchange(request));
    return r;
  }();
  return made;
}

TEST(UndisturbedRun, GoesThroughTheExchangesOfTheTable) {
  const Reference& r = reference();
  EXPECT_TRUE(claimsSuccess(r.run)) << r.run.output;
  EXPECT_EQ(r.exchanges, kExchanges);
  EXPECT_EQ(r.snapshot.files.at("catalog.txt"), catalogContent());
  EXPECT_EQ(r.snapshot.stores.at("FILES1").size(), 1u);
  EXPECT_EQ(r.snapshot.stores.at("MISC1").size(), 1u);
}

// ---- The rows ----

// A body the server sends in place of a message of the undisturbed run.
enum class Damage {
  kNone,
  kCutInsideText,    // the message's WBXML ends inside the inline string holding `text`
  kCutInsideOpaque,  // the message's WBXML ends inside its opaque data
};

struct Row {
  enum Kind {
    kServerFault,       // the server lays `fault` over the reply to `exchange`
    kKillWhileWaiting,  // the server holds the reply to `exchange`; the test kills the client
    kKillAtPoint,       // the client kills itself at `point`
  };
  std::string name;
  Kind kind = kServerFault;
  std::string exchange;  // as in kExchanges
  PeerFault fault;
  Damage damage = Damage::kNone;
  std::string text;   // kCutInsideText
  std::string point;  // "<name>:<count>"
  std::chrono::seconds limit{60};
  bool injects = true;  // kServerFault: lay `fault` over the reply (false: only the script)
  std::vector<std::pair<PeerMatch, PeerAction>> script;  // kServerFault: answers the server gives first
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The body of the exchange's reply in an undisturbed run, cut as the damage
// says.
std::string cutBody(const std::string& exchange, Damage damage, const std::string& text) {
  std::vector<PeerNode> messages;
  int number = exchange.back() - '0';
  if (exchange.find("configentry") != std::string::npos) {
    messages = configurationMessages(scenarioConfiguration(), kConfigurationMessages);
  } else {
    messages = fileDownloadMessages(catalogContent(), kChunkSize);
  }
  std::string body = encodeWbxml(messages.at(static_cast<size_t>(number - 1)));
  size_t at = damage == Damage::kCutInsideText ? body.find(text) : body.find(fileDataOf(messages[number - 1]));
  EXPECT_NE(at, std::string::npos) << exchange;
  size_t length = damage == Damage::kCutInsideText ? text.size() : kChunkSize;
  return body.substr(0, at + length / 2);
}

PeerFault fault(PeerFault::Kind kind, std::string bytes = "", std::chrono::milliseconds pause = 0ms) {
  PeerFault f;
  f.kind = kind;
  f.bytes = std::move(bytes);
  f.pause = pause;
  return f;
}

Row serverFault(std::string name, std::string exchange, PeerFault::Kind kind, std::string bytes = "",
                std::chrono::milliseconds pause = 0ms) {
  Row row;
  row.name = std::move(name);
  row.exchange = std::move(exchange);
  row.fault = fault(kind, std::move(bytes), pause);
  return row;
}

Row damagedBody(std::string name, std::string exchange, Damage damage, std::string text = "") {
  Row row = serverFault(std::move(name), std::move(exchange), PeerFault::Kind::kReplaceBody);
  row.damage = damage;
  row.text = std::move(text);
  return row;
}

Row killWhileWaiting(std::string name, std::string exchange) {
  Row row = serverFault(std::move(name), std::move(exchange), PeerFault::Kind::kHold);
  row.kind = Row::kKillWhileWaiting;
  return row;
}

// A row whose server answers the matching requests with these actions, in
// turn, before it answers as usual.
Row scripted(std::string name, std::vector<std::pair<PeerMatch, PeerAction>> script) {
  Row row;
  row.name = std::move(name);
  row.injects = false;
  row.script = std::move(script);
  return row;
}

Row killAt(std::string name, std::string point) {
  Row row;
  row.name = std::move(name);
  row.kind = Row::kKillAtPoint;
  row.point = std::move(point);
  return row;
}

std::vector<Row> faultRows() {
  using Kind = PeerFault::Kind;
  std::vector<Row> rows = {
      serverFault("Fault1_HeadCutInFileMessage", "pull catalog 2", Kind::kCutInHead),
      serverFault("Fault1_HeadCutInConfigurationMessage", "pull configentry 1", Kind::kCutInHead),
      serverFault("Fault2_NegativeContentLength", "pull catalog 2", Kind::kContentLength, "-1"),
      damagedBody("Fault3_CutInsideTableDefinition", "pull configentry 1", Damage::kCutInsideText,
                  "CREATE TABLE ORDERS"),
      damagedBody("Fault3_CutInsideFileEntryName", "pull configentry 2", Damage::kCutInsideText, "Catalog"),
      damagedBody("Fault3_OpaqueLengthPastTheEnd", "pull catalog 2", Damage::kCutInsideOpaque),
      killAt("Fault4_KillAfterChunkBeforeResumePoint", "halvo-position-saved:2"),
      serverFault("Fault5_Trickle", "pull catalog 2", Kind::kTrickle, "", 250ms),
      killAt("Fault6_KillDuringPreferencesWrite", "prefs-temp-written:7"),
  };
  rows[7].limit = 90s;
  // The nonce exchange of the configuration, answered without its nonce,
  // held until the server gives up, and the nonce refused at both tries of
  // the push: each retry or failure ends, and the next run gets everything.
  const PeerMatch configurationNonce{EXCHANGE_GET_NONCE, "", kConfigSubscription};
  const PeerMatch configurationPush{EXCHANGE_PUSH, "", kConfigSubscription};
  rows.push_back(scripted("GetNonceAnsweredWithoutNonce", {{configurationNonce, PeerAction{}}}));
  rows.push_back(serverFault("GetNonceHeldUntilTheServerGivesUp", "get-nonce configentry", Kind::kHold));
  rows.push_back(scripted("NonceRefusedAtBothTriesOfThePush",
                          {{configurationPush, PeerAction::challenge()}, {configurationPush, PeerAction::challenge()}}));
  for (int message = 1; message <= 3; ++message) {
    for (std::string step : {"halvo-chunk-written", "halvo-position-saved"}) {
      std::string point = step + ":" + std::to_string(message);
      rows.push_back(killAt("KillAt_" + point, point));
    }
  }
  // The preferences are written five times while the settings are typed,
  // then at the start of each exchange series (6: the configuration's, 7:
  // the file's) and when the client ends (8).
  for (int write : {6, 8}) {
    std::string point = "prefs-temp-written:" + std::to_string(write);
    rows.push_back(killAt("KillAt_" + point, point));
  }
  for (const std::string& exchange : kExchanges) {
    std::string suffix = "_" + std::to_string(exchangeNumber(exchange)) + "_" + exchange;
    rows.push_back(serverFault("DropBeforeReply" + suffix, exchange, Kind::kDrop));
    rows.push_back(serverFault("DropInsideHead" + suffix, exchange, Kind::kCutInHead));
    if (exchange.rfind("pull", 0) == 0) rows.push_back(serverFault("DropInsideBody" + suffix, exchange, Kind::kCutInBody));
    rows.push_back(killWhileWaiting("KillWhileWaiting" + suffix, exchange));
  }
  for (Row& row : rows) {
    for (char& c : row.name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
  }
  return rows;
}

class FaultSuite : public testing::TestWithParam<Row> {};

TEST_P(FaultSuite, EndsLikeAnUndisturbedRun) {
  const Row& row = GetParam();
  const Reference& expected = reference();
  ASSERT_TRUE(claimsSuccess(expected.run)) << expected.run.output;
  ScratchFolder folder;
  SyncServer server;
  serveScenario(server);

  switch (row.kind) {
    case Row::kServerFault: {
      for (const auto& [match, action] : row.script) server.script(match, action);
      PeerFault fault = row.fault;
      if (row.damage != Damage::kNone) fault.bytes = cutBody(row.exchange, row.damage, row.text);
      if (row.injects) server.injectFault(exchangeNumber(row.exchange), fault);
      ClientRun faulted = runClient(server.port(), "", row.limit);
      ASSERT_EQ(faulted.exitCode, 0) << faulted.output;
      if (claimsSuccess(faulted)) {
        EXPECT_EQ("", snapshotDifferences(expected.snapshot, snapshot()))
            << "the faulted run claimed success:\n" << faulted.output;
      }
      break;
    }
    case Row::kKillWhileWaiting: {
      server.injectFault(exchangeNumber(row.exchange), row.fault);
      CliProcess cli;
      cli.write(clientInput(server.port()));
      ASSERT_TRUE(server.waitForRequests(static_cast<size_t>(exchangeNumber(row.exchange)), 30s)) << cli.output;
      break;  // the client goes (SIGKILL) with `cli`
    }
    case Row::kKillAtPoint: {
      ClientRun faulted = runClient(server.port(), row.point);
      ASSERT_EQ(faulted.exitCode, 128 + SIGKILL) << "not killed at " << row.point << ":\n" << faulted.output;
      break;
    }
  }

  ClientRun rerun = runClient(server.port());
  EXPECT_TRUE(claimsSuccess(rerun)) << rerun.output;
  EXPECT_EQ("", snapshotDifferences(expected.snapshot, snapshot()));
}

// A database subscription: the first run's refresh fills a table; the next
// run's synchronize reply (updates, an insert and a remove in one message)
// is cut short by a kill after its second row. None of the message may be
// applied then, and the run that follows applies it whole.
TEST(DatabaseFault, KillInsideASynchronizeMessageAppliesNoneOfItAndTheNextRunAppliesItWhole) {
  using dbsync::row;
  ScratchFolder folder;
  dbsync::DeviceDatabase database(folder.path());
  SyncServer server;
  server.setCredentials("user", "secret");
  server.serveConfiguration(dbsync::stockConfiguration(), 1);
  server.serveDatabaseRows(dbsync::kTarget,
                           {{{"ITEMS", "insert", {row({"1", "pen", "1.50"}), row({"2", "ink", "2.00"}),
                                                  row({"3", "cap", "0.25"})}}}});
  ClientRun refresh = runClient(server.port());
  ASSERT_TRUE(claimsSuccess(refresh)) << refresh.output;
  const dbsync::Rows refreshed{{"1", "pen", "1.50"}, {"2", "ink", "2.00"}, {"3", "cap", "0.25"}};
  ASSERT_EQ(database.sql("select ID, NAME, PRICE from ITEMS order by ID"), refreshed);

  server.serveDatabaseRows(dbsync::kTarget, {{{"ITEMS", "update", {row({"1", "pen", "1.60"}), row({"2", "ink", "2.10"})}},
                                              {"ITEMS", "insert", {row({"4", "nib", "0.90"})}},
                                              {"ITEMS", "remove", {row({"3"})}}}});
  ClientRun killed = runClient(server.port(), "fenwar-row-applied:2");
  ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
  EXPECT_EQ(database.sql("select ID, NAME, PRICE from ITEMS order by ID"), refreshed);

  ClientRun rerun = runClient(server.port());
  EXPECT_TRUE(claimsSuccess(rerun)) << rerun.output;
  EXPECT_EQ(database.sql("select ID, NAME, PRICE from ITEMS order by ID"),
            (dbsync::Rows{{"1", "pen", "1.60"}, {"2", "ink", "2.10"}, {"4", "nib", "0.90"}}));
  EXPECT_TRUE(database.marks("ITEMS").empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultSuite, testing::ValuesIn(faultRows()),
                         [](const testing::TestParamInfo<Row>& row) { return row.param.name; });

}  // namespace
