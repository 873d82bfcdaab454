// The Symbian installer's install action: one package installer started per
// listed package in the connectivity folder, without waiting for them; the
// "All" section when both components are chosen; what stops the action.
#include <chrono>
#include <string>

#include "tests/installers/installer_run.h"

namespace {

// The package installer's place: the folder of the default LocalServer value written by
// registry(), with the installer's file name put after it.
const char kInstaller[] = "C:\\Nokia 6\\Epocinst.exe";
// The confirmation shown before each action, with OK and Cancel; "answer box 1" is OK, and "answer
// box 2", as in the cancel test, is Cancel.
const char kConfirm[] = "box \"kellwyn\" \"請確定在繼續之前裝置已連接到 PC\" flags 0x1 ok-cancel owner 102\nanswer box 1\n";
// Shown after each failure's own message, just before the run ends with exit code 1.
const char kCopyFailed[] = "box \"kellwyn\" \"複製檔案期間有錯誤發生\" flags 0x0 ok owner 102\nanswer box 1\n";

class Kellwyn : public InstallerRun {
 protected:
  // Every test starts with both components' keys, the fake at kInstaller, and empty packages under
  // the sync server's path C:\S and the client's path C:\P.
  void SetUp() override {
    InstallerRun::SetUp();
    registry(true);
    installFake(kInstaller);
    write("C:\\S\\pkgs\\a.sis", "");
    write("C:\\S\\pkgs\\b c.sis", "");
    write("C:\\P\\k.sis", "");
    // Each listed line is joined to its component's path: "\pkgs\a.sis" under [All] becomes
    // C:\S\pkgs\a.sis, and "\k.sis" under [Kvoe] becomes C:\P\k.sis; "b c.sis" puts a blank into a
    // path.
    write("KELLWYN6.dat", "[All]\r\n\\pkgs\\a.sis\r\n\\pkgs\\b c.sis\r\n[Kvoe]\r\n\\k.sis\r\n[Sync]\r\n\\pkgs\\a.sis\r\n");
  }

  // Without syncServer only the client's key exists, so only the client's section can be
  // installed; the key with Path=C:\Old holds no packages, so a run that took that path would find
  // none of them.
  void registry(bool syncServer, const std::string& localServer = "C:\\Nokia 6\\Prc32Eng.exe") {
    write("registry.txt", "[HKEY_LOCAL_MACHINE\\Software\\Nokia\\NokiaConnect6\\Prc32\\Client]\nLocalServer=" +
                              localServer +
                              "\n[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Allroam\\CurrentVersion]\nPath=C:\\Old\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Anyroam\\CurrentVersion]\nPath=C:\\P\n" +
                              (syncServer ? "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Anyroam Sync Server\\"
                                            "CurrentVersion]\nPath=C:\\S\n"
                                          : ""));
  }

