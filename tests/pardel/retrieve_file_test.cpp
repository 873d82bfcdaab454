// retrieveFile: the reply written whole, or the old file left as it was;
// the exports reached by ordinal through the loader; the receive cap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/loader/loader.h"
#include "platform/net/net.h"
#include "tests/pardel/agent_fixture.h"

namespace pardeltest {
namespace {

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream truncates the file and is closed at the end of the statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(AgentTest, RetrieveFileWritesTheWholeReply) {
  // CR LF, a zero byte and 0xFF followed by 100000 bytes. Any newline conversion or truncation on
  // the way to the file would show in the comparison.
  const std::string contents = std::string("line\r\n\0\xFF", 8) + std::string(100000, 'z');
  server_.setFile("dir/report.txt", contents);
  writeFile("local.txt", "old and longer than nothing");
  // A file kept private stays private once replaced.
  namespace fs = std::filesystem;
  fs::permissions("local.txt", fs::perms::owner_read | fs::perms::owner_write);
  // The query part of the URL is not sent as the file name. Only the path "/files" is used, and
  // the name travels as fileName.
  std::string url = server_.url("/files?ignored");
  ASSERT_EQ(retrieveFile(url.c_str(), "dir/report.txt", "local.txt"), 0);
  EXPECT_EQ(readFile("local.txt"), contents);
  EXPECT_EQ(fs::status("local.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  AgentCall sent = server_.calls().back();
  EXPECT_TRUE(sent.fileRequest);
  EXPECT_EQ(sent.fileName, "dir/report.txt");
  EXPECT_EQ(sent.request.path, "/files");
  // A desktop path with a drive lands under the drive root.
  ::setenv("TELVAR_DRIVE_ROOT", "drives", 1);
  std::filesystem::create_directories("drives/c/data");
  EXPECT_EQ(retrieveFile(url.c_str(), "dir/report.txt", "C:\\data\\copy.txt"), 0);
  ::unsetenv("TELVAR_DRIVE_ROOT");
  EXPECT_EQ(readFile("drives/c/data/copy.txt"), contents);
  // Nothing else is left in the folder.
  size_t files = 0;
  // Counting regular files in the folder shows that no temporary or partial file was left behind.
  // drives is a folder, so it is not counted.
  for (auto& entry : std::filesystem::directory_iterator(".")) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(AgentTest, FailedRetrievalLeavesTheOldFile) {
  struct Case {
    const char* what;
    AgentAnswer answer;
    int result;
  };
  auto with = [](auto change) {
    AgentAnswer answer;
    answer.body = "new contents";
    change(answer);
    // Each case starts from a reply of "new contents" and changes one thing.
    return answer;
  };
  const Case cases[] = {
      {"not found", with([](AgentAnswer& a) { a.status = 404; }), 4404},
      {"server error", with([](AgentAnswer& a) { a.status = 500; }), 4500},
      {"status 599", with([](AgentAnswer& a) { a.status = 599; }), 4599},
      {"a status that is no success", with([](AgentAnswer& a) { a.status = 302; }), 603},
      {"dropped", with([](AgentAnswer& a) { a.shape.drop = true; }), 603},
      {"cut in the body", with([](AgentAnswer& a) { a.contentLength = "100"; }), 611},
      {"no Content-Length", with([](AgentAnswer& a) { a.omitContentLength = true; }), 612},
      {"Content-Length 2^32+10", with([](AgentAnswer& a) { a.contentLength = "4294967306"; }), 611},
  };
  std::string url = server_.url("/files?x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("local.txt", "old");
    server_.enqueue(c.answer);
    EXPECT_EQ(retrieveFile(url.c_str(), "f", "local.txt"), c.result);
    EXPECT_EQ(readFile("local.txt"), "old");
  }
  // A local file that cannot be created.
  server_.setFile("f", "new");
  // The target cannot be created when its folder is missing or when it is itself a folder. Both
  // return -1.
  EXPECT_EQ(retrieveFile(url.c_str(), "f", "missing/folder/local.txt"), -1);
  std::filesystem::create_directory("target-is-a-folder");
  EXPECT_EQ(retrieveFile(url.c_str(), "f", "target-is-a-folder"), -1);
  // The socket library does not start, or nobody listens.
  netSetStartupFailure(true);
  EXPECT_EQ(retrieveFile(url.c_str(), "f", "local.txt"), -1);
  // Start-up is allowed again, since the closed-port check below needs sockets.
  netSetStartupFailure(false);
  uint16_t closedPort = 0;
  netClose(netListenLoopback(&closedPort));
  std::string closed = "http://127.0.0.1:" + std::to_string(closedPort) + "/f?x";
  EXPECT_EQ(retrieveFile(closed.c_str(), "f", "local.txt"), -1);
  EXPECT_EQ(readFile("local.txt"), "old");
  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(".")) files += entry.is_regular_file() ? 1 : 0;
  // After every failure above, only local.txt with "old" remains.
  EXPECT_EQ(files, 1u);
}

TEST_F(AgentTest, ReplyBeyondTheCapFailsWithNoMemory) {
  AgentAnswer answer;
  // The body is one byte over 64 MiB, 67108865 bytes. The call returns 609 and no local file is
  // created.
  answer.body = std::string((64 << 20) + 1, 'x');
  server_.enqueue(answer);
  std::string url = server_.url("/files?x");
  EXPECT_EQ(retrieveFile(url.c_str(), "f", "local.txt"), 609);
  EXPECT_FALSE(std::filesystem::exists("local.txt"));
}

TEST_F(AgentTest, ExportsByOrdinal) {
  loader::Library* library = loader::loadLibrary("pardel.dll");
  ASSERT_NE(library, nullptr) << loader::lastError();
  // Ordinals 1, 2 and 3 are taken as execute, retrieve and clean.
  auto execute = reinterpret_cast<int (*)(RemoteQuery*)>(loader::resolveByOrdinal(library, 1));
  auto retrieve = reinterpret_cast<int (*)(const char*, const char*, const char*)>(loader::resolveByOrdinal(library, 2));
  auto clean = reinterpret_cast<void (*)(void*)>(loader::resolveByOrdinal(library, 3));
  ASSERT_TRUE(execute != nullptr && retrieve != nullptr && clean != nullptr);
  addParam(REMOTE_PARAM_OUTPUT, std::nullopt);
  AgentAnswer answer;
  answer.outputs = {{"1", "through the library"}};
  server_.enqueue(answer);
  // The fixture's call() is bypassed here, so the parameter arrays are attached to the query by
  // hand before calling through the ordinal.
  saved_.assign(1, nullptr);
  query_.paramCount = 1;
  query_.paramFlags = flags_.data();
  query_.paramValues = values_.data();
  query_.paramSaved = saved_.data();
  ASSERT_EQ(execute(&query_), 0);
  EXPECT_STREQ(static_cast<const char*>(values_[0]), "through the library");
  // Memory returned in the slot is released with the library's own clean export, and
  // clean(nullptr) must return without harm.
  clean(values_[0]);
  values_[0] = nullptr;
  clean(nullptr);
  server_.setFile("f", "file");
  std::string url = server_.url("/f?x");
  EXPECT_EQ(retrieve(url.c_str(), "f", "by-ordinal.txt"), 0);
  EXPECT_EQ(readFile("by-ordinal.txt"), "file");
}

}  // namespace
}  // namespace pardeltest
