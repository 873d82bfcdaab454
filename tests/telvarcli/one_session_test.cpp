// One session per working folder: two console clients started on one folder
// against the loopback sync server. While the first is in the middle of its
// run (the server holds its first reply: reply_gate.h), the second ends at
// once with the engine's refusal and leaves every file as it was and the
// server without a request of its own; the first then runs to its end as it
// would alone. A client killed in the middle of its run leaves the folder
// free for the next one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/peer/server_content.h"
#include "tests/peer/sync_server.h"
#include "tests/support/scratch_folder.h"
#include "tests/telvarcli/cli_process.h"
#include "tests/telvarcli/exchange_names.h"
#include "tests/telvarcli/reply_gate.h"

namespace {

using namespace std::chrono_literals;

const std::string kRefusal = "telvarcli: KRTC311E: Another synchronization is using this folder\n";
const std::string kContent = "the file of the only session\n";

// Every file below the working directory, by relative path, with its bytes.
std::map<std::string, std::string> folderFiles() {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(fs::current_path())) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    files[fs::relative(item.path()).string()].assign(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>());
  }
  return files;
}

std::string fileText(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exchanges of one run of the scenario, as describeExchange names them.
const std::vector<std::string> kOneRun = {
    "get-nonce configentry", "push configentry", "pull configentry 1", "confirm configentry",
    "get-nonce only",        "push only",        "pull only 1",        "confirm only",
};

bool claimsSuccess(const std::string& output) {
  return output.find("Conclusion: Synchronization ended\n") != std::string::npos &&
         output.find("Error: ") == std::string::npos;
}

class OneSessionTest : public testing::Test {
 protected:
  OneSessionTest() {
    PeerConfiguration configuration;
    configuration.jobs.push_back({{{"id", "files"}, {"name", "Files"}, {"signature", "files"}}, {}});
    configuration.files.push_back({{"id", "only"}, {"jobID", "files"}, {"source", "only.txt"},
                                   {"target", "only.txt"}, {"timestamp", "20261216120000"},
                                   {"subscription", "Only"}});
    server.setCredentials("user", "secret");
    server.serveConfiguration(configuration, 1);
    server.serveFile("only", kContent, 0);
  }
  // A held reply goes before the server does.
  ~OneSessionTest() override { gate.release(); }

  // What a user types: the settings, a synchronization, Exit.
  std::string input() const { return "3\n\n127.0.0.1\n" + std::to_string(server.port()) + "\nuser\nsecret\n\n\n\n1\n5\n"; }

  ScratchFolder folder;
  SyncServer server;
  ReplyGate gate{server};
};

TEST_F(OneSessionTest, ASecondClientEndsAtOnceAndChangesNothingWhileTheFirstRuns) {
  CliProcess first;
  first.write(input());
  ASSERT_TRUE(gate.waitUntilHeld(30s)) << first.output;
  std::map<std::string, std::string> before = folderFiles();

  CliProcess second;
  second.write(input());
  EXPECT_EQ(second.finish(30s), 1);
  EXPECT_EQ(second.errorOutput, kRefusal);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(folderFiles(), before);

  gate.release();
  EXPECT_EQ(first.finish(), 0);
  EXPECT_TRUE(claimsSuccess(first.output)) << first.output;
  EXPECT_EQ(fileText("only.txt"), kContent);
  // The server's log holds the exchanges of one run, and only those.
  std::vector<std::string> exchanges;
  for (const PeerRequest& request : server.requests()) exchanges.push_back(describeExchange(request));
  EXPECT_EQ(exchanges, kOneRun);
}

TEST_F(OneSessionTest, AClientKilledInTheMiddleOfItsRunLeavesTheFolderFree) {
  {
    CliProcess killed;
    killed.write(input());
    ASSERT_TRUE(gate.waitUntilHeld(30s)) << killed.output;
    killed.kill();
    EXPECT_EQ(killed.finish(), 128 + SIGKILL);
  }
  gate.release();
  // The killed session's lock file is still there; its lock went with it.
  ASSERT_TRUE(std::filesystem::exists("TELVARLOCK"));

  CliProcess next;
  next.write(input());
  EXPECT_EQ(next.finish(), 0);
  EXPECT_EQ(next.errorOutput, "");
  EXPECT_TRUE(claimsSuccess(next.output)) << next.output;
  EXPECT_EQ(fileText("only.txt"), kContent);
  EXPECT_TRUE(std::filesystem::exists("TELVARLOCK")) << "the lock file stays, holding nothing";
}

}  // namespace
