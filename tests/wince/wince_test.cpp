// The Windows CE platform layer: the CE flavour's own hooks and the two
// helpers. The charset and the hooks both flavours share are tested in
// tests/sys.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/sys/sys.h"
#include "platform/wince/wince.h"

namespace {

std::chrono::system_clock::time_point march2002() {
  // 2002-03-04 05:06:07.089 UTC
  return std::chrono::system_clock::time_point(std::chrono::seconds(1015218367) + std::chrono::milliseconds(89));
}

TEST(WinCe, DeviceIdIsTheUtcTimeAndTenRandomDigits) {
  setCurrentTimeSource(march2002);
  char16_t first[DEVICE_ID_CHARS];
  char16_t second[DEVICE_ID_CHARS];
  EXPECT_EQ(makeDeviceId(first), 0);
  EXPECT_EQ(makeDeviceId(second), 0);
  setCurrentTimeSource(nullptr);
  std::string a = text::utf16ToUtf8(first);
  std::string b = text::utf16ToUtf8(second);
  ASSERT_EQ(a.size(), 24u);
  EXPECT_EQ(a.substr(0, 14), "20020304050607");
  EXPECT_EQ(a.find_first_not_of("0123456789"), std::string::npos);
  // Two devices set up in the same second get different IDs.
  EXPECT_EQ(b.substr(0, 14), "20020304050607");
  EXPECT_NE(a, b);
}

TEST(WinCe, NarrowFromUnicodeKeepsLowBytesAndAlwaysTerminates) {
  char buffer[NARROW_BUFFER_BYTES];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(narrowFromUnicode(u"abc", buffer), buffer);
  EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));

  narrowFromUnicode(u"\u00e9\u0141", buffer);  // U+0141 loses its high byte
  EXPECT_STREQ(buffer, "\xe9\x41");

  std::u16string longText(600, u'q');
  std::memset(buffer, 'x', sizeof buffer);
  narrowFromUnicode(longText.c_str(), buffer);
  EXPECT_EQ(std::strlen(buffer), 499u);
  EXPECT_EQ(buffer[499], '\0');
}

TEST(WinCe, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"abc", "ABC", 0}, {"abc", "abd", -1}, {"ab", "abc", -1},       {"abc", "ab", 1},
      {"", "", 0},       {"Zeta", "alpha", 1}, {"\xe9", "a", 1},      {"a", "\xe9", -1},
      {"[", "a", -1},    {"\xc9", "\xe9", -1},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(compareNoCase(c.a, c.b), c.result);
  }
}

TEST(WinCe, WaitsLastAHundredSecondsAndCarryMicroseconds) {
  using std::chrono::microseconds;
  EXPECT_EQ(receiveWaitFor(0), microseconds(100000000));
  EXPECT_EQ(sendWaitFor(0), microseconds(100000000));
  EXPECT_EQ(receiveWaitFor(30000), microseconds(100060000));
  EXPECT_EQ(sendWaitFor(30000), microseconds(100030000));
  // Long time-outs carry over into whole seconds rather than failing the wait.
  EXPECT_EQ(receiveWaitFor(1000000), microseconds(102000000));
  EXPECT_EQ(sendWaitFor(4000000000u), microseconds(4100000000));
}

TEST(WinCe, WaitsHandTheDataOver) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(sendWithTimeout(pair[1], "hi", 2, 0, 0), 2);
  char buffer[4] = {};
  EXPECT_EQ(recvWithTimeout(pair[0], buffer, sizeof buffer, 0, 0), 2);
  EXPECT_STREQ(buffer, "hi");
  close(pair[1]);
  EXPECT_EQ(recvWithTimeout(pair[0], buffer, sizeof buffer, 0, 0), 0);
  close(pair[0]);
}

}  // namespace
