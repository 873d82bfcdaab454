// Arbitrary bytes as the target text of a file entry: whatever the server
// sends, a target that the file adapter accepts fits the path field and lies
// inside the data folder (the working directory, or the device root in the
// CE flavour), judged here by normalizing the Linux path it is opened at;
// and the walk to it (locateTarget) is of plain components from the data
// folder down to a file inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/sys/sys.h"
#include "adapters/halvo/target_path.h"
#include "common/text.h"

namespace {

namespace fs = std::filesystem;

// The target field's text: one byte (desktop) or two little-endian bytes
// (CE) per character, up to a NUL, at most the field's room.
text::tstring targetFrom(const uint8_t* data, size_t size) {
  text::tstring target;
  for (size_t at = 0; at + sizeof(tchar) <= size; at += sizeof(tchar)) {
    tchar c = sizeof(tchar) == 1 ? static_cast<tchar>(data[at]) : static_cast<tchar>(data[at] | data[at + 1] << 8);
    if (c == 0 || target.size() == halvo::kTargetPathCapacity - 1) break;
    target.push_back(c);
  }
  return target;
}

// The absolute, lexically normal form of a path, without a trailing '/'.
fs::path absoluteNormal(const fs::path& path) {
  fs::path normal = (path.is_absolute() ? path : fs::current_path() / path).lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

// True when path is folder or lies below it. REQUIRES: both absoluteNormal.
bool liesIn(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<text::tstring> path = halvo::buildTargetPath(targetFrom(data, size));
  if (!path) return 0;
  if (path->size() > halvo::kTargetPathCapacity - 1) std::abort();
  fs::path dataFolder = absoluteNormal(sizeof(tchar) == 1 ? fs::path(".") : fs::path(deviceRoot()));
  if (!liesIn(absoluteNormal(halvo::hostTargetPath(*path)), dataFolder)) std::abort();
  // The walk to it: plain components only, from the data folder, ending in
  // a file inside it.
  std::optional<halvo::TargetLocation> location = halvo::locateTarget(*path);
  if (!location) return 0;
  fs::path walked = location->start;
  for (const std::string& folder : location->folders) {
    if (folder.empty() || folder == "." || folder == ".." || folder.find('/') != std::string::npos) std::abort();
    walked /= folder;
  }
  const std::string& name = location->name;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) std::abort();
  walked /= name;
  if (absoluteNormal(walked) == dataFolder || !liesIn(absoluteNormal(walked), dataFolder)) std::abort();
  return 0;
}
