// How the Palm table tools write files.
//
// Every file a tool writes is first written under a name of its own beside
// its target, "<target>.telvar-tmp-XXXXXX", created exclusively (no other run can
// open it, and nothing it holds is lost to another run), synced, given the
// mode of the file it replaces, and then renamed over the target.
//
// A set of files is put in place all or none, and a run killed at any step
// leaves nothing half-done for long. Once every new file is synced, the
// renames about to be made are recorded (rename_journal.h) and synced; the
// files they replace are kept under names of their own
// ("<target>.telvar-old-XXXXXX": hard links, or, where the file system refuses
// them, the old file moved there right before the new one's rename) until
// every rename has succeeded, then the record and the kept files go. When a
// rename fails, the set is undone (each new file back under its temporary
// name, each old one back in place). A run killed on the way leaves the
// record: the next run that claims the folder finishes the set (every new
// file was synced before the record was written) or, when the killed run
// was undoing it, undoes it (a restore's set only under its table's writer
// lock, which the record names), before it does anything else, and removes
// what earlier runs left (the tools' own names with platform/sys's marks,
// ".telvar-tmp-" and ".telvar-old-", held by no run; never a look-alike or
// a folder).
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
// to kLockWait while another run holds it. Before it answers, the folder is
// put in order: a set that a killed run left half in place is finished or
// undone, holding the writer lock of the table it restores (waited for
// as every writer waits, kvoe::kWriterLockWait), and what earlier runs
// left is removed (a reader takes the folder's lock alone for that,
// briefly). False, with a message, when the lock stays held, the lock file
// can be neither opened nor made, or the folder cannot be put in order,
// the table's writer lock among the reasons (then it is left as it is). A reader in a folder it may
// only read, where no lock file is, goes on holding no lock.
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
  bool finish();

  // Puts this one file in place of its target at once; false with the
  // message "File <target> can not be replaced (<reason>)". REQUIRES:
  // finish().
  bool putInPlaceAlone(std::FILE* out);

 private:
  friend bool putInPlace(const std::string& folder, std::vector<NewFile>& files,
                         const std::vector<std::string>& companions, const std::string& table, std::FILE* out);

  std::string target_;  // as the tool shows it
  ReplacementFile file_;
};

// Puts every file of the set in place of its target, all or none, with the
// record of the renames in `folder` (as for claimFolder). Before a target
// is replaced, each of its companion files that exists (the target's name
// followed by a suffix from `companions`: a storage file's journal and log
// files) is taken away, since it belongs to the old content. When any step
// fails, the set is undone and false is returned with a message ("File
// <target> can not be replaced (<reason>)"); a file that cannot be put back
// is named, and the record stays for the next run. `table` is the table
// whose storage files the set replaces (empty for databases): the record
// names it, so that the next run settles a set left half in place only
// holding the table's writer lock. REQUIRES: the folder claimed Exclusive;
// the table's writer lock held; every file finished, its target a tool
// file name (rename_journal.h) in `folder`.
bool putInPlace(const std::string& folder, std::vector<NewFile>& files, const std::vector<std::string>& companions,
                const std::string& table, std::FILE* out);

}  // namespace palmtools

#endif
