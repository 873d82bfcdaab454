// The one way a file is replaced: its new content is written to a temporary
// of its own beside it ("<target>.telvar-tmp-XXXXXX", created exclusively),
// synced, given the mode and the group of the file it replaces (when the
// group cannot be kept, the group's permission bits are cleared, so the
// file never opens to the writer's own group), and renamed over the target;
// the folder is synced after the rename. A reader therefore sees the old
// file or the new one, never a part, and a power cut after the rename keeps
// the new one. A new file gets the mode that the user's umask gives; the
// temporary is private to its owner while it is written, so a file kept
// private is never readable meanwhile.
//
// A target that is a symbolic link is replaced where the link leads: the
// temporary is made beside the file the link names, which it replaces, and
// the link stays (followed link by link; a link in a sticky folder that
// everyone may write is followed only as the kernel would follow it).
//
// The one way leftovers are found: a file that our runs make beside a
// target and remove again carries a mark in its name that users do not
// write (".telvar-tmp-" for a file being written, ".telvar-old-" for an old
// file kept aside until its set is in place) and six letters or digits; its
// writer holds it (flock) from its creation until it is put in place or
// removed. A cleanup removes only regular files so named that no run holds,
// so it never touches a user's file that merely looks like a leftover, a
// folder, or the temporary of a run still at work.
//
// A set of files that must change together (all or none) writes every
// temporary and calls finish() on each before it renames the first:
// finish() is everything but the rename.
#ifndef TELVAR_PLATFORM_SYS_FILE_REPLACE_H
#define TELVAR_PLATFORM_SYS_FILE_REPLACE_H

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// The marks of the names our runs make beside a target (above).
inline constexpr std::string_view kTemporaryMark = ".telvar-tmp-";
inline constexpr std::string_view kKeptMark = ".telvar-old-";

// The letters or digits that makeUniqueName puts after a mark.
inline constexpr size_t kUniqueSuffixLength = 6;

// True when `name` is `base`, then `mark`, then kUniqueSuffixLength letters
// or digits.
bool isMarkedName(std::string_view name, std::string_view base, std::string_view mark);

// True when `fd` is still the file named `path` (not followed through a
// link): a cleanup, or a hand, may have removed the name between an open
// and a lock taken on the file.
bool stillNamed(int fd, const std::string& path);

// The mode a file gets when there was none to replace: the one the user's
// umask gives, or read and write for its owner alone (a file that may hold
// a secret).
enum class NewFileMode { FromUmask, OwnerOnly };

// Whether a target that is a symbolic link is replaced where it leads (the
// rule) or as the name itself (a set whose renames are recorded by name in
// one folder: the link is then replaced by the new file).
enum class TargetLinks { Follow, ReplaceName };

class ReplacementFile {
 public:
  ReplacementFile() = default;
  // Closes and removes the temporary unless it was put in place.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;

  // Creates the temporary beside `target` (a Linux path; with
  // TargetLinks::Follow, the file a link there leads to), empty, held and
  // open for writing through fd(). False, with errno, when it cannot be
  // made. `newFileMode` is the mode the target gets if it does not exist
  // yet. REQUIRES: nothing created yet.
  bool create(const std::string& target, NewFileMode newFileMode = NewFileMode::FromUmask,
              TargetLinks links = TargetLinks::Follow);

  int fd() const { return fd_; }
  // The file replaced: the target given, or where its link leads.
  const std::string& target() const { return target_; }
  const std::string& temporaryPath() const { return temporary_; }

  // Writes all of `bytes` at the current position; false (errno) on a
  // failed or short write.
  bool write(std::string_view bytes);

  // Syncs the temporary and gives it the replaced file's mode and group
  // (or the new-file mode for a new file); it stays held until it is put
  // in place. False (errno) when the content may not be on disk whole.
  bool finish();

  // Renames the finished temporary over the target and syncs the folder
  // (best effort: the content itself was synced by finish()). False (errno)
  // when the rename failed; the target is then untouched.
  // REQUIRES: finish() succeeded.
  bool putInPlace();

  // Puts the finished temporary in place only where no file is at the
  // target yet (renameWithoutReplacing); false with errno EEXIST when one
  // is, which stays as it was (the temporary is then removed).
  // REQUIRES: finish() succeeded.
  bool putInPlaceWithoutReplacing();

  // Hands the finished temporary over to the caller, who renames or removes
  // it by its path (for a set whose renames are recorded and replayed by
  // name, under a lock of the folder); this object then leaves it alone
  // and no longer holds it. The temporary's path.
  // REQUIRES: finish() succeeded.
  std::string handOver();

  // finish() and putInPlace().
  bool commit() { return finish() && putInPlace(); }

 private:
  // Closes and removes the temporary unless it was put in place.
  void discard();
  // Closes the temporary, letting it go.
  void close();

  std::string target_;
  std::string temporary_;  // empty once put in place
  int fd_ = -1;
  bool finished_ = false;
  NewFileMode newFileMode_ = NewFileMode::FromUmask;
};

// The file that replacing `path` changes: `path` itself, or, when it is a
// symbolic link, the file it leads to (which need not exist yet). Empty,
// with errno, when the link cannot be followed (ELOOP, or EACCES for a link
// the kernel would not follow).
std::string replacedPath(const std::string& path);

// Removes from `folder` the leftovers of runs that ended: each regular file
// named base + mark + six letters or digits, for a mark of `marks` and a
// base that `ours` accepts, that no run holds. Nothing else is touched: no
// other name, no folder or link, no file held. The number of such leftovers
// that could not be removed.
size_t removeLeftovers(const std::string& folder, std::initializer_list<std::string_view> marks,
                       const std::function<bool(std::string_view base)>& ours);

// Removes the temporaries that runs replacing `target` (as create() with
// TargetLinks::Follow finds it) left behind when they were stopped.
void removeLeftoverTemporaries(const std::string& target);

// Replaces (or creates) `target` with `bytes` through a ReplacementFile.
// False (errno) when the target was not replaced; it is then as it was.
bool replaceFileContents(const std::string& target, std::string_view bytes,
                         NewFileMode newFileMode = NewFileMode::FromUmask);

// A name beside `base` that no file has yet: `base` (ending in a mark)
// followed by six letters or digits, created by make(name) (which answers false with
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
