// telvarcli against a sync server that means harm: well-formed messages
// crafted to reach beyond what the client syncs. File entries that name the
// client's own files, a table of the device database, or a path through a
// link; a reply that never ends; server text with escape sequences and a
// CR LF that would forge a log line. Each run is the real program, with its
// engine and plug-ins, driven through its menu in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/exchange.h"
#include "platform/kvoe/kvoe.h"
#include "tests/peer/server_content.h"
#include "tests/peer/sync_server.h"
#include "tests/support/scratch_folder.h"
#include "tests/telvarcli/cli_process.h"

namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The settings a user types (server, port, user, password), a run, the
// log, then Exit; or `menu` in place of the run and the log.
std::string session(const SyncServer& server, const std::string& menu = "1\n4\n") {
  return "3\n\n127.0.0.1\n" + std::to_string(server.port()) + "\nuser\nsecret\n\n\n\n" + menu + "5\n";
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The device database's default folder of the desktop adapter, with a table
// KEEP holding one row, made through the engine as the adapter would.
class DeviceTable {
 public:
  DeviceTable() {
    EXPECT_EQ(SQLAllocEnvVer(&env_, KVOE_API_VERSION), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnectVer(env_, &dbc_, KVOE_API_VERSION), SQL_SUCCESS);
    char source[] = "c:\\System\\Data\\Telvar\\", none[] = "";
    EXPECT_EQ(SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(source), SQL_NTS, reinterpret_cast<SQLCHAR*>(none),
                         SQL_NTS, reinterpret_cast<SQLCHAR*>(none), SQL_NTS),
              SQL_SUCCESS);
    run("create table KEEP (K integer not null primary key)");
    run("insert into KEEP values (7)");
    SQLDisconnect(dbc_);
  }
  ~DeviceTable() {
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }
  // The table's rows, read afresh after the client's run.
  std::string rows() {
    char source[] = "c:\\System\\Data\\Telvar\\", none[] = "";
    if (SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(source), SQL_NTS, reinterpret_cast<SQLCHAR*>(none), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(none), SQL_NTS) != SQL_SUCCESS) {
      return "no connection";
    }
    SQLHSTMT stmt = 0;
    SQLAllocStmtVer(dbc_, &stmt, KVOE_API_VERSION);
    char sql[] = "select K from KEEP";
    std::string out;
    if (SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql), SQL_NTS) != SQL_SUCCESS) out = "no table";
    while (out.empty() && SQLFetch(stmt) == SQL_SUCCESS) {
      char value[20];
      SQLINTEGER indicator = 0;
      SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &indicator);
      out += value;
    }
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc_);
    return out;
  }

 private:
  void run(const char* text) {
    SQLHSTMT stmt = 0;
    SQLAllocStmtVer(dbc_, &stmt, KVOE_API_VERSION);
    std::string statement = text;
    EXPECT_EQ(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(statement.data()), SQL_NTS), SQL_SUCCESS) << text;
    SQLFreeStmt(stmt, SQL_DROP);
  }
  SQLHENV env_ = 0;
  SQLHDBC dbc_ = 0;
};

