// The platform stand-ins the installers use: the registry file, program
// start and the scripted handheld link.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/process/process.h"
#include "platform/rapi/rapi.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "tests/support/scratch_folder.h"

namespace {

// Binary streams keep the CR bytes as written, and the registry file's CRLF lines depend on them.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A missing file reads as "", since the failed stream gives an empty range.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RegistryTest : public testing::Test {
 protected:
  // Points the registry at a file that each test writes itself; until then, no file is there.
  void SetUp() override { setenv("TELVAR_REGISTRY", (folder.path() / "registry.txt").c_str(), 1); }
  void TearDown() override { unsetenv("TELVAR_REGISTRY"); }

  // The value read from the key with a text of `capacity` bytes, or the
  // status's name.
  std::string read(registry::Hive hive, const char* key, const char* name, size_t capacity = 500) {
    auto opened = registry::openKey(hive, key);
    if (!opened) return "<no key>";
    // Starts as "<untouched>", so a query that leaves the value alone shows it; the final return
    // covers a status outside the three named ones.
    std::string value = "<untouched>";
    switch (registry::queryValue(*opened, name, capacity, value)) {
      case registry::Status::Ok: return value;
      case registry::Status::NotFound: return "<not found>";
      case registry::Status::MoreData: return "<more data> " + value;
    }
    return "";
  }

  TemporaryFolder folder;
};

TEST_F(RegistryTest, ReadsValuesOfEitherHiveFromTheFile) {
  // The file mixes # and ; comments, CRLF and LF, a blank line, a value with '=' in it, two names
  // differing only in case, an empty value, a line without '=', and a section header with no
  // closing bracket.
  writeFile(folder.path() / "registry.txt",
            "# installed software\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Veskar\\Kelvo Anyroam\\CurrentVersion]\r\n"
            "Path=C:\\Program Files\\Kelvo = Anyroam\r\n"
            "\r\n"
            "; the Palm desktop\n"
            "[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]\n"
            "Path=C:\\Palm\n"
            "path=C:\\Palm2\n"
            "Empty=\n"
            "no equals sign\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Open\n"
            "Lost=value of no key\n");
  using registry::Hive;
  // Key and value names match ignoring case and a trailing backslash; of two names that differ
  // only in case, the later wins (C:\Palm2); a line without '=' gives no name; a key ending at a
  // separator inside a listed key opens with no values, while one that cuts a name does not open;
  // the other hive's key does not exist; values after the unclosed header belong to no key.
  const struct {
    Hive hive;
    const char* key;
    const char* name;
    size_t capacity;
    std::string expected;
  } cases[] = {
      {Hive::LocalMachine, "Software\\Veskar\\Kelvo Anyroam\\CurrentVersion", "Path", 500,
       "C:\\Program Files\\Kelvo = Anyroam"},
      {Hive::LocalMachine, "SOFTWARE\\veskar\\KELVO ANYROAM\\CurrentVersion\\", "PATH", 500,
       "C:\\Program Files\\Kelvo = Anyroam"},
      {Hive::CurrentUser, "Software\\U.S. Robotics\\Pilot Desktop\\Core", "Path", 500, "C:\\Palm2"},
      {Hive::CurrentUser, "Software\\U.S. Robotics\\Pilot Desktop\\Core", "Empty", 500, ""},
      {Hive::CurrentUser, "Software\\U.S. Robotics\\Pilot Desktop\\Core", "no equals sign", 500, "<not found>"},
      {Hive::CurrentUser, "Software\\U.S. Robotics", "Path", 500, "<not found>"},
      {Hive::LocalMachine, "Software\\U.S. Robotics\\Pilot Desktop\\Core", "Path", 500, "<no key>"},
      {Hive::LocalMachine, "Software\\Veskar\\Kelvo", "Path", 500, "<no key>"},
      {Hive::LocalMachine, "Software\\Open", "Lost", 500, "<no key>"},
      // The value and its NUL must fit: 8 bytes fit 9, not 8.
      {Hive::CurrentUser, "Software\\U.S. Robotics\\Pilot Desktop\\Core", "Path", 8, "<more data> <untouched>"},
      {Hive::CurrentUser, "Software\\U.S. Robotics\\Pilot Desktop\\Core", "Path", 9, "C:\\Palm2"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.hive, c.key, c.name, c.capacity), c.expected) << c.key << " " << c.name;
}

