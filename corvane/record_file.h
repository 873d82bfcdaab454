// Positional access to one store file, with read windows.
//
// The store's coherence between two handles on one file rests on this
// module. Every write is a positional write that has reached the file when
// it returns (the "flush every write"), so another handle's next read of the
// file sees it; readAt always reads the file's current bytes (the "seek
// before every read" of a buffered file, by construction).
//
// A walk over a store reads slot tables and records many at a time through
// windows: copies of ranges of the file kept in the RecordFile. A window
// never goes stale through this process: every RecordFile on the same file
// (the same device and inode, whatever name opened it) is registered in one
// shared record, and each write copies its bytes into every window of every
// RecordFile of that file that overlaps it (a write that fails empties those
// windows, and creating a file over an open one empties them all). So
// handles used in turn by one thread see each other's writes at once,
// through windows or not. (The shared records live in this library: the
// engine and its plug-ins reach the stores through the one copy of it that
// the process loads from the engine's folder.) What another process writes is not seen by a
// window: the store empties a handle's windows whenever it reads the header
// back (dropWindows), so such writes are seen from the next head, tail,
// insert or remove call on. The windows are plain memory filled by pread:
// a file that shrinks under them cannot fault a read.
//
// Files are created with mode 0600: the stores hold passwords.
#ifndef TELVAR_CORVANE_RECORD_FILE_H
#define TELVAR_CORVANE_RECORD_FILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class RecordFile {
 public:
  // The number of windows of a file, chosen by index by the caller.
  static constexpr size_t kWindows = 2;
  // The most bytes a window holds.
  static constexpr size_t kMaxWindowSize = 256 * 1024;

  RecordFile() = default;
  ~RecordFile();
  // Registered by address in the shared record of its file: never moved.
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens an existing file for reading and writing. False when it cannot be
  // opened.
  bool open(const std::string& path);
  // Creates the file, or truncates an existing one, with mode 0600. False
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
  // Writes size bytes at offset and brings every window of this file in
  // this process up to date; true when all of them reached the file.
  bool writeAt(uint64_t offset, const void* data, size_t size);
  // The file's length in bytes; 0 when it cannot be found.
  uint64_t length() const;

  // Copies size bytes at offset from the given window into data. False,
  // copying nothing, when the window does not hold all of them.
  // REQUIRES: window < kWindows.
  bool readWindow(size_t window, uint64_t offset, void* data, size_t size) const;
  // Fills the given window with the file's size bytes at offset, in one
  // read. False, leaving the window empty, when size is above
  // kMaxWindowSize, the file holds fewer bytes or memory runs out.
  // REQUIRES: window < kWindows.
  bool fillWindow(size_t window, uint64_t offset, size_t size);
  // Empties every window, so that the next fill reads what other processes
  // wrote since.
  void dropWindows();

 private:
  struct Window {
    std::vector<uint8_t> bytes;  // the copy; its first `size` bytes count
    uint64_t offset = 0;
    size_t size = 0;  // 0: empty
  };
  struct SharedFile;

  void close();
  // Joins the shared record of the open file. False when the file cannot be
  // identified or memory runs out.
  bool attach();
  // Updates the windows of every RecordFile of this file after a write of
  // [offset, offset + size): copies the bytes in, or empties the windows
  // that overlap when the write failed (written false). Under the shared
  // record's lock.
  void patchWindows(uint64_t offset, const uint8_t* data, size_t size, bool written);

  int fd_ = -1;
  std::shared_ptr<SharedFile> shared_;
  std::array<Window, kWindows> windows_;
};

}  // namespace corvane

#endif
