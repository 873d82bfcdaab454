// Target paths of the file adapter: see target_path.h.
#include "adapters/halvo/target_path.h"

#include <algorithm>
#include <filesystem>

#include "platform/sys/sys.h"

namespace halvo {

namespace {

#if defined(TELVAR_CE) && TELVAR_CE
// The CE flavour puts "\" before a relative target, so it counts from the device root; the desktop
// flavour adds nothing, so it counts from the working directory.
constexpr bool kDeviceFlavour = true;
constexpr const tchar* kRelativePrefix = T("\\");
#else
constexpr bool kDeviceFlavour = false;
constexpr const tchar* kRelativePrefix = T("");
#endif

bool isSeparator(tchar c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(tchar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool hasParentComponent(text::tstring_view path) {
  size_t start = 0;
  // The loop runs while start <= size, so the piece after a trailing separator is checked too;
  // "a/..\b" splits into "a", ".." and "b" and is refused.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (path.substr(start, end - start) == text::tstring_view(T(".."))) return true;
    start = end + 1;
  }
  return false;
}

std::string withSlashes(text::tstring_view path) {
  std::string narrow = text::toNarrow(path);
  std::replace(narrow.begin(), narrow.end(), '\\', '/');
  return narrow;
}

// The part of an absolute Linux path below the working directory; nothing
// when the path names the directory itself or lies outside it. The working
// directory is the kernel's name for it, free of links, so the part below
// it is walked from "." as any relative target is. REQUIRES: no ".."
// component.
std::optional<std::filesystem::path> belowWorkingDirectory(const std::string& absolute) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  folder = folder.lexically_normal();
  std::filesystem::path target = std::filesystem::path(absolute).lexically_normal();
  // The target lies below the folder only when every folder component matches and the target has
  // more. With the working directory /w, "/w/d/f" gives "d/f", "/w" gives nothing, and "/x/f"
  // gives nothing.
  auto [inFolder, inTarget] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  if (inFolder != folder.end() || inTarget == target.end()) return std::nullopt;
  std::filesystem::path below;
  for (; inTarget != target.end(); ++inTarget) below /= *inTarget;
  return below;
}

bool liesInWorkingDirectory(const std::string& absolute) { return belowWorkingDirectory(absolute).has_value(); }

// The last component of a path: what follows its last separator.
text::tstring_view lastComponent(text::tstring_view path) {
  size_t at = path.size();
  while (at > 0 && !isSeparator(path[at - 1])) --at;
  return path.substr(at);
}

bool isAcceptedTarget(text::tstring_view target) {
  // The checks run in this order, and the first that fails refuses the target; the
  // working-directory test comes last because it queries the file system.
  if (target.empty() || target[0] == '~') return false;
  if (target.size() >= 2 && isSeparator(target[0]) && isSeparator(target[1])) return false;  // UNC
  if (target.size() >= 2 && isAsciiLetter(target[0]) && target[1] == ':') return false;      // drive
  if (hasParentComponent(target)) return false;
  if (lastComponent(target) == text::tstring_view(kPositionsFileName)) return false;
  // Only the desktop flavour tests absolute targets, because in the CE flavour a leading separator
  // already means the device root.
  if (!kDeviceFlavour && isSeparator(target[0])) return liesInWorkingDirectory(withSlashes(target));
  return true;
}

}  // namespace

std::optional<text::tstring> buildTargetPath(text::tstring_view target) {
  if (!isAcceptedTarget(target)) return std::nullopt;
  text::tstring path;
  // In the CE flavour, "data\f.txt" becomes "\data\f.txt", while ".\f.txt" and "\f.txt" are kept
  // as they are.
  if (target[0] != '.' && !isSeparator(target[0])) path = kRelativePrefix;
  path += target;
  // The capacity includes the terminator, so the path may hold at most 99 characters.
  if (path.size() > kTargetPathCapacity - 1) return std::nullopt;
  return path;
}

std::optional<TargetLocation> locateTarget(text::tstring_view targetPath) {
  std::string path = withSlashes(targetPath);
  TargetLocation location;
  if (kDeviceFlavour) {
    location.start = deviceRoot();
  } else {
    // An absolute desktop path is reduced to its part below the working directory, so that every
    // walk starts at ".".
    location.start = ".";
    if (!path.empty() && path[0] == '/') {
      std::optional<std::filesystem::path> below = belowWorkingDirectory(path);
      if (!below) return std::nullopt;
      path = below->string();
    }
  }
  // The path is refused before splitting if it is empty or ends in '/', so "a/b/" never names "b"
  // as a file.
  if (path.empty() || path.back() == '/') return std::nullopt;
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string component = path.substr(start, end - start);
    if (component == "..") return std::nullopt;
    // Empty and "." pieces are dropped: "./x//y" gives the folders ["x"] and the name "y".
    if (!component.empty() && component != ".") components.push_back(std::move(component));
    start = end + 1;
  }
  if (components.empty()) return std::nullopt;
  location.name = std::move(components.back());
  components.pop_back();
  location.folders = std::move(components);
  return location;
}

std::string hostTargetPath(text::tstring_view targetPath) {
  if (!kDeviceFlavour) return withSlashes(targetPath);
  text::tstring rooted;
  // A relative CE path gets a leading "\" first, so hostPath always receives a path from the
  // device root.
  if (targetPath.empty() || !isSeparator(targetPath[0])) rooted = T("\\");
  rooted += targetPath;
  return hostPath(text::toNarrow(text::tstring_view(rooted)));
}

}  // namespace halvo
