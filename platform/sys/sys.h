// System services of the platform that the libraries call: printing of
// internal trouble, the native text encoding, device paths, the clocks, the
// local time and the memory status.
//
// Built in both flavours (telvar_sys, telvar_sys_ce). The desktop flavour
// carries its own printIfNot and getNativeCharset (desktop.cpp); the CE
// flavour takes them from the Windows CE platform layer (telvare/wince), which
// telvar_sys_ce links, so every CE library that links telvar_sys gets that
// layer. The clocks and the memory status go through replaceable sources so
// that tests can drive time and memory.
#ifndef TELVAR_PLATFORM_SYS_H
#define TELVAR_PLATFORM_SYS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/tchar.h"

// Prints the message and a line end on standard output when condition is 0;
// does nothing otherwise. The CE flavour's UTF-16 text is printed as UTF-8.
// REQUIRES: message is NUL-terminated.
void printIfNot(int condition, const tchar* message);

// The IANA MIBenum of the flavour's native text: 2252 (windows-1252) for the
// desktop flavour; 1014 (UTF-16LE) for the CE flavour on a little-endian
// host, 1013 (UTF-16BE) on a big-endian one.
int getNativeCharset();

// Writes one line (the text and "\n") to standard output and flushes it; the
// common end of both flavours' printIfNot.
void printLine(std::string_view utf8);

// The Linux path of a path as the system writes it. Windows CE absolute paths
// ("\Program Files\Telvar\CONFIG1") live under the device root folder
// (TELVAR_DEVICE_ROOT, default "./device"); '\' becomes '/'. A path without a
// leading '\' stays relative to the working directory, with '\' turned into
// '/' as well.
std::string hostPath(std::string_view systemPath);

// The device root folder: TELVAR_DEVICE_ROOT, or "./device" when unset.
std::string deviceRoot();

// Milliseconds of a monotonic clock (the tick count). Only differences
// between two readings mean anything.
uint64_t tickCount();

// The current wall-clock time (UTC as a system_clock time point).
std::chrono::system_clock::time_point currentTime();

// The virtual memory of the process in bytes: its address-space limit and
// what is left of it. Either may exceed 32 bits.
struct MemoryStatus {
  uint64_t availableVirtual;
  uint64_t totalVirtual;
};
MemoryStatus memoryStatus();

// The memory status cut to the 32-bit fields of the platform hooks: the
// available bytes to at most 0xFFFFFFFF, the total to at most INT32_MAX.
// REQUIRES: available and total are not NULL.
void memoryStatus32(unsigned* available, int* total);

// Replace the sources of tickCount, currentTime and memoryStatus (NULL
// restores the system's own), so tests can drive time and memory.
typedef uint64_t (*TickCountSource)();
typedef std::chrono::system_clock::time_point (*CurrentTimeSource)();
typedef MemoryStatus (*MemoryStatusSource)();
void setTickCountSource(TickCountSource source);
void setCurrentTimeSource(CurrentTimeSource source);
void setMemoryStatusSource(MemoryStatusSource source);

// The local time of the system clock, to the second.
struct LocalTime {
  int year;    // all digits, e.g. 2002
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-60
};

LocalTime localTimeNow();

// Replaces the source of localTimeNow (NULL restores the system clock), so
// tests can fix the time.
typedef LocalTime (*LocalTimeSource)();
void setLocalTimeSource(LocalTimeSource source);

#endif
