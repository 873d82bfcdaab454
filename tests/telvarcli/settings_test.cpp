// The settings screen of telvarcli, driven through pipes: its exact text,
// changes that reach the preferences file, the password and its saved
// state, the trace answers and the time-out editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "tests/telvarcli/cli_process.h"
#include "tests/telvarcli/engine_prefs.h"
#include "tests/telvarcli/screens.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The answers that accept every setting before the time-out: device ID,
// server, port, user name, password, save password, trace.
const std::string kKeepUpToTimeout(7, '\n');

// The whole output of a run that opens the settings screen once and then exits; prompts is the run
// of prompt texts exactly as printed, with no line ends between them.
std::string settingsScreen(const std::string& prompts) {
  return kStart + kMenu + kScreenEnd + kSettingsHead + prompts + kScreenEnd + kMenu + kExiting;
}

class SettingsTest : public testing::Test {
 protected:
  // Searches the raw bytes of TELVARPREFS for text anywhere, so it tells only whether those bytes
  // occur, not in which field they stand.
  bool prefsFileHolds(const std::string& text) {
    std::vector<unsigned char> bytes = folder.read("TELVARPREFS");
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  }

  ScratchFolder folder;
};

TEST_F(SettingsTest, EnterEverywhereShowsTheDefaultsAndChangesNothing) {
  // 3 opens the settings, seven Enters keep device ID through trace, one more Enter keeps the
  // time-out, and 5 exits.
  CliResult run = runTelvarcli("3\n" + kKeepUpToTimeout + "\n5\n");
  EXPECT_EQ(run.output, settingsScreen("Device ID [222]: Server [127.0.0.1]: Server port [8080] :Username []: "
                                       "Password []: Save password (Y/N)? [Y]:Trace (Y/N)? [N]: Timeout [1 min]: "));
  // The time-out is stored in seconds: 60 here, shown in the prompt as 1 min.
  EXPECT_EQ(enginePref(PREF_SERVER), "127.0.0.1");
  EXPECT_EQ(enginePref(PREF_TIMEOUT), "60");
}

TEST_F(SettingsTest, TypedSettingsReachTheEngineAndAnUnsavedPasswordStaysOutOfTheFile) {
  // The spaces around host.example are dropped, no and yes count by their first letters, and the
  // time-out 3 is in minutes, stored as 180 seconds.
  runTelvarcli("3\ndevice-7\n host.example \n9090\nalice\nsecret\nno\nyes\n3\n5\n");
  EXPECT_EQ(enginePref(PREF_DEVICE_ID), "device-7");
  EXPECT_EQ(enginePref(PREF_SERVER), "host.example");
  EXPECT_EQ(enginePref(PREF_PORT), "9090");
  EXPECT_EQ(enginePref(PREF_USER), "alice");
  EXPECT_EQ(enginePref(PREF_TRACE), "Y");
  EXPECT_EQ(enginePref(PREF_TIMEOUT), "180");
  // The answer no to saving keeps the typed password out of the file.
  EXPECT_FALSE(prefsFileHolds("secret"));

  // A new run shows the stored values in the brackets; the password bracket is empty because the
  // password was not saved.
  CliResult again = runTelvarcli("3\n" + kKeepUpToTimeout + "\n5\n");
  EXPECT_EQ(again.output,
            settingsScreen("Device ID [device-7]: Server [host.example]: Server port [9090] :Username [alice]: "
                           "Password []: Save password (Y/N)? [N]:Trace (Y/N)? [Y]: Timeout [3 min]: "));
}

TEST_F(SettingsTest, SavingAfterANewPasswordSavesTheNewOne) {
  // First the password is set unsaved; in the second visit of the screen a
  // new password is typed and then saved.
  CliResult run = runTelvarcli("3\n\n\n\n\nold\nn\n\n\n3\n\n\n\n\nnewer\ny\n\n\n5\n");
  // In the second visit the unsaved password of the first is still known to the running client:
  // three stars for old, and N as the saved state.
  EXPECT_NE(run.output.find("Password [***]: Save password (Y/N)? [N]:"), std::string::npos) << run.output;
  EXPECT_TRUE(prefsFileHolds("newer"));
  EXPECT_FALSE(prefsFileHolds("old"));

  // A fresh run knows only what the file holds, so five stars and Y show that newer was saved.
  CliResult again = runTelvarcli("3\n\n\n\n\n\n\n\n\n5\n");
  EXPECT_NE(again.output.find("Password [*****]: Save password (Y/N)? [Y]:"), std::string::npos) << again.output;
}