TEST_F(RegistryTest, WithoutTheFileEveryKeyIsMissing) {
  // The path is set, but the file was never written.
  EXPECT_EQ(read(registry::Hive::LocalMachine, "Software", "Path"), "<no key>");
  unsetenv("TELVAR_REGISTRY");
  // With the variable unset there is no file to look for either; both give "<no key>".
  EXPECT_EQ(read(registry::Hive::LocalMachine, "Software", "Path"), "<no key>");
}

class ProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TELVAR_FAKE_RECORD", (folder.path() / "record.txt").c_str(), 1);
    // The blank in "work dir" checks that the working folder is passed whole.
    std::filesystem::create_directory(folder.path() / "work dir");
  }
  void TearDown() override {
    unsetenv("TELVAR_FAKE_RECORD");
    unsetenv("TELVAR_FAKE_EXIT");
    unsetenv("TELVAR_FAKE_HOLD");
  }

  std::string fake() const { return (std::filesystem::path(FAKE_INSTALLER)).string(); }

  TemporaryFolder folder;
};

TEST_F(ProcessTest, StartsWithAnArgumentArrayInTheWorkingFolderAndGivesTheExitCode) {
  setenv("TELVAR_FAKE_EXIT", "7", 1);
  std::string folderPath = (folder.path() / "work dir").string();
  // The array is argv as given: argument 0, "fake", becomes the record's first field, and "C:\a
  // b\x.ini" stays one argument; the last parameter is the command-line text, which the fake reads
  // from TELVAR_COMMAND_LINE into the third field.
  auto child = process::start(fake(), {"fake", "C:\\a b\\x.ini", "two"}, folderPath, "\"fake\" C:\\a b\\x.ini two");
  ASSERT_TRUE(child);
  // TELVAR_FAKE_EXIT=7 comes back as the exit code.
  EXPECT_EQ(process::wait(*child), 7);
  EXPECT_EQ(readFile(folder.path() / "record.txt"),
            "fake\t" + folderPath + "\t\"fake\" C:\\a b\\x.ini two\tC:\\a b\\x.ini\ttwo\n");
}

TEST_F(ProcessTest, RefusesWhatCannotStart) {
  // A missing program, a missing working folder and a folder as the program each give no child.
  EXPECT_FALSE(process::start((folder.path() / "missing").string(), {"missing"}, "", ""));
  EXPECT_FALSE(process::start(fake(), {"fake"}, (folder.path() / "no folder").string(), ""));
  EXPECT_FALSE(process::start(folder.path().string(), {"folder"}, "", ""));
}

