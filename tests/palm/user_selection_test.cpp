// Choosing the Palm user: the argument, the only user, or the operator's
// number, against the real desktop stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/palm/palm_desktop.h"
#include "platform/sys/sys.h"
#include "tests/palm/palm_fixture.h"
#include "tools/quenby/user_selection.h"

namespace {

using palmtools::SelectionResult;

// What one selection gave back: the result code, the name or folder written out, and all the text
// printed to the operator.
struct Selection {
  int result;
  std::string chosen;
  std::string output;
};

class UserSelectionTest : public PalmTest {
 protected:
  // Runs selectPalmUser with typed as the operator's input and collects what it printed; a null
  // argument stays an unset optional.
  Selection select(const char* argument, const std::string& typed,
                   SelectionResult wanted = SelectionResult::kUserName) {
    palm::InstAide aide;
    EXPECT_TRUE(palm::bindInstAide(&aide));
    // A writable copy for fmemopen that lives until the stream is closed; empty input opens
    // /dev/null instead, so reading meets end of file at once.
    std::string input = typed;
    std::FILE* in = input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    Selection selection;
    std::optional<std::string> userArgument;
    if (argument != nullptr) userArgument = argument;
    selection.result = palmtools::selectPalmUser(aide, userArgument, wanted, {in, out}, &selection.chosen);
    // Closing the memory stream sets buffer and size, so it must come before output is read; the
    // buffer is then freed with free.
    std::fclose(out);
    std::fclose(in);
    selection.output.assign(buffer, size);
    std::free(buffer);
    return selection;
  }
};

// The list printed once, before the first question, when two users are set and no argument names
// one.
const char kList[] = "\nYou have more than one Palm user in your system.\n\n0   Ann\n1   Bob";
const char kQuestion[] = "\n\nPlease enter your choice:";

TEST_F(UserSelectionTest, ArgumentOnlyUserOrTypedNumber) {
  struct Case {
    std::initializer_list<std::string> users;
    const char* argument;
    std::string typed;
    std::string chosen;
    std::string output;
  } cases[] = {
      {{"Ann", "Bob"}, "Bob", "", "Bob", ""},
      // Names compare byte for byte: "bob" names nobody, so the operator is asked.
      {{"Ann", "Bob"}, "bob", "1\n", "Bob", std::string(kList) + kQuestion},
      {{"Ann"}, "Bob", "", "Ann", ""},
      {{"Ann"}, nullptr, "", "Ann", ""},
      // Each wrong answer brings back only the question; blank lines are
      // passed over as a number is looked for.
      {{"Ann", "Bob"}, nullptr, "x\n5\n\n  0 and more\n", "Ann",
       std::string(kList) + kQuestion + kQuestion + kQuestion},
      {{"Ann", "Bob"}, nullptr, "-1\n99999999999999999999\n1", "Bob",
       std::string(kList) + kQuestion + kQuestion + kQuestion},
  };
  // The trace names the typed input, so a failing case can be told apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    setUsers(c.users);
    Selection selection = select(c.argument, c.typed);
    EXPECT_EQ(selection.result, 0);
    EXPECT_EQ(selection.chosen, c.chosen);
    EXPECT_EQ(selection.output, c.output);
  }
}

TEST_F(UserSelectionTest, ImportVariantGivesTheBackupFolder) {
  setUsers({"Ann"});
  Selection selection = select(nullptr, "", SelectionResult::kBackupFolder);
  ASSERT_EQ(selection.result, 0);
  EXPECT_EQ(desktopPath(selection.chosen), (path() / "palm" / "Ann" / "Backup").string() + "/");
  EXPECT_EQ(selection.chosen.substr(selection.chosen.size() - 8), "\\Backup\\");
}

TEST_F(UserSelectionTest, Failures) {
  Selection none = select(nullptr, "");
  EXPECT_EQ(none.result, palmtools::kNoPalmUser);

  setUsers({"Ann", "Bob"});
  // Seven is out of range for two users, so the question is asked again; then input ends and the
  // call gives up.
  Selection ended = select(nullptr, "7\n");
  EXPECT_EQ(ended.result, palmtools::kSelectionInputEnded);
  EXPECT_EQ(ended.output, std::string(kList) + kQuestion + kQuestion);

  // 131 characters and a NUL fill the tools' buffer.
  std::string longest(131, 'n');
  // The shorter name fills the buffer exactly; the one a character longer is refused with a
  // message.
  setUsers({longest, longest + "x"});
  EXPECT_EQ(select(longest.c_str(), "").result, 0);
  Selection tooLong = select((longest + "x").c_str(), "");
  EXPECT_EQ(tooLong.result, palmtools::kSelectionTooLong);
  EXPECT_NE(tooLong.output.find("too long"), std::string::npos);
}

}  // namespace
