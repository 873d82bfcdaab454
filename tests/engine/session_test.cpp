// The session and the preference exports, and the preferences file on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/message_codes.h"
#include "common/telvare.h"
#include "platform/sys/folder_lock.h"
#include "telvare/engine/session.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/file_size_limit.h"

namespace {

class SessionTest : public testing::Test {
 protected:
  ScratchFolder folder;
};

// Offsets of the preferences block, written out independently of the code.
#if TELVAR_CE
constexpr size_t kSize = 1524, W = 2;
constexpr size_t oDeviceName = 32, oBuffer = 72, oCounter = 76, oPush = 80, oReceive = 84, oDeviceId = 88,
                 oUser = 200, oPassword = 712, oQueueManager = 824, oQueue = 924, oServer = 984, oPath = 1084,
                 oPimPath = 1284, oDefaultSet = 1484;
#else
constexpr size_t kSize = 788, W = 1;
constexpr size_t oDeviceName = 31, oBuffer = 52, oCounter = 56, oPush = 60, oReceive = 64, oDeviceId = 68,
                 oUser = 124, oPassword = 380, oQueueManager = 436, oQueue = 486, oServer = 516, oPath = 566,
                 oPimPath = 666, oDefaultSet = 766;
#endif

void putText(std::vector<unsigned char>& bytes, size_t offset, const char* s) {
  for (size_t i = 0; s[i] != 0; ++i) bytes[offset + i * W] = static_cast<unsigned char>(s[i]);
}

void putU32(std::vector<unsigned char>& bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string textAt(const std::vector<unsigned char>& bytes, size_t offset) {
  std::string s;
  for (size_t i = offset; i + W <= bytes.size() && bytes[i] != 0; i += W) s.push_back(static_cast<char>(bytes[i]));
  return s;
}

TEST_F(SessionTest, FirstOpenWritesTheDefaultPreferencesFile) {
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  std::vector<unsigned char> file = folder.read(dataFile("TELVARPREFS"));
  ASSERT_EQ(file.size(), kSize);

  std::vector<unsigned char> expected(kSize, 0);
  putU32(expected, 0, 0x07020100);
  expected[4] = static_cast<unsigned char>(kSize & 0xFF);
  expected[5] = static_cast<unsigned char>(kSize >> 8);
  expected[30] = 1;  // SAVE_PASSWORD
  putText(expected, oDeviceName, W == 1 ? "7" : "2");
  putU32(expected, oBuffer, 512);
  putU32(expected, oCounter, 0);
  putU32(expected, oPush, 60);
  putU32(expected, oReceive, 60);
  putText(expected, oQueueManager, "QORV_127.0.0.1_8080_RDb");
  putText(expected, oQueue, "CONFIGSYNC");
  putText(expected, oServer, "127.0.0.1:8080");
  putText(expected, oPath, "/kvoe/kvoerdb");
  putText(expected, oPimPath, "/kvoe/pimSync");
  // The device ID comes from the platform: "222" on the desktop, 24
  // characters on CE. Compare it apart.
  std::string deviceId = textAt(file, oDeviceId);
#if TELVAR_CE
  EXPECT_EQ(deviceId.size(), 24u);
#else
  EXPECT_EQ(deviceId, "222");
#endif
  putText(expected, oDeviceId, deviceId.c_str());
  EXPECT_EQ(file, expected);
  EXPECT_EQ(textAt(file, oUser), "");
  EXPECT_EQ(textAt(file, oDefaultSet), "");

  struct stat info{};
  ASSERT_EQ(stat((folder.path() / dataFile("TELVARPREFS")).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  telvarClose(session);
}

// A preferences file given another mode keeps it when a change is saved.
TEST_F(SessionTest, ASavedPreferencesFileKeepsItsMode) {
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  const std::string prefs = (folder.path() / dataFile("TELVARPREFS")).string();
  ASSERT_EQ(::chmod(prefs.c_str(), 0640), 0);
  ASSERT_EQ(telvarSetPref(session, PREF_USER, tx("bob").c_str()), 0);
  struct stat info{};
  ASSERT_EQ(stat(prefs.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  telvarClose(session);
}

TEST_F(SessionTest, SetAndGetPreferences) {
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  struct Case {
    int id;
    const char* value;
    int setResult;
    const char* readBack;  // through telvarGetPref with a roomy buffer
    int readId;
  };
  const std::string tooLongUser(256, 'u');
  const Case cases[] = {
      {PREF_SERVER, "  sync.example  ", 0, "sync.example", PREF_SERVER},
      {PREF_SERVER, "x", 0, "8080", PREF_PORT},               // the port is kept
      {PREF_PORT, "9090", 0, "x", PREF_SERVER},               // only the port changes
      {PREF_PORT, "123456", -2, "12345", PREF_PORT},          // cut, kept, not saved
      {PREF_USER, "alice", 0, "alice", PREF_USER},
      {PREF_PUSH_TIMEOUT, "-1", 0, "-1", PREF_PUSH_TIMEOUT},
      {PREF_TIMEOUT, "abc", 0, "0", PREF_TIMEOUT},
      {PREF_TRACE, "yes", -2, "Y", PREF_TRACE},               // set, but answered -2
      {PREF_TRACE, "q", 0, "Y", PREF_TRACE},                  // another letter leaves it
      {PREF_TRACE, "n", 0, "N", PREF_TRACE},
      {PREF_SERVER_PATH, "/a/b", 0, "/a/b", PREF_SERVER_PATH},
      {PREF_PIM_SYNC_PATH, "/p", 0, "/p", PREF_PIM_SYNC_PATH},
      {PREF_DEVICE_ID, "dev-1", 0, "dev-1", PREF_DEVICE_ID},
      {3, "x", -1, nullptr, 0},
      {PREF_USER, tooLongUser.c_str(), -2, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value).substr(0, 20) + " id " + std::to_string(c.id));
    EXPECT_EQ(telvarSetPref(session, c.id, tx(c.value).c_str()), c.setResult);
    if (c.readBack == nullptr) continue;
    tchar buffer[300];
    EXPECT_EQ(telvarGetPref(session, c.readId, buffer, 300), 0);
    EXPECT_EQ(narrow(buffer), c.readBack);
  }
  EXPECT_EQ(telvarSetPref(session, PREF_USER, nullptr), -4);
  EXPECT_EQ(telvarSetPref(session, 12345, nullptr), -4);
  tchar small[3];
  EXPECT_EQ(telvarGetPref(session, PREF_USER, small, 3), -3);
  EXPECT_EQ(narrow(small), "uu");
  EXPECT_EQ(telvarGetPref(session, PREF_USER, small, 0), -3);
  EXPECT_EQ(telvarGetPref(session, PREF_TRACE, small, 1), -3);
  EXPECT_EQ(telvarGetPref(session, 3, small, 3), -1);
  telvarClose(session);
}

// A shorter text over a longer one leaves nothing of the longer behind its
// terminator in the file: the rest of the field is zeros.
TEST_F(SessionTest, ATextPreferenceClearsTheRestOfItsFieldInTheFile) {
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  struct Case {
    int firstId;
    const char* first;  // nullptr: the default stays
    int id;
    const char* value;
    size_t offset;
    size_t width;  // characters
    const char* expected;
  };
  const Case cases[] = {
      {0, nullptr, PREF_SERVER_PATH, "/p/a", oPath, 100, "/p/a"},
      {0, nullptr, PREF_PIM_SYNC_PATH, "/p", oPimPath, 100, "/p"},
      {PREF_SERVER, "h.example", PREF_PORT, "80", oServer, 50, "h.example:80"},
      {PREF_SAVED_PASSWORD, "a-longer-secret", PREF_SAVED_PASSWORD, "short", oPassword, 56, "short"},
      {PREF_USER, "a-rather-long-user", PREF_USER, "bob", oUser, 256, "bob"},
      {PREF_DEVICE_ID, "device-0123456789", PREF_DEVICE_ID, "dev", oDeviceId, 56, "dev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.first != nullptr) {
      ASSERT_EQ(telvarSetPref(session, c.firstId, tx(c.first).c_str()), 0);
    }
    ASSERT_EQ(telvarSetPref(session, c.id, tx(c.value).c_str()), 0);
    std::vector<unsigned char> file = folder.read(dataFile("TELVARPREFS"));
    ASSERT_EQ(file.size(), kSize);
    EXPECT_EQ(textAt(file, c.offset), c.expected);
    std::vector<unsigned char> tail(file.begin() + static_cast<long>(c.offset + std::strlen(c.expected) * W),
                                    file.begin() + static_cast<long>(c.offset + c.width * W));
    EXPECT_EQ(tail, std::vector<unsigned char>(tail.size(), 0));
  }
  telvarClose(session);
}

TEST_F(SessionTest, AnAddressWithoutPortReadsAsPort80) {
  SyncSession* session = telvarOpen();
  PrefsRecord record{};
  telvarGetPrefs(session, &record);
  text::copyBounded(record.serverHost, 50, tx(" host ").c_str());
  record.serverPort[0] = 0;
  EXPECT_EQ(telvarSetPrefs(session, &record), 0);
  tchar buffer[60];
  EXPECT_EQ(telvarGetPref(session, PREF_SERVER, buffer, 60), 0);
  EXPECT_EQ(narrow(buffer), "host");
  EXPECT_EQ(telvarGetPref(session, PREF_PORT, buffer, 60), 0);
  EXPECT_EQ(narrow(buffer), "80");
  telvarClose(session);
}

TEST_F(SessionTest, PasswordIsKeptInTheFileOnlyWhenSaved) {
  auto fileHoldsSecret = [&]() {
    std::vector<unsigned char> file = folder.read(dataFile("TELVARPREFS"));
    return textAt(file, oPassword) == "s3cret";
  };
  SyncSession* session = telvarOpen();
  ASSERT_EQ(telvarSetPref(session, PREF_PASSWORD, tx("s3cret").c_str()), 0);
  EXPECT_FALSE(fileHoldsSecret());
  tchar buffer[60];
  EXPECT_EQ(telvarGetPref(session, PREF_PASSWORD, buffer, 60), 0);
  EXPECT_EQ(narrow(buffer), "s3cret");
  telvarClose(session);
  EXPECT_FALSE(fileHoldsSecret());

  session = telvarOpen();
  EXPECT_EQ(telvarGetPref(session, PREF_PASSWORD, buffer, 60), 0);
  EXPECT_EQ(narrow(buffer), "");
  ASSERT_EQ(telvarSetPref(session, PREF_SAVED_PASSWORD, tx("s3cret").c_str()), 0);
  EXPECT_TRUE(fileHoldsSecret());
  EXPECT_EQ(telvarGetPref(session, PREF_PASSWORD, buffer, 1), 1);  // saved: 1 even when cut
  EXPECT_EQ(narrow(buffer), "");
  EXPECT_EQ(telvarGetPref(session, PREF_PASSWORD, buffer, 0), 1);
  telvarClose(session);
  EXPECT_TRUE(fileHoldsSecret());
}

TEST_F(SessionTest, SessionCounterAndPreferencesSurviveReopen) {
  SyncSession* session = telvarOpen();
  telvarSetPref(session, PREF_USER, tx("bob").c_str());
  telvarClose(session);
  session = telvarOpen();
  tchar buffer[60];
  EXPECT_EQ(telvarGetPref(session, PREF_USER, buffer, 60), 0);
  EXPECT_EQ(narrow(buffer), "bob");
  telvarClose(session);
}

TEST_F(SessionTest, AnUnreadablePreferencesFileIsNeverReplaced) {
  std::filesystem::create_directories(folder.path() / dataFile("TELVARPREFS"));  // a folder: exists, cannot be read
  EXPECT_EQ(telvarOpen(), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / dataFile("TELVARPREFS")));
}

// Opening removes the temporary that a session killed while it saved left
// (it may hold the saved password), and nothing that merely looks like
// one: the user's backups, other names, a folder or a link so named.
TEST_F(SessionTest, OpeningRemovesOnlyTheTemporariesOfKilledSessions) {
  std::filesystem::path data = folder.path() / dataFile("");
  std::filesystem::create_directories(data);
  auto put = [](const std::filesystem::path& path) { std::ofstream(path, std::ios::binary) << "secret"; };
  const char* stale[] = {"TELVARPREFS.telvar-tmp-a1B2c3"};
  const char* kept[] = {"TELVARPREFS.backup",         "TELVARPREFS.2026Q4",           "TELVARPREFS.a1B2c3",
                        "TELVARPREFS.new-a1B2c3",     "TELVARPREFS.telvar-tmp-ABCDEFG", "TELVARPREFS.telvar-old-a1B2c3",
                        "TELVARPREFSXABCDEF",         "OTHER.telvar-tmp-ABCDEF",      "XTELVARPREFS.telvar-tmp-ABCDEF"};
  for (const char* name : stale) put(data / name);
  for (const char* name : kept) put(data / name);
  // A folder and a symbolic link with the mark, and the file outside the
  // data folder that the link points to.
  std::filesystem::create_directory(data / "TELVARPREFS.telvar-tmp-FOLDER");
  put(data / "TELVARPREFS.telvar-tmp-FOLDER" / "inside");
  std::filesystem::create_directory(folder.path() / "outside");
  put(folder.path() / "outside" / "TELVARPREFS.telvar-tmp-OUTSDE");
  std::filesystem::create_symlink(folder.path() / "outside" / "TELVARPREFS.telvar-tmp-OUTSDE",
                                  data / "TELVARPREFS.telvar-tmp-LINKED");

  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(data / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(data / "TELVARPREFS.telvar-tmp-FOLDER" / "inside"));
  EXPECT_TRUE(std::filesystem::is_symlink(data / "TELVARPREFS.telvar-tmp-LINKED"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "outside" / "TELVARPREFS.telvar-tmp-OUTSDE"));
  EXPECT_TRUE(std::filesystem::exists(data / "TELVARPREFS"));
  telvarClose(session);
}

// A preferences file that is a symbolic link: the settings go to the file
// it leads to, replaced beside it, and the link stays.
TEST_F(SessionTest, APreferencesFileThatIsALinkIsWrittenWhereItLeads) {
  std::filesystem::path data = folder.path() / dataFile("");
  std::filesystem::create_directories(data);
  std::filesystem::create_directory(folder.path() / "settings");
  {
    SyncSession* session = telvarOpen();
    ASSERT_NE(session, nullptr);
    telvarClose(session);
  }
  std::filesystem::rename(data / "TELVARPREFS", folder.path() / "settings" / "shared");
  std::filesystem::create_symlink(folder.path() / "settings" / "shared", data / "TELVARPREFS");
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(telvarSetPref(session, PREF_USER, T("through the link")), 0);
  telvarClose(session);
  EXPECT_TRUE(std::filesystem::is_symlink(data / "TELVARPREFS"));
  std::vector<unsigned char> file = folder.read("settings/shared");
  ASSERT_EQ(file.size(), kSize);
  EXPECT_EQ(textAt(file, oUser), "through the link");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "settings"), {}), 1);
}

// Settings that cannot be saved (the disk full): the setters answer a
// failure, the old file stays whole, and the value stays in the session
// for the next write.
TEST_F(SessionTest, SettingsThatCannotBeSavedAreReportedAndTheOldFileStays) {
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  std::vector<unsigned char> before = folder.read(dataFile("TELVARPREFS"));
  PrefsRecord record{};
  telvarGetPrefs(session, &record);
  testing::internal::CaptureStdout();
  {
    FileSizeLimit full(kSize / 2);
    EXPECT_EQ(telvarSetPref(session, PREF_USER, T("ann")), -5);
    EXPECT_EQ(telvarSetPrefs(session, &record), -1);
  }
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Failed to write preferences file"), std::string::npos) << said;
  EXPECT_EQ(folder.read(dataFile("TELVARPREFS")), before);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path() / dataFile(""))) {
    EXPECT_EQ(entry.path().filename().string().find(".telvar-tmp-"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(telvarSetPref(session, PREF_SERVER_PATH, T("/saved")), 0);
  telvarClose(session);
  EXPECT_EQ(textAt(folder.read(dataFile("TELVARPREFS")), oPath), "/saved");
}

TEST_F(SessionTest, AShortPreferencesFileLeavesTheRestZero) {
  std::filesystem::create_directories(folder.path() / dataFile("x").substr(0, dataFile("x").size() - 1));
  {
    std::ofstream out(folder.path() / dataFile("TELVARPREFS"), std::ios::binary);
    out.write("\x00\x01\x02\x07", 4);
  }
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  tchar buffer[60];
  EXPECT_EQ(telvarGetPref(session, PREF_TIMEOUT, buffer, 60), 0);
  EXPECT_EQ(narrow(buffer), "0");
  telvarClose(session);
}

TEST_F(SessionTest, NullListenerInstallsTheDefaultWithTheSession) {
  SyncSession* session = telvarOpen();
  int marker = 0;
  telvarSetListener(session, nullptr, &marker);
  telvarClose(session);
  struct Case {
    int values[2];
    int answer;
  };
  const Case cases[] = {{{10, 0}, 3}, {{10, 1}, 3}, {{10, 2}, 3}, {{10, 3}, 2}, {{-1, 0}, 1}};
  for (const Case& c : cases) {
    int values[2] = {c.values[0], c.values[1]};
    EXPECT_EQ(telvarDefaultListener(nullptr, -603, T("x"), values, LISTEN_QUESTION), c.answer);
  }
  EXPECT_EQ(telvarDefaultListener(nullptr, -603, T("x"), nullptr, LISTEN_QUESTION), 1);
  EXPECT_EQ(telvarDefaultListener(nullptr, 1, T("x"), nullptr, LISTEN_STATUS), 0);
  EXPECT_EQ(telvarGetVersion(), 0x07020100);
}

TEST_F(SessionTest, PrefsRecordCopiesAreBoundedByBothFields) {
  SyncSession* session = telvarOpen();
  PrefsRecord record{};
  for (size_t i = 0; i < 30; ++i) record.deviceId[i] = 'd';  // no terminator in the field
  text::copyBounded(record.serverHost, 50, tx("h").c_str());
  text::copyBounded(record.serverPort, 6, tx("81").c_str());
  telvarSetPrefs(session, &record);
  tchar buffer[100];
  EXPECT_EQ(telvarGetPref(session, PREF_DEVICE_ID, buffer, 100), 0);
  EXPECT_EQ(narrow(buffer), std::string(30, 'd'));
  PrefsRecord out{};
  telvarGetPrefs(session, &out);
  EXPECT_EQ(narrow(out.deviceId), std::string(29, 'd'));
  EXPECT_EQ(narrow(out.serverPort), "81");
  telvarClose(session);
}

}  // namespace

namespace {

// Every file below the scratch folder, by relative path, with its bytes.
std::map<std::string, std::vector<unsigned char>> folderFiles(const ScratchFolder& folder) {
  std::map<std::string, std::vector<unsigned char>> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder.path())) {
    if (item.is_regular_file()) {
      std::string name = std::filesystem::relative(item.path(), folder.path()).string();
      files[name] = folder.read(name);
    }
  }
  return files;
}

