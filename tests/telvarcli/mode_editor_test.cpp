// The mode editor of telvarcli, driven through pipes, over a configuration
// store that holds three subscription sets besides the configuration set.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/telvarcli/cli_process.h"
#include "tests/telvarcli/config_fixture.h"
#include "tests/telvarcli/screens.h"
#include "tests/support/scratch_folder.h"
#include "common/telvare.h"

namespace {

class ModeEditorTest : public testing::Test {
 protected:
  // Every set's mode value by display name, as the engine gives it.
  std::map<std::string, int> modes() {
    std::map<std::string, int> result;
    SyncSession* session = telvarOpen();
    char name[30], displayName[20], type[20];
    int mode = -1;
    for (int more = telvarGetFirstApp(session, name, displayName, type, &mode); more != 0;
         more = telvarGetNextApp(session, name, displayName, type, &mode)) {
      result[displayName] = mode;
    }
    telvarClose(session);
    return result;
  }

  static std::string setScreen(const std::string& displayName, const std::string& mode) {
    return "Current sync. mode for '" + displayName + "' is " + mode + "\n" + kModeChoices + kScreenEnd;
  }

  ScratchFolder folder;
  ConfigFixture config;
};

TEST_F(ModeEditorTest, ChosenModesAreSetUntilDone) {
  config.addSet("alpha", "Alpha", 'S');
  config.addSet("beta", "Beta", 'R');
  config.addSet("gamma", "Gamma", 'S');
  config.addSet("delta", "Delta", 'S');
  config.close();

  // Alpha: the last character a (skip); Beta: Enter keeps refresh; Gamma: e
  // ends the editor, so Gamma and Delta stay as they are.
  CliResult run = runTelvarcli("2\nca\n\ne\n5\n");
  EXPECT_EQ(run.output, kStart + kMenu + kScreenEnd + kSetsHead + setScreen("Alpha", "Synchronize") +
                            setScreen("Beta", "Refresh") + setScreen("Gamma", "Synchronize") + kMenu + kExiting);
  std::map<std::string, int> expected = {
      {"Configuration", SYNC_REFRESH}, {"Alpha", SYNC_SKIP}, {"Beta", SYNC_REFRESH},
      {"Gamma", SYNC_SYNCHRONIZE},     {"Delta", SYNC_SYNCHRONIZE},
  };
  EXPECT_EQ(modes(), expected);
}

TEST_F(ModeEditorTest, EveryChoiceLetterSetsItsMode) {
  config.addSet("alpha", "Alpha", 'S');
  config.addSet("beta", "Beta", 'N');
  config.addSet("gamma", "Gamma", 'N');
  config.close();

  CliResult run = runTelvarcli("2\nc\nb\nxyz\n2\n\n\n\n5\n");
  std::map<std::string, int> expected = {
      {"Configuration", SYNC_REFRESH}, {"Alpha", SYNC_REFRESH}, {"Beta", SYNC_SYNCHRONIZE}, {"Gamma", SYNC_SKIP}};
  EXPECT_EQ(modes(), expected);
  // The second visit shows the modes set by the first.
  EXPECT_NE(run.output.find(setScreen("Alpha", "Refresh") + setScreen("Beta", "Synchronize") +
                            setScreen("Gamma", "Skip")),
            std::string::npos)
      << run.output;
}

}  // namespace
