// Replacing a file through a synced temporary: see file_replace.h.
#include "platform/sys/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

// Names tried before giving up on a unique one.
constexpr int kNameAttempts = 100;

// Symbolic links followed from one target before giving up (as the kernel).
constexpr int kMaxLinks = 40;

bool isLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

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

// The mode a new file gets from the umask. The umask can only be read by
// setting it, so /proc tells it where it can.
mode_t umaskMode() {
  if (int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[4096];
    ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got > 0) {
      buffer[got] = '\0';
      const std::string_view status(buffer, static_cast<size_t>(got));
      if (size_t at = status.find("\nUmask:\t"); at != std::string_view::npos) {
        mode_t mask = 0;
        for (size_t i = at + 8; i < status.size() && status[i] >= '0' && status[i] <= '7'; ++i) {
          mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(status[i] - '0'));
        }
        return 0666 & ~mask;
      }
    }
  }
  mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the kernel would follow the link `info` in `folder` (its rule for
// sticky folders that everyone may write: only a link of the follower's own,
// or of the folder's owner).
bool followable(const struct stat& link, const std::string& folder) {
  struct stat holder {};
  if (::stat(folder.c_str(), &holder) != 0) return false;
  const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == holder.st_uid;
}

}  // namespace

bool stillNamed(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

bool isMarkedName(std::string_view name, std::string_view base, std::string_view mark) {
  if (name.size() != base.size() + mark.size() + kUniqueSuffixLength || !name.starts_with(base) ||
      name.substr(base.size(), mark.size()) != mark) {
    return false;
  }
  std::string_view suffix = name.substr(base.size() + mark.size());
  for (char c : suffix) {
    if (!isLetterOrDigit(c)) return false;
  }
  return true;
}

std::string replacedPath(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    const std::string folder = folderOf(current);
    if (!followable(info, folder)) {
      errno = EACCES;
      return "";
    }
    std::string leads(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    ssize_t length = ::readlink(current.c_str(), leads.data(), leads.size());
    if (length < 0) return "";
    if (static_cast<size_t>(length) == leads.size()) {
      errno = ENAMETOOLONG;  // changed while read
      return "";
    }
    leads.resize(static_cast<size_t>(length));
    if (leads.empty()) {
      errno = ENOENT;
      return "";
    }
    current = leads.front() == '/' || current.find('/') == std::string::npos ? leads : folder + "/" + leads;
  }
  errno = ELOOP;
  return "";
}

size_t removeLeftovers(const std::string& folder, std::initializer_list<std::string_view> marks,
                       const std::function<bool(std::string_view base)>& ours) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (listing == nullptr) return 0;
  // The names are gathered first, so that no entry is removed while the
  // folder is read.
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view name(entry->d_name);
    for (std::string_view mark : marks) {
      if (name.size() < mark.size() + kUniqueSuffixLength) continue;
      std::string_view base = name.substr(0, name.size() - mark.size() - kUniqueSuffixLength);
      if (isMarkedName(name, base, mark) && ours(base)) {
        found.emplace_back(name);
        break;
      }
    }
  }
  size_t remaining = 0;
  for (const std::string& name : found) {
    const std::string path = folder + "/" + name;
    // A file whose writer is still at work is held; one that can be locked
    // belongs to a run that ended. It stays locked while it is removed, so
    // a writer that opened it meanwhile sees its name gone and makes another.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT && errno != ELOOP) ++remaining;
      continue;
    }
    struct stat info {};
    bool removed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   stillNamed(fd, path) && ::unlink(path.c_str()) == 0;
    if (!removed && S_ISREG(info.st_mode)) ++remaining;
    ::close(fd);
  }
  if (found.size() > remaining) syncFolderOf(folder + "/.");
  return remaining;
}

void removeLeftoverTemporaries(const std::string& target) {
  const std::string replaced = replacedPath(target);
  if (replaced.empty()) return;
  const std::string base = nameOf(replaced);
  removeLeftovers(folderOf(replaced), {kTemporaryMark}, [&base](std::string_view name) { return name == base; });
}

std::string makeUniqueName(const std::string& base, const std::function<bool(const std::string& name)>& make) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = base + uniqueSuffix();
    if (make(name)) return name;
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

bool syncFolderOf(const std::string& path) {
  int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ReplacementFile::discard() {
  // Removed while still held, so that no cleanup takes it meanwhile.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  close();
  temporary_.clear();
  finished_ = false;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      finished_(other.finished_),
      newFileMode_(other.newFileMode_) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, std::string());
    fd_ = std::exchange(other.fd_, -1);
    finished_ = other.finished_;
    newFileMode_ = other.newFileMode_;
  }
  return *this;
}

bool ReplacementFile::create(const std::string& target, NewFileMode newFileMode, TargetLinks links) {
  target_ = links == TargetLinks::Follow ? replacedPath(target) : target;
  if (target_.empty()) return false;
  newFileMode_ = newFileMode;
  int fd = -1;
  temporary_ = makeUniqueName(target_ + std::string(kTemporaryMark), [&fd](const std::string& name) {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Held from here on. A cleanup that took the new file for a leftover
    // in the moment before holds it or has removed it: another name then.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(fd, name)) {
      ::close(fd);
      fd = -1;
      errno = EEXIST;
      return false;
    }
    return true;
  });
  if (temporary_.empty()) return false;
  fd_ = fd;
  finished_ = false;
  return true;
}

bool ReplacementFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

bool ReplacementFile::finish() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  struct stat old {};
  mode_t mode = newFileMode_ == NewFileMode::OwnerOnly ? mode_t{0600} : umaskMode();
  if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
    // The group first: changing it may clear the set-group bit that the
    // mode then puts back. A group the process may not give is not kept,
    // and what the old file allowed its group is then allowed no group.
    struct stat made {};
    if (::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0 &&
        (::fstat(fd_, &made) != 0 || made.st_gid != old.st_gid)) {
      mode &= static_cast<mode_t>(~(S_ISGID | S_IRWXG));
    }
  }
  finished_ = ::fchmod(fd_, mode) == 0 && ::fsync(fd_) == 0;
  return finished_;
}

std::string ReplacementFile::handOver() {
  close();
  return std::exchange(temporary_, std::string());
}

bool ReplacementFile::putInPlace() {
  if (!finished_ || temporary_.empty()) {
    errno = EINVAL;
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  temporary_.clear();
  close();
  // The content is on disk already; a folder that cannot be synced only
  // leaves the rename itself to the next write-back.
  syncFolderOf(target_);
  return true;
}

bool ReplacementFile::putInPlaceWithoutReplacing() {
  if (!finished_ || temporary_.empty()) {
    errno = EINVAL;
    return false;
  }
  if (!renameWithoutReplacing(temporary_, target_)) {
    int error = errno;
    discard();
    errno = error;
    return false;
  }
  temporary_.clear();
  close();
  syncFolderOf(target_);
  return true;
}

bool linkRefused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EXDEV || error == EMLINK ||
         error == ENOSYS;
}

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // The file system cannot refuse to replace within a rename: a second
  // name, when it takes hard links, keeps a file that appears meanwhile.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (!linkRefused(errno)) return false;
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool replaceFileContents(const std::string& target, std::string_view bytes, NewFileMode newFileMode) {
  ReplacementFile file;
  return file.create(target, newFileMode) && file.write(bytes) && file.commit();
}
