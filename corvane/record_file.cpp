// Positional access to one store file: see record_file.h.
#include "corvane/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/sys/positional_io.h"

namespace corvane {

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

RecordFile::RecordFile(RecordFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool RecordFile::open(const std::string& path) {
  *this = RecordFile();
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  return fd_ >= 0;
}

bool RecordFile::create(const std::string& path) {
  *this = RecordFile();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd_ < 0) return false;
  // An older file of that name may have been readable by others; the new
  // store will hold passwords. Failure leaves the mode as it was.
  (void)::fchmod(fd_, S_IRUSR | S_IWUSR);
  return true;
}

size_t RecordFile::readAt(uint64_t offset, void* data, size_t size) const {
  return positional_io::readAt(fd_, offset, data, size);
}

bool RecordFile::writeAt(uint64_t offset, const void* data, size_t size) {
  return positional_io::writeAt(fd_, offset, data, size);
}

uint64_t RecordFile::length() const {
  struct stat status;
  if (::fstat(fd_, &status) != 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}

}  // namespace corvane
