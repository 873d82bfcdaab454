// The Palm OS installer: the Palm desktop's users in its list, the chosen
// components' files queued for the chosen user's next HotSync, and what
// ends it with message 9.
#include <string>

#include "tests/installers/installer_run.h"

namespace {

// Shown after each successful apply; owner 130 is the installer's dialog.
const char kQueued[] =
    "box \"ostvin\" \"下次執行 HotSync 作業時，將會安裝 Kelvo Anyroam 檔案在選取的使用者的手提機器上。\" flags 0x0 ok owner "
    "130\nanswer box 1\n";
// Message 9; after it the program ends with exit code 1.
const char kCopyFailed[] = "box \"ostvin\" \"複製檔案時發生錯誤。架構檔遺失或毀損。\" flags 0x0 ok owner 130\nanswer box 1\n";

class Ostvin : public InstallerRun {
 protected:
  void SetUp() override {
    InstallerRun::SetUp();
    // The client's sections are read from C:\P and [Sync] from C:\S, as the expected copies in the
    // tests below show.
    write("registry.txt",
          "[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]\nPath=C:\\Palm\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Anyroam\\CurrentVersion]\nPath=C:\\P\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Anyroam Sync Server\\CurrentVersion]\nPath=C:\\S\n");
    // Bob is listed before Ann, with CRLF line ends; each user has a folder under the palm root.
    write("palm/users.txt", "Bob\r\nAnn\r\n");
    std::filesystem::create_directories(path("palm/Ann"));
    std::filesystem::create_directories(path("palm/Bob"));
    // Each source file holds its own path, so a queued copy shows which file it came from.
    for (const char* file : {"C:\\P\\k.prc", "C:\\P\\q.prc", "C:\\P\\qc.prc", "C:\\P\\s.pdb", "C:\\S\\y.prc"}) {
      write(file, file);
    }
    // Five sections; which of them are queued depends on the controls clicked, as the cases below
    // show.
    write("OSTVIN.dat",
          "[Kvoe]\r\n\\k.prc\r\n[QBE]\r\n\\q.prc\r\n[QBEclr]\r\n\\qc.prc\r\n[Samples]\r\n\\s.pdb\r\n[Sync]\r\n\\y.prc\r\n");
  }

