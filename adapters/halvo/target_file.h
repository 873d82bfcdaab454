// The local file that one server message is written to: opened for one
// message and closed again, so that it is open only inside vostApplyMessage.
//
// A message's data is written at the offset where the message begins, and
// the file then ends where the data ends, so that writing the same message
// again leaves the same file.
//
// Only a regular file is written: the final path component is not followed
// when it is a symbolic link, and anything else that is not a regular file
// (a folder, a pipe, a device) counts as a file that cannot be opened. New
// files get mode 0644 (less the umask).
#ifndef TELVAR_HALVO_TARGET_FILE_H
#define TELVAR_HALVO_TARGET_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace halvo {

class TargetFile {
 public:
  TargetFile() = default;
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Opens the file at the Linux path for writing, creating it when missing
  // if `create`. False when it cannot be opened.
  bool open(const std::string& path, bool create);

  // The file's size; nothing when it cannot be read. REQUIRES: open.
  std::optional<uint64_t> size() const;

  // Writes all of data at offset, then cuts the file off after it. False
  // when not all of it could be written or the file not cut. REQUIRES: open.
  bool writeAndEnd(uint64_t offset, const uint8_t* data, size_t length);

  // Pushes the file's data to storage and closes it. False when the flush or
  // the close failed. REQUIRES: open.
  bool flushAndClose();

 private:
  int fd_ = -1;
};

}  // namespace halvo

#endif
