// Positional access to one store file, with read windows: see record_file.h.
#include "corvane/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "platform/sys/positional_io.h"

namespace corvane {

// What the RecordFiles of one file in this process share: the list of them,
// whose windows each write brings up to date. The lock guards that list and
// every window of its members.
struct RecordFile::SharedFile {
  std::mutex lock;
  std::vector<RecordFile*> files;
};

namespace {

// A file, whatever name opened it.
using FileId = std::pair<dev_t, ino_t>;

// The shared records of the files open in this process (as void: the record
// is private to RecordFile). An entry outlives its last RecordFile until the
// next attach clears it.
struct Registry {
  std::mutex lock;
  std::map<FileId, std::weak_ptr<void>> files;
};

Registry& registry() {
  static Registry* made = new Registry;  // never destroyed: handles may close during exit
  return *made;
}

bool overlaps(uint64_t start, size_t size, uint64_t otherStart, size_t otherSize) {
  return start < otherStart + otherSize && otherStart < start + size;
}

}  // namespace

RecordFile::~RecordFile() { close(); }

void RecordFile::close() {
  if (shared_) {
    std::lock_guard<std::mutex> guard(shared_->lock);
    std::erase(shared_->files, this);
  }
  shared_.reset();
  for (Window& window : windows_) window = Window();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RecordFile::attach() {
  struct stat status;
  if (::fstat(fd_, &status) != 0) return false;
  try {
    Registry& all = registry();
    std::lock_guard<std::mutex> guard(all.lock);
    std::erase_if(all.files, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<void>& entry = all.files[FileId(status.st_dev, status.st_ino)];
    shared_ = std::static_pointer_cast<SharedFile>(entry.lock());
    if (!shared_) {
      shared_ = std::make_shared<SharedFile>();
      entry = shared_;
    }
    std::lock_guard<std::mutex> sharedGuard(shared_->lock);
    shared_->files.push_back(this);
  } catch (const std::bad_alloc&) {
    shared_.reset();
    return false;
  }
  return true;
}

bool RecordFile::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return false;
  if (!attach()) {
    close();
    return false;
  }
  return true;
}

bool RecordFile::create(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd_ < 0) return false;
  // An older file of that name may have been readable by others; the new
  // store will hold passwords. Failure leaves the mode as it was.
  (void)::fchmod(fd_, S_IRUSR | S_IWUSR);
  if (!attach()) {
    close();
    return false;
  }
  // The truncation took every byte from under the windows of handles still
  // open on the file.
  std::lock_guard<std::mutex> guard(shared_->lock);
  for (RecordFile* file : shared_->files) {
    for (Window& window : file->windows_) window.size = 0;
  }
  return true;
}

size_t RecordFile::readAt(uint64_t offset, void* data, size_t size) const {
  return positional_io::readAt(fd_, offset, data, size);
}

bool RecordFile::writeAt(uint64_t offset, const void* data, size_t size) {
  bool written = positional_io::writeAt(fd_, offset, data, size);
  if (shared_ && size > 0) patchWindows(offset, static_cast<const uint8_t*>(data), size, written);
  return written;
}

void RecordFile::patchWindows(uint64_t offset, const uint8_t* data, size_t size, bool written) {
  std::lock_guard<std::mutex> guard(shared_->lock);
  for (RecordFile* file : shared_->files) {
    for (Window& window : file->windows_) {
      if (!overlaps(offset, size, window.offset, window.size)) continue;
      if (!written) {
        window.size = 0;
        continue;
      }
      uint64_t start = std::max(offset, window.offset);
      uint64_t end = std::min(offset + size, window.offset + window.size);
      std::memcpy(window.bytes.data() + (start - window.offset), data + (start - offset), end - start);
    }
  }
}

uint64_t RecordFile::length() const {
  struct stat status;
  if (::fstat(fd_, &status) != 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}

bool RecordFile::readWindow(size_t index, uint64_t offset, void* data, size_t size) const {
  if (!shared_) return false;
  std::lock_guard<std::mutex> guard(shared_->lock);
  const Window& window = windows_[index];
  if (window.size == 0 || offset < window.offset || offset - window.offset > window.size || size > window.size - (offset - window.offset)) {
    return false;
  }
  if (size > 0) std::memcpy(data, window.bytes.data() + (offset - window.offset), size);
  return true;
}

bool RecordFile::fillWindow(size_t index, uint64_t offset, size_t size) {
  if (!shared_ || size == 0 || size > kMaxWindowSize) return false;
  std::lock_guard<std::mutex> guard(shared_->lock);
  Window& window = windows_[index];
  window.size = 0;
  try {
    if (window.bytes.size() < size) window.bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!readExactly(offset, window.bytes.data(), size)) return false;
  window.offset = offset;
  window.size = size;
  return true;
}

void RecordFile::dropWindows() {
  if (!shared_) return;
  std::lock_guard<std::mutex> guard(shared_->lock);
  for (Window& window : windows_) window.size = 0;
}

}  // namespace corvane