TEST_F(ProcessTest, AProgramLeftRunningIsNotWaitedForAndIsReaped) {
  std::filesystem::path hold = folder.path() / "hold";
  // The first fake holds until the hold file exists, for at most 20 seconds.
  setenv("TELVAR_FAKE_HOLD", hold.c_str(), 1);
  auto first = process::start(fake(), {"fake", "1"}, "", "");
  ASSERT_TRUE(first);
  process::leaveRunning(*first);
  // Unset before the second start, so the second fake exits at once.
  unsetenv("TELVAR_FAKE_HOLD");
  auto second = process::start(fake(), {"fake", "2"}, "", "");
  ASSERT_TRUE(second);
  // Waiting on the second returns while the first still runs.
  EXPECT_EQ(process::wait(*second), 0);
  // waitpid with WNOHANG returning 0 means the first has not ended.
  EXPECT_EQ(waitpid(first->pid, nullptr, WNOHANG), 0) << "the first still runs, held";
  writeFile(hold, "");
  // kill with signal 0 succeeds while the pid exists, including after the process has ended but
  // has not been reaped, so the loop runs until the first is reaped, at most 500 × 10 ms; each
  // pass starts another fake and leaves it running.
  for (int i = 0; i < 500 && kill(first->pid, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    process::leaveRunning(*process::start(fake(), {"fake", "reaper"}, "", ""));
  }
  EXPECT_NE(kill(first->pid, 0), 0) << "the first has ended and been reaped";
}

class RapiTest : public testing::Test {
 protected:
  void SetUp() override { setenv("TELVAR_RAPI", (folder.path() / "handheld.txt").c_str(), 1); }
  void TearDown() override { unsetenv("TELVAR_RAPI"); }

  void script(const std::string& lines) {
    // Appends a record line, so each call the link answers is logged to calls.txt.
    writeFile(folder.path() / "handheld.txt", lines + "record " + (folder.path() / "calls.txt").string() + "\n");
  }
  std::string calls() const { return readFile(folder.path() / "calls.txt"); }

  TemporaryFolder folder;
};

TEST_F(RapiTest, AnswersAsTheScriptSays) {
  // "init 0" is CeRapiInitEx's return, "event 0" signals at once, "result 0" fills init.result,
  // and "version 2 11" is the version given back.
  script("init 0\r\nevent 0\r\nresult 0\r\nversion 2 11\r\n");
  // 12 is the size the call checks (24 gives kInvalidArgument below); result starts at -1, so an
  // overwrite shows.
  rapi::RapiInit init{12, 0, -1};
  EXPECT_EQ(rapi::ceRapiInitEx(&init), 0);
  EXPECT_EQ(rapi::waitForEvent(init.event, 5000), rapi::kWaitSignalled);
  EXPECT_EQ(init.result, 0);
  rapi::CeOsVersionInfo version{};
  version.size = 148;
  ASSERT_TRUE(rapi::ceGetVersionEx(&version));
  EXPECT_EQ(version.majorVersion, 2u);
  EXPECT_EQ(version.minorVersion, 11u);
  EXPECT_EQ(rapi::ceRapiUninit(), 0);
  // Each call is logged with its size or its timeout.
  EXPECT_EQ(calls(), "CeRapiInitEx 12\nWaitForSingleObject 5000\nCeGetVersionEx 148\nCeRapiUninit\n");

  // A failing init returns 0x80004005 as a signed value and still sets result; "version fail"
  // makes ceGetVersionEx false.
  script("init 0x80004005\nresult -5\nversion fail\n");
  EXPECT_EQ(rapi::ceRapiInitEx(&init), static_cast<int32_t>(0x80004005));
  EXPECT_EQ(init.result, -5);
  EXPECT_FALSE(rapi::ceGetVersionEx(&version));
  rapi::RapiInit wrongSize{24, 0, 0};
  EXPECT_EQ(rapi::ceRapiInitEx(&wrongSize), rapi::kInvalidArgument);
  version.size = 276;
  // An empty script, holding only its record line, gives no version either.
  script("");
  EXPECT_FALSE(rapi::ceGetVersionEx(&version));
}

TEST_F(RapiTest, TheEventComesLateOrNeverAndWaitsCanBeShortened) {
  // The event comes long after the short wait ends, so a loaded machine
  // that stalls the test between the two calls cannot make it come early.
  script("event 1000\n");
  rapi::RapiInit init{12, 0, 0};
  auto before = std::chrono::steady_clock::now();
  rapi::ceRapiInitEx(&init);
  // The 50 ms wait times out; the 5000 ms wait then returns once the event comes, so the whole
  // span is at least the 1000 ms of "event 1000" and well under 5000.
  EXPECT_EQ(rapi::waitForEvent(init.event, 50), rapi::kWaitTimeout);
  EXPECT_EQ(rapi::waitForEvent(init.event, 5000), rapi::kWaitSignalled);
  auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));

  // "event never" is never signalled, and "wait 100" cuts each wait to 100 ms, so a 5000 ms wait
  // times out after about 100.
  script("event never\nwait 100\n");
  rapi::ceRapiInitEx(&init);
  before = std::chrono::steady_clock::now();
  EXPECT_EQ(rapi::waitForEvent(init.event, 5000), rapi::kWaitTimeout);
  waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));

  // Without a script file the event never comes, and each wait times out.
  unsetenv("TELVAR_RAPI");
  rapi::ceRapiInitEx(&init);
  EXPECT_EQ(rapi::waitForEvent(init.event, 20), rapi::kWaitTimeout) << "no script: no handheld";
}

}  // namespace
