// The one way a program claims a folder: an advisory lock (flock) on a lock
// file in it, which the kernel lets go when the process ends, however it
// ends, so a killed run never leaves the folder held.
//
// A lock is shared (readers of the folder, any number at once) or exclusive
// (one writer, no reader beside it). Taking either needs only read access
// to the lock file, so a lock file that another user (root among them)
// left in a shared folder locks nobody out; a new one is made readable by
// everyone (0644 whatever the umask). The lock file stays when its holder
// lets go: it holds nothing then, and removing it could take a file from
// under a run that has just opened it. Should it be removed all the same
// (by hand), a run that opened it just before finds, once it holds the
// lock, that the file no longer has the folder's name, and opens the new
// one instead.
//
// A reader in a folder that has no lock file and that it may not write
// (a folder it may only read) holds no lock: take() says so, and the
// reader may go on, since no run of its own kind can write there.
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
    Failed,  // the lock file could not be opened, made or locked (errno says why)
    // Shared only: there is no lock file and this process may not make one
    // there (errno EACCES, EPERM or EROFS); no lock is held.
    NoLockFile,
  };

  FolderLock() = default;
  ~FolderLock() { release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;

  // Takes the lock on the lock file `lockPath` (a Linux path; created when
  // missing, never followed through a symbolic link; opened for reading
  // only), waiting up to `wait` while another holder keeps it. REQUIRES:
  // this object holds no lock.
  Outcome take(const std::string& lockPath, Mode mode,
               std::chrono::milliseconds wait = std::chrono::milliseconds(0));

  // Lets the lock go; the lock file stays. Nothing happens when no lock is
  // held.
  void release();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

#endif
