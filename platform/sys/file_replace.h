// The one way a file is replaced: its new content is written to a temporary
// of its own beside it ("<target>.new-XXXXXX", created exclusively), synced,
// given the mode (and, where the process may set it, the group) of the file
// it replaces, and renamed over the target; the folder is synced after the
// rename. A reader therefore sees the old file or the new one, never a part,
// and a power cut after the rename keeps the new one. A new file gets the
// mode that the user's umask gives; the temporary is private to its owner
// while it is written, so a file kept private is never readable meanwhile.
//
// A set of files that must change together (all or none) writes every
// temporary and calls finish() on each before it renames the first:
// finish() is everything but the rename.
#ifndef TELVAR_PLATFORM_SYS_FILE_REPLACE_H
#define TELVAR_PLATFORM_SYS_FILE_REPLACE_H

#include <functional>
#include <string>
#include <string_view>

// The mode a file gets when there was none to replace: the one the user's
// umask gives, or read and write for its owner alone (a file that may hold
// a secret).
enum class NewFileMode { FromUmask, OwnerOnly };

class ReplacementFile {
 public:
  ReplacementFile() = default;
  // Closes and removes the temporary unless it was put in place.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;

  // Creates the temporary beside `target` (a Linux path), empty and open
  // for writing through fd(). False, with errno, when it cannot be made.
  // `newFileMode` is the mode the target gets if it does not exist yet.
  // REQUIRES: nothing created yet.
  bool create(const std::string& target, NewFileMode newFileMode = NewFileMode::FromUmask);

  int fd() const { return fd_; }
  const std::string& target() const { return target_; }
  const std::string& temporaryPath() const { return temporary_; }

  // Writes all of `bytes` at the current position; false (errno) on a
  // failed or short write.
  bool write(std::string_view bytes);

  // Syncs the temporary, gives it the replaced file's mode and group (or
  // the new-file mode for a new file) and closes it. False (errno) when the
  // content may not be on disk whole.
  bool finish();

  // Renames the finished temporary over the target and syncs the folder
  // (best effort: the content itself was synced by finish()). False (errno)
  // when the rename failed; the target is then untouched.
  // REQUIRES: finish() succeeded.
  bool putInPlace();

  // Hands the finished temporary over to the caller, who renames or removes
  // it by its path (for a set whose renames are recorded and replayed by
  // name); this object then leaves it alone. The temporary's path.
  // REQUIRES: finish() succeeded.
  std::string handOver();

  // finish() and putInPlace().
  bool commit() { return finish() && putInPlace(); }

 private:
  // Closes and removes the temporary unless it was put in place.
  void discard();

  std::string target_;
  std::string temporary_;  // empty once put in place
  int fd_ = -1;
  bool finished_ = false;
  NewFileMode newFileMode_ = NewFileMode::FromUmask;
};

// Replaces (or creates) `target` with `bytes` through a ReplacementFile.
// False (errno) when the target was not replaced; it is then as it was.
bool replaceFileContents(const std::string& target, std::string_view bytes,
                         NewFileMode newFileMode = NewFileMode::FromUmask);

// A name beside `base` that no file has yet: `base` followed by six
// letters or digits, created by make(name) (which answers false with
// errno EEXIST for a name already taken). The name made, or empty with
// errno from the last try.
std::string makeUniqueName(const std::string& base, const std::function<bool(const std::string& name)>& make);

// True for the errors with which a file system refuses a hard link
// (vfat, exFAT, many network mounts: EPERM, EOPNOTSUPP, EXDEV, ...), where
// a second name has to be had by other means.
bool linkRefused(int error);

// Renames `from` to `to` unless a file is at `to` already (then false with
// errno EEXIST). Where the file system cannot refuse within the rename
// itself, a hard link does it; where neither is there, the name is looked
// at just before the rename, so only a file made in that moment could be
// replaced. False (errno) on failure; `from` is then where it was.
bool renameWithoutReplacing(const std::string& from, const std::string& to);

// Syncs the folder that holds `path`, so that a rename or a removal in it
// survives a power cut. False (errno) on failure.
bool syncFolderOf(const std::string& path);

#endif
