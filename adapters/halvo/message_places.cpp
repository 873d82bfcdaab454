// The positions file of the file adapter: see message_places.h.
#include "adapters/halvo/message_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "adapters/halvo/target_path.h"
#include "common/byte_fields.h"
#include "platform/sys/positional_io.h"

namespace halvo {

namespace {

constexpr size_t kSlotSize = 512;
constexpr size_t kPathOffset = 24;
constexpr size_t kPathBytes = kSlotSize - kPathOffset;
// A target path of the widest flavour, in UTF-8, with room for its zero.
static_assert((kTargetPathCapacity - 1) * 3 < kPathBytes, "a target path fits its slot");

using Slot = std::array<uint8_t, kSlotSize>;

// The path field of a slot: the path's UTF-8 bytes, zero-filled.
std::array<uint8_t, kPathBytes> pathField(const text::tstring& targetPath) {
  std::array<uint8_t, kPathBytes> field{};
  std::string utf8 = text::toNarrow(text::tstring_view(targetPath));
  std::memcpy(field.data(), utf8.data(), std::min(utf8.size(), kPathBytes - 1));
  return field;
}

void putU64(uint8_t* p, uint64_t v) {
  bytes::putU32(p, static_cast<uint32_t>(v));
  bytes::putU32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t getU64(const uint8_t* p) { return bytes::getU32(p) | (static_cast<uint64_t>(bytes::getU32(p + 4)) << 32); }

std::string positionsFilePath() { return hostTargetPath(kPositionsFileName); }

// An open positions file, closed when it goes.
class PositionsFile {
 public:
  explicit PositionsFile(bool forWriting) {
    int flags = (forWriting ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
    fd_ = ::open(positionsFilePath().c_str(), flags, 0600);
    struct stat status;
    if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~PositionsFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PositionsFile(const PositionsFile&) = delete;
  PositionsFile& operator=(const PositionsFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // The index of the slot whose path field is `field`; otherwise the index
  // after the last whole slot (where a new slot goes), with found false.
  size_t findSlot(const std::array<uint8_t, kPathBytes>& field, Slot* slot, bool* found) const {
    size_t index = 0;
    *found = false;
    while (positional_io::readAt(fd_, index * kSlotSize, slot->data(), kSlotSize) == kSlotSize) {
      if (std::memcmp(slot->data() + kPathOffset, field.data(), kPathBytes) == 0) {
        *found = true;
        return index;
      }
      ++index;
    }
    return index;
  }

  bool writeSlot(size_t index, const Slot& slot) {
    return positional_io::writeAt(fd_, index * kSlotSize, slot.data(), kSlotSize) && ::fdatasync(fd_) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::optional<MessagePlace> findMessagePlace(const text::tstring& targetPath) {
  PositionsFile file(false);
  if (!file.isOpen()) return std::nullopt;
  Slot slot;
  bool found = false;
  file.findSlot(pathField(targetPath), &slot, &found);
  if (!found) return std::nullopt;
  MessagePlace place;
  place.message = bytes::getI32(slot.data());
  place.start = getU64(slot.data() + 8);
  place.end = getU64(slot.data() + 16);
  return place;
}

bool saveMessagePlace(const text::tstring& targetPath, const MessagePlace& place) {
  PositionsFile file(true);
  if (!file.isOpen()) return false;
  std::array<uint8_t, kPathBytes> field = pathField(targetPath);
  Slot slot;
  bool found = false;
  size_t index = file.findSlot(field, &slot, &found);
  slot.fill(0);
  bytes::putI32(slot.data(), place.message);
  putU64(slot.data() + 8, place.start);
  putU64(slot.data() + 16, place.end);
  std::memcpy(slot.data() + kPathOffset, field.data(), kPathBytes);
  return file.writeSlot(index, slot);
}

}  // namespace halvo
