// Platform system services: printing, native charset, device paths.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sys/sys.h"

namespace {

TEST(Sys, PrintsOnlyWhenTheConditionIsZero) {
  testing::internal::CaptureStdout();
  printIfNot(1, T("hidden"));
  printIfNot(0, T("shown \u00e9"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown \u00e9\n");
}

TEST(Sys, NativeCharsetFollowsTheFlavour) {
#if TELVAR_CE
  EXPECT_EQ(getNativeCharset(), 1014);
#else
  EXPECT_EQ(getNativeCharset(), 2252);
#endif
}

TEST(Sys, DevicePathsLiveUnderTheDeviceRoot) {
  unsetenv("TELVAR_DEVICE_ROOT");
  EXPECT_EQ(hostPath("\\Program Files\\Telvar\\CONFIG1"), "./device/Program Files/Telvar/CONFIG1");
  EXPECT_EQ(hostPath("CONFIG1"), "CONFIG1");
  EXPECT_EQ(hostPath("sub\\file"), "sub/file");
  setenv("TELVAR_DEVICE_ROOT", "/tmp/root", 1);
  EXPECT_EQ(hostPath("\\a"), "/tmp/root/a");
  unsetenv("TELVAR_DEVICE_ROOT");
}

}  // namespace

namespace {

LocalTime fixedTime() { return LocalTime{2002, 3, 14, 9, 5, 7}; }

TEST(Sys, LocalTimeCanBeFixedByTests) {
  setLocalTimeSource(fixedTime);
  LocalTime t = localTimeNow();
  EXPECT_EQ(t.year, 2002);
  EXPECT_EQ(t.minute, 5);
  setLocalTimeSource(nullptr);
  EXPECT_GE(localTimeNow().year, 2024);
}

}  // namespace

namespace {

uint64_t fixedTicks() { return 42; }

TEST(Sys, ClocksAndMemoryStatusComeFromTheSystemUnlessReplaced) {
  MemoryStatus status = memoryStatus();
  EXPECT_GT(status.totalVirtual, 0u);
  EXPECT_LE(status.availableVirtual, status.totalVirtual);
  uint64_t before = tickCount();
  EXPECT_GE(tickCount(), before);
  setTickCountSource(fixedTicks);
  EXPECT_EQ(tickCount(), 42u);
  setTickCountSource(nullptr);
  EXPECT_GE(tickCount(), before);
}

}  // namespace