// On a terminal the password is typed without echo, and the echo comes back
// after it, also when Ctrl-C ends the program in the middle of it.
TEST_F(SettingsTest, ThePasswordIsTypedWithoutEchoOnATerminal) {
  // Polls the terminal's echo flag every 10 ms for up to 10 s, since echo may change a moment
  // after the prompt appears.
  auto echoBecomes = [](CliProcess& cli, bool on) {
    auto deadline = Clock::now() + 10s;
    while (cli.terminalEchoes() != on && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return cli.terminalEchoes() == on;
  };
  {
    // kTerminal runs the client on a terminal instead of pipes, so its echo setting can be read;
    // echo is on before the settings screen opens.
    CliProcess cli(CliProcess::Console::kTerminal);
    ASSERT_TRUE(cli.terminalEchoes());
    cli.write("3\n\n\n\n\n");
    ASSERT_TRUE(cli.waitForOutput("Password []: ", 10s)) << cli.output;
    ASSERT_TRUE(echoBecomes(cli, false));
    cli.write("hidden-word\n");
    ASSERT_TRUE(cli.waitForOutput("Save password (Y/N)? [Y]:", 10s)) << cli.output;
    // Echo is back on as soon as the password line is read, before the save question.
    EXPECT_TRUE(cli.terminalEchoes());
    cli.write("\n\n\n5\n");
    EXPECT_EQ(cli.finish(), 0);
    // The password never reaches the output, yet Enter at the save question (default Y) stores it
    // as the saved password.
    EXPECT_EQ(cli.output.find("hidden-word"), std::string::npos) << cli.output;
    EXPECT_EQ(enginePref(PREF_SAVED_PASSWORD), "hidden-word");
  }
  {
    CliProcess cli(CliProcess::Console::kTerminal);
    cli.write("3\n\n\n\n\n");
    // Eleven stars: the length of hidden-word, saved by the first client.
    ASSERT_TRUE(cli.waitForOutput("Password [***********]: ", 10s)) << cli.output;
    ASSERT_TRUE(echoBecomes(cli, false));
    cli.interrupt();
    // Ctrl-C while echo is off ends the client with 128 + SIGINT, and echo must be back on
    // afterwards.
    EXPECT_EQ(cli.finish(), 128 + SIGINT);
    EXPECT_TRUE(cli.terminalEchoes());
  }
}

TEST_F(SettingsTest, ADeviceIdOf55CharactersSurvivesAStart) {
  // A 55-character ID set directly in the engine's preferences is shown whole in the prompt and
  // stays unchanged after Enter keeps it.
  const std::string longId(55, 'd');
  setEnginePref(PREF_DEVICE_ID, longId.c_str());
  CliResult run = runTelvarcli("3\n\n5\n");
  EXPECT_NE(run.output.find("Device ID [" + longId + "]: "), std::string::npos) << run.output;
  EXPECT_EQ(enginePref(PREF_DEVICE_ID), longId);
}

TEST_F(SettingsTest, TraceAnswersTakeTheFirstCharacter) {
  struct Case {
    const char* answer;
    const char* before;
    const char* after;
  };
  // Only the first character counts: an answer starting with n or Y sets N or Y, while x or Enter
  // keeps the stored value.
  const Case cases[] = {
      {"no thanks", "Y", "N"},
      {"Yes", "N", "Y"},
      {"x", "Y", "Y"},
      {"x", "N", "N"},
      {"", "Y", "Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    setEnginePref(PREF_TRACE, c.before);
    // Six Enters reach the trace prompt (device, server, port, user, password, save), the answer
    // goes there, and one more Enter keeps the time-out.
    CliResult run = runTelvarcli("3\n\n\n\n\n\n\n" + std::string(c.answer) + "\n\n5\n");
    EXPECT_NE(run.output.find("Trace (Y/N)? [" + std::string(c.before) + "]: "), std::string::npos);
    EXPECT_EQ(enginePref(PREF_TRACE), c.after);
  }
}

TEST_F(SettingsTest, TimeoutEditor) {
  struct Case {
    const char* stored;  // seconds, before the run
    const char* typed;
    const char* shown;   // the prompt's value
    bool invalid;        // "Invalid timeout" printed
    const char* after;   // seconds, after the run
  };
  // Stored seconds are shown as whole minutes rounded down (150 is 2 min, 30 is 0 min), -1 as
  // never and 0 as minimum. A typed positive number is minutes times 60, and 0 or a negative
  // number is stored as typed. 35791394 times 60 is 2147483640, which still fits in a 32-bit int,
  // while 35791395 would give 2147483700, so it is invalid. Text, a leading space or too many
  // digits also count as invalid, and the stored value stays.
  const Case cases[] = {
      {"150", "3", "2 min", false, "180"},
      {"90", "", "1 min", false, "90"},
      {"30", "1", "0 min", false, "60"},
      {"60", "-1", "1 min", false, "-1"},
      {"-1", "0", "never", false, "0"},
      {"0", "", "minimum", false, "0"},
      {"60", "-5", "1 min", false, "-5"},
      {"60", "5m", "1 min", true, "60"},
      {"60", " 5", "1 min", true, "60"},
      {"60", "35791394", "1 min", false, "2147483640"},
      {"60", "35791395", "1 min", true, "60"},
      {"60", "99999999999999999999999", "1 min", true, "60"},
      {"60", "-99999999999999999999999", "1 min", true, "60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    setEnginePref(PREF_TIMEOUT, c.stored);
    // The typed time-out follows the seven Enters, and only the end of the output, from the
    // time-out prompt on, is compared.
    CliResult run = runTelvarcli("3\n" + kKeepUpToTimeout + c.typed + "\n5\n");
    std::string expectedEnd = std::string("Timeout [") + c.shown + "]: " + (c.invalid ? "Invalid timeout\n" : "") +
                              kScreenEnd + kMenu + kExiting;
    // Keeps substr from running past the start of an output that is shorter than expected.
    ASSERT_GE(run.output.size(), expectedEnd.size());
    EXPECT_EQ(run.output.substr(run.output.size() - expectedEnd.size()), expectedEnd);
    EXPECT_EQ(enginePref(PREF_TIMEOUT), c.after);
  }
}

}  // namespace
