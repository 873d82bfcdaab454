// The windowed client end to end: the CE engine and its plug-ins loaded from
// the build's bin folder, the loopback sync server, and a script that
// configures the server, runs a synchronization (configuration, file and
// table subscriptions), chooses a mode, runs again and cancels a third run.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/sys/sys.h"
#include "tests/dbsync/device_database.h"
#include "tests/peer/server_content.h"
#include "tests/peer/sync_server.h"
#include "tests/telvar/client_fixture.h"

namespace {

using namespace std::chrono_literals;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ClientTest, ConfiguresTheServerSynchronizesChoosesAModeAndCancels) {
  // A table subscription (the database adapter's) and a set of files.
  dbsync::DeviceDatabase database(folder.path());
  SyncServer server;
  serveShortFile(server, dbsync::stockConfiguration({dbsync::kItems}));
  server.serveDatabaseRows(dbsync::kTarget,
                           {{{"ITEMS", "insert", {dbsync::row({"1", "pen", "1.50"}), dbsync::row({"2", "ink", "2.25"})}}}});
  // Each reply takes a while, so that Cancel lands inside a run.
  server.setObserver([](const PeerRequest&) { std::this_thread::sleep_for(50ms); });

  std::string port = std::to_string(server.port());
  EXPECT_EQ(run(loopbackSettingsScript(port) +
                "timeout 60\n"
                "click Telvar/34818\n"
                "wait Telvar/100 60 Synchronization ended\n"
                "menu 40008\n"
                "select 1035 Files\n"
                "click 1026\n"
                "click 1\n"
                "menu 40004\n"
                "wait Telvar/100 60 Synchronization ended\n"
                "menu 40004\n"
                "wait 1022 60 Synchronizing\n"
                "click 2\n"
                "wait Telvar/100 60 Synchronization canceled\n"
                "menu 40002\n"),
            0);
  std::string shownText = ui::transcript();
  // The progress texts in their edits, the end in the status line.
  EXPECT_TRUE(shown("text 109/1022 \"Synchronizing Configuration...\"")) << shownText;
  EXPECT_TRUE(shown("text 109/1005 \"Sending message...\"")) << shownText;
  EXPECT_TRUE(shown("text Telvar/100 \"Synchronization ended\"")) << shownText;
  EXPECT_TRUE(shown("text 109/1005 \"Cancelling synchronization...\"")) << shownText;
  EXPECT_TRUE(shown("text Telvar/100 \"Synchronization canceled\"")) << shownText;
  EXPECT_EQ(shownText.find("box "), std::string::npos) << shownText;
  EXPECT_TRUE(shown("    line 0 \"Files              Synchronize\\t\\tFiles\"")) << shownText;
  EXPECT_TRUE(shown("list 122/1035 add \"Files              Refresh\\t\\tFiles\"")) << shownText;
  // A target of the CE file adapter lies under the device root.
  EXPECT_EQ(fileText(hostPath("\\short.txt")), "a short file\n");
  EXPECT_EQ(database.sql("select ID, NAME, PRICE from ITEMS order by ID"),
            (dbsync::Rows{{"1", "pen", "1.50"}, {"2", "ink", "2.25"}}));
}

}  // namespace
