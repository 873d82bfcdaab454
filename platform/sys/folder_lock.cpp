// A folder's lock (flock on its lock file): see folder_lock.h.
#include "platform/sys/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/sys/file_replace.h"

namespace {

// Pause between two tries while another holder keeps the lock.
constexpr std::chrono::milliseconds kRetryPause(20);

// Lock files opened before giving up on one that keeps being replaced.
constexpr int kOpenAttempts = 100;

// Opens the lock file for reading, making it when it is missing: a new one
// readable by every user of the folder. -1 (errno) when it can be neither.
int openLockFile(const std::string& path) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::fchmod(fd, 0644);  // not narrowed by the umask: others lock with it too
      return fd;
    }
    if (errno != EEXIST) return -1;  // else made by another run meanwhile
  }
}

bool folderNotWritable(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::Outcome FolderLock::take(const std::string& lockPath, Mode mode, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (int attempt = 0; attempt < kOpenAttempts;) {
    int fd = openLockFile(lockPath);
    if (fd < 0) {
      if (mode == Mode::Shared && folderNotWritable(errno)) {
        struct stat info {};
        int error = errno;
        bool missing = ::lstat(lockPath.c_str(), &info) != 0 && errno == ENOENT;
        errno = error;
        if (missing) return Outcome::NoLockFile;
      }
      return Outcome::Failed;
    }
    int locked = ::flock(fd, operation);
    if (locked != 0 && errno == EBADF) {
      // A file system that emulates flock with record locks wants a file
      // open for writing for an exclusive one.
      ::close(fd);
      fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) return Outcome::Failed;
      locked = ::flock(fd, operation);
    }
    if (locked != 0) {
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
  ::close(fd_);
  fd_ = -1;
}
