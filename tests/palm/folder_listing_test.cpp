// The folder listing the export tool reads the install folder with.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/palm/palm_fixture.h"
#include "tools/quenby/folder_listing.h"

namespace {

using FolderListingTest = PalmTest;

// Each of the three spellings must name the same folder under the drive root "drives/c":
// backslashes, a trailing slash, and an upper-case drive letter with a trailing backslash. Every
// listing must also yield "." and "..".
TEST_F(FolderListingTest, ListsEveryEntryOfADesktopFolder) {
  writeText("drives/c/queue/KRT_T_i.pdb", "t");
  writeText("drives/c/queue/notes", "n");
  for (const char* folder : {"c:\\queue", "c:/queue/", "C:\\queue\\"}) {
    SCOPED_TRACE(folder);
    palmtools::FolderListing* listing = palmtools::openDir(folder);
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    while (palmtools::FolderEntry* entry = palmtools::readDir(listing)) {
      // Every entry the listing yields must carry -1 in number, for files and for "." and ".."
      // alike.
      EXPECT_EQ(entry->number, -1);
      names.push_back(entry->name);
    }
    EXPECT_EQ(palmtools::closeDir(listing), 0);
    // The names are sorted before they are compared, so the test does not depend on the order in
    // which readDir returns entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "KRT_T_i.pdb", "notes"}));
  }
}

// Each failure returns null or -1 and sets errno. A null or empty folder gives EINVAL, a missing
// one ENOENT, a regular file ENOTDIR, and an over-long name EINVAL.
TEST_F(FolderListingTest, FailuresSetTheErrorNumber) {
  writeText("file", "f");
  // With "/*" the pattern would pass its 255 characters.
  const std::string tooLong(254, 'p');
  struct Case {
    const char* folder;
    int error;
  } cases[] = {{nullptr, EINVAL}, {"", EINVAL}, {"missing", ENOENT}, {"file", ENOTDIR},
               {tooLong.c_str(), EINVAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // errno is cleared before each call, so a value left by an earlier case cannot satisfy the
    // check.
    errno = 0;
    EXPECT_EQ(palmtools::openDir(c.folder), nullptr);
    EXPECT_EQ(errno, c.error);
  }
  // readDir and closeDir on a null listing must fail the same way: EINVAL, with null and -1
  // returned.
  errno = 0;
  EXPECT_EQ(palmtools::readDir(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(palmtools::closeDir(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
