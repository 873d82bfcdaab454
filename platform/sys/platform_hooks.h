// The platform hooks: the small functions through which the libraries, the
// engine and the transport reach the system, declared once for both builds.
//
// Where they are defined:
// - the same in both flavours (printIfNot, getDeviceIdLocked,
//   getTicksPerSecond, getMemoryStatus): hooks.cpp, part of telvar_sys and
//   telvar_sys_ce;
// - the desktop flavour's own (getNativeCharset, makeDeviceId and the two
//   socket waits): desktop.cpp, part of telvar_sys only;
// - the CE flavour's own: the Windows CE platform layer (platform/wince),
//   which telvar_sys_ce links, so every CE target carries it.
//
// Time-outs are in milliseconds, the units of getTicksPerSecond().
#ifndef TELVAR_PLATFORM_SYS_PLATFORM_HOOKS_H
#define TELVAR_PLATFORM_SYS_PLATFORM_HOOKS_H

#include "common/tchar.h"

// Prints the message and a line end on standard output when condition is 0;
// does nothing otherwise: the way the libraries report internal trouble. The
// CE flavour's UTF-16 text is printed as UTF-8.
// REQUIRES: message is NUL-terminated.
void printIfNot(int condition, const tchar* message) noexcept;

// The IANA MIBenum of the flavour's native text: 2252 (windows-1252) for the
// desktop flavour; 1014 (UTF-16LE) for the CE flavour on a little-endian
// host, 1013 (UTF-16BE) on a big-endian one.
int getNativeCharset();

// Size in characters of the device ID field that makeDeviceId fills.
enum { DEVICE_ID_CHARS = 56 };

// Writes the default device ID and its NUL into the field and returns the
// device-ID-locked flag (0). Desktop: "222". CE: 24 characters, the UTC date
// and time as YYYYMMDDhhmmss and ten random digits.
// REQUIRES: deviceId holds DEVICE_ID_CHARS characters.
int makeDeviceId(tchar* deviceId);

// Whether the device ID is locked: never (0).
int getDeviceIdLocked();

// Time-out units per second: 1000 (time-outs are milliseconds).
int getTicksPerSecond();

// The available and the total virtual memory of the process in bytes, cut to
// 32 bits (available at most 0xFFFFFFFF, total at most INT32_MAX). The first
// argument is not used. REQUIRES: available and total are not NULL.
void getMemoryStatus(int unused, unsigned* available, int* total);

// Waits until the socket is readable, then receives: -1 when the wait failed
// or ended without the socket readable, else recv's result (0: the peer has
// closed). Desktop: the wait lasts timeout / getTicksPerSecond() whole
// seconds, so a time-out below 1000 polls without waiting. CE: 100 seconds
// plus 2 x timeout microseconds.
int recvWithTimeout(int socket, char* buffer, int length, int flags, unsigned timeout);

// The same with writability and send (never raising SIGPIPE). CE: the wait
// lasts 100 seconds plus timeout microseconds.
int sendWithTimeout(int socket, const char* data, int length, int flags, unsigned timeout);

#endif
