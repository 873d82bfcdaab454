// Positional access to one store file, and the shared mapping its walks read.
//
// The store's coherence between handles on one file rests on this module.
// Every write is a positional write that has reached the file when it
// returns (the "flush every write"), so every later read of the file, by
// any handle of any process, sees it; readAt always reads the file's current
// bytes (the "seek before every read" of a buffered file, by construction).
//
// A walk reads slot tables and records through readCurrent: a copy out of a
// read-only shared mapping of the file, which costs no system call. The
// mapping shows the file's own pages, so every read through it sees what
// any handle, of this process or another, wrote before it: there is nothing
// to bring up to date and nothing to drop. The RecordFiles of one file (the
// same device and inode, whatever name opened it) share one mapping, and
// when the last of them closes the mapping waits for the file's next
// opening (up to four files' mappings, the oldest let go first; a store's
// deletion lets go of its mapping): a program that opens a store for each
// walk maps it once.
//
// A mapping faults (SIGBUS) where the file no longer holds the bytes, so no
// read touches it beyond the length the file had when last looked at: a
// read past that length looks again (and maps the longer file, or reads with
// pread, short at the end of the file); create() takes the mapping away
// before it cuts the file; and every header read (markLengthUnknown) makes
// the next read through the mapping look at the length first, so a file
// that another process cut short before a walk's head call is read with
// short reads. What the mapping cannot survive is another process cutting
// the file short in the middle of a walk (between its head call and a later
// step): the system's programs cut a store only by creating it anew, and
// they create only stores that they cannot open.
//
// Files are created with mode 0600: the stores hold passwords.
#ifndef TELVAR_CORVANE_RECORD_FILE_H
#define TELVAR_CORVANE_RECORD_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens an existing file for reading and writing. False when it cannot be
  // opened.
  bool open(const std::string& path);
  // Creates the file, or empties an existing one, with mode 0600. False
  // when it cannot be created.
  bool create(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }

  // Reads size bytes at offset from the file. Returns the number of bytes
  // read, which is short only at the end of the file or on a read error.
  size_t readAt(uint64_t offset, void* data, size_t size) const;
  // Reads exactly size bytes at offset; false when fewer could be read.
  bool readExactly(uint64_t offset, void* data, size_t size) const {
    return readAt(offset, data, size) == size;
  }
  // Writes size bytes at offset; true when all of them reached the file.
  bool writeAt(uint64_t offset, const void* data, size_t size);
  // The file's length in bytes; 0 when it cannot be found.
  uint64_t length() const;

  // Reads as readAt does, the same bytes, through the file's mapping when
  // the file is known to hold all of them (no system call); otherwise looks
  // at the file's length, maps the file anew when it has grown to hold
  // them, and reads with readAt when it does not.
  size_t readCurrent(uint64_t offset, void* data, size_t size);
  bool readCurrentExactly(uint64_t offset, void* data, size_t size) {
    return readCurrent(offset, data, size) == size;
  }
  // Makes the next readCurrent on this file look at its length before it
  // trusts the mapping: another process may have cut the file short.
  void markLengthUnknown();

  // Lets go of the mapping kept for the file at path, which no RecordFile
  // has open (before the file is deleted: the mapping would keep its bytes
  // on the disk).
  static void forgetMapping(const std::string& path);

 private:
  struct SharedFile;

  void close();
  // Joins the shared record of the open file. False when the file cannot be
  // identified or memory runs out.
  bool attach();

  int fd_ = -1;
  std::shared_ptr<SharedFile> shared_;
};

}  // namespace corvane

#endif
