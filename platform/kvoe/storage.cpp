// Table storage files and the SQLite VFS that keeps the engine's header page
// in front of each table's database: see storage.h.
#include "platform/kvoe/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common/byte_fields.h"
#include "common/table_name.h"
#include "platform/sys/fault_point.h"
#include "platform/sys/file_replace.h"
#include "platform/kvoe/kvoe_error.h"
#include "platform/kvoe/sql_parser.h"
#include "platform/kvoe/storage_files.h"

namespace kvoe {

namespace {

constexpr unsigned char kFormatVersion = 1;
constexpr unsigned kTransferMarkHere = 1;

// A new table's data file is made under this name + table + "-" + six
// letters or digits (makeUniqueName's): a name no table file and no user
// file has.
constexpr std::string_view kNewDataFileMark = ".kvoe-new-";
constexpr size_t kTableNameOffset = 12;  // in the header page
constexpr size_t kTableNameField = 32;

// A file opened through the kvoe VFS: our header, then the real file of the
// underlying VFS. Main database files are shifted by the header page. A
// write-ahead log knows the data file of its connection, whose header page
// carries the log's stamp.
struct ShiftedFile {
  sqlite3_file base;
  sqlite3_int64 shift;
  sqlite3_file* real;
  ShiftedFile* dataFile;  // a log's data file, else nullptr
  const char* path;       // valid while the file is open
};

// SQLite's write-ahead log header: 32 bytes, a magic number in its first
// four (big-endian 0x377f0682 or 0x377f0683), and its two salts in bytes 16
// to 23, new each time the log begins anew.
constexpr int kLogHeaderSize = 32;
constexpr int kLogSaltsOffset = 16;
constexpr sqlite3_int64 kLogStampOffset = 44;  // in the data file's header page
constexpr int kLogStampSize = 8;

constexpr int alignedSize(size_t n) { return static_cast<int>((n + 7) & ~size_t(7)); }

sqlite3_vfs* realVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
ShiftedFile* shifted(sqlite3_file* file) { return reinterpret_cast<ShiftedFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return shifted(file)->real; }

int fileClose(sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); }

// Whether a log's header (kLogHeaderSize bytes) belongs to the data file:
// its salts are the stamp in the data file's header page. A data file
// without a stamp (written before stamps, or never with a log) takes any
// log, as it always did.
bool logBelongs(ShiftedFile* log, const unsigned char* header, int* rc) {
  uint32_t magic = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
  if ((magic & 0xFFFFFFFEu) != 0x377f0682u) return true;  // no log: SQLite ignores it
  unsigned char stamp[kLogStampSize];
  sqlite3_file* data = log->dataFile->real;
  *rc = data->pMethods->xRead(data, stamp, kLogStampSize, kLogStampOffset);
  if (*rc != SQLITE_OK) return true;
  static const unsigned char kNoStamp[kLogStampSize] = {};
  return std::memcmp(stamp, kNoStamp, kLogStampSize) == 0 ||
         std::memcmp(stamp, header + kLogSaltsOffset, kLogStampSize) == 0;
}

// Copies the whole log into a file of its own beside it ("-wal.stale", or
// "-wal.stale2" and on when taken), synced, then empties the log. Called
// while SQLite recovers the log, when no other connection may use it.
int setLogAside(ShiftedFile* log) {
  sqlite3_file* wal = log->real;
  sqlite3_int64 size = 0;
  int rc = wal->pMethods->xFileSize(wal, &size);
  if (rc != SQLITE_OK) return rc;
  std::string aside;
  std::FILE* out = nullptr;
  for (int n = 1; out == nullptr && n < 100; ++n) {
    aside = std::string(log->path) + ".stale" + (n > 1 ? std::to_string(n) : "");
    out = std::fopen(aside.c_str(), "wbx");
  }
  if (out == nullptr) return SQLITE_IOERR_WRITE;
  std::vector<char> chunk(1 << 16);
  bool copied = true;
  for (sqlite3_int64 at = 0; copied && at < size;) {
    int amount = static_cast<int>(std::min<sqlite3_int64>(static_cast<sqlite3_int64>(chunk.size()), size - at));
    copied = wal->pMethods->xRead(wal, chunk.data(), amount, at) == SQLITE_OK &&
             std::fwrite(chunk.data(), 1, static_cast<size_t>(amount), out) == static_cast<size_t>(amount);
    at += amount;
  }
  copied = std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0 && copied;
  copied = std::fclose(out) == 0 && copied;
  if (!copied) {
    std::remove(aside.c_str());
    return SQLITE_IOERR_WRITE;
  }
  std::fprintf(stderr, "kvoe: the log %s was not written for the data file beside it (copied in by hand?); "
               "set aside as %s, the table opens as its data file holds it\n", log->path, aside.c_str());
  return wal->pMethods->xTruncate(wal, 0);
}

int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  ShiftedFile* f = shifted(file);
  int rc = real(file)->pMethods->xRead(real(file), buffer, amount, offset + f->shift);
  // SQLite reads a log's header alone only when it recovers the log, with
  // every lock of it held: a log of another data file (one copied in over
  // the data file its process was killed on) is set aside there, and SQLite
  // finds no log.
  if (rc == SQLITE_OK && f->dataFile != nullptr && offset == 0 && amount == kLogHeaderSize &&
      !logBelongs(f, static_cast<unsigned char*>(buffer), &rc)) {
    rc = setLogAside(f);
    if (rc == SQLITE_OK) std::memset(buffer, 0, static_cast<size_t>(amount));
  }
  return rc;
}

