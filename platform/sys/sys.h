// System services of the platform that the libraries call: printing of
// internal trouble and the native text encoding.
//
// Built in both flavours (telvar_sys, telvar_sys_ce).
#ifndef TELVAR_PLATFORM_SYS_H
#define TELVAR_PLATFORM_SYS_H

#include "tchar.h"

// Prints the message and a line end on standard output when condition is 0;
// does nothing otherwise. The CE flavour's UTF-16 text is printed as UTF-8.
void printIfNot(int condition, const tchar* message);

// The IANA MIBenum of the flavour's native text: 2252 (windows-1252) for the
// desktop flavour; 1014 (UTF-16LE) for the CE flavour on a little-endian
// host, 1013 (UTF-16BE) on a big-endian one.
int getNativeCharset();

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
