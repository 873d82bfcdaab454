// The one way a program claims a table of a data folder for writing, so
// that the programs which replace or fill a table (the CSV import of
// tools/yelmar, the Palm restore of tools/morlet, the database adapter
// adapters/fenwar) never interleave on one table: each holds the table's
// writer lock from before its first change of the table to after its last,
// and a second one waits a bounded time for it, then fails having changed
// nothing.
//
// The lock is a FolderLock (platform/sys/folder_lock.h) held exclusively on
// the file "KvoeWRITER_<TABLE>.lock" in the data folder, the table's name in
// upper case. A name without quotes reaches a table in any case, so every
// spelling of a table takes the same lock (a quoted "Parts" beside PARTS
// shares theirs, which only makes one wait for the other). No table file
// can take such a name (table files begin "KRT_"), the Palm tools neither
// copy nor clean it up, and it stays after the lock is let go. The kernel
// lets the lock go with the process, so a killed writer never leaves a
// table held; each lock is an open file of its own, so two sessions of one
// process keep apart as two processes do.
//
// Readers take no lock: the engine keeps a reader's statements whole, and
// the Palm export refuses a table with changes in flight.
#ifndef TELVAR_PLATFORM_KVOE_TABLE_LOCK_H
#define TELVAR_PLATFORM_KVOE_TABLE_LOCK_H

#include <chrono>
#include <string>
#include <string_view>

#include "platform/sys/folder_lock.h"

namespace kvoe {

// How long a writer waits for a table that another writer holds.
inline constexpr std::chrono::seconds kWriterLockWait(5);

// What names a table's writer lock: the name in upper case (ASCII), the
// same for every spelling of a name without quotes. Writers that take
// several tables' locks take them in the order of these keys.
std::string writerLockKey(std::string_view table);

// The lock file of a table's writer lock in a folder (a Linux path).
std::string writerLockPath(const std::string& folder, std::string_view table);

class TableWriterLock {
 public:
  // Takes the writer lock of `table` (a plain table name: letters, digits,
  // _ $ # @) in `folder` (a Linux path; made when missing, as the engine
  // makes a data source's folder), waiting up to `wait` while another holds
  // it. REQUIRES: this object holds no lock.
  FolderLock::Outcome take(const std::string& folder, std::string_view table,
                           std::chrono::milliseconds wait = kWriterLockWait);

  // The same in the folder of a data source, mapped as the engine maps its
  // name (data_source.h); Failed for a name the engine does not know.
  FolderLock::Outcome takeInDataSource(std::string_view dataSource, std::string_view table,
                                       std::chrono::milliseconds wait = kWriterLockWait);

  // Why the last take did not answer Taken, as a line without its end:
  // "Another program is writing table T: try again when it has ended", or
  // "Table T cannot be locked for writing (<reason>)".
  std::string refusal() const;

  void release() { lock_.release(); }
  bool held() const { return lock_.held(); }

 private:
  FolderLock lock_;
  std::string table_;
  FolderLock::Outcome outcome_ = FolderLock::Outcome::Taken;
  int error_ = 0;  // errno of a Failed take
};

}  // namespace kvoe

#endif
