// The main menu of telvarcli, driven through pipes: its exact text, the
// choice taken from the last character of the line, invalid choices, the end
// of input acting as Exit, and a session that cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "tests/telvarcli/cli_process.h"
#include "tests/telvarcli/screens.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/other_user.h"
#include "tests/support/scratch_folder.h"

namespace {

class MenuTest : public testing::Test {
 protected:
  ScratchFolder folder;
};

TEST_F(MenuTest, ExitClosesTheSessionAndWritesThePreferences) {
  CliResult run = runTelvarcli("5\n");
  EXPECT_EQ(run.output, kStart + kMenu + kExiting);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.read("TELVARPREFS").size(), 788u);
}

TEST_F(MenuTest, OnlyTheLastCharacterOfTheLineCounts) {
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      // 3 then 5: Exit.
      {"35\n", kStart + kMenu + kExiting},
      // 1 then 2: the mode editor, which shows nothing while only the
      // configuration set exists.
      {"12\n5\n", kStart + kMenu + kScreenEnd + kSetsHead + kMenu + kExiting},
      // A line ending in 4, whatever stands before it: the log view.
      {"xyz 4\n5\n", kStart + kMenu + kScreenEnd + kLogHead + kScreenEnd + kMenu + kExiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    CliResult run = runTelvarcli(c.input);
    EXPECT_EQ(run.output, c.expected);
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST_F(MenuTest, InvalidChoicesAreNamedAndAnEmptyLineShowsTheMenuAgain) {
  CliResult run = runTelvarcli("3 \n\nx\n6\n5\n");
  EXPECT_EQ(run.output, kStart + kMenu + "  is an invalid choice\n" + kMenu + kMenu + "x is an invalid choice\n" +
                            kMenu + "6 is an invalid choice\n" + kMenu + kExiting);
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(MenuTest, TheEndOfInputActsAsExit) {
  CliResult atMenu = runTelvarcli("");
  EXPECT_EQ(atMenu.output, kStart + kMenu + kExiting);
  EXPECT_EQ(atMenu.exitCode, 0);

  // Inside the settings screen: what was typed until then is kept and
  // written with the preferences at the exit.
  CliResult inSettings = runTelvarcli("3\ndevice-at-end\nhost.example\n");
  EXPECT_EQ(inSettings.output,
            kStart + kMenu + kScreenEnd + kSettingsHead + "Device ID [222]: Server [127.0.0.1]: Server port [8080] :" +
                kExiting);
  EXPECT_EQ(inSettings.exitCode, 0);

  CliResult after = runTelvarcli("3\n\n");
  EXPECT_NE(after.output.find("Device ID [device-at-end]: Server [host.example]: "), std::string::npos)
      << after.output;
}

TEST_F(MenuTest, ALastLineWithoutLineEndStillCounts) {
  CliResult run = runTelvarcli("4\n5");
  EXPECT_EQ(run.output, kStart + kMenu + kScreenEnd + kLogHead + kScreenEnd + kMenu + kExiting);
}

TEST_F(MenuTest, ASessionThatCannotBeOpenedIsReportedWithAFailingExitCode) {
  // Preferences that exist but cannot be read are never replaced by defaults.
  ASSERT_EQ(::mkdir("TELVARPREFS", 0700), 0);
  CliResult run = runTelvarcli("5\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errorOutput, "telvarcli: Failed to read preferences file: Is a directory\n");
}

// A working folder the user may only read: standard output stays empty,
// and standard error names what failed and why.
TEST_F(MenuTest, AReadOnlyWorkingFolderIsReportedOnStandardErrorWithItsReason) {
  std::optional<OtherUser> user = otherUser();
  if (!user) GTEST_SKIP() << "only root can act as another user";
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  int result = runAs(*user, [] {
    CliResult run = runTelvarcli("5\n");
    if (run.exitCode == 1 && run.output.empty() &&
        run.errorOutput == "telvarcli: Failed to lock the data folder: Permission denied\n") {
      return 0;
    }
    std::fprintf(stderr, "exit %d, output [%s], error [%s]\n", run.exitCode, run.output.c_str(),
                 run.errorOutput.c_str());
    return 1;
  });
  EXPECT_EQ(result, 0);
}

// Settings that cannot be saved (the disk full): the engine says so, the
// old preferences stay whole, and Exit still ends with exit code 0.
TEST_F(MenuTest, SettingsThatCannotBeSavedKeepTheOldFileAndExitStillSucceeds) {
  ASSERT_EQ(runTelvarcli("5\n").exitCode, 0);
  std::vector<unsigned char> before = folder.read("TELVARPREFS");
  CliResult run;
  {
    FileSizeLimit full(400);  // less than the preferences block
    run = runTelvarcli("3\nnew-device\n");
  }
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("Failed to write preferences file"), std::string::npos) << run.output;
  EXPECT_EQ(folder.read("TELVARPREFS"), before);
}

}  // namespace
