// The Palm desktop stand-in as programs bind it: INSTAIDE.dll by ordinal
// and PalmUser.dll by name, through the loader, over the Palm folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/palm/palm_desktop.h"
#include "platform/sys/sys.h"
#include "tests/palm/palm_fixture.h"

namespace {

// PalmTest's SetUp runs first, so both bindings resolve over the scratch Palm root before any test
// body runs.
class PalmDesktopTest : public PalmTest {
 protected:
  void SetUp() override {
    PalmTest::SetUp();
    ASSERT_TRUE(palm::bindInstAide(&aide_));
    ASSERT_TRUE(palm::bindPalmUser(&user_));
  }

  // The buffer is filled with 'x' so that bytes the call never wrote would show. The expected
  // "failed:" results mean a failing call leaves an empty string in the buffer.
  std::string userName(int index, int size = 256) {
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    int result = aide_.userName(index, buffer.data(), &size);
    return (result == 0 ? "" : "failed:") + std::string(buffer.data());
  }

  std::string userFolder(const char* user, int size = 256) {
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    int result = aide_.userDirectory(user, buffer.data(), &size);
    return (result == 0 ? "" : "failed:") + std::string(buffer.data());
  }

  palm::InstAide aide_;
  palm::PalmUser user_;
};

// In "Bob\r\n\nAnn\n" the CR is dropped and the blank line skipped, giving two users. A size of 4
// fits "Bob" and its NUL, while 3 does not. A size equal to the folder's length fails for the same
// reason.
TEST_F(PalmDesktopTest, UsersInTheListsOrderWithTheirFolders) {
  EXPECT_EQ(aide_.userCount(), 0);  // no users.txt: no users
  writeText("palm/users.txt", "Bob\r\n\nAnn\n");
  EXPECT_EQ(aide_.userCount(), 2);
  EXPECT_EQ(user_.numberUsers(), 2);
  EXPECT_EQ(userName(0), "Bob");
  EXPECT_EQ(userName(1), "Ann");
  EXPECT_EQ(userName(2), "failed:");
  EXPECT_EQ(userName(0, 4), "Bob");
  EXPECT_EQ(userName(0, 3), "failed:");  // no room for the NUL
  std::string folder = userFolder("Ann");
  EXPECT_EQ(folder.find('/'), std::string::npos) << folder;  // the Windows form
  EXPECT_EQ(desktopPath(folder), (path() / "palm" / "Ann").string());
  EXPECT_EQ(userFolder("ann"), "failed:");  // names compare byte for byte
  EXPECT_EQ(userFolder("Ann", static_cast<int>(folder.size())), "failed:");
}

// A single bad entry spoils the whole list: both counts give -1, and even the valid user "Ann" has
// no folder.
TEST_F(PalmDesktopTest, UserListNamingAnythingButAPlainNameIsABrokenInstallation) {
  const std::string bads[] = {"../etc", "a/b", "a\\b", "C:x", "..", std::string(256, 'u')};
  for (const std::string& bad : bads) {
    SCOPED_TRACE(bad);
    writeText("palm/users.txt", "Ann\n" + bad + "\n");
    EXPECT_EQ(aide_.userCount(), -1);
    EXPECT_EQ(user_.numberUsers(), -1);
    EXPECT_EQ(userFolder("Ann"), "failed:");
  }
}

// One more user is listed than there are slots, yet only kUserSlots are filled. The indexes 499
// and 500 assume kUserSlots is 500, and the 0x7f fill byte shows that nothing past the last slot
// is written.
TEST_F(PalmDesktopTest, GetUserListFillsAtMostItsSlots) {
  std::string list;
  for (int i = 0; i < palm::kUserSlots + 1; ++i) list += "user" + std::to_string(i) + "\n";
  writeText("palm/users.txt", list);
  std::vector<char> slots(static_cast<size_t>(palm::kUserSlots + 1) * palm::kUserSlotSize, '\x7f');
  EXPECT_EQ(user_.numberUsers(), palm::kUserSlots + 1);
  EXPECT_EQ(user_.getUserList(reinterpret_cast<char(*)[palm::kUserSlotSize]>(slots.data())), palm::kUserSlots);
  EXPECT_STREQ(slots.data() + 499 * palm::kUserSlotSize, "user499");
  EXPECT_EQ(slots[500 * palm::kUserSlotSize], '\x7f');  // the slot past the array is untouched
}

// Both separators are accepted. A second install of the same file name is refused and keeps the
// first contents. Removal matches only the file name, whatever folder the path names, and a second
// removal fails.
TEST_F(PalmDesktopTest, InstallQueueCopiesOnceAndRemovesByFileName) {
  setUsers({"Ann"});
  writeText("out/KRT_T_i.pdb", "first");
  EXPECT_EQ(aide_.installFile("Ann", "out\\KRT_T_i.pdb"), palm::kInstallQueued);
  writeText("out/KRT_T_i.pdb", "second");
  EXPECT_EQ(aide_.installFile("Ann", "out/KRT_T_i.pdb"), palm::kAlreadyQueued);
  EXPECT_EQ(read("palm/Ann/Install/KRT_T_i.pdb"), (Bytes{'f', 'i', 'r', 's', 't'}));
  EXPECT_EQ(filesIn("palm/Ann/Install"), std::vector<std::string>{"KRT_T_i.pdb"});
  EXPECT_EQ(aide_.removeFile("Ann", "C:\\anywhere\\KRT_T_i.pdb"), palm::kRemoved);
  EXPECT_EQ(aide_.removeFile("Ann", "KRT_T_i.pdb"), palm::kInstAideFailed);
  EXPECT_TRUE(filesIn("palm/Ann/Install").empty());
}

// Each case must fail for both installFile and removeFile: an unknown user, a user containing
// "..", a path with no file name, a path ending in "..", or a null user or path.
TEST_F(PalmDesktopTest, NamesNeverLeaveThePalmFolder) {
  setUsers({"Ann"});
  writeText("palm/Ann/Install/keep", "k");
  writeText("secret", "s");
  writeText("out/x", "x");
  struct Case {
    const char* user;
    const char* path;
  } cases[] = {{"Bob", "out\\x"}, {"../Ann", "out\\x"}, {"Ann", "out\\"}, {"Ann", "out\\.."}, {nullptr, "out\\x"},
               {"Ann", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user ? c.user : "(null)") + " " + (c.path ? c.path : "(null)"));
    EXPECT_EQ(aide_.installFile(c.user, c.path), palm::kInstAideFailed);
    EXPECT_EQ(aide_.removeFile(c.user, c.path), palm::kInstAideFailed);
  }
  // Only the file name counts: nothing outside the install folder is reached.
  EXPECT_EQ(aide_.removeFile("Ann", "..\\..\\secret"), palm::kInstAideFailed);
  // A missing source file cannot be queued. Afterwards the file outside the Palm folder and the
  // queued "keep" must both be untouched.
  EXPECT_EQ(aide_.installFile("Ann", "missing"), palm::kInstAideFailed);
  EXPECT_TRUE(exists("secret"));
  EXPECT_EQ(filesIn("palm/Ann/Install"), std::vector<std::string>{"keep"});
}

}  // namespace
