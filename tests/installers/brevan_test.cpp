// The Windows CE installer's install action: the connection through the
// scripted handheld link, the section keys chosen by the handheld's
// version, the application manager run once with the argument text of every
// listed file, and the plain boxes that never read right to left.
#include <chrono>
#include <string>

#include "tests/installers/installer_run.h"

namespace {

// The fake manager's path, as both installFake and managerRan use it; the missing-manager cases
// delete the fake at this path through desktopPath.
const char kManager[] = "C:\\CE\\CEAppMgr.exe";
// Each expected box is one transcript box line followed by its "answer box 1" line, and a run's
// boxes(transcript) is compared with these joined in order. Only this first box has ok-cancel and
// flags 0x1.
const char kPlaceDevice[] =
    "box \"brevan\" \"請將 WinCE 裝置放置在底座上，並請登入裝置\" flags 0x1 ok-cancel owner 102\nanswer box 1\n";
const char kConnected[] = "box \"brevan\" \"WinCE 裝置連接成功\" flags 0x0 ok owner 102\nanswer box 1\n";
const char kCannotConnect[] = "box \"brevan\" \"無法連接到 WinCE 裝置\" flags 0x0 ok owner 102\nanswer box 1\n";
const char kCopyFailed[] = "box \"brevan\" \"複製檔案期間發生錯誤\" flags 0x0 ok owner 102\nanswer box 1\n";

// Every section of every version, each listing one file named after it.
const char kSections[] =
    "[Kvoe200]\n\\k200.ini\n[Kvoe211]\n\\k211.ini\n[Kvoe300]\n\\k300.ini\n"
    "[Sync211]\n\\s211.ini\n[Sync300]\n\\s300.ini\n"
    "[Samples200]\n\\a200.ini\n[Samples211]\n\\a211.ini\n[Samples300]\n\\a300.ini\n";

// The fixture starts every test with a registry holding the sync server, a fake manager, an empty
// .ini for every file kSections lists, that section file and a handheld reporting version 3 0.
// Tests change some of these and then call apply.
class Brevan : public InstallerRun {
 protected:
  void SetUp() override {
    InstallerRun::SetUp();
    // With the sync server key present, the Sync sections' files are looked up under C:\S while
    // the Kvoe and Samples files are looked up under the product folder.
    registry(true);
    installFake(kManager);
    // The .ini files are left empty, since the expected argument texts name them only by path.
    for (const char* name : {"k200", "k211", "k300", "a200", "a211", "a300"}) write("C:\\P\\" + std::string(name) + ".ini", "");
    for (const char* name : {"s211", "s300"}) write("C:\\S\\" + std::string(name) + ".ini", "");
    write("BREVAN.dat", kSections);
    handheld("version 3 0\n");
  }

  // Rewrites registry.txt as a whole, so each call drops what an earlier call wrote. With
  // syncServer false the sync server key is missing altogether.
  void registry(bool syncServer, const std::string& productFolder = "C:\\P") {
    write("registry.txt",
          "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows CE Services]\nInstalledDir=C:\\CE\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Anyroam\\CurrentVersion]\nPath=" +
              productFolder + "\n" +
              (syncServer ? "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Anyroam Sync Server\\CurrentVersion]\n"
                            "Path=C:\\S\n"
                          : ""));
  }

  // The handheld's script; its calls are written down in "calls.txt".
  void handheld(const std::string& script) {
    // The record line goes after the caller's script so that the handheld's calls are written to
    // calls.txt. Removing the old calls.txt first keeps an earlier case's calls from being read.
    write("handheld.txt", script + "record " + path("calls.txt") + "\n");
    std::filesystem::remove(path("calls.txt"));
  }

  // The manager's line in the record for the listed files.
  std::string managerRan(const std::string& argumentText, const std::vector<std::string>& files) {
    // Tab-separated fields: program name, working folder, then the command line (manager path, a
    // space and argumentText), then one field per file. Each non-empty argumentText begins with
    // its own space, so two spaces follow the path; for "2 12" the empty text leaves one trailing
    // space.
    std::string line = "CEAppMgr.exe\t" + folder.path().string() + "\t" + kManager + " " + argumentText;
    for (const std::string& file : files) line += "\t" + file;
    return line + "\n";
  }

