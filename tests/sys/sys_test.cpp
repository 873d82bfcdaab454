// Platform system services (device paths, clocks, local time, memory status)
// and the platform hooks that both flavours share: printing, native charset,
// device-ID lock, time-out units, memory status cut to 32 bits.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys/platform_hooks.h"
#include "platform/sys/sys.h"

namespace {

// printIfNot prints only when its first argument is zero, so the captured output holds just the
// second message, with the newline that printIfNot adds.
TEST(Sys, PrintsOnlyWhenTheConditionIsZero) {
  testing::internal::CaptureStdout();
  printIfNot(1, T("hidden"));
  printIfNot(0, T("shown \u00e9"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown \u00e9\n");
}

// The expected number depends on whether TELVAR_CE is set when this file is compiled.
TEST(Sys, NativeCharsetFollowsTheFlavour) {
#if TELVAR_CE
  EXPECT_EQ(getNativeCharset(), 1014);
#else
  EXPECT_EQ(getNativeCharset(), 2252);
#endif
}

// Each source's first field is the available memory and its second is the total; the values are
// chosen to overflow the 32-bit outputs of getMemoryStatus.
MemoryStatus hugeMemory() { return MemoryStatus{uint64_t{1} << 40, uint64_t{1} << 41}; }
MemoryStatus overFourGigabytes() { return MemoryStatus{uint64_t{5} << 32, 4096}; }
MemoryStatus smallMemory() { return MemoryStatus{123456, 654321}; }

// Values that don't fit are clamped, not wrapped: 1<<40 available becomes UINT_MAX and 1<<41 total
// becomes INT_MAX; 5<<32 available also becomes UINT_MAX while its total of 4096 passes through;
// the small pair passes through unchanged.
TEST(Sys, HooksGiveUnitsLockAndMemoryStatusCutTo32Bits) {
  EXPECT_EQ(getTicksPerSecond(), 1000);
  EXPECT_EQ(getDeviceIdLocked(), 0);
  struct Case {
    MemoryStatusSource source;
    unsigned available;
    int total;
  } cases[] = {
      {hugeMemory, UINT_MAX, INT_MAX},
      {overFourGigabytes, UINT_MAX, 4096},
      {smallMemory, 123456u, 654321},
  };
  for (const Case& c : cases) {
    unsigned available = 0;
    int total = 0;
    setMemoryStatusSource(c.source);
    getMemoryStatus(0, &available, &total);
    EXPECT_EQ(available, c.available);
    EXPECT_EQ(total, c.total);
  }
  // A null source puts the system's figures back, so later tests see no fake memory status and
  // these figures must be positive.
  setMemoryStatusSource(nullptr);
  unsigned available = 0;
  int total = 0;
  getMemoryStatus(0, &available, &total);
  EXPECT_GT(available, 0u);
  EXPECT_GT(total, 0);
}

// Without TELVAR_DEVICE_ROOT, a path that starts with a backslash is rooted at "./device". A
// relative path stays relative, and every backslash becomes a slash.
TEST(Sys, DevicePathsLiveUnderTheDeviceRoot) {
  unsetenv("TELVAR_DEVICE_ROOT");
  EXPECT_EQ(hostPath("\\Program Files\\Telvar\\CONFIG1"), "./device/Program Files/Telvar/CONFIG1");
  EXPECT_EQ(hostPath("CONFIG1"), "CONFIG1");
  EXPECT_EQ(hostPath("sub\\file"), "sub/file");
  setenv("TELVAR_DEVICE_ROOT", "/tmp/root", 1);
  EXPECT_EQ(hostPath("\\a"), "/tmp/root/a");
  unsetenv("TELVAR_DEVICE_ROOT");
}

// A drive letter becomes a lower-case folder under "./drives", and "C:rel" joins the
// drive-relative rest with a slash. Paths without a letter drive, including "1:", only have their
// backslashes turned into slashes.
TEST(Sys, DesktopDrivesLiveUnderTheDriveRoot) {
  unsetenv("TELVAR_DRIVE_ROOT");
  const struct {
    const char* windows;
    const char* host;
  } cases[] = {
      {"C:\\out\\T.csv", "./drives/c/out/T.csv"},
      {"d:\\", "./drives/d/"},
      {"C:", "./drives/c"},
      {"C:rel\\x", "./drives/c/rel/x"},
      {"out\\T.csv", "out/T.csv"},
      {"/home/u/export", "/home/u/export"},
      {"~/x", "~/x"},
      {"", ""},
      {"1:\\x", "1:/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopPath(c.windows), c.host) << c.windows;
  setenv("TELVAR_DRIVE_ROOT", "/tmp/drv", 1);
  EXPECT_EQ(desktopPath("E:\\Palm\\Users"), "/tmp/drv/e/Palm/Users");
  unsetenv("TELVAR_DRIVE_ROOT");
}

}  // namespace

namespace {

LocalTime fixedTime() { return LocalTime{2002, 3, 14, 9, 5, 7}; }

// Resetting the source to null brings back the real clock, so the year is the current one again.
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

// Only non-decreasing ticks can be checked against the real clock; the replaced source must give
// exactly its 42.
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

namespace {

uint16_t hebrew() { return 0x040D; }

// All four variables are unset first so that the host's locale can't decide a case. TELVAR_LANGID
// takes decimal or hex (1037 is 0x040D), and anything unparsable falls back to 0x0409, as unlisted
// locales do.
TEST(Sys, LanguageIdComesFromTheEnvironmentUnlessReplaced) {
  const char* variables[] = {"TELVAR_LANGID", "LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : variables) unsetenv(name);
  const struct {
    const char* variable;
    const char* value;
    uint16_t id;
  } cases[] = {
      {"TELVAR_LANGID", "1037", 0x040D},
      {"TELVAR_LANGID", "0x0401", 0x0401},
      {"TELVAR_LANGID", "not a number", 0x0409},
      {"LANG", "he_IL.UTF-8", 0x040D},
      {"LANG", "ar_EG", 0x0401},
      {"LANG", "zh_TW.UTF-8", 0x0404},
      {"LANG", "zh_CN.UTF-8", 0x0409},
      {"LANG", "hr_HR", 0x0409},
      {"LANG", "C", 0x0409},
      {"LC_ALL", "he", 0x040D},
  };
  for (const auto& c : cases) {
    setenv(c.variable, c.value, 1);
    EXPECT_EQ(userDefaultLanguageId(), c.id) << c.variable << "=" << c.value;
    unsetenv(c.variable);
  }
  // When both are set, LC_MESSAGES is checked before LANG, so the value in LC_MESSAGES decides.
  setenv("LANG", "en_US.UTF-8", 1);
  setenv("LC_MESSAGES", "he_IL.UTF-8", 1);
  EXPECT_EQ(userDefaultLanguageId(), 0x040D);
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  setLanguageIdSource(hebrew);
  EXPECT_EQ(userDefaultLanguageId(), 0x040D);
  setLanguageIdSource(nullptr);
  EXPECT_EQ(userDefaultLanguageId(), 0x0409);
}

// Every line of the file in order, as readLine gives them.
std::vector<std::string> readAllLines(const std::string& bytes) {
  // fmemopen reads the lines straight from the string's bytes; the const_cast is needed only
  // because fmemopen takes a non-const buffer even when opened for reading.
  std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  std::vector<std::string> lines;
  std::string line;
  while (readLine(file, line) == LineRead::Line) lines.push_back(line);
  std::fclose(file);
  return lines;
}

// CRLF, LF and a trailing CR at the end of the file all end a line. In "\r\r\n" only one CR goes,
// and a CR in mid-line stays. An embedded NUL cuts off the rest of its line, and empty input gives
// no lines.
TEST(Sys, ReadLineDropsLineEndsWithTheirCarriageReturn) {
  typedef std::vector<std::string> Lines;
  EXPECT_EQ(readAllLines("[Sync]\r\n\\x\\a.prc\r\n\r\nlast"), (Lines{"[Sync]", "\\x\\a.prc", "", "last"}));
  EXPECT_EQ(readAllLines("[Sync]\n\\x\\a.prc\n\nlast\r"), (Lines{"[Sync]", "\\x\\a.prc", "", "last"}));
  EXPECT_EQ(readAllLines("one CR only\r\r\nmid\rdle\n"), (Lines{"one CR only\r", "mid\rdle"}));
  EXPECT_EQ(readAllLines(std::string("cut\0rest\r\nnext", 15)), (Lines{"cut", "next"}));
  EXPECT_EQ(readAllLines(""), Lines{});
}

// Opening "." succeeds, but reading a folder fails, which readLine must report as Error rather
// than as the end of the file.
TEST(Sys, ReadLineReportsAFileThatCannotBeRead) {
  std::FILE* folder = std::fopen(".", "r");
  ASSERT_NE(folder, nullptr);
  std::string line;
  EXPECT_EQ(readLine(folder, line), LineRead::Error);
  std::fclose(folder);
}

// shortPathName gives back its input unchanged, spaces included.
TEST(Sys, APathIsItsOwnShortForm) { EXPECT_EQ(shortPathName("C:\\Program Files\\Kelvo"), "C:\\Program Files\\Kelvo"); }

}  // namespace
