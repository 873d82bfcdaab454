// The Windows CE platform layer: the CE flavour's own platform hooks
// (getNativeCharset, makeDeviceId and the socket waits of
// platform/sys/platform_hooks.h) and two helpers of the CE builds, narrowing
// UTF-16 to 8-bit text and a case-insensitive compare of 8-bit text. The
// hooks that are the same in both flavours are in platform/sys.
//
// Built only in the CE flavour (telvar_wince_ce). telvar_sys_ce links it, so
// every CE library and program carries the same code and calls what it needs.
#ifndef TELVAR_WINCE_WINCE_H
#define TELVAR_WINCE_WINCE_H

#include <chrono>

#include "platform/sys/platform_hooks.h"

// Size of the 8-bit buffer that narrowFromUnicode writes.
enum { NARROW_BUFFER_BYTES = 500 };

// Copies the low byte of each UTF-16 unit of text into buffer and always
// terminates it: at most 499 characters are copied, a longer text is cut.
// Returns buffer. REQUIRES: text is NUL-terminated; buffer holds
// NARROW_BUFFER_BYTES bytes.
char* narrowFromUnicode(const char16_t* text, char* buffer);

// -1, 0 or 1 as a sorts before, equal to or after b without regard to ASCII
// case, characters compared as unsigned bytes; a text that is a prefix of the
// other sorts first. REQUIRES: a and b are NUL-terminated.
int compareNoCase(const char* a, const char* b);

// How long the CE socket waits last for a time-out (milliseconds, as handed
// to the hooks): 100 seconds plus 2 x timeout microseconds for a receive and
// plus timeout microseconds for a send, whole seconds carried over.
std::chrono::microseconds receiveWaitFor(unsigned timeout);
std::chrono::microseconds sendWaitFor(unsigned timeout);

#endif
