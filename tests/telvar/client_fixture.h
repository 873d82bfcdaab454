// Runs the windowed client in the test's process, as its program would:
// a scratch folder as the working directory (with the device root inside),
// a driver script for the user, and the transcript of what it showed. With
// a FakeEngine the client's engine calls go to it; without, the client
// loads the CE engine from the build's bin folder.
#ifndef TELVAR_TESTS_TELVAR_CLIENT_FIXTURE_H
#define TELVAR_TESTS_TELVAR_CLIENT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/telvar/main_window.h"
#include "clients/telvar/resources.h"
#include "platform/ui/driver.h"
#include "tests/peer/server_content.h"
#include "tests/peer/sync_server.h"
#include "tests/support/scratch_folder.h"
#include "tests/telvar/fake_engine.h"

class ClientTest : public testing::Test {
 protected:
  void SetUp() override { ui::resetSession(); }
  void TearDown() override {
    replaceEngineTable(nullptr);
    gFake = nullptr;
    ui::resetSession();
  }

  // Makes the client's engine calls go to `fake`.
  void useFake() {
    gFake = &fake;
    table = fakeEngineTable();
    replaceEngineTable(&table);
  }

  // Runs the program with the script; its exit code. The script must run
  // to its end without the driver failing.
  int run(const std::string& script) {
    std::string error;
    EXPECT_TRUE(ui::setScript(script, &error)) << error;
    int code = WinMain(clientResources(), ui::SW_SHOW);
    EXPECT_EQ(ui::driverFailure(), "") << ui::transcript();
    EXPECT_TRUE(ui::scriptDone()) << ui::transcript();
    return code;
  }

  // Serves the configuration, with a set "Files" of one file subscription
  // "Short" added to it, and that file, "short.txt" of "a short file\n",
  // to the user "user" with the password "secret".
  static void serveShortFile(SyncServer& server, PeerConfiguration configuration) {
    configuration.jobs.push_back({{{"id", "files"}, {"name", "Files"}, {"signature", "files"}}, {}});
    configuration.files.push_back({{"id", "short"}, {"jobID", "files"}, {"source", "short.txt"},
                                   {"target", "short.txt"}, {"timestamp", "20261216120000"},
                                   {"subscription", "Short"}});
    server.setCredentials("user", "secret");
    server.serveConfiguration(configuration, 1);
    server.serveFile("short", "a short file\n", 0);
  }

  // The steps with which a user sets the server on loopback at `port` and
  // the user "user" with the password "secret" in the Settings dialog.
  static std::string loopbackSettingsScript(const std::string& port) {
    return "menu 40006\n"
           "type 1020 127.0.0.1\n"
           "type 1012 " + port + "\n"
           "type 1013 user\n"
           "type 1017 secret\n"
           "click 1\n";
  }

  // True when the transcript holds these whole lines, in a row.
  static bool shown(const std::string& lines) {
    return ("\n" + ui::transcript()).find("\n" + lines + "\n") != std::string::npos;
  }

  // True when the transcript holds each of these lines, in this order;
  // lines of the driver's steps may come between them.
  static bool shownInOrder(const std::vector<std::string>& lines) {
    std::string all = "\n" + ui::transcript();
    size_t at = 0;
    for (const std::string& line : lines) {
      at = all.find("\n" + line + "\n", at);
      if (at == std::string::npos) return false;
      at += line.size() + 1;
    }
    return true;
  }

  ScratchFolder folder;
  FakeEngine fake;
  EngineTable table{};
};

#endif
