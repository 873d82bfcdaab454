// A folder's lock (flock on its lock file): see folder_lock.h.
#include "platform/sys/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace {

// Pause between two tries while another holder keeps the lock.
constexpr std::chrono::milliseconds kRetryPause(20);

// Lock files opened before giving up on one that keeps being replaced.
constexpr int kOpenAttempts = 100;

// True when `fd` is still the file named `path`: a holder may have removed
// it (exclusive holders do, as they let go) between our open and our lock.
bool stillNamed(int fd, const std::string& path) {
  struct stat locked {}, named {};
  return ::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
         locked.st_ino == named.st_ino;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), mode_(other.mode_), path_(std::move(other.path_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    mode_ = other.mode_;
    path_ = std::move(other.path_);
  }
  return *this;
}

FolderLock::Outcome FolderLock::take(const std::string& lockPath, Mode mode, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (int attempt = 0; attempt < kOpenAttempts;) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Outcome::Failed;
    if (::flock(fd, operation) != 0) {
      int error = errno;
      ::close(fd);
      if (error != EWOULDBLOCK) {
        errno = error;
        return Outcome::Failed;
      }
      if (std::chrono::steady_clock::now() >= deadline) return Outcome::Busy;
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    if (stillNamed(fd, lockPath)) {
      fd_ = fd;
      mode_ = mode;
      path_ = lockPath;
      return Outcome::Taken;
    }
    ::close(fd);
    ++attempt;
  }
  errno = EAGAIN;
  return Outcome::Failed;
}

void FolderLock::release() {
  if (fd_ < 0) return;
  // Removed while still held, so no one can hold it beside us meanwhile.
  if (mode_ == Mode::Exclusive) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}
