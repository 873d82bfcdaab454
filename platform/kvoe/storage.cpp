// Table storage files and the SQLite VFS that keeps the engine's header page
// in front of each table's database: see storage.h.
#include "platform/kvoe/storage.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/byte_fields.h"
#include "platform/kvoe/kvoe_error.h"
#include "platform/kvoe/sql_parser.h"
#include "platform/kvoe/storage_files.h"

namespace kvoe {

namespace {

constexpr char kMagic[4] = {'K', 'R', 'T', 'F'};
constexpr unsigned char kFormatVersion = 1;
constexpr unsigned kTransferMarkHere = 1;

// A file opened through the kvoe VFS: our header, then the real file of the
// underlying VFS. Main database files are shifted by the header page.
struct ShiftedFile {
  sqlite3_file base;
  sqlite3_int64 shift;
  sqlite3_file* real;
};

constexpr int alignedSize(size_t n) { return static_cast<int>((n + 7) & ~size_t(7)); }

sqlite3_vfs* realVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
ShiftedFile* shifted(sqlite3_file* file) { return reinterpret_cast<ShiftedFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return shifted(file)->real; }

int fileClose(sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); }
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return real(file)->pMethods->xRead(real(file), buffer, amount, offset + shifted(file)->shift);
}
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  return real(file)->pMethods->xWrite(real(file), buffer, amount, offset + shifted(file)->shift);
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

void writeHeaderFile(const std::string& path, char kind, std::string_view table) {
  unsigned char page[kHeaderPageSize] = {};
  std::memcpy(page, kMagic, 4);
  page[4] = static_cast<unsigned char>(kind);
  page[5] = kFormatVersion;
  bytes::putU16(page + 6, kTransferMarkHere);
  bytes::putU32(page + 8, kHeaderPageSize);
  std::memcpy(page + 12, table.data(), table.size() < 32 ? table.size() : 32);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail("58004", "Cannot create the storage file " + path);
  bool written = std::fwrite(page, 1, sizeof page, file) == sizeof page;
  written = std::fflush(file) == 0 && written;
  if (std::fclose(file) != 0 || !written) fail("58004", "Cannot write the storage file " + path);
}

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
  return (std::filesystem::path(folder) / ("KRT_" + std::string(table))).string();
}

std::string indexFilePath(const std::string& folder, std::string_view table) {
  return (std::filesystem::path(folder) / ("KRT_i" + std::string(table))).string();
}

std::optional<std::string> findTableFile(const std::string& folder, std::string_view table) {
  std::error_code error;
  if (std::filesystem::is_regular_file(dataFilePath(folder, table), error)) return std::string(table);
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (name.size() == table.size() + 4 && name.compare(0, 4, "KRT_") == 0 &&
        sameName(std::string_view(name).substr(4), table) && entry.is_regular_file(error)) {
      return name.substr(4);
    }
  }
  return std::nullopt;
}

void createTableFiles(const std::string& folder, std::string_view table) {
  // A log left by an earlier table of this name would be replayed into the
  // new one.
  removeSideFiles(dataFilePath(folder, table));
  writeHeaderFile(indexFilePath(folder, table), 'I', table);
  writeHeaderFile(dataFilePath(folder, table), 'D', table);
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
  if (got != sizeof page || std::memcmp(page, kMagic, 4) != 0 || page[4] != 'D' ||
      page[5] != kFormatVersion || bytes::getU32(page + 8) != kHeaderPageSize) {
    fail("58004", "The file " + path + " is not a table storage file");
  }
}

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
