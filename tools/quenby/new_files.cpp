// How the Palm table tools write files: see new_files.h.
#include "tools/quenby/new_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

#include "platform/sys/sys.h"
#include "tools/quenby/texts.h"

namespace palmtools {

namespace {

// Names tried before giving up on a unique one.
constexpr int kNameAttempts = 100;

void print(std::FILE* out, const char* format, const std::string& path) { std::fprintf(out, format, path.c_str()); }

void print(std::FILE* out, const char* format, const std::string& first, const std::string& second) {
  std::fprintf(out, format, first.c_str(), second.c_str());
}

// Six letters or digits, different in every run and thread.
std::string uniqueSuffix() {
  static const char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator(std::random_device{}() ^
                                         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                         (static_cast<uint64_t>(::getpid()) << 32));
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kCharacters[generator() % (sizeof kCharacters - 1)];
  return suffix;
}

// Calls make(name) with names `base` + a unique suffix until one is made
// (make answers true) or fails for another reason than a name already
// taken (EEXIST). The name made, or empty with errno from the last try.
template <typename Make>
std::string makeUnique(const std::string& base, Make make) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = base + uniqueSuffix();
    if (make(name)) return name;
    if (errno != EEXIST) return "";
  }
  return "";
}

// Keeps the file at `path` under a second name of its own,
// "<path>.old-XXXXXX" (a hard link), in *kept. True also when there is no
// such file (then *kept is empty).
bool keepAside(const std::string& path, std::string* kept) {
  *kept = makeUnique(path + ".old-", [&](const std::string& name) { return ::link(path.c_str(), name.c_str()) == 0; });
  return !kept->empty() || errno == ENOENT;
}

// What putting one file in place has done so far, to be undone.
struct Replacement {
  std::string hostTarget;
  std::string shownTarget;
  std::string oldContent;                                   // the replaced target kept aside; empty when none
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
bool replace(const std::string& temporary, const std::vector<std::string>& companions, Replacement& r) {
  if (!keepAside(r.hostTarget, &r.oldContent)) return false;
  for (const std::string& suffix : companions) {
    const std::string companion = r.hostTarget + suffix;
    std::string kept;
    if (!keepAside(companion, &kept)) return false;
    if (kept.empty()) continue;
    r.companions.emplace_back(kept, companion);
    if (::unlink(companion.c_str()) != 0) return false;
  }
  if (::rename(temporary.c_str(), r.hostTarget.c_str()) != 0) return false;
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

NewFile::~NewFile() {
  close();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

NewFile::NewFile(NewFile&& other) noexcept
    : target_(std::move(other.target_)),
      hostTarget_(std::move(other.hostTarget_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_) {
  other.temporary_.clear();
  other.fd_ = -1;
}

bool NewFile::create(const std::string& target, std::FILE* out) {
  target_ = target;
  hostTarget_ = desktopPath(target);
  int fd = -1;
  temporary_ = makeUnique(hostTarget_ + ".new-", [&](const std::string& name) {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0;
  });
  if (temporary_.empty()) {
    print(out, palmtexts::kCannotOpen, target);
    return false;
  }
  fd_ = fd;
  return true;
}

bool NewFile::close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

bool putInPlace(std::vector<NewFile>& files, const std::vector<std::string>& companions, std::FILE* out) {
  std::vector<Replacement> done;
  done.reserve(files.size());
  for (NewFile& file : files) {
    done.push_back(Replacement{file.hostTarget_, file.target_, "", {}, false});
    if (!file.close()) {
      print(out, palmtexts::kCannotWrite, file.target_);
    } else if (replace(file.temporary_, companions, done.back())) {
      file.temporary_.clear();
      continue;
    } else {
      print(out, palmtexts::kCannotReplace, file.target_);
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
