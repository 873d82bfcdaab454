// The desktop platform hooks.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>

#include "telvare/protocol/platform_hooks.h"
#include "platform/sys/sys.h"

namespace {

TEST(DesktopHooks, DeviceIdAndUnits) {
  char id[DEVICE_ID_CHARS];
  std::memset(id, 'x', sizeof id);
  // The buffer is filled with 'x' first, so the check shows that makeDeviceId writes a terminated
  // string of its own.
  EXPECT_EQ(makeDeviceId(id), 0);
  EXPECT_STREQ(id, "222");
  EXPECT_EQ(getDeviceIdLocked(), 0);
  // 1000 ticks a second means that tick counts are milliseconds.
  EXPECT_EQ(getTicksPerSecond(), 1000);
}

MemoryStatus hugeMemory() { return MemoryStatus{uint64_t{1} << 40, uint64_t{1} << 41}; }
MemoryStatus smallMemory() { return MemoryStatus{123456, 654321}; }

TEST(DesktopHooks, MemoryStatusIsCutTo32Bits) {
  unsigned available = 0;
  int total = 0;
  // 2^40 and 2^41 do not fit in 32 bits, so the hook saturates: the unsigned available becomes
  // UINT_MAX and the int total becomes INT_MAX.
  setMemoryStatusSource(hugeMemory);
  getMemoryStatus(0, &available, &total);
  EXPECT_EQ(available, UINT_MAX);
  EXPECT_EQ(total, INT_MAX);
  setMemoryStatusSource(smallMemory);
  getMemoryStatus(0, &available, &total);
  EXPECT_EQ(available, 123456u);
  EXPECT_EQ(total, 654321);
  // A null source puts back the default, which reads the machine itself, so only positive values
  // can be checked. It also leaves no fake source behind for later tests.
  setMemoryStatusSource(nullptr);
  getMemoryStatus(0, &available, &total);
  EXPECT_GT(available, 0u);
  EXPECT_GT(total, 0);
}

TEST(DesktopHooks, WaitsLastWholeSeconds) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  char byte = 0;
  auto start = std::chrono::steady_clock::now();
  // The time-out counts whole seconds. 999 ms is 0 s, so the receive returns -1 at once; 1999 ms
  // is 1 s.
  EXPECT_EQ(recvWithTimeout(pair[0], &byte, 1, 0, 999), -1);  // below a second: no wait at all
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(recvWithTimeout(pair[0], &byte, 1, 0, 1999), -1);  // one whole second
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(990));
  EXPECT_LT(waited, std::chrono::milliseconds(1900));
  EXPECT_EQ(sendWithTimeout(pair[1], "z", 1, 0, 0), 1);
  EXPECT_EQ(recvWithTimeout(pair[0], &byte, 1, 0, 0), 1);
  EXPECT_EQ(byte, 'z');
  close(pair[1]);
  EXPECT_EQ(recvWithTimeout(pair[0], &byte, 1, 0, 0), 0);  // the peer has closed
  // Sending to a closed peer returns -1 rather than raising SIGPIPE, which would end the test
  // process.
  EXPECT_EQ(sendWithTimeout(pair[0], "z", 1, 0, 0), -1);   // no SIGPIPE
  close(pair[0]);
}

}  // namespace
