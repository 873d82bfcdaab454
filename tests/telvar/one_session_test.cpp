// One session per data folder across the two clients: the windowed client
// (the CE engine, its data folder "\Program Files\Telvar\" under the device
// root) and the console client (the desktop engine, its data folder the
// working directory) started on one folder keep each other out. The
// console client is the real program, started in the device's data folder;
// the windowed client runs in the test's process with the CE engine loaded
// from the build's bin folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sys/sys.h"
#include "tests/peer/server_content.h"
#include "tests/peer/sync_server.h"
#include "tests/telvar/client_fixture.h"
#include "tests/telvarcli/cli_process.h"
#include "tests/telvarcli/reply_gate.h"

namespace {

using namespace std::chrono_literals;

const char kRefusal[] = "KRTC311E: Another synchronization is using this folder";

// Every file below the folder, by path relative to it, with its bytes.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    files[std::filesystem::relative(item.path(), folder).string()].assign(std::istreambuf_iterator<char>(in),
                                                                          std::istreambuf_iterator<char>());
  }
  return files;
}

class OneSessionTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    std::filesystem::create_directories(dataFolder);
  }

  // The CE engine's data folder under the device root, where the console
  // client is started.
  const std::filesystem::path dataFolder = folder.path() / "device" / "Program Files" / "Telvar";
};

TEST_F(OneSessionTest, AConsoleSessionOnTheDeviceFolderKeepsTheWindowedClientOut) {
  CliProcess console(CliProcess::Console::kPipes, dataFolder.string());
  ASSERT_TRUE(console.waitForOutput("==> Make a selection: ", 30s)) << console.output;
  std::map<std::string, std::string> before = filesBelow(folder.path());

  // The refusal is shown, no window opens, and the program ends.
  EXPECT_EQ(run("answer ok\n"), 0);
  EXPECT_TRUE(shown("box \"\" \"" + std::string(kRefusal) + "\" flags 0x30 ok exclamation")) << ui::transcript();
  EXPECT_EQ(ui::transcript().find("window "), std::string::npos) << ui::transcript();
  EXPECT_EQ(filesBelow(folder.path()), before);

  console.write("5\n");
  EXPECT_EQ(console.finish(), 0);
  EXPECT_EQ(console.errorOutput, "");
}

TEST_F(OneSessionTest, TheWindowedClientsRunKeepsAConsoleClientOut) {
  SyncServer server;
  serveShortFile(server, PeerConfiguration{});
  std::string port = std::to_string(server.port());

  // While the windowed client's first request waits for its reply, a console
  // client is started on the same folder with everything a user would type.
  // What it did is kept under a lock of its own: it is written on the
  // server's thread.
  std::mutex resultLock;
  std::optional<CliResult> console;
  std::map<std::string, std::string> before, after;
  ReplyGate gate(server, [&] {
    std::lock_guard<std::mutex> lock(resultLock);
    before = filesBelow(folder.path());
    CliProcess process(CliProcess::Console::kPipes, dataFolder.string());
    process.write("3\n\n127.0.0.1\n" + port + "\nuser\nsecret\n\n\n\n1\n5\n");
    int code = process.finish(30s);
    console = CliResult{process.output, process.errorOutput, code};
    after = filesBelow(folder.path());
  });

  EXPECT_EQ(run(loopbackSettingsScript(port) +
                "timeout 60\n"
                "click Telvar/34818\n"
                "wait Telvar/100 60 Synchronization ended\n"
                "menu 40002\n"),
            0);
  std::lock_guard<std::mutex> lock(resultLock);
  ASSERT_TRUE(console.has_value());
  EXPECT_EQ(console->exitCode, 1);
  EXPECT_EQ(console->errorOutput, "telvarcli: " + std::string(kRefusal) + "\n");
  EXPECT_EQ(console->output, "");
  EXPECT_EQ(after, before);
  // The windowed client's run went on as if alone.
  EXPECT_TRUE(shown("text Telvar/100 \"Synchronization ended\"")) << ui::transcript();
  EXPECT_EQ(ui::transcript().find("box "), std::string::npos) << ui::transcript();
  std::ifstream downloaded(hostPath("\\short.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(downloaded), std::istreambuf_iterator<char>()),
            "a short file\n");
}

}  // namespace
