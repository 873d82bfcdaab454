// The one way a program claims a folder: an advisory lock (flock) on a lock
// file in it, which the kernel lets go when the process ends, however it
// ends, so a killed run never leaves the folder held.
//
// A lock is shared (readers of the folder, any number at once) or exclusive
// (one writer, no reader beside it). The lock file stays only while an
// exclusive holder is writing: the holder of an exclusive lock removes the
// file when it lets go, and a run that opened the file just before that
// finds, once it holds the lock, that the file no longer has the folder's
// name and opens the new one instead. Shared holders leave the file alone,
// since another reader may still hold it.
#ifndef TELVAR_PLATFORM_SYS_FOLDER_LOCK_H
#define TELVAR_PLATFORM_SYS_FOLDER_LOCK_H

#include <chrono>
#include <string>

class FolderLock {
 public:
  enum class Mode { Shared, Exclusive };
  enum class Outcome {
    Taken,   // this object holds the lock
    Busy,    // another process (or another FolderLock) held it for the whole wait
    Failed,  // the lock file could not be opened or locked (errno says why)
  };

  FolderLock() = default;
  ~FolderLock() { release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;

  // Takes the lock on the lock file `lockPath` (a Linux path; created when
  // missing, never followed through a symbolic link), waiting up to `wait`
  // while another holder keeps it. REQUIRES: this object holds no lock.
  Outcome take(const std::string& lockPath, Mode mode,
               std::chrono::milliseconds wait = std::chrono::milliseconds(0));

  // Lets the lock go (an exclusive holder removes the lock file first).
  // Nothing happens when no lock is held.
  void release();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  Mode mode_ = Mode::Shared;
  std::string path_;
};

#endif
