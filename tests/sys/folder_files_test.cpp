// The folder lock and file replacement: who may hold a folder at once, that
// a killed holder lets go, and that a replaced file keeps its mode and its
// old content until the new one is whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sys/file_replace.h"
#include "platform/sys/folder_lock.h"

namespace {

namespace fs = std::filesystem;

class FolderFiles : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("folder_files_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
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

TEST_F(FolderFiles, AWriterRemovesTheLockFileAndTheNextHolderMakesItAgain) {
  FolderLock writer;
  ASSERT_EQ(writer.take(path("lock"), Mode::Exclusive), Outcome::Taken);
  writer.release();
  EXPECT_FALSE(fs::exists(path("lock")));
  FolderLock next;
  EXPECT_EQ(next.take(path("lock"), Mode::Exclusive), Outcome::Taken);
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
