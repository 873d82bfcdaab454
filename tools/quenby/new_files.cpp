// How the Palm table tools write files: see new_files.h.
#include "tools/quenby/new_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/sys/file_replace.h"
#include "platform/sys/sys.h"
#include "tools/quenby/texts.h"

namespace palmtools {

namespace {

void print(std::FILE* out, const char* format, const std::string& path) { std::fprintf(out, format, path.c_str()); }

void print(std::FILE* out, const char* format, const std::string& first, const std::string& second) {
  std::fprintf(out, format, first.c_str(), second.c_str());
}

// Keeps the file at `path` under a name of its own, "<path>.old-XXXXXX", in
// *kept: a hard link, so that `path` stays in place, or, where the file
// system refuses hard links (or `moveAway`), the file itself moved there;
// *moved tells which. True also when there is no such file (then *kept is
// empty).
bool keepAside(const std::string& path, bool moveAway, std::string* kept, bool* moved) {
  *moved = moveAway;
  *kept = makeUniqueName(path + ".old-", [&](const std::string& name) {
    if (!*moved) {
      if (::link(path.c_str(), name.c_str()) == 0) return true;
      if (!linkRefused(errno)) return false;
      *moved = true;
    }
    return renameWithoutReplacing(path, name);
  });
  return !kept->empty() || errno == ENOENT;
}

// What putting one file in place has done so far, to be undone.
struct Replacement {
  std::string hostTarget;
  std::string shownTarget;
  std::string oldContent;                                   // the replaced target kept aside; empty when none
  bool oldMoved = false;                                    // the target itself moved there (no hard link)
  std::vector<std::pair<std::string, std::string>> companions;  // (kept as, taken from)
  bool replaced = false;

  // A path beside the target as the tool shows it.
  std::string shown(const std::string& hostPath) const { return shownTarget + hostPath.substr(hostTarget.size()); }
};

// Puts the old target and its companions back; a file that cannot be put
// back is named with where its content is kept.
void undo(Replacement& r, std::FILE* out) {
  if (r.replaced) {
    if (r.oldContent.empty()) {
      if (::unlink(r.hostTarget.c_str()) != 0) print(out, palmtexts::kCannotRemove, r.shownTarget);
    } else if (::rename(r.oldContent.c_str(), r.hostTarget.c_str()) != 0) {
      print(out, palmtexts::kNotPutBack, r.shownTarget, r.shown(r.oldContent));
    }
  } else if (r.oldMoved) {
    if (::rename(r.oldContent.c_str(), r.hostTarget.c_str()) != 0) {
      print(out, palmtexts::kNotPutBack, r.shownTarget, r.shown(r.oldContent));
    }
  } else if (!r.oldContent.empty()) {
    ::unlink(r.oldContent.c_str());  // the target was not touched: the second name goes
  }
  for (auto companion = r.companions.rbegin(); companion != r.companions.rend(); ++companion) {
    if (::rename(companion->first.c_str(), companion->second.c_str()) != 0) {
      print(out, palmtexts::kNotPutBack, r.shown(companion->second), r.shown(companion->first));
    }
  }
}

// Puts one file in place, recording each step in r. False at the first
// step that fails.
bool replace(ReplacementFile& file, const std::vector<std::string>& companions, Replacement& r) {
  for (const std::string& suffix : companions) {
    const std::string companion = r.hostTarget + suffix;
    std::string kept;
    bool moved = true;
    if (!keepAside(companion, true, &kept, &moved)) return false;
    if (!kept.empty()) r.companions.emplace_back(kept, companion);
  }
  // Only a file is replaced (a folder moved away would be replaced).
  struct stat target {};
  if (::lstat(r.hostTarget.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Kept last, right before the rename: without hard links the target is
  // missing between the two.
  if (!keepAside(r.hostTarget, false, &r.oldContent, &r.oldMoved)) return false;
  if (!file.putInPlace()) return false;
  r.replaced = true;
  return true;
}

}  // namespace

bool claimFolder(const std::string& folder, FolderLock::Mode mode, FolderLock& lock, std::FILE* out) {
  const std::string shown = folder + kLockFileName;
  switch (lock.take(desktopPath(shown), mode, kLockWait)) {
    case FolderLock::Outcome::Taken:
      return true;
    case FolderLock::Outcome::Busy:
      print(out, palmtexts::kFolderLocked, shown);
      return false;
    case FolderLock::Outcome::Failed:
      break;
  }
  print(out, palmtexts::kCannotOpen, shown);
  return false;
}

bool NewFile::create(const std::string& target, std::FILE* out) {
  target_ = target;
  if (file_.create(desktopPath(target))) return true;
  print(out, palmtexts::kCannotOpen, target);
  return false;
}

bool NewFile::putInPlaceAlone(std::FILE* out) {
  if (file_.putInPlace()) return true;
  print(out, palmtexts::kCannotReplace, target_, std::strerror(errno));
  return false;
}

bool putInPlace(std::vector<NewFile>& files, const std::vector<std::string>& companions, std::FILE* out) {
  std::vector<Replacement> done;
  done.reserve(files.size());
  for (NewFile& file : files) {
    done.push_back(Replacement{file.file_.target(), file.target_, "", false, {}, false});
    if (replace(file.file_, companions, done.back())) {
      continue;
    } else {
      print(out, palmtexts::kCannotReplace, file.target_, std::strerror(errno));
    }
    for (auto replacement = done.rbegin(); replacement != done.rend(); ++replacement) undo(*replacement, out);
    return false;
  }
  for (const Replacement& replacement : done) {
    if (!replacement.oldContent.empty()) ::unlink(replacement.oldContent.c_str());
    for (const auto& companion : replacement.companions) ::unlink(companion.first.c_str());
  }
  return true;
}

}  // namespace palmtools
