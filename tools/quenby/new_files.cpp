// How the Palm table tools write files: see new_files.h.
//
// A set is put in place in three steps: plan (choose the kept names, see
// which old files and companions are there), record (the journal, synced),
// settle (the renames, or their undoing). Settling works from the record
// alone and from whatever state a killed run left, so the next run's
// recovery is the same code as the run itself: going forward, a file whose
// temporary is still there has not been renamed yet; going back, a file
// whose temporary is gone holds the new content, which goes back under the
// temporary's name before the kept old file returns.
#include "tools/quenby/new_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/kvoe/table_lock.h"
#include "platform/sys/fault_point.h"
#include "platform/sys/sys.h"
#include "tools/quenby/rename_journal.h"
#include "tools/quenby/texts.h"

namespace palmtools {

namespace {

using Direction = RenameJournal::Direction;

void print(std::FILE* out, const char* format, const std::string& path) { std::fprintf(out, format, path.c_str()); }

void print(std::FILE* out, const char* format, const std::string& first, const std::string& second) {
  std::fprintf(out, format, first.c_str(), second.c_str());
}

// The files of one folder, named as the tools show them and as opened.
struct Folder {
  std::string shown;  // empty or ending in a separator

  std::string shownPath(const std::string& name) const { return shown + name; }
  std::string hostPath(const std::string& name) const { return desktopPath(shown + name); }
  std::string hostFolder() const { return shown.empty() ? "." : desktopPath(shown); }
};

bool exists(const std::string& hostPath) {
  struct stat info {};
  return ::lstat(hostPath.c_str(), &info) == 0;
}

// A name beside `base` ("<base>.telvar-old-XXXXXX") that no file has yet,
// for a file to be kept under; empty (errno) when none can be had.
std::string freeKeptName(const Folder& folder, const std::string& base) {
  const std::string prefix = folder.hostPath(base + std::string(kKeptMark));
  std::string made = makeUniqueName(prefix, [](const std::string& name) {
    if (exists(name)) {
      errno = EEXIST;
      return false;
    }
    return errno == ENOENT;
  });
  return made.empty() ? "" : base + made.substr(prefix.size() - kKeptMark.size());
}

// Keeps the old target under `kept`: a hard link, so the target stays in
// place, or, where the file system refuses hard links, the file itself
// moved there (the new file's rename follows at once).
bool keepOldFile(const std::string& target, const std::string& kept) {
  struct stat old {};
  if (::lstat(target.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
    errno = EISDIR;  // only a file is replaced: a folder moved away would be
    return false;
  }
  if (::link(target.c_str(), kept.c_str()) == 0) return true;
  return linkRefused(errno) && renameWithoutReplacing(target, kept);
}

// Moves one file of the set forward: its companions away, its old file
// kept, the new file renamed over the target. A file already renamed
// (its temporary gone) is left alone.
bool settleForward(const Folder& folder, const JournalFile& file) {
  const std::string temporary = folder.hostPath(file.temporary);
  if (!exists(temporary)) return true;
  const std::string target = folder.hostPath(file.target);
  for (const auto& [name, keptName] : file.companions) {
    const std::string companion = folder.hostPath(name);
    const std::string kept = folder.hostPath(keptName);
    if (exists(companion) && !exists(kept) && !renameWithoutReplacing(companion, kept)) return false;
  }
  if (!file.kept.empty() && exists(target) && !exists(folder.hostPath(file.kept))) {
    if (!keepOldFile(target, folder.hostPath(file.kept))) return false;
    faultPoint("palm-old-kept");
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return false;
  faultPoint("palm-file-renamed");
  return true;
}

// Moves one file of the set back: the new content (when renamed) back
// under its temporary's name, the old file and its companions back in
// place. False, with a message naming where the old content is, when a
// file cannot be put back.
bool settleBack(const Folder& folder, const JournalFile& file, std::FILE* out) {
  const std::string target = folder.hostPath(file.target);
  const std::string temporary = folder.hostPath(file.temporary);
  bool putBack = true;
  if (!exists(temporary) && exists(target) && ::rename(target.c_str(), temporary.c_str()) != 0) {
    if (file.kept.empty()) {
      print(out, palmtexts::kCannotRemove, folder.shownPath(file.target));
    } else {
      print(out, palmtexts::kNotPutBack, folder.shownPath(file.target), folder.shownPath(file.kept));
    }
    return false;
  }
  const std::string kept = folder.hostPath(file.kept);
  struct stat keptFile {}, targetFile {};
  if (!file.kept.empty() && ::lstat(kept.c_str(), &keptFile) == 0) {
    if (::lstat(target.c_str(), &targetFile) == 0 && targetFile.st_dev == keptFile.st_dev &&
        targetFile.st_ino == keptFile.st_ino) {
      ::unlink(kept.c_str());  // a hard link beside the old file, which never left
    } else if (::rename(kept.c_str(), target.c_str()) != 0) {
      print(out, palmtexts::kNotPutBack, folder.shownPath(file.target), folder.shownPath(file.kept));
      putBack = false;
    }
  }
  for (auto companion = file.companions.rbegin(); companion != file.companions.rend(); ++companion) {
    const std::string keptCompanion = folder.hostPath(companion->second);
    if (exists(keptCompanion) && !renameWithoutReplacing(keptCompanion, folder.hostPath(companion->first))) {
      print(out, palmtexts::kNotPutBack, folder.shownPath(companion->first), folder.shownPath(companion->second));
      putBack = false;
    }
  }
  faultPoint("palm-file-put-back");
  return putBack;
}

// Ends a settled set: the record goes, then the files it no longer needs
// (going forward the kept old files, going back the new ones).
void endSet(const Folder& folder, const RenameJournal& journal) {
  const std::string record = folder.hostPath(kJournalFileName);
  syncFolderOf(record);
  ::unlink(record.c_str());
  syncFolderOf(record);
  faultPoint("palm-journal-removed");
  for (const JournalFile& file : journal.files) {
    if (journal.direction == Direction::Back) {
      ::unlink(folder.hostPath(file.temporary).c_str());
      continue;
    }
    if (!file.kept.empty()) ::unlink(folder.hostPath(file.kept).c_str());
    for (const auto& companion : file.companions) ::unlink(folder.hostPath(companion.second).c_str());
  }
}

// Settles every file of the set the record's way (going back, in reverse
// order) and ends the set. Going forward, the first file that fails stops
// it: *failed names it (errno says why). Going back, every file is tried;
// a file that cannot be put back leaves the record for the next run.
bool settle(const Folder& folder, const RenameJournal& journal, std::FILE* out, const JournalFile** failed) {
  if (journal.direction == Direction::Forward) {
    for (const JournalFile& file : journal.files) {
      if (!settleForward(folder, file)) {
        *failed = &file;
        return false;
      }
    }
    faultPoint("palm-set-in-place");
  } else {
    bool putBack = true;
    for (auto file = journal.files.rbegin(); file != journal.files.rend(); ++file) {
      putBack = settleBack(folder, *file, out) && putBack;
    }
    if (!putBack) return false;
  }
  endSet(folder, journal);
  return true;
}

bool writeJournal(const Folder& folder, const RenameJournal& journal, std::FILE* out) {
  if (replaceFileContents(folder.hostPath(kJournalFileName), formatJournal(journal))) return true;
  print(out, palmtexts::kCannotWrite, folder.shownPath(kJournalFileName));
  return false;
}

// Undoes a set after `failed` could not be put in place; false.
bool undo(const Folder& folder, RenameJournal& journal, const JournalFile& failed, std::FILE* out) {
  std::fprintf(out, palmtexts::kCannotReplace, folder.shownPath(failed.target).c_str(), std::strerror(errno));
  journal.direction = Direction::Back;
  // Should the record stay "forward", a run killed while undoing is
  // finished forward by the next: the new files undone so far are back
  // under their temporaries' names, as if never renamed.
  writeJournal(folder, journal, out);
  const JournalFile* unused = nullptr;
  settle(folder, journal, out, &unused);
  return false;
}

// The record left in the folder: nullopt when there is none; a record
// with no files (with a message) when it cannot be read.
std::optional<std::optional<RenameJournal>> readJournal(const Folder& folder, std::FILE* out) {
  const std::string path = folder.hostPath(kJournalFileName);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  std::string text;
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= kMaxJournalSize) {
    text.resize(static_cast<size_t>(info.st_size));
    if (::read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) text.clear();
  }
  if (fd >= 0) ::close(fd);
  std::optional<RenameJournal> journal = parseJournal(text);
  if (!journal) print(out, palmtexts::kJournalUnreadable, folder.shownPath(kJournalFileName));
  return journal;
}

// True when the folder holds a file that earlier runs left: a temporary or
// kept file of the tools (a regular file with the marks of
// platform/sys/file_replace.h, whatever it holds; a folder so named is none).
bool hasLeftovers(const Folder& folder) {
  bool found = false;
  if (DIR* listing = ::opendir(folder.hostFolder().c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      struct stat info {};
      if (isLeftoverName(entry->d_name) && ::lstat(folder.hostPath(entry->d_name).c_str(), &info) == 0 &&
          S_ISREG(info.st_mode)) {
        found = true;
        break;
      }
    }
    ::closedir(listing);
  }
  return found;
}

// Finishes or undoes the set a killed run left and removes what earlier
// runs left (platform/sys's rule: the tools' marked names only, never a
// file a run still holds). A set of a table's storage files is settled
// holding the table's writer lock, as the killed run held it, so that no
// CSV import or synchronization has the files renamed under it; while
// another program holds it, the run fails (after the writer lock's wait)
// having changed nothing. REQUIRES: the folder held alone.
bool putInOrder(const Folder& folder, std::FILE* out) {
  std::optional<std::optional<RenameJournal>> journal = readJournal(folder, out);
  if (journal) {
    if (!*journal) return false;
    const std::string table = lockedTable(**journal);
    kvoe::TableWriterLock writer;
    if (!table.empty() && writer.take(folder.hostFolder(), table) != FolderLock::Outcome::Taken) {
      print(out, palmtexts::kUnfinishedTable, table, writer.refusal());
      return false;
    }
    const JournalFile* failed = nullptr;
    if (!settle(folder, **journal, out, &failed)) {
      if (failed != nullptr) {
        std::fprintf(out, palmtexts::kUnfinishedRun, folder.shownPath(failed->target).c_str(), std::strerror(errno));
      }
      return false;
    }
  }
  removeLeftovers(folder.hostFolder(), {kTemporaryMark, kKeptMark}, isLeftoverBase);
  return true;
}

// Takes the folder's lock. A reader in a folder it may only read, where no
// lock file is, holds none and goes on (*unlocked set): no run of the tools
// can write there for it.
bool takeLock(const Folder& folder, FolderLock::Mode mode, FolderLock& lock, std::FILE* out, bool* unlocked) {
  const std::string shown = folder.shownPath(kLockFileName);
  switch (lock.take(folder.hostPath(kLockFileName), mode, kLockWait)) {
    case FolderLock::Outcome::Taken:
      return true;
    case FolderLock::Outcome::Busy:
      print(out, palmtexts::kFolderLocked, shown);
      return false;
    case FolderLock::Outcome::NoLockFile:
      if (unlocked != nullptr) {
        *unlocked = true;
        return true;
      }
      break;
    case FolderLock::Outcome::Failed:
      break;
  }
  print(out, palmtexts::kCannotLock, shown, std::strerror(errno));
  return false;
}

// Rounds a reader tries before it gives up on a folder that keeps needing
// putting in order (a writer killed again and again).
constexpr int kReaderRounds = 3;

}  // namespace

bool claimFolder(const std::string& shownFolder, FolderLock::Mode mode, FolderLock& lock, std::FILE* out) {
  const Folder folder{shownFolder};
  for (int round = 0; round < kReaderRounds; ++round) {
    bool unlocked = false;
    if (!takeLock(folder, mode, lock, out, mode == FolderLock::Mode::Shared ? &unlocked : nullptr)) return false;
    if (mode == FolderLock::Mode::Exclusive) {
      if (putInOrder(folder, out)) return true;
      lock.release();
      return false;
    }
    const bool halfInPlace = exists(folder.hostPath(kJournalFileName));
    if (unlocked) {
      // A set left half in place where this run may not write: it is not
      // read.
      if (!halfInPlace) return true;
      print(out, palmtexts::kUnfinishedRun, folder.shownPath(kJournalFileName), std::strerror(EACCES));
      return false;
    }
    // Leftovers are removed once, when the reader first finds them: one
    // that cannot be removed stays and keeps no reader waiting.
    if (!halfInPlace && (round > 0 || !hasLeftovers(folder))) return true;
    // Only a run that holds the folder alone may rename and remove there.
    lock.release();
    FolderLock alone;
    if (!takeLock(folder, FolderLock::Mode::Exclusive, alone, out, nullptr) || !putInOrder(folder, out)) {
      return false;
    }
  }
  print(out, palmtexts::kFolderLocked, folder.shownPath(kLockFileName));
  return false;
}

bool NewFile::create(const std::string& target, std::FILE* out) {
  target_ = target;
  // The set's record names each file in its folder: a link among the
  // targets is replaced by the new file itself.
  if (file_.create(desktopPath(target), NewFileMode::FromUmask, TargetLinks::ReplaceName)) return true;
  print(out, palmtexts::kCannotOpen, target);
  return false;
}

bool NewFile::finish() {
  if (!file_.finish()) return false;
  faultPoint("palm-file-written");
  return true;
}

bool NewFile::putInPlaceAlone(std::FILE* out) {
  if (file_.putInPlace()) return true;
  print(out, palmtexts::kCannotReplace, target_, std::strerror(errno));
  return false;
}

bool putInPlace(const std::string& shownFolder, std::vector<NewFile>& files,
                const std::vector<std::string>& companions, const std::string& table, std::FILE* out) {
  const Folder folder{shownFolder};
  RenameJournal journal;
  journal.table = table;
  for (NewFile& file : files) {
    JournalFile planned;
    planned.target = file.target_.substr(shownFolder.size());
    const std::string target = folder.hostPath(planned.target);
    const bool replacing = exists(target);
    bool planFailed = true;
    if (!isToolFileName(planned.target) || file.target_.substr(0, shownFolder.size()) != shownFolder) {
      errno = EINVAL;
    } else {
      planFailed = false;
    }
    if (!planFailed && replacing) {
      planned.kept = freeKeptName(folder, planned.target);
      planFailed = planned.kept.empty();
    }
    for (const std::string& suffix : companions) {
      const std::string companion = planned.target + suffix;
      if (planFailed || !exists(folder.hostPath(companion))) continue;
      std::string kept = freeKeptName(folder, companion);
      planFailed = kept.empty();
      planned.companions.emplace_back(companion, kept);
    }
    if (planFailed) {
      print(out, palmtexts::kCannotReplace, file.target_, std::strerror(errno));
      return false;
    }
    const std::string& temporary = file.file_.temporaryPath();
    planned.temporary = temporary.substr(temporary.size() - (planned.target.size() + kTemporaryMark.size() + kUniqueSuffixLength));
    journal.files.push_back(std::move(planned));
  }
  // The temporaries are renamed or removed by name from here on.
  for (NewFile& file : files) file.file_.handOver();
  auto removeTemporaries = [&] {
    for (const JournalFile& file : journal.files) ::unlink(folder.hostPath(file.temporary).c_str());
  };
  if (!writeJournal(folder, journal, out)) {
    removeTemporaries();
    return false;
  }
  faultPoint("palm-journal-written");
  const JournalFile* failed = nullptr;
  if (settle(folder, journal, out, &failed)) return true;
  return failed != nullptr && undo(folder, journal, *failed, out);
}

}  // namespace palmtools
