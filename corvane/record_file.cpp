// Positional access to one store file, and the shared mapping its walks
// read: see record_file.h.
#include "corvane/record_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/sys/positional_io.h"

namespace corvane {

// What the RecordFiles of one file in this process share: the mapping of
// the file that readCurrent reads. The lock guards every field.
struct RecordFile::SharedFile {
  std::mutex lock;
  // The mapping of the file's first `mapped` bytes; null when there is none.
  const uint8_t* bytes = nullptr;
  // What the file held when its length was last looked at, and so the most
  // that may be read through the mapping.
  uint64_t mapped = 0;
  // False when the file may have been cut short since its length was last
  // looked at.
  bool lengthKnown = false;

  ~SharedFile() { unmap(); }

  bool holds(uint64_t offset, size_t size) const { return size <= mapped && offset <= mapped - size; }

  void unmap() {
    if (bytes != nullptr) ::munmap(const_cast<uint8_t*>(bytes), mapped);
    bytes = nullptr;
    mapped = 0;
  }

  // Maps the first `length` bytes of the file open as fd in place of the
  // mapping held: a mapping of a file that has grown is extended, keeping
  // the pages it has; a new one comes with all its pages, so that a walk
  // does not fault page by page. Leaves none when the file cannot be mapped
  // (reads then go to the file).
  void map(int fd, uint64_t length) {
    if (length == 0 || length > std::numeric_limits<size_t>::max()) {
      unmap();
      return;
    }
    if (bytes != nullptr && length > mapped) {
      void* moved = ::mremap(const_cast<uint8_t*>(bytes), mapped, static_cast<size_t>(length), MREMAP_MAYMOVE);
      if (moved != MAP_FAILED) {
        bytes = static_cast<const uint8_t*>(moved);
        mapped = length;
        return;
      }
    }
    unmap();
    void* made = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (made == MAP_FAILED) return;
    bytes = static_cast<const uint8_t*>(made);
    mapped = length;
  }
};

namespace {

// A file, whatever name opened it.
using FileId = std::pair<dev_t, ino_t>;

// The shared records of the files open in this process (as void: the record
// is private to RecordFile). An entry outlives its last RecordFile until the
// next attach clears it, unless its mapping is kept.
struct Registry {
  std::mutex lock;
  std::map<FileId, std::weak_ptr<void>> files;
  // The records of files that no RecordFile has open any more, whose
  // mappings wait for the file's next opening, oldest first: setting up a
  // mapping and taking it down cost more than a walk over it, and programs
  // open a store for each walk. At most kKeptMappings.
  std::vector<std::shared_ptr<void>> kept;
};

constexpr size_t kKeptMappings = 4;

Registry& registry() {
  static Registry* made = new Registry;  // never destroyed: handles may close during exit
  return *made;
}

void forgetKept(Registry& all, const void* record) {
  std::erase_if(all.kept, [record](const std::shared_ptr<void>& kept) { return kept.get() == record; });
}

}  // namespace

RecordFile::~RecordFile() { close(); }

void RecordFile::close() {
  if (shared_) {
    // The last RecordFile of a mapped file leaves the mapping to the next.
    // Order of locks: the registry's, then a record's.
    Registry& all = registry();
    std::lock_guard<std::mutex> guard(all.lock);
    bool mapped;
    {
      std::lock_guard<std::mutex> sharedGuard(shared_->lock);
      mapped = shared_->bytes != nullptr;
    }
    if (mapped && shared_.use_count() == 1) {
      try {
        all.kept.push_back(shared_);
        if (all.kept.size() > kKeptMappings) all.kept.erase(all.kept.begin());
      } catch (const std::bad_alloc&) {
        // Not kept: the mapping goes with the record.
      }
    }
    shared_.reset();
  }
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
    forgetKept(all, shared_.get());
  } catch (const std::bad_alloc&) {
    shared_.reset();
    return false;
  }
  return true;
}

void RecordFile::forgetMapping(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return;
  Registry& all = registry();
  std::lock_guard<std::mutex> guard(all.lock);
  auto found = all.files.find(FileId(status.st_dev, status.st_ino));
  if (found != all.files.end()) forgetKept(all, found->second.lock().get());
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
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd_ < 0) return false;
  // An older file of that name may have been readable by others; the new
  // store will hold passwords. Failure leaves the mode as it was.
  (void)::fchmod(fd_, S_IRUSR | S_IWUSR);
  if (!attach()) {
    close();
    return false;
  }
  // Handles still open on the file may have mapped it: the mapping goes
  // before the bytes do, so that none of them reads where the file ends.
  bool emptied;
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->unmap();
    emptied = ::ftruncate(fd_, 0) == 0;
  }
  if (!emptied) close();
  return emptied;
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

size_t RecordFile::readCurrent(uint64_t offset, void* data, size_t size) {
  if (shared_ && size > 0) {
    std::lock_guard<std::mutex> guard(shared_->lock);
    SharedFile& file = *shared_;
    if (!file.lengthKnown || !file.holds(offset, size)) {
      // A file cut short loses the mapping at once; one grown since it was
      // mapped is mapped again when the read needs the new bytes.
      uint64_t now = length();
      if (now < file.mapped || (now > file.mapped && !file.holds(offset, size))) file.map(fd_, now);
      file.lengthKnown = true;
    }
    if (file.holds(offset, size)) {
      std::memcpy(data, file.bytes + offset, size);
      return size;
    }
  }
  return readAt(offset, data, size);
}

void RecordFile::markLengthUnknown() {
  if (!shared_) return;
  std::lock_guard<std::mutex> guard(shared_->lock);
  shared_->lengthKnown = false;
}

}  // namespace corvane