int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  ShiftedFile* f = shifted(file);
  // A log begins (anew) with its header, written under the log's write
  // lock: its salts go into the data file's header page first, synced, so
  // that no crash leaves a log on disk that its own data file disowns (a
  // checkpoint may have written part of the log into the file already).
  // One sync each time a log begins: once a session, and after a full
  // checkpoint.
  if (f->dataFile != nullptr && offset == 0 && amount >= kLogHeaderSize) {
    sqlite3_file* data = f->dataFile->real;
    int rc = data->pMethods->xWrite(data, static_cast<const unsigned char*>(buffer) + kLogSaltsOffset, kLogStampSize,
                                    kLogStampOffset);
    if (rc == SQLITE_OK) rc = data->pMethods->xSync(data, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK) return rc;
  }
  return real(file)->pMethods->xWrite(real(file), buffer, amount, offset + f->shift);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
  return real(file)->pMethods->xTruncate(real(file), size + shifted(file)->shift);
}
int fileSync(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  int rc = real(file)->pMethods->xFileSize(real(file), size);
  if (rc == SQLITE_OK) *size = *size > shifted(file)->shift ? *size - shifted(file)->shift : 0;
  return rc;
}
int fileLock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int fileUnlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int fileCheckReservedLock(sqlite3_file* file, int* out) {
  return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
  if (op == SQLITE_FCNTL_SIZE_HINT) *static_cast<sqlite3_int64*>(arg) += shifted(file)->shift;
  return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int fileDeviceCharacteristics(sqlite3_file* file) {
  // Shifted pages straddle the device's sectors: promise nothing about them.
  int flags = real(file)->pMethods->xDeviceCharacteristics(real(file));
  return shifted(file)->shift != 0 ? flags & ~SQLITE_IOCAP_POWERSAFE_OVERWRITE : flags;
}

// The write-ahead log's shared memory (the "-shm" file beside the data
// file) is the underlying VFS's own: it is named after the real file and
// never shifted.
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
  // Asked to remove the shared memory: the last connection closing the
  // table has written its log back.
  if (deleteFlag != 0) faultPoint("kvoe-log-folded");
  return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

// Version 2: shared memory for the write-ahead log, but no memory mapping,
// whose offsets would bypass the shift.
const sqlite3_io_methods kShiftedMethods = {
    2, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
    fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics,
    fileShmMap, fileShmLock, fileShmBarrier, fileShmUnmap, nullptr, nullptr};

void removeSideFiles(const std::string& dataPath) {
  std::error_code error;
  for (const char* suffix : kSideFileSuffixes) std::filesystem::remove(dataPath + suffix, error);
}

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  ShiftedFile* f = shifted(file);
  f->base.pMethods = nullptr;
  f->shift = (flags & SQLITE_OPEN_MAIN_DB) ? static_cast<sqlite3_int64>(kHeaderPageSize) : 0;
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + alignedSize(sizeof(ShiftedFile)));
  f->dataFile = nullptr;
  f->path = name;
  if ((flags & SQLITE_OPEN_WAL) && name != nullptr) {
    sqlite3_file* data = sqlite3_database_file_object(name);
    if (data != nullptr && data->pMethods == &kShiftedMethods) f->dataFile = shifted(data);
  }
  int rc = realVfs(vfs)->xOpen(realVfs(vfs), name, f->real, flags, outFlags);
  if (rc == SQLITE_OK) f->base.pMethods = &kShiftedMethods;
  return rc;
}
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  return realVfs(vfs)->xDelete(realVfs(vfs), name, syncDir);
}
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return realVfs(vfs)->xAccess(realVfs(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return realVfs(vfs)->xFullPathname(realVfs(vfs), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name) { return realVfs(vfs)->xDlOpen(realVfs(vfs), name); }
void vfsDlError(sqlite3_vfs* vfs, int size, char* out) { realVfs(vfs)->xDlError(realVfs(vfs), size, out); }
void (*vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return realVfs(vfs)->xDlSym(realVfs(vfs), handle, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* handle) { realVfs(vfs)->xDlClose(realVfs(vfs), handle); }
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out) { return realVfs(vfs)->xRandomness(realVfs(vfs), size, out); }
int vfsSleep(sqlite3_vfs* vfs, int microseconds) { return realVfs(vfs)->xSleep(realVfs(vfs), microseconds); }
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) { return realVfs(vfs)->xCurrentTime(realVfs(vfs), out); }
int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out) {
  return realVfs(vfs)->xGetLastError(realVfs(vfs), size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return realVfs(vfs)->xCurrentTimeInt64(realVfs(vfs), out);
}

// A header page of the engine's.
void fillHeaderPage(unsigned char (&page)[kHeaderPageSize], char kind, std::string_view table) {
  std::memset(page, 0, sizeof page);
  std::memcpy(page, kHeaderMagic, 4);
  page[4] = static_cast<unsigned char>(kind);
  page[5] = kFormatVersion;
  bytes::putU16(page + 6, kTransferMarkHere);
  bytes::putU32(page + 8, kHeaderPageSize);
  std::memcpy(page + kTableNameOffset, table.data(), std::min(table.size(), kTableNameField));
}

// Whether the page is a header page of the engine's of the kind given.
bool isHeaderPage(const unsigned char (&page)[kHeaderPageSize], char kind) {
  return std::memcmp(page, kHeaderMagic, 4) == 0 && page[4] == static_cast<unsigned char>(kind) &&
         page[5] == kFormatVersion && bytes::getU32(page + 8) == kHeaderPageSize;
}

// The table whose new data file (createTableFiles) a file of this name is,
// or is beside (a file SQLite keeps beside it); empty for every other name.
std::string_view tableOfNewFile(std::string_view name) {
  if (name.substr(0, kNewDataFileMark.size()) != kNewDataFileMark) return {};
  name.remove_prefix(kNewDataFileMark.size());
  // No table name holds a '-', nor does the unique suffix.
  for (std::string_view suffix : kSideFileSuffixes) {
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  if (name.size() <= kUniqueSuffixLength + 1) return {};
  std::string_view table = name.substr(0, name.size() - kUniqueSuffixLength - 1);
  if (!isMarkedName(name, table, "-")) return {};
  return table_name::isPlain(table) ? table : std::string_view();
}

void writeHeaderFile(const std::string& path, char kind, std::string_view table) {
  unsigned char page[kHeaderPageSize];
  fillHeaderPage(page, kind, table);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail("58004", "Cannot create the storage file " + path);
  bool written = std::fwrite(page, 1, sizeof page, file) == sizeof page;
  written = std::fflush(file) == 0 && written;
  if (std::fclose(file) != 0 || !written) fail("58004", "Cannot write the storage file " + path);
}

// The data source lock this thread holds: its lock file's path, and how.
struct HeldLock {
  std::string path;  // empty: none held
  FolderLock::Mode mode = FolderLock::Mode::Shared;
  int depth = 0;
};
thread_local HeldLock heldLock;

}  // namespace

const char* storageVfsName() {
  static std::once_flag once;
  static sqlite3_vfs vfs;
  std::call_once(once, [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    vfs = sqlite3_vfs{};
    vfs.iVersion = base->iVersion < 2 ? base->iVersion : 2;
    vfs.szOsFile = alignedSize(sizeof(ShiftedFile)) + base->szOsFile;
    vfs.mxPathname = base->mxPathname;
    vfs.zName = "kvoe";
    vfs.pAppData = base;
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfs.iVersion >= 2 ? vfsCurrentTimeInt64 : nullptr;
    sqlite3_vfs_register(&vfs, 0);
  });
  return "kvoe";
}

std::string dataFilePath(const std::string& folder, std::string_view table) {
  return (std::filesystem::path(folder) / (kStorageFilePrefix + std::string(table))).string();
}

std::string indexFilePath(const std::string& folder, std::string_view table) {
  return (std::filesystem::path(folder) / (kStorageFilePrefix + ("i" + std::string(table)))).string();
}

std::string createTableFiles(const std::string& folder, std::string_view table) {
  // A log left by an earlier table of this name would be replayed into the
  // new one.
  removeSideFiles(dataFilePath(folder, table));
  writeHeaderFile(indexFilePath(folder, table), 'I', table);
  unsigned char page[kHeaderPageSize];
  fillHeaderPage(page, 'D', table);
  bool written = false;
  std::string temporary = makeUniqueName(
      (std::filesystem::path(folder) / (std::string(kNewDataFileMark) + std::string(table) + "-")).string(),
      [&](const std::string& name) {
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return false;
        written = ::write(fd, page, sizeof page) == static_cast<ssize_t>(sizeof page);
        written = ::close(fd) == 0 && written;
        return true;
      });
  if (temporary.empty() || !written) {
    if (!temporary.empty()) ::unlink(temporary.c_str());
    std::error_code error;
    std::filesystem::remove(indexFilePath(folder, table), error);
    fail("58004", "Cannot create the storage files of " + std::string(table) + " in " + folder);
  }
  return temporary;
}

void placeDataFile(const std::string& temporary, const std::string& folder, std::string_view table) {
  std::string data = dataFilePath(folder, table);
  if (!renameWithoutReplacing(temporary, data)) {
    if (errno == EEXIST) fail("42710", "The table " + std::string(table) + " already exists", -601);
    fail("58004", "Cannot put the storage file " + data + " in place");
  }
  (void)syncFolderOf(data);
}

void removeNewTableFiles(const std::string& temporary, const std::string& folder, std::string_view table) {
  std::error_code error;
  std::filesystem::remove(temporary, error);
  removeSideFiles(temporary);
  std::filesystem::remove(indexFilePath(folder, table), error);
}

DataSourceLock::DataSourceLock(const std::string& folder, FolderLock::Mode mode) {
  std::string path = (std::filesystem::path(folder) / "kvoe.lock").string();
  if (heldLock.depth > 0 && heldLock.path == path) {
    // Taken again by the thread that holds it, which would wait for itself.
    assert(heldLock.mode == FolderLock::Mode::Exclusive || mode == FolderLock::Mode::Shared);
    ++heldLock.depth;
    nested_ = true;
    exclusive_ = heldLock.mode == FolderLock::Mode::Exclusive;
    return;
  }
  FolderLock::Outcome taken = lock_.take(path, mode);
  if (taken == FolderLock::Outcome::Busy) {
    faultPoint("kvoe-folder-busy");
    taken = lock_.take(path, mode, std::chrono::hours(24 * 365));
  }
  if (taken != FolderLock::Outcome::Taken) return;  // no lock file here
  exclusive_ = mode == FolderLock::Mode::Exclusive;
  if (heldLock.depth > 0) return;  // another folder's lock is this thread's one
  heldLock.path = std::move(path);
  heldLock.mode = mode;
  heldLock.depth = 1;
  recorded_ = true;
}

DataSourceLock::~DataSourceLock() {
  if (nested_) --heldLock.depth;
  if (recorded_) heldLock = HeldLock{};
  lock_.release();
}

std::vector<std::string> removeNewFilesLeft(const std::string& folder) {
  std::vector<std::string> tables;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    std::string_view table = tableOfNewFile(name);
    if (table.empty() || !std::filesystem::is_regular_file(entry.symlink_status(error))) continue;
    if (std::filesystem::remove(entry.path(), error) &&
        std::find(tables.begin(), tables.end(), table) == tables.end()) {
      tables.emplace_back(table);
    }
  }
  return tables;
}