  // Apply with `boxes` message boxes answered OK, then Cancel.
  InstallerResult apply(int boxes) {
    // record.txt is removed first so that a run in which the manager never starts reads back as
    // empty.
    std::filesystem::remove(path("record.txt"));
    std::string script = "click 3\n";
    for (int i = 0; i < boxes; ++i) script += "answer ok\n";
    return run("brevan", script + "click 2\n");
  }
};

// Rows as traced: "3 0" takes the 300 sections, "2 11" the 211 ones, "3 1" both 211 and 300 of
// each kind in kSections' kind order, "2 12" none, and "2 0" without a sync server takes Kvoe200
// and Samples200 only, since no Sync200 section exists.
TEST_F(Brevan, TheHandheldsVersionChoosesTheSections) {
  const struct {
    const char* version;
    bool syncServer;
    std::string argumentText;
    std::vector<std::string> files;
  } cases[] = {
      {"3 0", true, " C:\\P\\k300.ini C:\\S\\s300.ini C:\\P\\a300.ini",
       {"C:\\P\\k300.ini", "C:\\S\\s300.ini", "C:\\P\\a300.ini"}},
      {"2 11", true, " C:\\P\\k211.ini C:\\S\\s211.ini C:\\P\\a211.ini",
       {"C:\\P\\k211.ini", "C:\\S\\s211.ini", "C:\\P\\a211.ini"}},
      {"3 1", true, " C:\\P\\k211.ini C:\\P\\k300.ini C:\\S\\s211.ini C:\\S\\s300.ini C:\\P\\a211.ini C:\\P\\a300.ini",
       {"C:\\P\\k211.ini", "C:\\P\\k300.ini", "C:\\S\\s211.ini", "C:\\S\\s300.ini", "C:\\P\\a211.ini",
        "C:\\P\\a300.ini"}},
      {"2 12", true, "", {}},
      {"2 0", false, " C:\\P\\k200.ini C:\\P\\a200.ini", {"C:\\P\\k200.ini", "C:\\P\\a200.ini"}},
  };
  for (const auto& c : cases) {
    registry(c.syncServer);
    handheld(std::string("version ") + c.version + "\n");
    // The fake manager exits with 1 here. Exit code 0 is the failing case in
    // TheManagersExitCode0AndEveryMissingFileFailTheStep.
    setenv("TELVAR_FAKE_EXIT", "1", 1);
    InstallerResult result = apply(2);
    EXPECT_EQ(result.exitCode, 0) << c.version;
    EXPECT_EQ(boxes(result.transcript), std::string(kPlaceDevice) + kConnected) << c.version;
    EXPECT_EQ(read("record.txt"), managerRan(c.argumentText, c.files)) << c.version;
    // Every version makes the same calls, and CeRapiUninit always comes last.
    EXPECT_EQ(read("calls.txt"), "CeRapiInitEx 12\nWaitForSingleObject 5000\nCeGetVersionEx 148\nCeRapiUninit\n")
        << c.version;
  }
}

TEST_F(Brevan, TheSyncClientOnVersion20IsRefusedBeforeTheManagerRuns) {
  handheld("version 2 0\n");
  // Four answered boxes: placing, connected, the version refusal and kCopyFailed. An empty record
  // shows the manager was never started.
  InstallerResult result = apply(4);
  EXPECT_EQ(boxes(result.transcript),
            std::string(kPlaceDevice) + kConnected +
                "box \"brevan\" \"Kvoe DoruDidezo 從屬站需要 WinCE 版本 2.11 或較新版本\" flags 0x0 ok owner 102\n"
                "answer box 1\n" +
                kCopyFailed);
  EXPECT_EQ(read("record.txt"), "");
}

TEST_F(Brevan, AnUnreachableHandheldShowsMessage6AfterTheWait) {
  const struct {
    const char* script;
    const char* calls;
    const char* second;  // the box after message 11
    int boxes;
  } cases[] = {
      {"event never\nwait 300\n", "CeRapiInitEx 12\nWaitForSingleObject 5000\nCeRapiUninit\n", kCannotConnect, 2},
      {"init -2147467259\n", "CeRapiInitEx 12\nCeRapiUninit\n", kCannotConnect, 2},
      {"result -1\n", "CeRapiInitEx 12\nWaitForSingleObject 5000\nCeRapiUninit\n", kCannotConnect, 2},
      {"version fail\n", "CeRapiInitEx 12\nWaitForSingleObject 5000\nCeGetVersionEx 148\nCeRapiUninit\n", nullptr,
       3},
  };
  for (const auto& c : cases) {
    handheld(c.script);
    auto before = std::chrono::steady_clock::now();
    InstallerResult result = apply(c.boxes);
    auto took = std::chrono::steady_clock::now() - before;
    std::string expected = std::string(kPlaceDevice) +
                           (c.second != nullptr ? std::string(c.second)
                                                : std::string(kConnected) +
                                                      "box \"brevan\" \"無法在裝置上取得 WinCE OS 的版本\" flags 0x0 "
                                                      "ok owner 102\nanswer box 1\n");
    EXPECT_EQ(boxes(result.transcript), expected) << c.script;
    EXPECT_EQ(read("calls.txt"), c.calls) << c.script;
    EXPECT_EQ(read("record.txt"), "") << c.script;
    // Only the row whose event never fires is timed. It must last at least as long as the script's
    // "wait 300".
    if (std::string(c.script).find("never") != std::string::npos) {
      EXPECT_GE(took, std::chrono::milliseconds(300));
    }
  }
}

TEST_F(Brevan, TheManagersExitCode0AndEveryMissingFileFailTheStep) {
  // The folder name alone is 499 characters. Forty k300.ini entries push the argument text far
  // past 499.
  const std::string longFolder = "C:\\" + std::string(496, 'p');  // with "\\k300.ini": 508 characters
  std::string fortyLines;
  for (int i = 0; i < 40; ++i) fortyLines += "\\k300.ini\n";  // 15 characters each in the argument text
  auto plain = [](const char* message) {
    return "box \"brevan\" \"" + std::string(message) + "\" flags 0x0 ok owner 102\nanswer box 1\n";
  };
  const struct {
    const char* name;
    const char* fakeExit;
    bool managerThere;
    std::string sectionFile;  // empty: a folder in its place, which cannot be read
    std::string failure;      // the failure's box, before message 13
    std::string productFolder = "C:\\P";
  } cases[] = {
      {"exit code 0", "0", true, kSections, plain("執行 WinCE 應用程式管理程式時發生錯誤")},
      {"no manager", "1", false, kSections, plain("找不到 WinCE 應用程式管理程式")},
      {"a missing .ini file", "1", true, "[Kvoe300]\n\\k300.ini\n\\missing.ini\n", plain("找不到必要的 .ini 檔案")},
      {"a path longer than 499", "1", true, kSections, plain("找不到必要的 .ini 檔案"), longFolder},
      {"an argument text longer than 499", "1", true, "[Kvoe300]\n" + fortyLines,
       plain("執行 WinCE 應用程式管理程式時發生錯誤")},
      {"a section file that cannot be read", "1", true, "",
       "box \"brevan\" \"An error occurred while reading the file BREVAN.dat.\" flags 0x30 ok exclamation owner "
       "102\nanswer box 1\n"},
  };
  for (const auto& c : cases) {
    setenv("TELVAR_FAKE_EXIT", c.fakeExit, 1);
    // remove_all because an earlier case may have left a folder named BREVAN.dat.
    std::filesystem::remove_all(path("BREVAN.dat"));
    if (c.sectionFile.empty()) {
      std::filesystem::create_directory(path("BREVAN.dat"));
    } else {
      write("BREVAN.dat", c.sectionFile);
    }
    // The fake is put back by installFake at the end of each case, so only the "no manager" row
    // runs without it.
    if (!c.managerThere) std::filesystem::remove(desktopPath(kManager));
    registry(true, c.productFolder);
    InstallerResult result = apply(4);
    // The installer still exits with 0 when the step fails. The failure shows only in the boxes.
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(boxes(result.transcript), std::string(kPlaceDevice) + kConnected + c.failure + kCopyFailed) << c.name;
    installFake(kManager);
  }
}

// With TELVAR_LANGID set, the first two boxes carry rtl-reading, while the version refusal,
// kCopyFailed, missing-manager and missing-.ini boxes keep flags 0x0.
TEST_F(Brevan, UnderHebrewOnlyMessages9_10_13And17StayPlain) {
  setenv("TELVAR_LANGID", "1037", 1);
  handheld("version 2 0\n");
  InstallerResult result = apply(4);
  EXPECT_EQ(boxes(result.transcript),
            "box \"brevan\" \"請將 WinCE 裝置放置在底座上，並請登入裝置\" flags 0x180001 ok-cancel rtl-reading right "
            "owner 102\nanswer box 1\n"
            "box \"brevan\" \"WinCE 裝置連接成功\" flags 0x180000 ok rtl-reading right owner 102\nanswer box 1\n"
            "box \"brevan\" \"Kvoe DoruDidezo 從屬站需要 WinCE 版本 2.11 或較新版本\" flags 0x0 ok owner 102\n"
            "answer box 1\n" +
                std::string(kCopyFailed));

  registry(false);
  std::filesystem::remove(desktopPath(kManager));
  result = apply(4);
  EXPECT_NE(boxes(result.transcript).find("box \"brevan\" \"找不到 WinCE 應用程式管理程式\" flags 0x0 ok owner 102\n"),
            std::string::npos);

  installFake(kManager);
  write("BREVAN.dat", "[Kvoe200]\n\\missing.ini\n");
  result = apply(4);
  EXPECT_NE(boxes(result.transcript).find("box \"brevan\" \"找不到必要的 .ini 檔案\" flags 0x0 ok owner 102\n"),
            std::string::npos);

  // With BREVAN.dat gone, its box follows the right-to-left rule, unlike the English box used for
  // an unreadable section file in the other test.
  std::filesystem::remove(path("BREVAN.dat"));
  result = apply(4);
  EXPECT_NE(boxes(result.transcript).find("box \"brevan\" \"無法開啟輸入檔\" flags 0x180000 ok rtl-reading right"),
            std::string::npos)
      << "message 15 follows the rule";
}

}  // namespace
