// Replacing a file through a synced temporary: see file_replace.h.
#include "platform/sys/file_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

namespace {

// Names tried before giving up on a unique one.
constexpr int kNameAttempts = 100;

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

}  // namespace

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

void ReplacementFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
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

bool ReplacementFile::create(const std::string& target, NewFileMode newFileMode) {
  target_ = target;
  newFileMode_ = newFileMode;
  int fd = -1;
  temporary_ = makeUniqueName(target + ".new-", [&fd](const std::string& name) {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0;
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
    // mode then puts back. A group the process may not give is left as is.
    [[maybe_unused]] int groupKept = ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
  }
  bool done = ::fchmod(fd_, mode) == 0 && ::fsync(fd_) == 0;
  int error = done ? 0 : errno;
  if (::close(fd_) != 0 && done) {
    done = false;
    error = errno;
  }
  fd_ = -1;
  finished_ = done;
  errno = error;
  return done;
}

std::string ReplacementFile::handOver() { return std::exchange(temporary_, std::string()); }

bool ReplacementFile::putInPlace() {
  if (!finished_ || temporary_.empty()) {
    errno = EINVAL;
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  temporary_.clear();
  // The content is on disk already; a folder that cannot be synced only
  // leaves the rename itself to the next write-back.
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
