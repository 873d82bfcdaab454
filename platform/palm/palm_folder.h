// The Palm desktop folder behind the stand-in libraries.
//
// Everything lives under the Palm root folder, TELVAR_PALM_ROOT (a desktop
// path; default "./palm"):
//
//   <root>/users.txt         one user name a line, in the users' order
//   <root>/<user>/Install/   files queued for the user's next HotSync
//   <root>/<user>/Backup/    the handheld's databases as HotSync backed them up
//
// A user name, and the name of a file queued or taken out, is one plain
// name: no '/', '\', ':', "..", control character, nothing empty, at most
// kMaxUserNameLength characters. Nothing here ever reaches outside the root.
#ifndef TELVAR_PLATFORM_PALM_FOLDER_H
#define TELVAR_PLATFORM_PALM_FOLDER_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palm {

// A user name fits InstAideUserName's 256-byte buffer with its NUL.
constexpr size_t kMaxUserNameLength = 255;

// The root as a desktop path: TELVAR_PALM_ROOT, or "./palm" when unset.
std::string palmRoot();

// True for a name that stays inside its folder (see above).
bool isPlainName(std::string_view name);

// The users in order. Empty when the root has no users.txt; nullopt when
// the list cannot be read or names a user that is not a plain name (a
// broken desktop installation).
std::optional<std::vector<std::string>> readUserList();

// The user's folder in its Windows form, without a trailing separator:
// the root with '/' turned into '\', then '\' and the name. nullopt for a
// user that is not listed.
std::optional<std::string> userFolder(std::string_view user);

// The last part of a path after '\' or '/'.
std::string_view fileNameOf(std::string_view path);

// Queues a copy of the file at `path` (a desktop path) in the listed
// user's Install folder, made when missing. The copy appears whole or not
// at all. kInstallQueued, kAlreadyQueued, or kInstAideFailed.
int queueInstallFile(std::string_view user, std::string_view path);

// Removes the queued file named by the file name of `fileOrPath`.
// kRemoved or kInstAideFailed.
int removeInstallFile(std::string_view user, std::string_view fileOrPath);

}  // namespace palm

#endif
