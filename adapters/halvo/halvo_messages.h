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
// The target is one of the client's own files (the engine's, the key
// container, the positions file) or lies in a folder of the device
// database (own_files.h): refused, nothing written.
inline constexpr const tchar* kTargetIsOwnFile =
    T("KRTC203E: Failed to create target file: the target is a file of the client's own");
// A folder on the target's path is a symbolic link: refused, nothing
// written.
inline constexpr const tchar* kLinkOnTargetPath =
    T("KRTC203E: Failed to create target file: a folder on its path is a symbolic link");
// A message's data could not all be written, or the file could not be
// flushed and closed.
inline constexpr const tchar* kWriteFailed = T("KRTC209E: Failed writing to target file");

}  // namespace halvo::messages

#endif
