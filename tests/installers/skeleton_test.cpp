// The installers' shared skeleton, through the three programs: the start-up
// probe and its exit codes, the dialogs as they open with the components
// ticked at start, the OK and Apply buttons following the check boxes, and
// the right-to-left rule of the message boxes.
#include <string>

#include "tests/installers/installer_run.h"

namespace {

// Registry contents in text form, written to registry.txt: a bracketed key line followed by one
// Name=Value line.
const char kProductKey[] = "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Anyroam\\CurrentVersion]\nPath=C:\\P\n";
const char kOldProductKey[] = "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Allroam\\CurrentVersion]\nPath=C:\\Old\n";
const char kSyncServerKey[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Anyroam Sync Server\\CurrentVersion]\nPath=C:\\S\n";

// Pairs each installer program with the registry text that marks its platform's desktop software
// as installed.
struct Platform {
  const char* program;
  const char* key;  // the platform key with its value
};
const Platform kPalm = {"ostvin", "[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]\nPath=C:\\Palm\n"};
const Platform kSymbian = {"kellwyn",
                           "[HKEY_LOCAL_MACHINE\\Software\\Nokia\\NokiaConnect6\\Prc32\\Client]\n"
                           "LocalServer=C:\\Nokia\\Prc32Eng.exe\n"};
const Platform kWinCe = {"brevan",
                         "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows CE Services]\nInstalledDir=C:\\CE\n"};

// Uses InstallerRun's write, run and boxes helpers unchanged.
class Skeleton : public InstallerRun {};

// Every case scripts one OK answer, and the expected transcript holds only that box and its
// answer, so each program must end after the message without opening a dialog. Exit code 1 comes
// when the platform key is missing or unusable, and 0 when the platform is found but the product
// key is not.
TEST_F(Skeleton, StartUpProbeShowsWhatIsMissingAndEndsWithoutADialog) {
  // 500 characters plus the terminating NUL need 501 bytes, one more than fits, so this value
  // counts as a missing platform key.
  const std::string tooLong = std::string(500, 'x');
  const struct {
    const Platform& platform;
    std::string registry;
    int exitCode;
    const char* message;
  } cases[] = {
      {kPalm, "", 1, "沒有 Palm OS 連接軟體"},
      {kSymbian, std::string(kProductKey), 1, "找不到 EPOC 軟體"},
      {kWinCe, std::string(kProductKey) + kSyncServerKey, 1, "找不到 WinCE 服務"},
      // A value with its NUL must fit 500 bytes.
      {kWinCe, "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows CE Services]\nInstalledDir=" + tooLong + "\n", 1,
       "找不到 WinCE 服務"},
      {kPalm, kPalm.key, 0, "錯誤，未安裝 Kelvo Anyroam for Palm OS"},
      {kSymbian, kSymbian.key, 0, "找不到 Kelvo Anyroam 軟體"},
      {kWinCe, kWinCe.key, 0, "找不到 Kelvo Anyroam 軟體"},
      {kPalm, std::string(kPalm.key) + kSyncServerKey, 0, "您需要先安裝 Kelvo Anyroam"},
      {kSymbian, std::string(kSymbian.key) + kSyncServerKey, 0, "請先安裝 Kelvo Anyroam"},
      {kWinCe, std::string(kWinCe.key) + kSyncServerKey, 0, "請先安裝 Kelvo Anyroam"},
  };
  for (const auto& c : cases) {
    write("registry.txt", c.registry);
    InstallerResult result = run(c.platform.program, "answer ok\n");
    EXPECT_EQ(result.exitCode, c.exitCode) << c.platform.program << " " << c.message;
    // Each message box is titled with the program's own name.
    EXPECT_EQ(result.transcript, "box \"" + std::string(c.platform.program) + "\" \"" + c.message +
                                     "\" flags 0x0 ok\n> answer ok\nanswer box 1\n");
  }
}

// The dialogs as they open, with the sync server installed: its check box
// and group box show once the dialog is painted.
TEST_F(Skeleton, DialogsOpenWithTheirControlsAndStartingComponents) {
  // Expected transcripts up to the first scripted input. They list the controls as created, with
  // their initial states, followed by the show events for the sync server's check box and group
  // box.
  const struct {
    const Platform& platform;
    const char* opened;
  } cases[] = {
      {kPalm,
       "dialog 130 \"安裝 Kelvo Anyroam 於 Palm 裝置上\" at 0,0\n"
       "  130/-1 static \"選取 Palm 使用者以安裝 Kelvo Anyroam：\"\n"
       "  130/-1 static \"使用者\"\n"
       "  130/1000 combo \"\" sorted vscroll\n"
       "  130/1002 check \"Kelvo Anyroam 從屬站\" checked\n"
       "  130/1007 check \"Kelvo Anyroam Sync Server 從屬站\" checked hidden\n"
       "  130/1026 group \"Kelvo Anyroam Sync Server 元件\" hidden\n"
       "  130/-1 group \"Kelvo Anyroam 元件\"\n"
       "  130/1 default-button \"確定\"\n"
       "  130/2 button \"取消\"\n"
       "  130/1005 button \"引用\"\n"
       "  130/1006 check \"Kelvo Anyroam QBE\" checked\n"
       "  130/1004 check \"Kelvo Anyroam 範例\" checked\n"
       "  130/1003 check \"若裝置可顯示色彩，請勾選此項目\"\n"
       "show 130/1007 on\n"
       "show 130/1026 on\n"},
      {kSymbian,
       "dialog 102 \"在 Symbian v6.0 裝置安裝 Kelvo Anyroam\" at 0,0\n"
       "  102/-1 static \"選取您要安裝到裝置上的元件：\"\n"
       "  102/1000 check \"Kelvo Anyroam 從屬站\" checked\n"
       "  102/1001 check \"Kelvo Anyroam Sync Server 從屬站\" checked hidden\n"
       "  102/1002 group \"Kelvo Anyroam Sync Server 元件\" hidden\n"
       "  102/-1 group \"Kelvo Anyroam 元件\"\n"
       "  102/1 default-button \"確定\"\n"
       "  102/2 button \"取消\"\n"
       "  102/3 button \"套用\"\n"
       "  102/-1 group \"裝置類型\"\n"
       "  102/1003 radio \"Crystal\" checked\n"
       "  102/1004 radio \"Quartz\" disabled\n"
       "show 102/1001 on\n"
       "show 102/1002 on\n"},
      {kWinCe,
       "dialog 102 \"在 WinCE 裝置上安裝 Kelvo Anyroam\" at 0,0\n"
       "  102/-1 static \"選取您要安裝到裝置的元件：\"\n"
       "  102/1000 check \"Kelvo Anyroam 從屬站\" checked\n"
       "  102/1003 check \"Kelvo Anyroam Sync Server 從屬站\" checked hidden\n"
       "  102/1005 group \"Kelvo Anyroam Sync Server 元件\" hidden\n"
       "  102/-1 group \"Kelvo Anyroam 元件\"\n"
       "  102/1 default-button \"確定\"\n"
       "  102/2 button \"取消\"\n"
       "  102/3 button \"引用\"\n"
       "  102/1002 check \"Kelvo Anyroam 範例\" checked\n"
       "  102/1001 check \"Kelvo Anyroam QBE\" hidden\n"
       "show 102/1003 on\n"
       "show 102/1005 on\n"},
  };
  for (const auto& c : cases) {
    // All three keys are present, so the platform is found, the product is installed and the sync
    // server's controls get shown.
    write("registry.txt", std::string(c.platform.key) + kProductKey + kSyncServerKey);
    // Clicking button 2 ends the dialog; the exit code is expected to be 0.
    InstallerResult result = run(c.platform.program, "click 2\n");
    EXPECT_EQ(result.exitCode, 0);
    // Compares only the part before the first "> " echo, that is, what happened before any
    // scripted input was replayed.
    EXPECT_EQ(result.transcript.substr(0, result.transcript.find("> ")), c.opened) << c.platform.program;
  }
}

// With no sync server key, the check box is created without "checked" and never receives a show
// event.
TEST_F(Skeleton, WithoutTheSyncServerItsCheckBoxStaysHiddenAndUnticked) {
  write("registry.txt", std::string(kSymbian.key) + kProductKey);
  InstallerResult result = run("kellwyn", "click 2\n");
  EXPECT_NE(result.transcript.find("  102/1001 check \"Kelvo Anyroam Sync Server 從屬站\" hidden\n"), std::string::npos)
      << result.transcript;
  EXPECT_EQ(result.transcript.find("show 102/1001"), std::string::npos) << result.transcript;
}

// In brevan without the sync server, 1000 and 1002 are the visible component boxes. Unticking 1000
// still leaves 1002 ticked, so OK stays enabled. Unticking 1002 leaves none ticked and disables
// buttons 1 and 3. Ticking 1002 again enables them both. The transcript must show these steps in
// this exact order.
TEST_F(Skeleton, UntickingEveryComponentDisablesOkAndApply) {
  write("registry.txt", std::string(kWinCe.key) + kProductKey);
  InstallerResult result = run("brevan", "click 1000\nclick 1002\nclick 1002\nclick 2\n");
  EXPECT_NE(result.transcript.find("> click 1000\n"
                                   "check 102/1000 off\n"
                                   "> click 1002\n"
                                   "check 102/1002 off\n"
                                   "enable 102/1 off\n"
                                   "enable 102/3 off\n"
                                   "> click 1002\n"
                                   "check 102/1002 on\n"
                                   "enable 102/1 on\n"
                                   "enable 102/3 on\n"),
            std::string::npos)
      << result.transcript;
}

TEST_F(Skeleton, MessageBoxesReadRightToLeftUnderHebrewAndArabic) {
  write("registry.txt", "");
  // Three language IDs, given in decimal and in hex. Each is expected to change the box's flags
  // and to add the rtl-reading and right markers to the transcript line.
  for (const char* language : {"1037", "0x0401", "0x0801"}) {
    // The value is overwritten on each pass, so every run sees only the current language.
    setenv("TELVAR_LANGID", language, 1);
    InstallerResult result = run("ostvin", "answer ok\n");
    EXPECT_EQ(boxes(result.transcript),
              "box \"ostvin\" \"沒有 Palm OS 連接軟體\" flags 0x180000 ok rtl-reading right\nanswer box 1\n")
        << language;
  }
}

}  // namespace
