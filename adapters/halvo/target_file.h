// The local file that one server message is written to: opened for one
// message and closed again, so that it is open only inside vostApplyMessage.
//
// A message's data is written at the offset where the message begins, and
// the file then ends where the data ends, so that writing the same message
// again leaves the same file.
//
// The file is reached by a walk from the location's start, one folder at a
// time, none of them followed when it is a symbolic link, so the target is
// where its path says, inside the data folder. Only a regular file is
// written: the final component is not followed when it is a symbolic link,
// and anything else that is not a regular file (a folder, a pipe, a device)
// counts as a file that cannot be opened. No folder of the device database
// is entered and none of the client's own files opened (own_files.h). New
// files get mode 0644 (less the umask); no folder is made.
#ifndef TELVAR_HALVO_TARGET_FILE_H
#define TELVAR_HALVO_TARGET_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "adapters/halvo/target_path.h"

namespace halvo {

class TargetFile {
 public:
  TargetFile() = default;
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  enum class Opened {
    kOpened,
    kFailed,      // missing (and not to be created), not a regular file, or not writable
    kLinkOnPath,  // a folder on the path is a symbolic link
    kOwnFile,     // one of the client's own files, or in a folder of the device database
  };

  // Opens the file at the location for writing, creating it when missing if
  // `create`. Nothing is created unless kOpened.
  Opened open(const TargetLocation& location, bool create);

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
