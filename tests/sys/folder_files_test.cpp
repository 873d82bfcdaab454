// The folder lock and file replacement: who may hold a folder at once, that
// a killed holder lets go, that another user's lock file or a folder the
// user may only read locks no reader out, that a replaced file keeps its
// mode (never opening to another group) and its old content until the new
// one is whole, that a link is replaced where it leads, and that a cleanup
// removes only marked temporaries that no run holds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/sys/file_replace.h"
#include "platform/sys/folder_lock.h"
#include "tests/support/other_user.h"

namespace {

namespace fs = std::filesystem;

class FolderFiles : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("folder_files_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);  // others may only read
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static mode_t modeOf(const std::string& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {})); }

  fs::path folder_;
};

using Mode = FolderLock::Mode;
using Outcome = FolderLock::Outcome;

TEST_F(FolderFiles, SharedHoldersExcludeOnlyAWriter) {
  struct Case {
    Mode first;
    Mode second;
    Outcome expected;
  } cases[] = {
      {Mode::Shared, Mode::Shared, Outcome::Taken},
      {Mode::Shared, Mode::Exclusive, Outcome::Busy},
      {Mode::Exclusive, Mode::Shared, Outcome::Busy},
      {Mode::Exclusive, Mode::Exclusive, Outcome::Busy},
  };
  for (const Case& c : cases) {
    FolderLock first, second;
    ASSERT_EQ(first.take(path("lock"), c.first), Outcome::Taken);
    EXPECT_EQ(second.take(path("lock"), c.second, std::chrono::milliseconds(60)), c.expected);
    EXPECT_EQ(second.held(), c.expected == Outcome::Taken);
  }
}

// The lock file stays for the next holder, readable by every user of the
// folder whatever the umask of the run that made it.
TEST_F(FolderFiles, TheLockFileStaysReadableByEveryUser) {
  mode_t previous = ::umask(077);
  FolderLock writer;
  Outcome taken = writer.take(path("lock"), Mode::Exclusive);
  ::umask(previous);
  ASSERT_EQ(taken, Outcome::Taken);
  writer.release();
  ASSERT_TRUE(fs::exists(path("lock")));
  EXPECT_EQ(modeOf(path("lock")), mode_t{0644});
  FolderLock next;
  EXPECT_EQ(next.take(path("lock"), Mode::Exclusive), Outcome::Taken);
}

