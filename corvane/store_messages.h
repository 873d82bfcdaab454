// The texts that corvane prints on standard output when it meets internal
// trouble (through printIfNot of platform/sys, which never throws). The calls
// still return.
#ifndef TELVAR_CORVANE_MESSAGES_H
#define TELVAR_CORVANE_MESSAGES_H

#include "common/tchar.h"

namespace corvane::messages {

// An insert before or after a record that is not in the store.
inline constexpr const tchar* kNoSuchRecord = T("i = -1");
// A record's bytes could not be written.
inline constexpr const tchar* kWriteFailed = T("Error writing record");
// A typed call found a record of the other kind where it expected its own.
inline constexpr const tchar* kJobExpected = T("Job record expected");
inline constexpr const tchar* kAdapterEntryExpected = T("AdapterEntry record expected");

}  // namespace corvane::messages

#endif
