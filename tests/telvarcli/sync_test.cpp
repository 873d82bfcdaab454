// Synchronization runs of telvarcli, driven through pipes: a whole
// synchronization that downloads files from the sync server, the run's
// screen as the console listener prints it, the pause before each retry of
// a failed exchange, the engine's questions, and Ctrl-C during a run.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/telvarcli/cli_process.h"
#include "tests/telvarcli/config_fixture.h"
#include "tests/telvarcli/engine_prefs.h"
#include "tests/peer/peer.h"
#include "tests/peer/server_content.h"
#include "tests/peer/sync_server.h"
#include "tests/telvarcli/screens.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SyncTest : public testing::Test {
 protected:
  // The configuration subscription is served by the file adapter, whose
  // first message needs nothing from the server, and asks for no nonce, so
  // a run goes straight to its first push; the server closes every
  // connection without answering.
  void SetUp() override {
    {
      ConfigFixture config;
      config.setConfigurationSubscription("libname=halvo.dll;", 0);
    }
    server.setFallback(PeerReply{"", 0ms, true});
    setEnginePref(PREF_PORT, std::to_string(server.port()));
  }

  ScratchFolder folder;
  LoopbackPeer server;
};

TEST_F(SyncTest, RetriesPauseAndCtrlCCancelsTheRunButNotTheClient) {
  CliProcess cli;
  cli.write("1\n");

  // Each failed exchange is tried again only after the pause that the
  // engine's cancel poll carries.
  ASSERT_TRUE(server.waitForRequests(1, 20s)) << cli.output;
  auto firstTry = Clock::now();
  ASSERT_TRUE(server.waitForRequests(2, 20s)) << cli.output;
  EXPECT_GE(Clock::now() - firstTry, 1900ms);

  // Ctrl-C in the pause ends it at once and cancels the run.
  cli.interrupt();
  auto interrupted = Clock::now();
  const std::string conclusion = "Status: Canceling Synchronization\nConclusion: Synchronization canceled\n";
  ASSERT_TRUE(cli.waitForOutput(conclusion, 20s)) << cli.output;
  EXPECT_LT(Clock::now() - interrupted, 1500ms);

  // The client goes on: the log tells of the canceled run, Exit ends it.
  cli.write("4\n5\n");
  EXPECT_EQ(cli.finish(), 0);
  std::string screen = cli.output;
  EXPECT_EQ(screen.substr(0, kStart.size() + kMenu.size() + kScreenEnd.size() + 9),
            kStart + kMenu + kScreenEnd + "Status: \n");
  std::string afterRun = screen.substr(screen.find(conclusion) + conclusion.size());
  ASSERT_EQ(afterRun.substr(0, kScreenEnd.size() + kMenu.size() + kScreenEnd.size() + kLogHead.size()),
            kScreenEnd + kMenu + kScreenEnd + kLogHead);
  EXPECT_NE(afterRun.find("Synchronization canceled"), std::string::npos) << afterRun;
  EXPECT_EQ(afterRun.substr(afterRun.size() - (kScreenEnd.size() + kMenu.size() + kExiting.size())),
            kScreenEnd + kMenu + kExiting);
}

TEST_F(SyncTest, TheEnginesQuestionsAreAskedUntilTheAnswerIsNo) {
  // With no push time-out left, every failed try asks whether to retry.
  setEnginePref(PREF_PUSH_TIMEOUT, "0");
  CliProcess cli;
  cli.write("1\n");
  const std::string question = " Retry? [Y/N] ";
  ASSERT_TRUE(cli.waitForOutput(question, 20s)) << cli.output;
  cli.write("y\n");
  size_t afterFirst = cli.output.find(question) + question.size();
  ASSERT_TRUE(cli.waitForOutput(question, 20s, afterFirst)) << cli.output;
  cli.write("no\n");
  ASSERT_TRUE(cli.waitForOutput("Conclusion: Synchronization canceled\n", 20s)) << cli.output;
  cli.write("5\n");
  EXPECT_EQ(cli.finish(), 0);
  EXPECT_EQ(server.requests().size(), 2u);
  // The question is the error's text and the question, as the engine words
  // it, with the choices after it.
  size_t questionStart = cli.output.rfind('\n', cli.output.find(question)) + 1;
  EXPECT_EQ(cli.output.substr(questionStart, 4), "KRTC") << cli.output;
}

TEST_F(SyncTest, TheEndOfInputAtAQuestionCancelsTheRunAndExits) {
  setEnginePref(PREF_PUSH_TIMEOUT, "0");
  CliResult run = runTelvarcli("1\n");
  const std::string end =
      " Retry? [Y/N] Conclusion: Synchronization canceled\n" + kScreenEnd + kMenu + kExiting;
  ASSERT_GE(run.output.size(), end.size());
  EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
  EXPECT_EQ(run.exitCode, 0);
}

std::string fileText(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WholeSyncTest, DownloadsTheFilesOfTheConfigurationAndPrintsTheConclusion) {
  ScratchFolder folder;
  // One set of two file subscriptions: a short file in one message, a longer
  // one over several.
  PeerConfiguration configuration;
  configuration.jobs.push_back({{{"id", "files"}, {"name", "Files"}, {"signature", "files"}}, {}});
  configuration.files.push_back({{"id", "short"}, {"jobID", "files"}, {"source", "short.txt"},
                                 {"target", "short.txt"}, {"timestamp", "20261216120000"},
                                 {"subscription", "Short"}});
  configuration.files.push_back({{"id", "long"}, {"jobID", "files"}, {"source", "long.txt"},
                                 {"target", "long.txt"}, {"timestamp", "20261216120000"},
                                 {"subscription", "Long"}});
  std::string longContent;
  for (int line = 1; line <= 100; ++line) longContent += "line " + std::to_string(line) + " of the long file\n";
  SyncServer server;
  server.setCredentials("user", "secret");
  server.serveConfiguration(configuration, 1);
  server.serveFile("short", "a short file\n", 0);
  server.serveFile("long", longContent, 700);

  CliResult run = runTelvarcli("3\n\n127.0.0.1\n" + std::to_string(server.port()) + "\nuser\nsecret\n\n\n\n1\n5\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("Conclusion: Synchronization ended\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Error: "), std::string::npos) << run.output;
  EXPECT_EQ(fileText("short.txt"), "a short file\n");
  EXPECT_EQ(fileText("long.txt"), longContent);
}

}  // namespace
