// System services of the platform that the libraries call: device paths,
// the clocks, the local time and the memory status, the same in both
// flavours (telvar_sys, telvar_sys_ce). The clocks and the memory status go
// through replaceable sources so that tests can drive time and memory.
//
// The platform hooks (printIfNot, getNativeCharset, the device ID, the
// socket waits, ...) are declared in platform/sys/platform_hooks.h.
#ifndef TELVAR_PLATFORM_SYS_H
#define TELVAR_PLATFORM_SYS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The Linux path of a path as the system writes it. Windows CE absolute paths
// ("\Program Files\Telvar\CONFIG1") live under the device root folder
// (TELVAR_DEVICE_ROOT, default "./device"); '\' becomes '/'. A path without a
// leading '\' stays relative to the working directory, with '\' turned into
// '/' as well.
std::string hostPath(std::string_view systemPath);

// The device root folder: TELVAR_DEVICE_ROOT, or "./device" when unset.
std::string deviceRoot();

// The Linux path of a desktop path (the table tools, the Palm folder, the
// installers): '\' becomes '/'; a path without a drive stays relative or
// absolute as given; a drive "X:" maps to <drive root>/x, so "C:\out\T.csv"
// is "./drives/c/out/T.csv" by default. "C:" alone is the drive's folder.
std::string desktopPath(std::string_view windowsPath);

// The drive root folder: TELVAR_DRIVE_ROOT, or "./drives" when unset.
std::string driveRoot();

// Milliseconds of a monotonic clock (the tick count). Only differences
// between two readings mean anything.
uint64_t tickCount();

// The current wall-clock time (UTC as a system_clock time point).
std::chrono::system_clock::time_point currentTime();

// The virtual memory of the process in bytes: its address-space limit and
// what is left of it. Either may exceed 32 bits; with no limit, both are
// UINT64_MAX.
struct MemoryStatus {
  uint64_t availableVirtual;
  uint64_t totalVirtual;
};
MemoryStatus memoryStatus();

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

// The user's default language id, as Windows numbers languages: the primary
// language in the low 10 bits, the sublanguage above them (0x040D Hebrew,
// 0x0401 Arabic, 0x0404 Chinese of Taiwan, 0x0409 English of the United
// States). TELVAR_LANGID, a number (decimal or "0x" hexadecimal), wins; else
// the language of the first of LC_ALL, LC_MESSAGES and LANG that is set
// ("he_IL.UTF-8"), when it is one of the four above; else 0x0409.
uint16_t userDefaultLanguageId();

// Replaces the source of userDefaultLanguageId (NULL restores the
// environment), so tests can choose the language.
typedef uint16_t (*LanguageIdSource)();
void setLanguageIdSource(LanguageIdSource source);

// The short (8.3) form of a desktop path. Linux keeps no short names, so
// every path is its own short form.
std::string shortPathName(std::string_view path);

// Reads the next line of a text file into `line` without its line end: the
// LF and one CR before it are dropped, so a file with CR LF line ends reads
// as one with LF; the last line needs no line end. A line is text: a NUL
// byte ends it, and the rest of that line is dropped.
// Returns Line, End (nothing was left to read) or Error (the file could not
// be read; `line` holds what came before the error).
enum class LineRead { Line, End, Error };
LineRead readLine(std::FILE* file, std::string& line);

#endif
