// The file adapter plug-in, loaded from its shared object and driven through
// its entry points in the engine's order: vostOpen, vostSetListener,
// vostInitialize with "id=...;st=;op=", then vostPrepareMessage or
// vostApplyMessage with message trees as the engine builds them and as the
// server sends them, and vostClose. Each test runs in a fresh folder with its
// own "FILES1"; the adapter's reports are recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/adapter_plugin.h"
#include "common/codepages.h"
#include "common/corvane.h"
#include "common/dorrit.h"
#include "platform/loader/loader.h"
#include "tests/peer/server_content.h"
#include "tests/support/adapter_binding.h"
#include "tests/support/scratch_folder.h"
#include "common/text.h"

namespace {

namespace fs = std::filesystem;

constexpr bool kCeFlavour = sizeof(tchar) == 2;

const std::string kEntryNotFound = "KRTC201E: Failed to find file entry with given ID";
const std::string kCannotCreateTarget = "KRTC203E: Failed to create target file";
const std::string kWriteFailed = "KRTC209E: Failed writing to target file";

text::tstring tstr(const std::string& utf8) { return text::fromNarrow(utf8); }

// What the server may put under DATA.
enum class DataShape { kOpaque, kText, kNothing, kNoRefreshResult };

// A reply message as the server sends it: ZANT_MESSAGE with message_id and
// last_message (each left out when NULL) holding
// REFRESH_RESULT / DATA_COL / DATA_ELEM / DATA / the data.
class ServerMessage {
 public:
  ServerMessage(const char* messageId, const char* lastMessage, const std::string& data,
                DataShape shape = DataShape::kOpaque) {
    document_ = nodeCreate(nullptr, NODE_DOCUMENT, 0);
    message_ = append(document_, TAG_ZANT_MESSAGE);
    if (messageId != nullptr) nodeSetAttributeSZ(message_, ATTR_MESSAGE_ID, tstr(messageId).c_str());
    if (lastMessage != nullptr) nodeSetAttributeSZ(message_, ATTR_LAST_MESSAGE, tstr(lastMessage).c_str());
    if (shape == DataShape::kNoRefreshResult) return;
    Node* dataElement = append(append(append(append(message_, TAG_REFRESH_RESULT), TAG_DATA_COL), TAG_DATA_ELEM),
                               TAG_DATA);
    if (shape == DataShape::kOpaque) {
      Node* opaque = nodeCreate(dataElement, NODE_BINARY, 0);
      nodeSetBinaryData(opaque, data.data(), static_cast<int>(data.size()));
      nodeAppendChild(dataElement, opaque);
    } else if (shape == DataShape::kText) {
      Node* textNode = nodeCreate(dataElement, NODE_TEXT, 0);
      text::tstring value = tstr(data);
      nodeSetData(textNode, value.data(), static_cast<int>(value.size()));
      nodeAppendChild(dataElement, textNode);
    }
  }
  ~ServerMessage() { nodeDestroy(document_); }
  ServerMessage(const ServerMessage&) = delete;
  ServerMessage& operator=(const ServerMessage&) = delete;

  Node* element() const { return message_; }

 private:
  static Node* append(Node* parent, int tag) {
    Node* child = nodeCreate(parent, NODE_ELEMENT, tag);
    nodeAppendChild(parent, child);
    return child;
  }
  Node* document_;
  Node* message_;
};

struct Report {
  int code;
  std::string text;
  int flags;
};

class HalvoTest : public testing::Test {
 protected:
  // The working directory is a folder inside the scratch folder, so that a
  // target that escaped it would still land where the test can see it.
  void SetUp() override {
    work_ = folder_.path() / "work";
    fs::create_directories(work_ / "device" / "Program Files" / "Telvar");
    fs::current_path(work_);
    ::setenv("TELVAR_DEVICE_ROOT", (work_ / "device").c_str(), 1);
    plugin_ = bindAdapterByName("halvo.dll");
    ASSERT_TRUE(hasEveryEntryPoint(plugin_)) << loader::lastError();
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
  }
  void TearDown() override {
    for (void* adapter : adapters_) plugin_.close(adapter);
  }

