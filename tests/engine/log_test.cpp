// The engine's log: line building, the time text, the file's encoding, and a
// stream that survives the emptying at the start of a run.
#include <gtest/gtest.h>


#include "tests/engine/engine_test_support.h"
#include "telvare/engine/session.h"
#include "telvare/engine/sync_log.h"
#include "platform/sys/sys.h"

namespace {

using engine::buildLogLine;

// One fixed local time for every test here: the line tests pass it in directly and LogFileTest
// installs it through fixedTime, so each expected line can begin with the literal text 3/14/2002
// 09:05:07.
const LocalTime kMorning{2002, 3, 14, 9, 5, 7};

TEST(LogLine, ChoosesTheIdentifierByTextAndCode) {
  struct Case {
    int code;
    const char* message;  // nullptr: none
    const char* expected;
  };
  const Case cases[] = {
      {330, nullptr, "3/14/2002 09:05:07 KRTC330I: Synchronization started"},
      {1, "xptOpen...", "3/14/2002 09:05:07 KRTC000I: xptOpen..."},
      {-601, nullptr, "3/14/2002 09:05:07 KRTC601E: Failed to establish connection"},
      {-2, "adapter says", "3/14/2002 09:05:07 KRTC000E: adapter says"},
      {2, "adapter says", "3/14/2002 09:05:07 KRTC000I: adapter says"},
      {354, "set x", "3/14/2002 09:05:07 KRTC354I: set x"},
      {0, "debug", "3/14/2002 09:05:07 KRTC000D: debug"},
      {-1, "bad", "3/14/2002 09:05:07 KRTC???E: bad"},
      {-2, "KRTC104E: own id", "3/14/2002 09:05:07 KRTC104E: own id"},
      {-301, "KRTC301E: Failed to load adapter: x.dll", "3/14/2002 09:05:07 KRTC301E: Failed to load adapter: x.dll"},
      {-303, "ignored", "3/14/2002 09:05:07 KRTC303E: Config sync failed - synchronization aborted."},
      {9999, nullptr, "3/14/2002 09:05:07 KRTC9999I:  "},
      {-777, nullptr, "3/14/2002 09:05:07 KRTC777E:  "},
      {1, "KRT", "3/14/2002 09:05:07 KRTC000I: KRT"},
  };
  for (const Case& c : cases) {
    // The converted text lives in message so its c_str stays valid for the call; a row without
    // text passes nullptr rather than an empty string.
    text::tstring message = c.message != nullptr ? tx(c.message) : text::tstring();
    text::tstring line = buildLogLine(c.code, c.message != nullptr ? message.c_str() : nullptr, kMorning);
    EXPECT_EQ(text::toNarrow(line), c.expected) << c.code;
  }
}

TEST(LogLine, CutsAt255Characters) {
  text::tstring longText = tx(std::string(300, 'x').c_str());
  // A 300-character text yields a line of exactly 255 characters, time and identifier included.
  EXPECT_EQ(buildLogLine(2, longText.c_str(), kMorning).size(), 255u);
}

TEST(LogLine, TimeTextHasNoLeadingZerosInTheDate) {
  // Date fields print without padding (month 1, day 5), while hour, minute and second keep two
  // digits (00:07:09), whatever separators the pattern uses.
  EXPECT_EQ(text::toNarrow(engine::formatTimeText(tx("m/d/y h:t:s"), LocalTime{2002, 1, 5, 0, 7, 9})),
            "1/5/2002 00:07:09");
  EXPECT_EQ(text::toNarrow(engine::formatTimeText(tx("y-m-d (h.t.s)"), LocalTime{1999, 12, 31, 23, 59, 58})),
            "1999-12-31 (23.59.58)");
}

LocalTime fixedTime() { return kMorning; }

class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every log line in these tests takes its time from fixedTime; TearDown passes nullptr so that
    // later tests get the clock back.
    setLocalTimeSource(fixedTime);
  }
  void TearDown() override { setLocalTimeSource(nullptr); }
  ScratchFolder folder;
};

// The file's bytes as the text they encode, line ends included.
std::string fileText(const std::vector<unsigned char>& bytes) {
  std::string out;
#if TELVAR_CE
  // On CE builds the file is UTF-16LE: each even byte is a character and the byte after it must be
  // zero, and a trailing odd byte is dropped. Other builds compare the bytes as they are.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    EXPECT_EQ(bytes[i + 1], 0) << "not UTF-16LE at " << i;
    out.push_back(static_cast<char>(bytes[i]));
  }
#else
  out.assign(bytes.begin(), bytes.end());
#endif
  return out;
}

TEST_F(LogFileTest, EveryLineIsWrittenWholeAndTheStreamSurvivesTruncation) {
  SyncSession* session = telvarOpen();
  ASSERT_NE(session, nullptr);
  void* stream = telvarGetLogFileHandle(session);
  ASSERT_NE(stream, nullptr);
  // The line is read back from disk right after it is written, so it must already be whole in the
  // file, CRLF included.
  engine::logLine(session, 330, nullptr);
  std::string text = fileText(folder.read(dataFile("LOGDB-TELV")));
  EXPECT_NE(text.find("3/14/2002 09:05:07 KRTC330I: Synchronization started\r\n"), std::string::npos) << text;

  // These two steps are what the start of a run does. The stream handle must be the same pointer
  // afterwards, and only the banner and the next line remain in the file.
  session->log->truncate();
  session->log->writeBanner();
  EXPECT_EQ(telvarGetLogFileHandle(session), stream);
  engine::logLine(session, 2, T("after"));
  EXPECT_EQ(fileText(folder.read(dataFile("LOGDB-TELV"))),
            "3/14/2002 09:05:07 KRTC000I: Veskar Kvoe SyncClient 7.2.1\r\n"
            "3/14/2002 09:05:07 KRTC000I: after\r\n");
  telvarClose(session);
}

TEST_F(LogFileTest, ASessionWithoutALogStillWorks) {
  // A directory in the log file's place makes the open fail.
  std::filesystem::create_directories(folder.path() / dataFile("LOGDB-TELV"));  // cannot be opened as a file
  testing::internal::CaptureStdout();
  SyncSession* session = telvarOpen();
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_NE(session, nullptr);
  // Opening still returns a session, the failure is printed to standard output and the handle is
  // null; logging and closing then go on without a log.
  EXPECT_NE(printed.find("Failed to create log file"), std::string::npos);
  EXPECT_EQ(telvarGetLogFileHandle(session), nullptr);
  engine::logLine(session, 330, nullptr);
  telvarClose(session);
}

}  // namespace
