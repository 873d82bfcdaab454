// Writing a target file: see target_file.h.
#include "adapters/halvo/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

namespace halvo {

TargetFile::~TargetFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TargetFile::open(const std::string& path, Mode mode) {
  assert(fd_ < 0);
  // O_NONBLOCK keeps the open of a pipe from waiting for a reader; such a
  // file is refused below, and the flag does not change writes to a regular
  // file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat status;
  bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (!regular || (mode == Mode::kTruncate && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool TargetFile::append(const uint8_t* data, size_t length) {
  assert(fd_ >= 0);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd_, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TargetFile::close(bool flushToStorage) {
  assert(fd_ >= 0);
  bool flushed = !flushToStorage || ::fsync(fd_) == 0;
  bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return flushed && closed;
}

}  // namespace halvo