  void addEntry(const std::string& id, const std::string& target) {
    FileEntryRecord record{};
    text::copyBounded(record.id, 30, text::tstring_view(tstr(id)));
    text::copyBounded(record.target, 100, text::tstring_view(tstr(target)));
    text::copyBounded(record.subscription, 20, text::tstring_view(tstr("Files")));
    record.fileKind = 'D';
    record.status = 'N';
    uint8_t bytes[FILE_ENTRY_RECORD_SIZE];
    encodeFileEntryRecord(record, bytes);
    RecordStore* store = confOpenDB(FILES_STORE_NAME);
    ASSERT_NE(store, nullptr);
    EXPECT_NE(confAddTail(store, bytes, FILE_ENTRY_RECORD_SIZE), -1);
    confCloseDB(store);
  }

  // The status character of the entry, or 0 when there is none.
  char statusOf(const std::string& id) {
    RecordStore* store = confOpenDB(FILES_STORE_NAME);
    if (store == nullptr) return 0;
    FileEntryRecord record{};
    RID rid = confFindFileEntryByID(store, tstr(id).c_str());
    uint8_t bytes[FILE_ENTRY_RECORD_SIZE] = {};
    if (rid != -1 && confGetAt(store, bytes, FILE_ENTRY_RECORD_SIZE, rid) > 0) decodeFileEntryRecord(bytes, record);
    confCloseDB(store);
    return static_cast<char>(record.status);
  }

  // An adapter handle for the file entry, set up as the engine sets it up.
  void* startAdapter(const std::string& initText) {
    void* adapter = plugin_.open();
    if (adapter == nullptr) return nullptr;
    adapters_.push_back(adapter);
    plugin_.setListener(adapter, this, &HalvoTest::listen);
    ResumeRecord resume{0, 1, SUBS_NEW, 1, {}};
    text::tstring config = tstr("");
    plugin_.initialize(adapter, &resume, tstr(initText).c_str(), config.c_str());
    return adapter;
  }
  void* startFor(const std::string& id) { return startAdapter("id=" + id + ";st=;op="); }

  int apply(void* adapter, const ServerMessage& message) { return plugin_.applyMessage(adapter, message.element()); }
  int apply(void* adapter, Node* message) { return plugin_.applyMessage(adapter, message); }

  // Where a target relative to the data folder lands: the working directory,
  // or the device root in the CE flavour.
  fs::path landing(const std::string& relative) const {
    return kCeFlavour ? work_ / "device" / relative : work_ / relative;
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Every file in the scratch folder, relative to it.
  std::set<std::string> filesInScratch() const {
    std::set<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder_.path())) {
      if (!item.is_directory()) files.insert(fs::relative(item.path(), folder_.path()).string());
    }
    return files;
  }

  static int listen(void* context, int code, const tchar* message, int flags) {
    static_cast<HalvoTest*>(context)->reports_.push_back(
        {code, text::toNarrow(text::tstring_view(message != nullptr ? message : T(""))), flags});
    return code < 0 ? 1 : 0;
  }
  void expectOneReport(const std::string& message) {
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].code, -2);
    EXPECT_EQ(reports_[0].text, message);
    EXPECT_EQ(reports_[0].flags, 0);
  }

  ScratchFolder folder_;
  fs::path work_;
  AdapterEntryPoints plugin_;
  std::vector<void*> adapters_;
  std::vector<Report> reports_;
};

TEST_F(HalvoTest, ThreeMessagesMakeOneFileMarkedUpToDateAfterTheLast) {
  addEntry("other", "other.txt");
  addEntry("doc", "doc.bin");
  void* adapter = startFor("doc");
  EXPECT_EQ(apply(adapter, ServerMessage("1", "false", "AAA")), 0);
  EXPECT_EQ(apply(adapter, ServerMessage("2", "false", std::string("B\0B", 3))), 0);
  EXPECT_EQ(contents(landing("doc.bin")), std::string("AAAB\0B", 6));
  EXPECT_EQ(statusOf("doc"), 'N');
  EXPECT_EQ(apply(adapter, ServerMessage("3", "true", "CC")), 0);
  EXPECT_EQ(contents(landing("doc.bin")), std::string("AAAB\0BCC", 8));
  EXPECT_EQ(statusOf("doc"), 'O');
  EXPECT_EQ(statusOf("other"), 'N');
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(fs::status(landing("doc.bin")).permissions() & fs::perms::others_write, fs::perms::none);
}