bool isIndexFileLeft(const std::string& folder, std::string_view table) {
  std::error_code error;
  if (std::filesystem::symlink_status(dataFilePath(folder, table), error).type() !=
      std::filesystem::file_type::not_found) {
    return false;
  }
  int fd = ::open(indexFilePath(folder, table).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  unsigned char page[kHeaderPageSize];
  bool left = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == kHeaderPageSize &&
              ::read(fd, page, sizeof page) == static_cast<ssize_t>(sizeof page) && isHeaderPage(page, kIndexFileKind);
  ::close(fd);
  if (!left) return false;
  unsigned char named[kTableNameField] = {};
  std::memcpy(named, table.data(), std::min(table.size(), kTableNameField));
  return std::memcmp(page + kTableNameOffset, named, kTableNameField) == 0;
}

bool removeTableFiles(const std::string& folder, std::string_view table) {
  std::error_code error;
  std::string data = dataFilePath(folder, table);
  if (!std::filesystem::remove(data, error) && error) return false;
  removeSideFiles(data);
  std::filesystem::remove(indexFilePath(folder, table), error);
  return true;
}

void checkDataFileHeader(const std::string& path) {
  unsigned char page[kHeaderPageSize];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) fail("58004", "Cannot open the storage file " + path);
  size_t got = std::fread(page, 1, sizeof page, file);
  std::fclose(file);
  if (got != sizeof page || !isHeaderPage(page, 'D')) {
    fail("58004", "The file " + path + " is not a table storage file");
  }
}