  // The files queued for the user, sorted, blank-separated.
  std::string queued(const std::string& user) {
    std::vector<std::string> names;
    // With an error code, a user without an Install folder gives "" instead of an exception.
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(path("palm/" + user + "/Install"), missing)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
  }
};

TEST_F(Ostvin, QueuesTheChosenComponentsForTheChosenUser) {
  const struct {
    const char* clicks;
    const char* files;
  } cases[] = {
      {"", "k.prc q.prc s.pdb y.prc"},
      {"click 1003\n", "k.prc qc.prc s.pdb y.prc"},
      {"click 1003\nclick 1006\n", "k.prc s.pdb y.prc"},
      {"click 1002\nclick 1007\nclick 1004\n", "q.prc"},
  };
  for (const auto& c : cases) {
    // Clears Bob's queue, so each case's files come from its own run.
    std::filesystem::remove_all(path("palm/Bob/Install"));
    // Apply twice: the files queued by the first are taken out and queued
    // again by the second.
    InstallerResult result =
        run("ostvin", "select 1000 Bob\n" + std::string(c.clicks) + "click 1005\nanswer ok\nclick 1005\nanswer ok\nclick 2\n");
    EXPECT_EQ(result.exitCode, 0) << c.clicks;
    EXPECT_EQ(boxes(result.transcript), std::string(kQueued) + kQueued) << c.clicks;
    EXPECT_EQ(queued("Bob"), c.files) << c.clicks;
    // Only the chosen user's folder receives files.
    EXPECT_EQ(queued("Ann"), "") << c.clicks;
  }
  // After the loop, q.prc comes from the last case; its bytes are the path of C:\P's file, so it
  // is a copy from the client's path.
  std::ifstream copy(path("palm/Bob/Install/q.prc"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()), "C:\\P\\q.prc");
}

// Files are queued in the section file's order: of two files with one name,
// the one listed later is what stays queued.
TEST_F(Ostvin, QueuesInTheSectionFilesOrder) {
  write("C:\\S\\same.prc", "sync");
  write("C:\\P\\same.prc", "client");
  write("OSTVIN.dat", "[Sync]\n\\same.prc\n[Kvoe]\n\\same.prc\n[Samples]\n\\s.pdb\n");
  // Click 1 applies and then closes, so kQueued shows once.
  InstallerResult result = run("ostvin", "select 1000 Ann\nclick 1\nanswer ok\n");
  EXPECT_EQ(boxes(result.transcript), kQueued);
  // The default choice would queue more sections, but this section file has only these.
  EXPECT_EQ(queued("Ann"), "s.pdb same.prc");
  std::ifstream copy(path("palm/Ann/Install/same.prc"));
  // [Kvoe] comes after [Sync], so C:\P\same.prc, holding "client", is written last and stays.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()), "client");
}

TEST_F(Ostvin, ListsAsManyUsersAsTheUserListHolds) {
  std::string users;
  // Names user1000 to user1500: 501 users.
  for (int i = 0; i < 501; ++i) users += "user" + std::to_string(1000 + i) + "\n";
  write("palm/users.txt", users);
  InstallerResult result = run("ostvin", "click 2\n");
  EXPECT_NE(result.transcript.find("user1499"), std::string::npos);
  EXPECT_EQ(result.transcript.find("user1500"), std::string::npos) << "the 501st user does not fit";
}

TEST_F(Ostvin, OkWithoutAChosenUserShowsMessage7AndCloses) {
  InstallerResult result = run("ostvin", "click 1\nanswer ok\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(boxes(result.transcript), "box \"ostvin\" \"您沒有選取使用者。\" flags 0x0 ok owner 130\nanswer box 1\n");
  // After the box is answered, the dialog ends at once with 1, and nothing is queued.
  EXPECT_NE(result.transcript.find("answer box 1\nend 130 1\n"), std::string::npos) << result.transcript;
  EXPECT_EQ(queued("Bob"), "");
}

TEST_F(Ostvin, WhatCannotBeQueuedShowsMessage9AndEndsWithExitCode1) {
  const std::string longLine = "\\" + std::string(500, 'x') + ".prc";  // C:\P and the line: 509 characters
  const struct {
    const char* name;
    std::string sectionFile;  // empty: a folder in its place, which cannot be read
    const char* before;       // a box before message 9
  } cases[] = {
      {"a listed file that is missing", "[Kvoe]\n\\k.prc\n\\missing.prc\n", ""},
      {"a path longer than its field", "[Kvoe]\n" + longLine + "\n", ""},
      {"a section file that cannot be read", "",
       "box \"ostvin\" \"An error occurred while reading the file OSTVIN.dat.\" flags 0x30 ok exclamation owner "
       "130\nanswer box 1\n"},
  };
  for (const auto& c : cases) {
    // remove_all, because an earlier case may have left a folder there.
    std::filesystem::remove_all(path("OSTVIN.dat"));
    if (c.sectionFile.empty()) {
      // A folder in the section file's place makes the read fail, with the exclamation box shown
      // before message 9.
      std::filesystem::create_directory(path("OSTVIN.dat"));
    } else {
      write("OSTVIN.dat", c.sectionFile);
    }
    bool fileError = c.sectionFile.empty();
    // The file-error case needs one more OK, for the box before message 9.
    InstallerResult result = run("ostvin", std::string("select 1000 Ann\nclick 1005\nanswer ok\n") + (fileError ? "answer ok\n" : ""));
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(boxes(result.transcript), std::string(c.before) + kCopyFailed) << c.name;
  }
  // With no section file at all, message 9 comes alone, with no file-error box before it.
  std::filesystem::remove_all(path("OSTVIN.dat"));
  InstallerResult result = run("ostvin", "select 1000 Ann\nclick 1005\nanswer ok\n");
  EXPECT_EQ(result.exitCode, 1) << "no section file";
  EXPECT_EQ(boxes(result.transcript), kCopyFailed);
}

TEST_F(Ostvin, DoesNotStartWithoutThePalmDesktopLibraries) {
  std::filesystem::create_directory(path("no libraries"));
  // An empty folder as the plugin folder leaves the program without its libraries; it ends with 1
  // before showing anything, so the transcript is empty.
  setenv("TELVAR_PLUGIN_DIR", path("no libraries").c_str(), 1);
  InstallerResult result = run("ostvin", "");
  // Set back rather than unset: TearDown does not clear TELVAR_PLUGIN_DIR, and the runs of the
  // other tests use the build's folder.
  setenv("TELVAR_PLUGIN_DIR", PROGRAM_FOLDER, 1);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.transcript, "");
}

}  // namespace
