// The texts that corvane prints on standard output when it meets internal
// trouble (through printIfNot of platform/sys), and the one call that prints
// them. The calls still return.
#ifndef TELVAR_CORVANE_MESSAGES_H
#define TELVAR_CORVANE_MESSAGES_H

#include "common/tchar.h"
#include "platform/sys/platform_hooks.h"

namespace corvane::messages {

// An insert before or after a record that is not in the store.
inline constexpr const tchar* kNoSuchRecord = T("i = -1");
// A record's bytes could not be written.
inline constexpr const tchar* kWriteFailed = T("Error writing record");
// A typed call found a record of the other kind where it expected its own.
inline constexpr const tchar* kJobExpected = T("Job record expected");
inline constexpr const tchar* kAdapterEntryExpected = T("AdapterEntry record expected");

// Prints one of the texts above. Printing is best effort: a text that cannot
// be printed for lack of memory is dropped, and the store call that met the
// trouble returns its code all the same.
inline void printTrouble(const tchar* message) noexcept {
  try {
    printIfNot(0, message);
  } catch (...) {  // std::bad_alloc of the line's conversion
  }
}

}  // namespace corvane::messages

#endif
