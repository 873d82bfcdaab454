// The texts that the file adapter reports to the engine's listener, each with
// code -2 and flags 0: the engine then fails the file subscription.
#ifndef TELVAR_HALVO_MESSAGES_H
#define TELVAR_HALVO_MESSAGES_H

#include "common/tchar.h"

namespace halvo::messages {

// No "FILES1" record carries the subscription's id, or "FILES1" cannot be
// opened.
inline constexpr const tchar* kEntryNotFound = T("KRTC201E: Failed to find file entry with given ID");
// The target cannot be opened, or is refused (it would leave the data folder,
// is too long, or is a symbolic link).
inline constexpr const tchar* kCannotCreateTarget = T("KRTC203E: Failed to create target file");
// A message's data could not all be written, or the file could not be
// flushed and closed.
inline constexpr const tchar* kWriteFailed = T("KRTC209E: Failed writing to target file");

}  // namespace halvo::messages

#endif
