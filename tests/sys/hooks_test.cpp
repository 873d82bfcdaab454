// The desktop flavour's own platform hooks: the device ID and the socket
// waits in whole seconds. The hooks of both flavours are in sys_test.cpp.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/sys/platform_hooks.h"

namespace {

TEST(DesktopHooks, DeviceId) {
  char id[DEVICE_ID_CHARS];
  std::memset(id, 'x', sizeof id);
  EXPECT_EQ(makeDeviceId(id), 0);
  EXPECT_STREQ(id, "222");
}

TEST(DesktopHooks, WaitsLastWholeSeconds) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  char byte = 0;
  auto start = std::chrono::steady_clock::now();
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
  EXPECT_EQ(sendWithTimeout(pair[0], "z", 1, 0, 0), -1);   // no SIGPIPE
  close(pair[0]);
}

}  // namespace