bool dataFileLostItsName(sqlite3* db) {
  int moved = 0;
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

namespace {

// The commit hook of every table's connection, called before the commit
// reaches the log. A file that loses its name after this look loses it
// after the commit, as by a drop that follows the commit.
int refuseCommitToLostFile(void* db) { return dataFileLostItsName(static_cast<sqlite3*>(db)) ? 1 : 0; }

}  // namespace

sqlite3* openTableDatabase(const std::string& path) {
  checkDataFileHeader(path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, storageVfsName());
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    fail(rc == SQLITE_NOMEM ? "57011" : "58004", "Cannot open " + path + ": " + message, rc);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_commit_hook(db, refuseCommitToLostFile, db);
  sqlite3_busy_timeout(db, 2000);  // then a busy table gives 57011
  // Commits go to the write-ahead log, synced at checkpoints only: a killed
  // process loses nothing committed, a power cut at most the last commits.
  // The last connection to close a table checkpoints the log into the data
  // file and removes it. A file written with a rollback journal (an older
  // one, or one copied in) changes to the log at its first open.
  // A new file gets its page size first: the log fixes it.
  sqlite3_stmt* mode = nullptr;
  rc = sqlite3_exec(db, "PRAGMA page_size=4096", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &mode, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(mode);
    bool wal = rc == SQLITE_ROW && sqlite3_column_text(mode, 0) != nullptr &&
               std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal") == 0;
    rc = sqlite3_finalize(mode);
    if (rc == SQLITE_OK && !wal) rc = SQLITE_CANTOPEN;
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  // A page cache of 512 KiB: reads of a table walk its pages in order and
  // need few of them at once, and every page of a bigger cache is fresh
  // memory each time a connection opens the table. A transaction's changed
  // pages go to the log once they fill the cache (SQLite's default): letting
  // them grow past the cache instead made every page fetch evict the clean
  // pages, the tree's inner pages among them, so that a large write read
  // them again for nearly every row.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA cache_size=-512", nullptr, nullptr, nullptr);
  // The log is written back at close; before that only when a commit leaves
  // it past 4,096 pages (16 MiB), so that a table filled in one go and
  // closed (or dropped) writes its pages back once (or never), not once per
  // commit past SQLite's 1,000 pages as well.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA wal_autocheckpoint=4096", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    fail((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_NOMEM ? "57011" : "58004",
         "Cannot open " + path + " with its log: " + message, rc);
  }
  return db;
}

}  // namespace kvoe