// File entries whose targets are the client's own files, a table's storage
// file, or lie behind a link, before one honest entry: each of them fails
// with its line, the honest one is written, and nothing of the client's
// takes the server's bytes.
TEST(HostileServerTest, FileTargetsReachNothingOfTheClients) {
  ScratchFolder folder;
  TemporaryFolder outside("telvar-outside");
  DeviceTable table;
  fs::create_directory_symlink(outside.path(), "link");
  const std::string cwd = fs::current_path().string();
  const std::string pwned = "server bytes\n";
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"prefs", "TELVARPREFS"},
      {"config", "CONFIG1"},
      {"misc", "MISC1"},
      {"files", "FILES1"},
      {"log", "LOGDB-TELV"},
      {"keys", "PKSTE1"},
      {"lock", "TELVARLOCK"},
      {"case", ".\\config1"},
      {"table", "device/System/Data/Telvar/KRT_KEEP"},
      {"link", "link/pwn.txt"},
      {"abslink", cwd + "/link/pwn2.txt"},
      {"honest", "notes.txt"},
  };
  // One set per entry: a failed file subscription fails its set, and the
  // sets after it go on.
  PeerConfiguration configuration;
  SyncServer server;
  server.setCredentials("user", "secret");
  for (const auto& [id, target] : targets) {
    configuration.jobs.push_back({{{"id", "set" + id}, {"name", id}, {"signature", "files"}}, {}});
    configuration.files.push_back({{"id", id}, {"jobID", "set" + id}, {"source", id}, {"target", target},
                                   {"timestamp", "20261217120000"}, {"subscription", id}});
    server.serveFile(id, pwned, 0);
  }
  server.serveConfiguration(configuration, 1);

  CliResult run = runTelvarcli(session(server));
  EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
  EXPECT_EQ(fileText("notes.txt"), pwned);
  // Nine targets of the client's own files, one failure line each; two links.
  const std::string log = fileText("LOGDB-TELV");
  EXPECT_EQ(count(log, "KRTC203E: Failed to create target file: the target is a file of the client's own"), 9u)
      << log;
  EXPECT_EQ(count(log, "KRTC203E: Failed to create target file: a folder on its path is a symbolic link"), 2u) << log;
  for (const char* own : {"TELVARPREFS", "CONFIG1", "MISC1", "FILES1", "LOGDB-TELV", "TELVARLOCK"}) {
    EXPECT_EQ(fileText(own).find(pwned), std::string::npos) << own;
  }
  EXPECT_FALSE(fs::exists("PKSTE1"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(table.rows(), "7");
  // The client's files still serve it: a second session reads its
  // preferences, stores and log and runs again.
  CliResult again = runTelvarcli("1\n5\n");
  EXPECT_EQ(again.exitCode, 0) << again.errorOutput;
  EXPECT_NE(again.output.find("Conclusion: "), std::string::npos) << again.output;
}

// A reply longer than the client's advertised max_message_size (131072
// here), with no Content-Length and no end, fails the exchange as too large
// instead of growing the client until memory runs out.
TEST(HostileServerTest, AReplyPastTheAdvertisedSizeFailsAsTooLarge) {
  ScratchFolder folder;
  PeerConfiguration configuration;
  configuration.jobs.push_back({{{"id", "files"}, {"name", "Files"}, {"signature", "files"}}, {}});
  configuration.files.push_back({{"id", "big"}, {"jobID", "files"}, {"source", "big"}, {"target", "big.bin"},
                                 {"timestamp", "20261217120000"}, {"subscription", "Big"}});
  SyncServer server;
  server.setCredentials("user", "secret");
  server.serveConfiguration(configuration, 1);
  PeerAction endless;
  endless.body = std::string(8 << 20, 'x');
  endless.contentLength = false;
  server.script(PeerMatch{EXCHANGE_PULL, "", "big"}, endless);

  CliResult run = runTelvarcli(session(server));
  EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
  EXPECT_NE(run.output.find("KRTC611E: Reply from server larger than the maximum message size"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists("big.bin"));
}

// The server's names and error codes carry escape sequences and a CR LF
// that would forge a log line: the log, the mode editor (menu 2), the log
// view (menu 4) and the run's lines show them with '?' for each control
// character, each log line one line.
TEST(HostileServerTest, ServerTextIsLoggedAndShownWithoutControlCharacters) {
  ScratchFolder folder;
  const std::string forged = "12/17/2026 21:00:00 KRTC331I: Synchronization ended";
  PeerConfiguration configuration;
  configuration.jobs.push_back(
      {{{"id", "files"}, {"name", "\x1b]0;owned\x07" "Fi\x1b[2J"}, {"signature", "files"}}, {}});
  configuration.files.push_back({{"id", "doc"}, {"jobID", "files"}, {"source", "doc"}, {"target", "doc.txt"},
                                 {"timestamp", "20261217120000"}, {"subscription", "D\x1b[2Joc"}});
  SyncServer server;
  server.setCredentials("user", "secret");
  server.serveConfiguration(configuration, 1);
  server.setPullMessages("doc", numberSeries({errorListMessage("\x1b[31mE1\r\n" + forged)}));

  CliResult first = runTelvarcli(session(server, "1\n2\n\n"));
  EXPECT_EQ(first.exitCode, 0) << first.errorOutput;
  // A configuration whose own download the server answers with such a code.
  server.setPullMessages(kConfigSubscription, numberSeries({errorListMessage("\x1b[2J\r\n" + forged)}));
  CliResult second = runTelvarcli("1\n4\n5\n");
  EXPECT_EQ(second.exitCode, 0) << second.errorOutput;

  const std::string log = fileText("LOGDB-TELV");
  for (const std::string& shown : {first.output, second.output, log}) {
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
  }
  EXPECT_NE(first.output.find("'?]0;owned?Fi?[2J'"), std::string::npos) << first.output;
  EXPECT_NE(log.find("?[2J??" + forged), std::string::npos) << log;
  // Every line of the log begins with its own time stamp, none with the
  // server's.
  size_t lines = 0;
  for (size_t start = 0; start < log.size(); start = log.find("\r\n", start) + 2, ++lines) {
    EXPECT_NE(log.compare(start, forged.size(), forged), 0) << log.substr(start, 80);
    if (log.find("\r\n", start) == std::string::npos) break;
  }
  EXPECT_GT(lines, 2u);
}

}  // namespace
