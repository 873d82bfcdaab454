// Reading the installers' section files: sections chosen by exact key, the
// base folder put directly before each line, CR LF files, unreadable files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "installers/common/section_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using installer::SectionKeys;
using installer::SectionRead;

// Fixture that writes the given bytes to a scratch file, runs readSectionFile over it and collects
// each path the reader reports, together with how the reading ended.
class SectionFileTest : public testing::Test {
 protected:
  // The paths the file lists for the keys, and how the reading ended.
  std::pair<SectionRead, std::vector<std::string>> read(const std::string& bytes, const SectionKeys& keys,
                                                        size_t stopAfter = SIZE_MAX) {
    // Every call writes the same SECTIONS.dat, so a loop of cases overwrites one file and no case
    // sees the bytes of an earlier one.
    std::string name = (folder.path() / "SECTIONS.dat").string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before it is read. Binary mode keeps CR LF pairs exactly as given.
    std::ofstream(name, std::ios::binary) << bytes;
    std::vector<std::string> paths;
    SectionRead how = installer::readSectionFile(
        name, keys, [&](const std::string& path, const std::string& base, const std::string& line) {
          // Checks, for every reported line, that the path is the base and the line joined with
          // nothing between them.
          EXPECT_EQ(path, base + line);
          paths.push_back(path);
          // Returning false asks the reader to stop. With stopAfter 2 the first call returns true
          // (1 < 2) and the second returns false (2 < 2 fails). The default SIZE_MAX never stops.
          return paths.size() < stopAfter;
        });
    return {how, paths};
  }

  TemporaryFolder folder;
};

TEST_F(SectionFileTest, ListsTheFilesOfActiveSectionsAfterTheirBaseFolders) {
  typedef std::vector<std::string> Paths;
  const SectionKeys sync = {{"Sync", "C:\\S"}};
  // Samples' base ends in a backslash and Kvoe's does not, so the "no separator added" case yields
  // both D:\Q\x.ini and C:\Pk.ini.
  const SectionKeys two = {{"Kvoe", "C:\\P"}, {"Samples", "D:\\Q\\"}};
  const struct {
    const char* name;
    std::string bytes;
    const SectionKeys& keys;
    Paths paths;
  } cases[] = {
      {"the sync section", "[Sync]\n\\x\\a.prc\n", sync, {"C:\\S\\x\\a.prc"}},
      {"not chosen", "[Sync]\n\\x\\a.prc\n", two, {}},
      {"CR LF and blank lines", "[Sync]\r\n\r\n\\x\\a.prc\r\n\r\n\\b.prc\r\n", sync, {"C:\\S\\x\\a.prc", "C:\\S\\b.prc"}},
      {"no separator added", "[Samples]\nx.ini\n[Kvoe]\nk.ini\n", two, {"D:\\Q\\x.ini", "C:\\Pk.ini"}},
      {"lines before the first header", "\\early.prc\n[Sync]\n\\a\n", sync, {"C:\\S\\a"}},
      {"case counts", "[sync]\n\\a\n[SYNC]\n\\b\n", sync, {}},
      {"an inactive section ends the active one", "[Sync]\n\\a\n[Other]\n\\b\n[Sync]\n\\c\n", sync,
       {"C:\\S\\a", "C:\\S\\c"}},
      {"brackets around the name", "[[Sync]]\n\\a\n[Sync\n\\b\n", sync, {"C:\\S\\a", "C:\\S\\b"}},
      {"text after the name", "[Sync] comment\n\\a\n[Sy]nc]\n\\b\n", sync, {"C:\\S\\a"}},
      {"blanks are part of the name", "[ Sync ]\n\\a\n", sync, {}},
      {"a header without a name", "[Sync]\n\\a\n[]\n\\b\n[[]]\n\\c\n", sync, {"C:\\S\\a"}},
      {"a line with blanks stays whole", "[Sync]\n\\my files\\a b.prc \n", sync, {"C:\\S\\my files\\a b.prc "}},
      {"no line end at the end", "[Sync]\n\\a.prc", sync, {"C:\\S\\a.prc"}},
      {"empty file", "", sync, {}},
  };
  // Each case reads its own file; the case name is attached to any failure so the failing row can
  // be found.
  for (const auto& c : cases) {
    auto [how, paths] = read(c.bytes, c.keys);
    EXPECT_EQ(how, SectionRead::Finished) << c.name;
    EXPECT_EQ(paths, c.paths) << c.name;
  }
}

TEST_F(SectionFileTest, StopsWhenTheCallerSaysAndReportsFilesThatCannotBeRead) {
  // Three lines in the active section, but the callback refuses after the second, so the third is
  // never reported and the result is Stopped rather than Finished.
  auto [how, paths] = read("[Sync]\n\\a\n\\b\n\\c\n", {{"Sync", "S"}}, 2);
  EXPECT_EQ(how, SectionRead::Stopped);
  EXPECT_EQ(paths, (std::vector<std::string>{"S\\a", "S\\b"}));

  // Fails the test if the reader reports any line for a file it cannot read.
  auto never = [](const std::string&, const std::string&, const std::string&) -> bool {
    ADD_FAILURE() << "nothing is listed";
    return true;
  };
  EXPECT_EQ(installer::readSectionFile((folder.path() / "missing.dat").string(), {{"Sync", "S"}}, never),
            SectionRead::CannotOpen);
  // A folder under the file's name separates this case from the missing file: the open is expected
  // to succeed and the read to fail, giving FileError instead of CannotOpen.
  std::filesystem::create_directory(folder.path() / "folder.dat");
  EXPECT_EQ(installer::readSectionFile((folder.path() / "folder.dat").string(), {{"Sync", "S"}}, never),
            SectionRead::FileError);
}

}  // namespace
