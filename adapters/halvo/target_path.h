// Where the file adapter writes a file entry's data: the target path built
// from the entry's target text, and the Linux path it is opened at.
//
// The server names the target, so the target must not reach outside the data
// folder: the working directory in the desktop flavour, the device root in
// the CE flavour. A target is refused when it is empty, begins with "~",
// names a UNC path ("\\server\share") or a drive ("C:"), has a ".."
// component, or (desktop flavour) is absolute but outside the working
// directory; it is also refused when the path does not fit the path field,
// rather than cut to another name, and when its last component is the name
// of the adapter's positions file, so that no target can overwrite it.
#ifndef TELVAR_HALVO_TARGET_PATH_H
#define TELVAR_HALVO_TARGET_PATH_H

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

namespace halvo {

// The adapter's own file in the data folder, where it keeps the place of
// the last message written to each target (message_places.h).
inline constexpr const tchar* kPositionsFileName = T("~HALVOPOS");

// The room of the target path, terminator included.
inline constexpr size_t kTargetPathCapacity = 100;

// The target path as the system writes it: a target that begins with '.',
// '/' or '\' as it is, any other behind the flavour's prefix (desktop: none,
// so relative to the working directory; CE: "\", so absolute). Nothing when
// the target is refused (see above).
std::optional<text::tstring> buildTargetPath(text::tstring_view target);

// The Linux path of a target path: '\' becomes '/'; in the CE flavour every
// path lies under the device root (the device has no working directory, so a
// relative path counts from its root).
std::string hostTargetPath(text::tstring_view targetPath);

// Where a target path lies on Linux, as the folders to walk: the folder the
// walk starts in (the working directory "."; the device root in the CE
// flavour) and the components below it, the folders first and the file's
// name last. No component is empty, "." or "..", or holds a '/'. An absolute
// desktop target lies in the working directory (buildTargetPath), so its
// walk starts there too. Nothing when the path names no file below the
// start (it ends in a separator, or is the start itself).
struct TargetLocation {
  std::string start;
  std::vector<std::string> folders;
  std::string name;
};
std::optional<TargetLocation> locateTarget(text::tstring_view targetPath);

}  // namespace halvo

#endif
