// Writing a target file: see target_file.h.
#include "adapters/halvo/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>

#include "platform/sys/positional_io.h"

namespace halvo {

TargetFile::~TargetFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TargetFile::open(const std::string& path, bool create) {
  assert(fd_ < 0);
  // O_NONBLOCK keeps the open of a pipe from waiting for a reader; such a
  // file is refused below, and the flag does not change writes to a regular
  // file.
  int fd = ::open(path.c_str(), O_WRONLY | (create ? O_CREAT : 0) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::optional<uint64_t> TargetFile::size() const {
  assert(fd_ >= 0);
  struct stat status;
  if (::fstat(fd_, &status) != 0) return std::nullopt;
  return static_cast<uint64_t>(status.st_size);
}

bool TargetFile::writeAndEnd(uint64_t offset, const uint8_t* data, size_t length) {
  assert(fd_ >= 0);
  return positional_io::writeAt(fd_, offset, data, length) && ::ftruncate(fd_, static_cast<off_t>(offset + length)) == 0;
}

bool TargetFile::flushAndClose() {
  assert(fd_ >= 0);
  bool flushed = ::fsync(fd_) == 0;
  bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return flushed && closed;
}

}  // namespace halvo