  // The fake's line for one package, started in the connectivity folder.
  std::string started(const std::string& package, const std::string& workingFolder = "drives/c/Nokia 6",
                      const std::string& installer = kInstaller) {
    // One fake line: its file name, the working folder as the run's drives map it, the
    // command-line text with the installer quoted and the package not, then the package as
    // argument 1, so "b c.sis" stays one argument after its blank.
    return "Epocinst.exe\t" + path(workingFolder) + "\t\"" + installer + "\" " + package + "\t" + package + "\n";
  }
};

TEST_F(Kellwyn, BothComponentsInstallAllOnceThenTheClientAlone) {
  // Click 3 runs the action and keeps the dialog open, and click 2 closes it; the first action
  // installs [All], and the second, after the sync client is unticked, installs [Kvoe].
  InstallerResult result = run("kellwyn", "click 3\nanswer ok\nclick 3\nanswer ok\nclick 2\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(boxes(result.transcript), std::string(kConfirm) + kConfirm);
  EXPECT_NE(result.transcript.find("answer box 1\ncheck 102/1001 off\n> click 3"), std::string::npos)
      << "the sync client shows unticked from the repaint after the action on\n"
      << result.transcript;
  // Three lines are awaited because nothing waits for the installers, and sorting drops the order
  // in which they started.
  EXPECT_EQ(sortedRecord(3), started("C:\\P\\k.sis") + started("C:\\S\\pkgs\\a.sis") + started("C:\\S\\pkgs\\b c.sis"));
}

TEST_F(Kellwyn, PackageInstallersAreNotWaitedFor) {
  // Each fake now holds after writing its line, until the file "hold" exists.
  setenv("TELVAR_FAKE_HOLD", path("hold").c_str(), 1);
  registry(false);
  // Two lines naming one package start two installers; LF line ends are read like CRLF.
  write("KELLWYN6.dat", "[Kvoe]\n\\k.sis\n\\k.sis\n");
  auto before = std::chrono::steady_clock::now();
  // Click 1 is OK: it runs the action and then ends the dialog, "end 102 1".
  InstallerResult result = run("kellwyn", "click 1\nanswer ok\n");
  // The fakes hold for 20 seconds unless the hold file comes.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.transcript.find("end 102 1\n"), std::string::npos) << result.transcript;
  // The fakes wrote their lines before holding; the hold file only lets them exit before their 20
  // seconds are up.
  write("hold", "");
  EXPECT_EQ(sortedRecord(2), started("C:\\P\\k.sis") + started("C:\\P\\k.sis"));
}

TEST_F(Kellwyn, CancelInTheConfirmationInstallsNothingAndOkStillCloses) {
  // Cancel answers the confirmation with 2; the dialog still ends with 1, and no installer starts.
  InstallerResult result = run("kellwyn", "click 1\nanswer cancel\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.transcript.find("answer box 2\nend 102 1\n"), std::string::npos) << result.transcript;
  // With no lines expected, sortedRecord reads the record once without waiting.
  EXPECT_EQ(sortedRecord(0), "");
}

TEST_F(Kellwyn, FailuresShowTheirMessageThenMessage13AndEndWithExitCode1) {
  const std::string longLine = "\\" + std::string(496, 'x') + ".sis";  // C:\S and the line: 500 characters
  const struct {
    const char* name;
    std::string sectionFile;  // empty: none
    bool installerThere;
    const char* message;
    std::string record;  // the packages started before the failure
  } cases[] = {
      {"no package installer", "[All]\n\\pkgs\\a.sis\n", false, "找不到 Symbian 版本 6.0 安裝程式", ""},
      {"no section file", "", true, "無法開啟輸入檔", ""},
      {"a missing package stops at its line", "[All]\n\\pkgs\\a.sis\n\\missing.sis\n\\pkgs\\b c.sis\n", true,
       "找不到 .sis 檔案", started("C:\\S\\pkgs\\a.sis")},
      {"a path longer than its field", "[All]\n" + longLine + "\n", true, "找不到 .sis 檔案", ""},
  };
  // Each case starts with no record and no section file, and writes a section file only when
  // sectionFile is set.
  for (const auto& c : cases) {
    std::filesystem::remove(path("record.txt"));
    std::filesystem::remove(path("KELLWYN6.dat"));
    if (!c.sectionFile.empty()) write("KELLWYN6.dat", c.sectionFile);
    if (!c.installerThere) std::filesystem::remove(desktopPath(kInstaller));
    // Click 3 and OK to the confirmation, then OK to the failure's message and OK to kCopyFailed,
    // after which the program ends with 1.
    InstallerResult result = run("kellwyn", "click 3\nanswer ok\nanswer ok\nanswer ok\n");
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(boxes(result.transcript), std::string(kConfirm) + "box \"kellwyn\" \"" + c.message +
                                            "\" flags 0x0 ok owner 102\nanswer box 1\n" + kCopyFailed)
        << c.name;
    // In the missing-package case, a.sis, listed before the missing line, has started, and b
    // c.sis, listed after it, has not.
    EXPECT_EQ(sortedRecord(c.record.empty() ? 0 : 1), c.record) << c.name;
    // Puts back the fake that the first case removed, so the later cases find it.
    installFake(kInstaller);
  }
}

// A folder in the section file's place cannot be read as a file: the box is an exclamation box
// with an English text, not kCopyFailed, and the dialog stays open until click 2 ends it with 2
// and exit code 0.
TEST_F(Kellwyn, AFileErrorInTheSectionFileShowsTheStandardMessageAndKeepsTheDialog) {
  std::filesystem::remove(path("KELLWYN6.dat"));
  std::filesystem::create_directory(path("KELLWYN6.dat"));
  InstallerResult result = run("kellwyn", "click 1\nanswer ok\nanswer ok\nclick 2\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(boxes(result.transcript),
            std::string(kConfirm) +
                "box \"kellwyn\" \"An error occurred while reading the file KELLWYN6.dat.\" flags 0x30 ok "
                "exclamation owner 102\nanswer box 1\n");
  EXPECT_NE(result.transcript.find("> click 2\nend 102 2\n"), std::string::npos) << result.transcript;
}

TEST_F(Kellwyn, AShortLocalServerValueIsCutAtItsLastSeparator) {
  // "C:\N\P.exe" cut at its last backslash gives C:\N, so the installer is looked for as
  // C:\N\Epocinst.exe and run in drives/c/N; only the client's section applies.
  registry(false, "C:\\N\\P.exe");
  installFake("C:\\N\\Epocinst.exe");
  InstallerResult result = run("kellwyn", "click 1\nanswer ok\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(sortedRecord(1), started("C:\\P\\k.sis", "drives/c/N", "C:\\N\\Epocinst.exe"));
}

}  // namespace
