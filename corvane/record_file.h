// Positional access to one store file.
//
// The store's coherence between two handles on one file rests on this
// module: there is no user-space buffer at all. Every read is a positional
// read of the file's current bytes (the "seek before every read" of a
// buffered file, by construction), and every write is a positional write
// that has reached the file when it returns (the "flush every write"), so
// another handle's next read sees it. Files are created with mode 0600: the
// stores hold passwords.
#ifndef TELVAR_CORVANE_RECORD_FILE_H
#define TELVAR_CORVANE_RECORD_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens an existing file for reading and writing. False when it cannot be
  // opened.
  bool open(const std::string& path);
  // Creates the file, or truncates an existing one, with mode 0600. False
  // when it cannot be created.
  bool create(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }

  // Reads size bytes at offset. Returns the number of bytes read, which is
  // short only at the end of the file or on a read error.
  size_t readAt(uint64_t offset, void* data, size_t size) const;
  // Reads exactly size bytes at offset; false when fewer could be read.
  bool readExactly(uint64_t offset, void* data, size_t size) const {
    return readAt(offset, data, size) == size;
  }
  // Writes size bytes at offset; true when all of them reached the file.
  bool writeAt(uint64_t offset, const void* data, size_t size);
  // The file's length in bytes; 0 when it cannot be found.
  uint64_t length() const;

 private:
  int fd_ = -1;
};

}  // namespace corvane

#endif
