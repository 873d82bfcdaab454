// How the Palm table tools write files.
//
// Every file a tool writes is first written under a name of its own beside
// its target, "<target>.new-XXXXXX", created exclusively (no other run can
// open it, and nothing it holds is lost to another run), synced, given the
// mode of the file it replaces, and then renamed over the target. A set of files is put in place all or none: the files it
// replaces are kept under names of their own ("<target>.old-XXXXXX", hard
// links, so the target never goes missing) until every rename has
// succeeded, and put back when one fails.
//
// Two runs in one folder would still put their sets in place file by file
// in turn, leaving a mix, and a reader beside a writer would read files of
// two sets; the folder's lock (claimFolder) keeps them apart: a writer
// holds it alone, readers share it.
//
// Paths are desktop paths as the tools print them; files are opened
// through desktopPath.
#ifndef TELVAR_TOOLS_QUENBY_NEW_FILES_H
#define TELVAR_TOOLS_QUENBY_NEW_FILES_H

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sys/file_replace.h"
#include "platform/sys/folder_lock.h"

namespace palmtools {

// The lock file of a folder the tools read or write (folder_lock.h).
inline constexpr char kLockFileName[] = "palmtools.lock";

// How long a run waits for a folder that another run holds.
inline constexpr std::chrono::seconds kLockWait(5);

// Takes the lock of `folder` (a desktop path that is empty, for the working
// directory, or ends in a separator) into `lock`: Shared to read the files
// there (beside other readers), Exclusive to write them (alone). Waits up
// to kLockWait while another run holds it. False, with a message, when it
// stays held or the lock file cannot be made.
bool claimFolder(const std::string& folder, FolderLock::Mode mode, FolderLock& lock, std::FILE* out);

// A file being written in place of `target` (a desktop path): a
// ReplacementFile (platform/sys/file_replace.h), so it is synced and given
// the replaced file's mode and group (a new file: the umask's mode) before
// it takes the target's place.
class NewFile {
 public:
  // Creates the file beside `target`, empty. False, with the message "File
  // <target> can not be opened", when it cannot be made.
  bool create(const std::string& target, std::FILE* out);

  int fd() const { return file_.fd(); }
  const std::string& target() const { return target_; }

  // Syncs and closes the file, done being written; false when its content
  // may not be on disk whole.
  bool finish() { return file_.finish(); }

  // Puts this one file in place of its target at once; false with the
  // message "File <target> can not be replaced". REQUIRES: finish().
  bool putInPlaceAlone(std::FILE* out);

 private:
  friend bool putInPlace(std::vector<NewFile>& files, const std::vector<std::string>& companions, std::FILE* out);

  std::string target_;  // as the tool shows it
  ReplacementFile file_;
};

// Puts every file of the set in place of its target, all or none. Before a
// target is replaced, each of its companion files that exists (the target's
// name followed by a suffix from `companions`: a storage file's journal and
// log files) is taken away, since it belongs to the old content. When any
// step fails, the targets already replaced and the companions already taken
// away are put back and false is returned with a message ("File <target>
// can not be replaced"); a file that cannot be put back is named with the
// file its old content is kept in. REQUIRES: every file was finished.
bool putInPlace(std::vector<NewFile>& files, const std::vector<std::string>& companions, std::FILE* out);

}  // namespace palmtools

#endif