const char kRefusalText[] = "KRTC311E: Another synchronization is using this folder";

// A session refused by a folder lock that another program holds: nothing in
// the folder is created, and the refusal comes with the engine's text. The
// lock file is the one every flavour's session takes in its data folder.
TEST_F(SessionTest, AFolderHeldElsewhereIsRefusedBeforeAnythingIsCreated) {
  std::filesystem::create_directories(folder.path() / dataFile("x").substr(0, dataFile("x").size() - 1));
  FolderLock otherProgram;
  ASSERT_EQ(otherProgram.take(dataFile(engine::kSessionLockFile), FolderLock::Mode::Exclusive),
            FolderLock::Outcome::Taken);
  int refusal = 0;
  tchar text[100];
  EXPECT_EQ(telvarOpenEx(&refusal, text, 100), nullptr);
  EXPECT_EQ(refusal, ERR_FOLDER_IN_USE);
  EXPECT_EQ(narrow(text), kRefusalText);
  EXPECT_EQ(telvarOpen(), nullptr);
  std::map<std::string, std::vector<unsigned char>> expected = {{dataFile(engine::kSessionLockFile), {}}};
  EXPECT_EQ(folderFiles(folder), expected);

  // A text buffer too short for the text gets it cut and terminated.
  tchar shortText[9];
  EXPECT_EQ(telvarOpenEx(&refusal, shortText, 9), nullptr);
  EXPECT_EQ(narrow(shortText), "KRTC311E");
}

// While one session is open, a second one on the same folder is refused and
// changes no byte (no preferences write, no session number, no log line);
// once the first is closed the folder opens again.
TEST_F(SessionTest, ASecondSessionIsRefusedUntilTheFirstIsClosed) {
  SyncSession* first = telvarOpen();
  ASSERT_NE(first, nullptr);
  engine::nextSessionNumber(first);
  std::map<std::string, std::vector<unsigned char>> before = folderFiles(folder);

  int refusal = 0;
  tchar text[100];
  EXPECT_EQ(telvarOpenEx(&refusal, text, 100), nullptr);
  EXPECT_EQ(refusal, ERR_FOLDER_IN_USE);
  EXPECT_EQ(narrow(text), kRefusalText);
  EXPECT_EQ(folderFiles(folder), before);

  telvarClose(first);
  // The lock file stays, holding nothing.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / dataFile(engine::kSessionLockFile)));
  SyncSession* second = telvarOpenEx(&refusal, text, 100);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(refusal, 0);
  EXPECT_EQ(narrow(text), "");
  EXPECT_EQ(engine::nextSessionNumber(second), 2);
  telvarClose(second);
}

}  // namespace
