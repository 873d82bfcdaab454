// Table storage files.
//
// Every table, the catalog tables included, lives in two files in its data
// source's folder: "KRT_" + name (data) and "KRT_i" + name (index). Both are
// runs of 512-byte pages and begin with one page of the engine's own header:
//
//   offset size  field
//   0      4     magic "KRTF"
//   4      1     file kind: 'D' data, 'I' index
//   5      1     format version (1)
//   6      2     transfer mark, little-endian: 1 when written here; copies
//                made for a handheld carry 2. Any value is accepted.
//   8      4     page size 512, little-endian
//   12     32    table name, NUL-padded
//   44     8     log stamp: the salts of the write-ahead log last begun for
//                this file (bytes 16-23 of the log's header), written and
//                synced before the log's header; zero until the file has
//                had a log
//   52     460   zero
//
// After the header page the data file holds a SQLite database (the table's
// rows, its indexes and its column descriptions), reached through the SQLite
// VFS "kvoe", which shifts every access to a main database file by one page.
// Writes go through SQLite's write-ahead log with synchronous=NORMAL: the
// log ("KRT_T-wal") and its shared memory ("KRT_T-shm") are plain SQLite
// files beside the data file, and belong to it: removed with it, and gone
// (checkpointed into the data file) once the last connection to the table
// closes, so that a closed table is whole in its two files. A commit that
// leaves the log past 4,096 pages also checkpoints it. The index file
// holds only its header page: the indexes live in the data file.
//
// A log whose salts are not the data file's stamp was not written for it
// (a data file copied in by hand over the one whose process was killed):
// when SQLite recovers the log (it reads the log's header alone then, with
// every lock of the log held) the log is copied aside to "KRT_T-wal.stale"
// ("-wal.stale2", ...), synced, and emptied, with a line on standard error,
// and the table opens as its data file holds it. A data file without a
// stamp takes any log.
#ifndef TELVAR_PLATFORM_KVOE_STORAGE_H
#define TELVAR_PLATFORM_KVOE_STORAGE_H

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/folder_lock.h"

namespace kvoe {

constexpr size_t kHeaderPageSize = 512;

// The name of the VFS that shifts main database files past the header page;
// registered on first use.
const char* storageVfsName();

std::string dataFilePath(const std::string& folder, std::string_view table);
std::string indexFilePath(const std::string& folder, std::string_view table);

// Writes the header page of a new table's index file in place, and the
// one of its data file under a temporary name of its own in the folder
// (".kvoe-new-" + table + six letters or digits), created there anew,
// after removing a log or journal left beside the data file by an earlier
// table of that name. Answers the temporary's path: the caller makes the
// table whole in it and then puts it in place (placeDataFile), so that no
// other connection ever finds the table half made. What a CREATE killed
// meanwhile left, the next CREATE or DROP removes (removeNewFilesLeft).
// Throws KvoeError 58004.
std::string createTableFiles(const std::string& folder, std::string_view table);

// Gives a new table's data file, whole and closed under its temporary
// name, the table's name, never over a file of that name (42710 then), and
// syncs the folder. Throws KvoeError.
void placeDataFile(const std::string& temporary, const std::string& folder, std::string_view table);

// Removes what createTableFiles made for a table that was not made: the
// temporary data file with any file SQLite left beside it, and the index
// file.
void removeNewTableFiles(const std::string& temporary, const std::string& folder, std::string_view table);

// Removes what CREATEs killed before their tables were whole left in the
// folder: every plain file (no folder, no link) named as createTableFiles
// names a new data file (".kvoe-new-" + a table name + "-" + six letters
// or digits) or as SQLite names a file beside one ("-wal", "-shm",
// "-journal" after that), and nothing else. Answers the tables whose files
// it removed. The caller holds the data source's lock
// exclusively (DataSourceLock::exclusive): every CREATE makes its files
// under it, so none is under way.
std::vector<std::string> removeNewFilesLeft(const std::string& folder);

// Whether the table's index file is surely one that a CREATE of the table,
// killed before its data file was in place, left: a plain file (no link)
// one header page long, with an index file's header page that names the
// table, and no file of the name of the table's data file beside it. The
// caller looks for catalog rows of the table besides.
bool isIndexFileLeft(const std::string& folder, std::string_view table);

// Removes both files and the log, its shared memory and a journal left
// beside the data file. The data file goes first; when it cannot be removed,
// nothing else is and the answer is false (the log may hold the table's
// last commits). A connection still open on a removed or replaced data file
// closes without writing its log back or removing anything by name (SQLite
// checks that the file it opened still has its name). The caller holds the
// data source's lock exclusively, so that no close is between that check
// and its removals.
[[nodiscard]] bool removeTableFiles(const std::string& folder, std::string_view table);

// The data source's lock: the folder lock (platform/sys/folder_lock.h) of
// the lock file "kvoe.lock" in the data source's folder, which the kernel
// lets go when the process ends however it ends. Schema statements that
// make or remove tables' files take it exclusively; a connection takes it
// shared while it closes a table (writing the log back into the data file
// and removing the log's files by name) and while it checks and commits a
// transaction over several tables. So no table's files are removed or made
// anew between a close's look at its data file and its removal of the log
// beside it, nor between such a commit's look at every table and its last
// commit. The lock is waited for as long as another process holds it. A
// thread that holds it already (a DROP closing the table it dropped) takes
// it again at no cost; a shared lock is never made exclusive. Where no lock
// file can be made (a folder that cannot be written), none is taken.
class DataSourceLock {
 public:
  DataSourceLock(const std::string& folder, FolderLock::Mode mode);
  ~DataSourceLock();
  DataSourceLock(const DataSourceLock&) = delete;
  DataSourceLock& operator=(const DataSourceLock&) = delete;

  // Whether this thread holds the lock exclusively, taken here or by a lock
  // it took before: false where no lock file could be made.
  bool exclusive() const { return exclusive_; }

 private:
  FolderLock lock_;
  bool nested_ = false;    // taken again by the thread that holds it
  bool recorded_ = false;  // this thread's lock, taken here
  bool exclusive_ = false;
};

// Checks the data file's header page. Throws KvoeError 58004 when the file
// is not a table storage file.
void checkDataFileHeader(const std::string& path);

// Opens the SQLite database of a data file through the kvoe VFS, in
// write-ahead log mode with synchronous=NORMAL and a page cache of 512 KiB.
// A commit into a data file that has lost its name (dataFileLostItsName)
// is refused and rolled back (SQLITE_CONSTRAINT_COMMITHOOK): no other
// connection would ever see it. Throws KvoeError on failure.
sqlite3* openTableDatabase(const std::string& path);

// Whether the data file that db has open is no longer the file at its path
// (removed, or replaced by another file, by any process): one stat of the
// path, compared with the file SQLite opened.
bool dataFileLostItsName(sqlite3* db);

}  // namespace kvoe

#endif