// Root's lock file locks another user out of nothing; in a folder that
// user may only read, a reader without a lock file goes on and a writer
// fails, naming why.
TEST_F(FolderFiles, AnotherUsersLockFileAndAReadOnlyFolder) {
  std::optional<OtherUser> user = otherUser();
  if (!user) GTEST_SKIP() << "only root can act as another user";
  {
    FolderLock made;
    ASSERT_EQ(made.take(path("root.lock"), Mode::Exclusive), Outcome::Taken);
  }
  struct Case {
    const char* lock;
    Mode mode;
    Outcome expected;
    int error;
  } cases[] = {
      {"root.lock", Mode::Shared, Outcome::Taken, 0},
      {"root.lock", Mode::Exclusive, Outcome::Taken, 0},
      {"missing.lock", Mode::Shared, Outcome::NoLockFile, EACCES},
      {"missing.lock", Mode::Exclusive, Outcome::Failed, EACCES},
  };
  for (const Case& c : cases) {
    int result = runAs(*user, [&] {
      FolderLock lock;
      Outcome outcome = lock.take(path(c.lock), c.mode);
      if (outcome != c.expected) return 1;
      if (c.error != 0 && errno != c.error) return 2;
      return lock.held() == (outcome == Outcome::Taken) ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << c.lock << (c.mode == Mode::Shared ? " shared" : " exclusive");
  }
  EXPECT_FALSE(fs::exists(path("missing.lock")));
}

TEST_F(FolderFiles, AKilledHolderLeavesTheFolderFree) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FolderLock lock;
    char taken = lock.take(path("lock"), Mode::Exclusive) == Outcome::Taken ? 'y' : 'n';
    if (::write(ready[1], &taken, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');
  FolderLock mine;
  EXPECT_EQ(mine.take(path("lock"), Mode::Shared), Outcome::Busy);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(mine.take(path("lock"), Mode::Exclusive), Outcome::Taken);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(FolderFiles, AReplacedFileKeepsItsModeAndANewOneGetsTheUmasks) {
  for (mode_t mode : {mode_t{0600}, mode_t{0660}, mode_t{0644}, mode_t{0444}}) {
    const std::string target = path("kept");
    fs::remove(target);
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(replaceFileContents(target, "new content"));
    EXPECT_EQ(contents(target), "new content");
    EXPECT_EQ(modeOf(target), mode) << std::oct << mode;
  }
  mode_t previous = ::umask(027);
  bool made = replaceFileContents(path("fresh"), "x");
  ::umask(previous);
  ASSERT_TRUE(made);
  EXPECT_EQ(modeOf(path("fresh")), mode_t{0640});
  EXPECT_EQ(entries(), 2u);  // no temporary left beside them
}

// A user who may not give the old file's group: the new file is in the
// user's own group, and what the old file allowed its group is allowed no
// group.
TEST_F(FolderFiles, AReplacedFileWhoseGroupCannotBeKeptOpensToNoGroup) {
  std::optional<OtherUser> user = otherUser();
  if (!user) GTEST_SKIP() << "only root can act as another user";
  fs::permissions(folder_, fs::perms::all);
  const std::string target = path("shared");
  std::ofstream(target) << "old";
  ASSERT_EQ(::chown(target.c_str(), user->uid, 0), 0);  // the user's file in root's group
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  EXPECT_EQ(runAs(*user, [&] { return replaceFileContents(target, "new") ? 0 : 1; }), 0);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(st.st_gid, user->gid);
  EXPECT_EQ(st.st_mode & 07777, mode_t{0600});
}

// A target that is a symbolic link: the file it leads to gets the new
// content (its mode kept; made where the link leads when missing), the
// temporary is made beside that file, and the link stays.
TEST_F(FolderFiles, ALinkedTargetIsReplacedWhereTheLinkLeads) {
  fs::create_directories(path("real"));
  std::ofstream(path("real/file")) << "old";
  ASSERT_EQ(::chmod(path("real/file").c_str(), 0640), 0);
  struct Case {
    const char* link;
    std::string leadsTo;
    const char* file;
  } cases[] = {
      {"absolute", path("real/file"), "real/file"},
      {"relative", "real/file", "real/file"},
      {"chained", "relative", "real/file"},
      {"dangling", "real/made", "real/made"},
  };
  for (const Case& c : cases) {
    fs::create_symlink(c.leadsTo, path(c.link));
    ASSERT_TRUE(replaceFileContents(path(c.link), std::string("through ") + c.link)) << c.link;
    EXPECT_TRUE(fs::is_symlink(path(c.link))) << c.link;
    EXPECT_EQ(contents(path(c.file)), std::string("through ") + c.link);
  }
  EXPECT_EQ(modeOf(path("real/file")), mode_t{0640});
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(path("real")), {})), 2u);
  EXPECT_EQ(entries(), 5u);  // the folder and the four links: no temporary
}

// A cleanup removes a temporary that a run left, and nothing that merely
// looks like one: no other name, no folder or link so named, and not the
// temporary of a run still at work.
TEST_F(FolderFiles, OnlyMarkedTemporariesThatNoRunHoldsAreRemoved) {
  const std::string target = path("table.csv");
  ReplacementFile running;
  ASSERT_TRUE(running.create(target));
  ASSERT_TRUE(running.write("rows of a run at work"));
  EXPECT_EQ(running.temporaryPath().rfind(target + ".telvar-tmp-", 0), 0u) << running.temporaryPath();
  const std::string left = path("table.csv.telvar-tmp-Ab12Cd");
  std::ofstream(left) << "rows of a killed run";
  const char* lookAlikes[] = {"table.csv.new-Ab12Cd",        "table.csv.backup",
                              "table.csv.2026Q4",            "table.csv.telvar-tmp-Ab12C",
                              "table.csv.telvar-tmp-Ab12Cde", "table.csv.telvar-tmp-Ab_2Cd",
                              "other.csv.telvar-tmp-Ab12Cd", "table.csv.telvar-old-Ab12Cd"};
  for (const char* name : lookAlikes) std::ofstream(path(name)) << "the user's";
  fs::create_directory(path("table.csv.telvar-tmp-Folder"));
  std::ofstream(path("elsewhere")) << "the user's";
  fs::create_symlink(path("elsewhere"), path("table.csv.telvar-tmp-Linked"));

  removeLeftoverTemporaries(target);
  EXPECT_FALSE(fs::exists(left));
  for (const char* name : lookAlikes) EXPECT_TRUE(fs::exists(path(name))) << name;
  EXPECT_TRUE(fs::is_directory(path("table.csv.telvar-tmp-Folder")));
  EXPECT_TRUE(fs::is_symlink(path("table.csv.telvar-tmp-Linked")));
  EXPECT_EQ(contents(path("elsewhere")), "the user's");
  ASSERT_TRUE(running.commit());
  EXPECT_EQ(contents(target), "rows of a run at work");
}

TEST_F(FolderFiles, AnUnfinishedReplacementLeavesTheOldFileAndNoTemporary) {
  const std::string target = path("table");
  std::ofstream(target) << "old rows";
  {
    ReplacementFile file;
    ASSERT_TRUE(file.create(target));
    ASSERT_TRUE(file.write("half of the new"));
    EXPECT_EQ(modeOf(file.temporaryPath()), mode_t{0600});  // private while written
  }
  EXPECT_EQ(contents(target), "old rows");
  EXPECT_EQ(entries(), 1u);
}

// Moving one replacement over another drops the temporary it held and
// takes the other's over whole.
TEST_F(FolderFiles, AReplacementMovedOverAnotherKeepsOnlyTheMovedTemporary) {
  const std::string first = path("first-table-with-a-long-name");
  const std::string second = path("second-table-with-a-long-name");
  ReplacementFile kept;
  ASSERT_TRUE(kept.create(first));
  {
    ReplacementFile moved;
    ASSERT_TRUE(moved.create(second));
    ASSERT_TRUE(moved.write("second"));
    kept = std::move(moved);
  }
  EXPECT_EQ(kept.target(), second);
  EXPECT_EQ(entries(), 1u);  // the first temporary is gone
  ASSERT_TRUE(kept.commit());
  EXPECT_EQ(contents(second), "second");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FolderFiles, RenameWithoutReplacingLeavesAnExistingFileAlone) {
  std::ofstream(path("from")) << "new";
  std::ofstream(path("taken")) << "there before";
  EXPECT_FALSE(renameWithoutReplacing(path("from"), path("taken")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents(path("taken")), "there before");
  EXPECT_TRUE(renameWithoutReplacing(path("from"), path("free")));
  EXPECT_EQ(contents(path("free")), "new");
  EXPECT_FALSE(fs::exists(path("from")));
}

}  // namespace
