// The windowed client's main window and dialogs against the fake engine,
// driven by scripts: what each dialog shows, the engine calls behind it in
// their order, the subscription-set list and its mode buttons, the log
// view and the placement helper.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "clients/telvar/placement.h"
#include "platform/sys/sys.h"
#include "tests/telvar/client_fixture.h"

namespace {

using namespace ui;

// The transcript lines a step caused: from after "> <step>" to the next
// step's line.
std::string linesAfter(const std::string& step) {
  // Returns "(step not run: ...)" instead of lines when the step is missing, so a failing
  // comparison names the missing step.
  std::string all = transcript();
  // Only the first occurrence is found, so a step that a script repeats reports what its first run
  // caused.
  size_t start = all.find("> " + step + "\n");
  if (start == std::string::npos) return "(step not run: " + step + ")";
  start = all.find('\n', start) + 1;
  // Searching from start - 1 lets the newline that ends the step's own line match, so a step that
  // caused nothing gives end = start - 1 and an empty result; otherwise the result keeps the
  // newline before the next step, and the last step takes the rest of the transcript.
  size_t end = all.find("\n> ", start - 1);
  return all.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// Builds the gap the list lines put after a name, e.g. pad(4) after "ExactlyFifteen!" brings it to
// 19 characters.
std::string pad(size_t n) { return std::string(n, ' '); }

// rfind from position 0 can only match at the start, so this checks a prefix without scanning the
// rest of the string.
bool startsWith(const std::string& s, const std::string& start) { return s.rfind(start, 0) == 0; }
bool endsWith(const std::string& s, const std::string& end) {
  // The size check comes first because the sizes are unsigned, and a longer `end` would make
  // s.size() - end.size() wrap.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Start-up makes only the "open" call, so every read and write here comes from the Settings
// dialog, in the order listed.
TEST_F(ClientTest, MainWindowSettingsAndAboutShowTheirTextsAndCallTheEngineInOrder) {
  useFake();
  fake.prefs = {{PREF_DEVICE_ID, u"DEV1"}, {PREF_SERVER, u"old.host"}, {PREF_PORT, u"8080"},
                {PREF_USER, u"ann"}, {PREF_SAVED_PASSWORD, u"pw"}};
  fake.passwordSaved = true;
  // Clicking 1044 clears the checked Save Password box, so the password goes out as "setPref 32",
  // the form of an unsaved password; "90a91234" loses the "a" and keeps its first five digits,
  // "90912".
  EXPECT_EQ(run("menu 40006\n"
                "type 1020 new.host\n"
                "type 1012 90a91234\n"
                "type 1013 bob\n"
                "type 1017 s3cret\n"
                "click 1044\n"
                "click 1\n"
                "key alt+/\n"
                "click 1\n"
                "menu 40003\n"
                "key escape\n"
                "key alt+f4\n"),
            0);
  // The port edit takes digits only, and the port field holds five.
  EXPECT_EQ(fake.takeCalls(),
            (std::vector<std::string>{"open", "getPref 1 30", "getPref 2 50", "getPref 4 6", "getPref 8 256",
                                      "getPref 16 56", "getPref 32 56", "getPrefs", "setPref 1 DEV1",
                                      "setPref 2 new.host", "setPref 4 90912", "setPref 8 bob", "setPref 32 s3cret",
                                      "close"}));
  // The main window shows an empty status line (100) and the Synchronize button (34818) that later
  // tests click.
  EXPECT_TRUE(shown("window Telvar \"Telvar\"\n"
                    "menu Telvar/1 \"File\" \"Help\"\n"
                    "control Telvar/100 static \"\"\n"
                    "control Telvar/34818 default-button \"Synchronize\""))
      << transcript();
  // With passwordSaved set, the two-character saved password "pw" appears masked as "**" and Save
  // Password starts checked.
  EXPECT_TRUE(shown("dialog 105 \"\" at 10,60\n"
                    "  105/1019 group \"Settings\"\n"
                    "  105/1014 static \"Device ID\"\n"
                    "  105/1011 edit \"DEV1\" read-only\n"
                    "  105/1021 static \"Server IP\"\n"
                    "  105/1020 edit \"old.host\"\n"
                    "  105/1015 static \"Port #\"\n"
                    "  105/1012 edit \"8080\" digits\n"
                    "  105/1016 static \"User ID\"\n"
                    "  105/1013 edit \"ann\"\n"
                    "  105/1018 static \"Password\"\n"
                    "  105/1017 edit \"**\" password\n"
                    "  105/1044 check \"Save Password\" checked\n"
                    "  105/1 default-button \"OK\"\n"
                    "  105/2 button \"Cancel\""))
      << transcript();
  // The About box comes from the menu and from Alt+/; Escape ends it too.
  EXPECT_EQ(linesAfter("key alt+/"),
            "dialog 103 \"About Telvar\" at 40,120 caption-ok\n"
            "  103/-1 icon \"101\"\n"
            "  103/-1 static \"Telvar\"\n");
  // Escape ends the About box with 2, the Cancel code.
  EXPECT_EQ(linesAfter("key escape"), "end 103 2\n");
  // Alt+F4 destroys the main window, and the program still ends with 0.
  EXPECT_EQ(linesAfter("key alt+f4"), "destroy Telvar\n");
}

// Menu 40004 runs at once with no password read; the button reads pref 16 first and asks for a
// password when none comes back.
TEST_F(ClientTest, TheButtonAsksForAMissingPasswordFirstAndTheMenuRunsAtOnce) {
  useFake();
  EXPECT_EQ(run("menu 40004\n"
                "click Telvar/34818\n"  // no password: the Password dialog
                "click 2\n"
                "click Telvar/34818\n"
                "type 1047 pw\n"
                "click 1\n"              // not saved
                "click Telvar/34818\n"  // now the run
                "menu 40002\n"),
            0);
  std::vector<std::string> calls;
  for (const std::string& call : fake.takeCalls()) {
    // Only reads of pref 16, writes and runs are kept, so the list shows that the cancelled dialog
    // leads to no run and the entered password lets the next click run.
    if (call.rfind("getPref 16", 0) == 0 || call.rfind("setPref", 0) == 0 || call.rfind("go", 0) == 0) {
      calls.push_back(call);
    }
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"go (null) 4", "getPref 16 56", "getPref 16 56", "setPref 32 pw",
                                             "getPref 16 56", "go (null) 4"}));
  EXPECT_TRUE(shown("dialog 125 \"Password\" at 20,105\n"
                    "  125/-1 group \"Enter your password:\"\n"
                    "  125/1047 edit \"\" password\n"
                    "  125/1048 check \"Save Password\"\n"
                    "  125/1 default-button \"OK\"\n"
                    "  125/2 button \"Cancel\""))
      << transcript();
}

// A checked box with a password gives "setPref 16"; unchecked, or checked with nothing typed,
// gives "setPref 32" with the text as typed, even empty.
TEST_F(ClientTest, ThePasswordDialogSavesOnlyACheckedNonEmptyPassword) {
  struct Case {
    const char* steps;
    const char* call;
  } cases[] = {
      {"type 1047 pw\nclick 1048\n", "setPref 16 pw"},
      {"type 1047 pw\n", "setPref 32 pw"},
      {"click 1048\n", "setPref 32 "},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh session and a fresh FakeEngine, so a password saved in one case
    // cannot satisfy the next.
    ui::resetSession();
    FakeEngine local;
    gFake = &local;
    table = fakeEngineTable();
    replaceEngineTable(&table);
    run(std::string("click Telvar/34818\n") + c.steps + "click 1\nmenu 40002\n");
    // The calls are "open", the button's "getPref 16 56", then the dialog's write at index 2.
    EXPECT_EQ(local.takeCalls().at(2), c.call) << c.steps;
  }
}

// The sets of the list tests: the configuration set, names of 15 and 16
// characters, a mixed mode, a name with a tab pair, a set that is gone when
// the dialog looks it up again, and one whose mode change is refused.
std::vector<FakeSet> listSets() {
  // Only s6 has goneOnLookup set, so it alone vanishes when the dialog looks a set up by display
  // name.
  return {{u"configjob", u"Configuration", u"configjob", SYNC_SYNCHRONIZE},
          {u"s1", u"Sales", u"files", SYNC_SYNCHRONIZE},
          {u"s2", u"ExactlyFifteen!", u"files", SYNC_SKIP},
          {u"s3", u"SixteenCharsLong", u"files", SYNC_RESUME},
          {u"s4", u"Mixed", u"files", SYNC_MIXED},
          {u"s5", u"A\t\tSales", u"files", SYNC_REFRESH},
          {u"s6", u"Gone", u"files", SYNC_SYNCHRONIZE, true}};
}

TEST_F(ClientTest, TheSubscriptionSetListShowsPaddedOrCutNamesWithTheirModes) {
  useFake();
  fake.sets = listSets();
  run("menu 40008\nclick 1\nmenu 40002\n");
  // The sorted list leaves out the configuration set; names of up to 15 characters are padded to
  // 19, "SixteenCharsLong" becomes "SixteenCharsL..." plus four spaces, and each line ends with a
  // tab pair and the full name.
  EXPECT_TRUE(shown("dialog 122 \"\" at 5,50\n"
                    "  122/1034 group \"Define Subscription Set Settings\"\n"
                    "  122/1036 static \"Subscription Set\"\n"
                    "  122/1037 static \"Mode\"\n"
                    "  122/1035 list \"\" sorted tab-stops notify vscroll\n"
                    "    line 0 \"A\\t\\tSales" + pad(11) + "Refresh\\t\\tA\\t\\tSales\"\n"
                    "    line 1 \"ExactlyFifteen!" + pad(4) + "Skip\\t\\tExactlyFifteen!\"\n"
                    "    line 2 \"Gone" + pad(15) + "Synchronize\\t\\tGone\"\n"
                    "    line 3 \"Mixed" + pad(14) + "An unknown application mode has been selected.\\t\\tMixed\"\n"
                    "    line 4 \"Sales" + pad(14) + "Synchronize\\t\\tSales\"\n"
                    "    line 5 \"SixteenCharsL..." + pad(4) + "Resume\\t\\tSixteenCharsLong\"\n"
                    "  122/1024 radio \"Skip\" disabled\n"
                    "  122/1025 radio \"Synchronize\" disabled\n"
                    "  122/1026 radio \"Refresh\" disabled\n"
                    "  122/1028 radio \"Resume\" disabled\n"
                    "  122/1 default-button \"OK\"\n"
                    "> click 1\n"
                    "end 122 1"))
      << transcript();
}

TEST_F(ClientTest, TheModeButtonsFollowTheSelectedSet) {
  useFake();
  fake.sets = listSets();
  // Skip (1024) sends mode 0 and Refresh (1026) sends mode 2, as the calls at the end show.
  run("menu 40008\n"
      "select 1035 Six\n"
      "click 1024\n"
      "select 1035 Mixed\n"
      "select 1035 A\n"
      "click 1026\n"
      "select 1035 Gone\n"
      "click 1\n"
      "menu 40002\n");
  // Resume is enabled and checked for a set in resume state; choosing Skip
  // stores it and disables Resume.
  EXPECT_EQ(linesAfter("select 1035 Six"),
            "select 122/1035 5 \"SixteenCharsL..." + pad(4) + "Resume\\t\\tSixteenCharsLong\"\n"
            "enable 122/1024 on\nenable 122/1025 on\nenable 122/1026 on\nenable 122/1028 on\n"
            "check 122/1028 on\n");
  std::string skip = linesAfter("click 1024");
  // Choosing a mode rebuilds the list, because fakeSetSyncMode changes the stored mode and the
  // refreshed line then reads Skip.
  EXPECT_TRUE(startsWith(skip, "check 122/1028 off\ncheck 122/1024 on\nlist 122/1035 clear\n")) << skip;
  EXPECT_TRUE(endsWith(skip, "select 122/1035 5 \"SixteenCharsL...    Skip\\t\\tSixteenCharsLong\"\n"
                             "enable 122/1028 off\n"))
      << skip;
  // A mixed mode checks the disabled Resume button.
  EXPECT_TRUE(endsWith(linesAfter("select 1035 Mixed"), "enable 122/1028 off\ncheck 122/1028 on\n"))
      << linesAfter("select 1035 Mixed");
  // A set that is not found again leaves every button unchecked.
  std::string gone = linesAfter("select 1035 Gone");
  // Lookups by display name skip a goneOnLookup set, so Gone is not found; Resume is enabled again
  // and Refresh, still checked from the "A\t\tSales" line, is cleared.
  EXPECT_TRUE(endsWith(gone, "enable 122/1028 on\ncheck 122/1026 off\n")) << gone;
  // The set of a line is its own, even with a tab pair in its name.
  std::vector<std::string> modeCalls;
  for (const std::string& call : fake.takeCalls()) {
    if (call.rfind("setSyncMode", 0) == 0) modeCalls.push_back(call);
  }
  // The call names "A\t\tSales", not "Sales", which is the text after its line's last tab pair and
  // also another set's name.
  EXPECT_EQ(modeCalls, (std::vector<std::string>{"setSyncMode SixteenCharsLong 0", "setSyncMode A\t\tSales 2"}));
}

TEST_F(ClientTest, ARefusedModeChangeShowsTheKeptMode) {
  useFake();
  fake.sets = listSets();
  // A nonzero result makes the fake return before changing any set's mode.
  fake.setSyncModeResult = -1;
  run("menu 40008\nselect 1035 Exactly\nclick 1025\nclick 1\nmenu 40002\n");
  // The list still says Skip, and so does the checked button.
  std::string refused = linesAfter("click 1025");
  EXPECT_NE(refused.find("list 122/1035 add \"ExactlyFifteen!    Skip\\t\\tExactlyFifteen!\""), std::string::npos)
      << refused;
  EXPECT_TRUE(endsWith(refused, "check 122/1025 off\nenable 122/1028 off\ncheck 122/1024 on\n")) << refused;
}

// Writes the engine's log as the CE engine does: UTF-16, little-endian.
void writeLog(const std::string& bytes) {
  // hostPath gives the host file under the device root, whose folders may not exist yet.
  std::string path = hostPath("\\Program Files\\Telvar\\LOGDB-TELV");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode writes the bytes unchanged, so "\r\n" pairs and an odd last byte stay as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string utf16(const std::string& ascii) {
  std::string out;
  // Each ASCII character followed by a zero byte is its UTF-16 little-endian code unit.
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// The view ends at the last "\r\n": "one\r\ntwo\r\n" shows "one\r\ntwo", "a\r\nb" shows only "a",
// a trailing odd byte is dropped first, and a log with no line end shows whole.
TEST_F(ClientTest, TheLogViewLeavesOutTheLastLineEnd) {
  struct Case {
    const char* name;
    std::string log;  // empty: no log file
    const char* shown;
  } cases[] = {
      {"last line end", utf16("one\r\ntwo\r\n"), "one\\r\\ntwo"},
      {"no line end", utf16("one line"), "one line"},
      {"odd last byte", utf16("ab\r\n") + "x", "ab"},
      {"text after the last line end", utf16("a\r\nb"), "a"},
      {"no log", "", ""},
  };
  for (const Case& c : cases) {
    ui::resetSession();
    useFake();
    // The relative path is the device root inside the scratch working directory, so the previous
    // case's log is removed.
    std::filesystem::remove_all("device");
    // An empty case writes no file at all, so "no log" tests a missing file, not an empty one.
    if (!c.log.empty()) writeLog(c.log);
    run("menu 40009\nclick 1\nmenu 40002\n");
    EXPECT_TRUE(shown("  124/1039 edit \"" + std::string(c.shown) + "\" read-only multiline vscroll sunken"))
        << c.name << "\n" << transcript();
  }
}

TEST_F(ClientTest, CenterWindowCentresInTheParentAndNeverGoesNegative) {
  WindowClass windowClass;
  windowClass.proc = defWindowProc;
  windowClass.name = T("Parent");
  ASSERT_TRUE(registerClass(windowClass));
  Window parent = createWindow(T("Parent"), T(""), WS_VISIBLE, 0, 0, 240, 320, nullptr, 0, nullptr);
  struct Case {
    int width, height, dx, dy, x, y;
  } cases[] = {
      {135, 45, 0, 0, 52, 137},   // (240 - 135) / 2 truncates
      {100, 100, 5, -10, 75, 100},
      {250, 330, 0, 0, 0, 0},     // larger than the parent: -5 / 2 is -2, taken as 0
      {250, 100, 10, 0, 5, 110},  // 10 + (-10 / 2)
  };
  for (const Case& c : cases) {
    // Each child starts at 7,7, so a 0,0 result proves it was moved.
    Window child = createWindow(T("STATIC"), T(""), WS_CHILD, 7, 7, c.width, c.height, parent, 1, nullptr);
    int x = -1;
    int y = -1;
    EXPECT_EQ(CenterWindow(child, &x, &y, c.dx, c.dy), 1);
    Rect rect;
    ASSERT_TRUE(getWindowRect(child, &rect));
    EXPECT_EQ((std::vector<int>{x, y, rect.left, rect.top, rect.width()}),
              (std::vector<int>{c.x, c.y, c.x, c.y, c.width}));
    destroyWindow(child);
  }
  // A null window gives 0 with no writes through the null outputs.
  EXPECT_EQ(CenterWindow(nullptr, nullptr, nullptr, 0, 0), 0);
}

TEST_F(ClientTest, WithoutASessionTheProgramEndsWithZeroAndShowsNothing) {
  useFake();
  // With no session the program ends before any window, and makes no "close" call.
  fake.openFails = true;
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(transcript(), "");
  EXPECT_EQ(fake.takeCalls(), std::vector<std::string>{"open"});
}

}  // namespace
