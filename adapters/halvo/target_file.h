// The local file that one server message is written to: opened for one
// message and closed again, so that it is open only inside vostApplyMessage.
//
// Only a regular file is written: the final path component is not followed
// when it is a symbolic link, and anything else that is not a regular file
// (a folder, a pipe, a device) counts as a file that cannot be opened. New
// files get mode 0644 (less the umask).
#ifndef TELVAR_HALVO_TARGET_FILE_H
#define TELVAR_HALVO_TARGET_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvo {

class TargetFile {
 public:
  enum class Mode { kTruncate, kAppend };

  TargetFile() = default;
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Opens (creating it when missing) the file at the Linux path for writing
  // at its end; kTruncate empties it first. False when it cannot be opened.
  bool open(const std::string& path, Mode mode);

  // Writes all of data at the end of the file. False when not all of it
  // could be written. REQUIRES: open.
  bool append(const uint8_t* data, size_t length);

  // Closes the file, first pushing its data to storage when flushToStorage.
  // False when the flush or the close failed. REQUIRES: open.
  bool close(bool flushToStorage);

 private:
  int fd_ = -1;
};

}  // namespace halvo

#endif
