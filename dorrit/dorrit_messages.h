// The texts that the tree library prints through printIfNot when something
// goes wrong inside it. The library reports nothing else.
#ifndef TELVAR_DORRIT_MESSAGES_H
#define TELVAR_DORRIT_MESSAGES_H

#include "common/tchar.h"

namespace dorrit::message {

inline const tchar* const kAllocatorRecordFailed = T("memory allocation failed");
inline const tchar* const kOutOfMemory = T("bulkAlloc: out of memory");
inline const tchar* const kPreviousWriteOutOfBounds =
    T("WARNING: bulkAlloc detected previous chunk write was out of bounds");
inline const tchar* const kOutputGrowthFailed = T("serializer: failed to re-allocate memory");

}  // namespace dorrit::message

#endif
