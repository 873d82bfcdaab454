// Writing a target file: see target_file.h.
#include "adapters/halvo/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <utility>

#include "adapters/halvo/own_files.h"

#include "platform/sys/positional_io.h"

namespace halvo {

TargetFile::~TargetFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TargetFile::Opened TargetFile::open(const TargetLocation& location, bool create) {
  assert(fd_ < 0);
  // The start is the data folder as configured (the device root may be a
  // link the user made); below it nothing is followed.
  Descriptor folder(::open(location.start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return Opened::kFailed;
  for (const std::string& component : location.folders) {
    Descriptor next(::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      struct stat status;
      bool link = ::fstatat(folder.get(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISLNK(status.st_mode);
      return link ? Opened::kLinkOnPath : Opened::kFailed;
    }
    folder = std::move(next);
    if (isDatabaseFolder(folder.get())) return Opened::kOwnFile;
  }
  if (isOwnFile(folder.get(), location.name)) return Opened::kOwnFile;
  // O_NONBLOCK keeps the open of a pipe from waiting for a reader; such a
  // file is refused below, and the flag does not change writes to a regular
  // file.
  int fd = ::openat(folder.get(), location.name.c_str(),
                    O_WRONLY | (create ? O_CREAT : 0) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return Opened::kFailed;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return Opened::kFailed;
  }
  fd_ = fd;
  return Opened::kOpened;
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