// A download as the sync server sends it: its file messages, encoded as
// WBXML and parsed back into trees as the engine parses pulled replies.
TEST_F(HalvoTest, ADownloadFromTheSyncServerArrivesWhole) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content.push_back(static_cast<char>(i * 7));
  addEntry("doc", "doc.bin");
  void* adapter = startFor("doc");
  std::vector<PeerNode> messages = fileDownloadMessages(content, 4096);
  ASSERT_EQ(messages.size(), 3u);
  for (const PeerNode& message : messages) {
    ParsedReply reply(encodeWbxml(message));
    ASSERT_NE(reply.message(), nullptr);
    EXPECT_EQ(apply(adapter, reply.message()), 0);
  }
  EXPECT_EQ(contents(landing("doc.bin")), content);
  EXPECT_EQ(statusOf("doc"), 'O');
  EXPECT_TRUE(reports_.empty());
}

TEST_F(HalvoTest, MessageOneStartsTheFileAgain) {
  addEntry("doc", "doc.bin");
  write(landing("doc.bin"), "an older and longer file");
  void* adapter = startFor("doc");
  EXPECT_EQ(apply(adapter, ServerMessage("1", "false", "AAAA")), 0);
  EXPECT_EQ(contents(landing("doc.bin")), "AAAA");
  EXPECT_EQ(apply(adapter, ServerMessage("2", "false", "BB")), 0);
  EXPECT_EQ(apply(adapter, ServerMessage("1", "TRUE", "C")), 0);
  EXPECT_EQ(contents(landing("doc.bin")), "C");
  EXPECT_EQ(statusOf("doc"), 'O');

  void* next = startFor("doc");
  EXPECT_EQ(apply(next, ServerMessage("1", "true", "D")), 0);
  EXPECT_EQ(contents(landing("doc.bin")), "D");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(HalvoTest, OnlyLastMessageTrueMarksTheEntry) {
  for (const char* last : {static_cast<const char*>(nullptr), "false", "yes", "true "}) {
    SCOPED_TRACE(last != nullptr ? last : "(no last_message)");
    addEntry("doc", "doc.bin");
    void* adapter = startFor("doc");
    EXPECT_EQ(apply(adapter, ServerMessage("1", last, "data")), 0);
    EXPECT_EQ(contents(landing("doc.bin")), "data");
    EXPECT_EQ(statusOf("doc"), 'N');
    EXPECT_TRUE(reports_.empty());
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
  }
}

TEST_F(HalvoTest, AnUnknownIdIsReportedOnceAndCreatesNothing) {
  struct Case {
    const char* name;
    bool storeExists;
  } cases[] = {{"id differing in case only", true}, {"no FILES1 at all", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
    addEntry("Doc", "doc.bin");
    if (!c.storeExists) {
      ASSERT_EQ(confDestroyDB(FILES_STORE_NAME), 0);
    }
    void* adapter = startFor("doc");
    EXPECT_EQ(apply(adapter, ServerMessage("1", "true", "data")), -1);
    expectOneReport(kEntryNotFound);
    EXPECT_FALSE(fs::exists(landing("doc.bin")));
  }
}

// Every target either lands inside the data folder or is refused with
// KRTC203E, leaving no file anywhere.
TEST_F(HalvoTest, TargetsStayInsideTheDataFolder) {
  const std::string scratch = folder_.path().string();
  const std::string longest(95, 'n');  // with ".txt": 99 characters, the most the path field holds
  struct Case {
    std::string target;
    std::optional<std::string> desktop;  // where it lands, relative to the working directory
    std::optional<std::string> ce;
  };
  const std::vector<Case> cases = {
      {"plain.txt", "plain.txt", "device/plain.txt"},
      {"sub\\nested.txt", "sub/nested.txt", "device/sub/nested.txt"},
      {"sub/slashed.txt", "sub/slashed.txt", "device/sub/slashed.txt"},
      {".\\dot.txt", "dot.txt", "device/dot.txt"},
      {"..dots.txt", "..dots.txt", "device/..dots.txt"},
      {"\\Program Files\\Telvar\\abs.txt", std::nullopt, "device/Program Files/Telvar/abs.txt"},
      {scratch + "/work/inside.txt", "inside.txt", "device" + scratch + "/work/inside.txt"},
      {scratch + "/outside.txt", std::nullopt, "device" + scratch + "/outside.txt"},
      {scratch + "/work-sibling.txt", std::nullopt, "device" + scratch + "/work-sibling.txt"},
      {longest + ".txt", longest + ".txt", std::nullopt},
      {longest.substr(1) + ".txt", longest.substr(1) + ".txt", "device/" + longest.substr(1) + ".txt"},
      {"..\\escape.txt", std::nullopt, std::nullopt},
      {"sub/../../escape.txt", std::nullopt, std::nullopt},
      {"sub\\..", std::nullopt, std::nullopt},
      {"\\\\server\\share\\unc.txt", std::nullopt, std::nullopt},
      {"//server/share/unc.txt", std::nullopt, std::nullopt},
      {"C:\\drive.txt", std::nullopt, std::nullopt},
      {"c:drive.txt", std::nullopt, std::nullopt},
      {"~/home.txt", std::nullopt, std::nullopt},
      {".\\~HALVOPOS", std::nullopt, std::nullopt},  // the adapter's positions file
      {"sub/~HALVOPOS", std::nullopt, std::nullopt},
      {"~", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("target \"" + c.target + "\"");
    const std::optional<std::string>& expected = kCeFlavour ? c.ce : c.desktop;
    reports_.clear();
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
    addEntry("doc", c.target);
    fs::create_directories(work_ / "sub");
    fs::create_directories(work_ / "device" / "sub");
    if (expected) fs::create_directories((work_ / *expected).parent_path());
    std::set<std::string> before = filesInScratch();

    void* adapter = startFor("doc");
    int result = apply(adapter, ServerMessage("1", "true", "data"));
    if (expected) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(reports_.empty());
      EXPECT_EQ(contents(work_ / *expected), "data");
      EXPECT_EQ(statusOf("doc"), 'O');
      fs::remove(work_ / *expected);
    } else {
      EXPECT_EQ(result, -1);
      expectOneReport(kCannotCreateTarget);
      EXPECT_EQ(filesInScratch(), before);
      EXPECT_EQ(statusOf("doc"), 'N');
    }
  }
}

// A message may be applied twice: the engine pulls it again when it was
// stopped after the adapter wrote it but before the resume point was saved.
// Each row applies messages 1 "AAAA", 2 "BBB" and 3 "CC" (the last) in the
// order its steps give: a digit applies that message, '|' starts a new
// handle (as a resumed run does), '+' leaves a torn tail behind the file, as
// a stop in the middle of writing the next message does. Every row ends with
// the file as one clean download leaves it.
TEST_F(HalvoTest, AMessageAppliedAgainLeavesTheFileAsOnce) {
  const std::string data[] = {"AAAA", "BBB", "CC"};
  for (const char* steps : {"1123", "1223", "1233", "1|123", "12|23", "12|3", "12+|3", "12+|23", "123|3"}) {
    SCOPED_TRACE(steps);
    reports_.clear();
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
    addEntry("doc", "doc.bin");
    void* adapter = startFor("doc");
    for (const char* step = steps; *step != 0; ++step) {
      if (*step == '|') {
        adapter = startFor("doc");
      } else if (*step == '+') {
        std::ofstream(landing("doc.bin"), std::ios::binary | std::ios::app) << "torn";
      } else {
        int number = *step - '0';
        std::string id = std::to_string(number);
        EXPECT_EQ(apply(adapter, ServerMessage(id.c_str(), number == 3 ? "true" : "false", data[number - 1])), 0);
      }
    }
    EXPECT_EQ(contents(landing("doc.bin")), "AAAABBBCC");
    EXPECT_EQ(statusOf("doc"), 'O');
    EXPECT_TRUE(reports_.empty());
  }
}

// A message is written only where it is known to begin: one that skips a
// message, one without a number, and one whose file no longer holds the
// messages before it are refused with KRTC209E, and the file and the entry
// stay as they were. A missing file is not created again after message 1.
TEST_F(HalvoTest, AMessageWhosePlaceIsNotKnownIsRefused) {
  struct Case {
    const char* name;
    const char* messageId;  // of the message a new handle applies after message 1 (NULL: none)
    std::string before;     // the file just before it ("" removes the file)
    std::string report;
  } cases[] = {
      {"skips a message", "3", "AAAA", kWriteFailed},
      {"no number", "two", "AAAA", kWriteFailed},
      {"no message_id", nullptr, "AAAA", kWriteFailed},
      {"file cut short", "2", "AA", kWriteFailed},
      {"file gone", "2", "", kCannotCreateTarget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
    addEntry("doc", "doc.bin");
    EXPECT_EQ(apply(startFor("doc"), ServerMessage("1", "false", "AAAA")), 0);
    if (c.before.empty()) {
      fs::remove(landing("doc.bin"));
    } else {
      write(landing("doc.bin"), c.before);
    }
    EXPECT_EQ(apply(startFor("doc"), ServerMessage(c.messageId, "true", "BBB")), -1);
    expectOneReport(c.report);
    EXPECT_EQ(fs::exists(landing("doc.bin")), !c.before.empty());
    EXPECT_EQ(contents(landing("doc.bin")), c.before);
    EXPECT_EQ(statusOf("doc"), 'N');
  }
}

// A target whose final component is not a regular file is refused and left
// as it was: a symbolic link is not followed, not even one that dangles.
TEST_F(HalvoTest, OnlyRegularFilesAreWritten) {
  fs::create_directories(landing("."));
  write(landing("victim.txt"), "keep");
  fs::create_symlink("victim.txt", landing("link.txt"));
  fs::create_symlink("created-through-link.txt", landing("dangling.txt"));
  fs::create_directory(landing("folder.txt"));
  ASSERT_EQ(::mkfifo(landing("pipe.txt").c_str(), 0600), 0);
  for (const char* target : {"link.txt", "dangling.txt", "folder.txt", "pipe.txt"}) {
    SCOPED_TRACE(target);
    reports_.clear();
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
    addEntry("doc", target);
    void* adapter = startFor("doc");
    EXPECT_EQ(apply(adapter, ServerMessage("1", "true", "data")), -1);
    expectOneReport(kCannotCreateTarget);
    EXPECT_EQ(statusOf("doc"), 'N');
  }
  EXPECT_EQ(contents(landing("victim.txt")), "keep");
  EXPECT_FALSE(fs::exists(landing("created-through-link.txt")));
}

// Every file in the scratch folder with its bytes, to see that nothing of
// it changed.
std::map<std::string, std::string> scratchBytes(const fs::path& root) {
  std::map<std::string, std::string> bytes;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    bytes[fs::relative(item.path(), root).string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return bytes;
}

// No target reaches the client's own files or the device database's
// folders, however it spells the way there: the engine's files in its data
// folder (in any case, through "." or the absolute form, or by a hard link),
// the key container, the database's storage files, and anything in a
// folder that holds the database's catalog. Each is refused with its own
// line, and nothing in the scratch folder changes.
TEST_F(HalvoTest, TargetsNeverReachTheClientsOwnFiles) {
  // The engine's data folder: the working directory, or the program folder
  // under the device root in the CE flavour.
  const fs::path engineFolder = kCeFlavour ? work_ / "device" / "Program Files" / "Telvar" : work_;
  for (const char* name : {"CONFIG1", "MISC1", "TELVARPREFS", "LOGDB-TELV", "PKSTE1", "TELVARLOCK"}) {
    write(engineFolder / name, std::string("mine: ") + name);
  }
  fs::create_hard_link(engineFolder / "CONFIG1", landing("alias.txt"));
  // The key container's folder, inside the working directory here.
  fs::create_directories(work_ / "keys");
  write(work_ / "keys" / "TELVARKC2.pem", "key pair");
  ::setenv("TELVAR_KEY_CONTAINER_DIR", (work_ / "keys").c_str(), 1);
  // The database adapter's default folders: "\System\Data\Telvar" under the
  // device root (EPOC), and the device root itself (CE), each with a table;
  // and a data source folder of the user's inside the working directory.
  for (const fs::path& database : {work_ / "device" / "System" / "Data" / "Telvar", work_ / "device", work_ / "database"}) {
    fs::create_directories(database);
    write(database / "KRT_KvoeSYSTABLES", "catalog");
    write(database / "KRT_KEEP", "table rows");
  }
  fs::create_directories(work_ / "sub");
  fs::create_directories(work_ / "device" / "sub");
  const std::string kOwnFile = "KRTC203E: Failed to create target file: the target is a file of the client's own";
  const std::string workText = work_.string();
  const std::vector<std::string> desktopTargets = {
      "CONFIG1", "MISC1", "FILES1", "TELVARPREFS", "LOGDB-TELV", "PKSTE1", "TELVARLOCK", "config1",
      ".\\Misc1", "./telvarprefs", workText + "/LOGDB-TELV", "alias.txt", "keys/TELVARKC2.pem",
      "keys\\telvarkc2.PEM", "device/System/Data/Telvar/KRT_KEEP", "device\\System\\Data\\Telvar\\new.txt",
      "database/other.txt", workText + "/database/KRT_KEEP", "KRT_NEW", "sub/krt_any"};
  const std::vector<std::string> ceTargets = {
      "\\Program Files\\Telvar\\CONFIG1", "\\Program Files\\Telvar\\FILES1", "Program Files\\Telvar\\misc1",
      "/Program Files/Telvar/TELVARPREFS", "\\Program Files\\Telvar\\LOGDB-TELV", "\\Program Files\\Telvar\\PKSTE1",
      "\\Program Files\\Telvar\\TELVARLOCK", "\\.\\Program Files\\Telvar\\Config1", "\\KRT_KEEP", "KRT_NEW",
      "\\System\\Data\\Telvar\\KRT_KEEP", "\\System\\Data\\Telvar\\new.txt", "\\alias.txt",
      "\\sub\\krt_any"};
  for (const std::string& target : kCeFlavour ? ceTargets : desktopTargets) {
    SCOPED_TRACE("target \"" + target + "\"");
    reports_.clear();
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
    addEntry("doc", target);
    std::map<std::string, std::string> before = scratchBytes(folder_.path());
    void* adapter = startFor("doc");
    EXPECT_EQ(apply(adapter, ServerMessage("1", "true", "server data")), -1);
    expectOneReport(kOwnFile);
    EXPECT_EQ(scratchBytes(folder_.path()), before);
  }
  ::unsetenv("TELVAR_KEY_CONTAINER_DIR");
  // The folders themselves still take other files.
  reports_.clear();
  ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
  addEntry("doc", kCeFlavour ? "\\Program Files\\Telvar\\notes.txt" : "notes.txt");
  EXPECT_EQ(apply(startFor("doc"), ServerMessage("1", "true", "server data")), 0);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(contents(engineFolder / "notes.txt"), "server data");
}

// Every folder on a target's path is opened without following it: a
// symbolic link there, to a folder outside the data folder or inside it, is
// refused with its own line, and nothing is written where it points.
TEST_F(HalvoTest, FoldersOnThePathAreNotFollowedWhenTheyAreLinks) {
  const fs::path outside = folder_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(landing("sub"));
  fs::create_directory_symlink(outside, landing("link"));
  fs::create_directory_symlink("sub", landing("inner"));
  fs::create_directory_symlink(outside, landing("sub") / "deeper");
  const std::string root = kCeFlavour ? "\\" : "";
  std::vector<std::string> targets = {root + "link\\pwn.txt", root + "link/pwn.txt", root + "inner\\pwn.txt",
                                      root + "sub\\deeper\\pwn.txt"};
  if (!kCeFlavour) targets.push_back(work_.string() + "/link/pwn.txt");
  for (const std::string& target : targets) {
    SCOPED_TRACE("target \"" + target + "\"");
    reports_.clear();
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
    addEntry("doc", target);
    std::set<std::string> before = filesInScratch();
    void* adapter = startFor("doc");
    EXPECT_EQ(apply(adapter, ServerMessage("1", "true", "server data")), -1);
    expectOneReport("KRTC203E: Failed to create target file: a folder on its path is a symbolic link");
    EXPECT_EQ(filesInScratch(), before);
    EXPECT_EQ(statusOf("doc"), 'N');
  }
  EXPECT_TRUE(fs::is_empty(outside));
}

// Sets the largest file this process may write for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, savedSignal_);
  }

 private:
  struct rlimit saved_;
  sighandler_t savedSignal_;
};

TEST_F(HalvoTest, AShortWriteIsReportedAndTheEntryStaysAsItWas) {
  addEntry("doc", "doc.bin");
  void* adapter = startFor("doc");
  EXPECT_EQ(apply(adapter, ServerMessage("1", "false", "head")), 0);
  {
    FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(apply(adapter, ServerMessage("2", "true", std::string(256 * 1024, 'x'))), -1);
  }
  expectOneReport(kWriteFailed);
  EXPECT_EQ(statusOf("doc"), 'N');
  EXPECT_EQ(fs::file_size(landing("doc.bin")), 64u * 1024);
}

// Only opaque data under DATA is content; anything else is a message without
// content, which still starts the file again and may be the last.
TEST_F(HalvoTest, ContentIsOnlyOpaqueDataUnderData) {
  struct Case {
    const char* name;
    DataShape shape;
  } cases[] = {{"text under DATA", DataShape::kText},
               {"empty DATA", DataShape::kNothing},
               {"no REFRESH_RESULT", DataShape::kNoRefreshResult}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
    addEntry("doc", "doc.bin");
    write(landing("doc.bin"), "old");
    void* adapter = startFor("doc");
    EXPECT_EQ(apply(adapter, ServerMessage("1", "true", "not file data", c.shape)), 0);
    EXPECT_TRUE(fs::exists(landing("doc.bin")));
    EXPECT_EQ(contents(landing("doc.bin")), "");
    EXPECT_EQ(statusOf("doc"), 'O');
  }
  EXPECT_TRUE(reports_.empty());
}

// The one outgoing message asks for the subscription's file: REFRESH id="1"
// holding DATA_COL target=<subs>; keys of the initialization text are read
// without regard to case.
TEST_F(HalvoTest, TheOnlyMessageAsksForTheSubscription) {
  void* adapter = plugin_.open();
  ASSERT_NE(adapter, nullptr);
  adapters_.push_back(adapter);
  plugin_.setListener(adapter, this, &HalvoTest::listen);
  ResumeRecord resume{7, 2, SUBS_PUSH, 3, {'t', 0}};
  ResumeRecord before = resume;
  text::tstring config = tstr("");
  EXPECT_EQ(plugin_.initialize(adapter, &resume, tstr(" ID=doc; SUBS=Files;st=;op=").c_str(), config.c_str()), 0);
  EXPECT_EQ(std::memcmp(&resume, &before, sizeof resume), 0);

  std::unique_ptr<Node, decltype(&nodeDestroy)> document(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
  Node* message = nodeCreate(document.get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
  nodeAppendChild(document.get(), message);
  EXPECT_EQ(plugin_.prepareMessage(adapter, message, 512), 1);
  Node* refresh = nodeFindChildByTag(message, nullptr, TAG_REFRESH);
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(text::tstring(nodeGetAttribute(refresh, ATTR_ID)), tstr("1"));
  Node* column = nodeFirstChild(refresh);
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(nodeTag(column), TAG_DATA_COL);
  EXPECT_EQ(text::tstring(nodeGetAttribute(column, ATTR_TARGET)), tstr("Files"));
  EXPECT_EQ(nodeNextSibling(refresh), nullptr);

  EXPECT_EQ(plugin_.onMessageSent(adapter, 1, 1), 0);
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
