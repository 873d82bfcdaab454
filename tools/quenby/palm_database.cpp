// Palm OS database files for device tables: see palm_database.h.
//
// Files are read and written through plain descriptors in 1 MiB pieces, so
// that wrapping or restoring a 16 MiB storage file costs about what copying
// it does.
#include "tools/quenby/palm_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/sys/fault_point.h"
#include "platform/sys/positional_io.h"
#include "platform/sys/sys.h"
#include "tools/quenby/texts.h"

namespace palmdb {

namespace {

constexpr size_t kChunkSize = 1 << 20;
// Bytes 6 and 7 of a storage file as a handheld is to find them.
constexpr size_t kTransferMarkOffset = 6;
constexpr uint8_t kTransferMark[2] = {0x02, 0x00};

void putBigEndian16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void putBigEndian32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint16_t getBigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t getBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// An open descriptor, closed once when the holder goes.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Hands the descriptor over to the caller, who closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes now; false when closing reports a failed write.
  bool close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_ = -1;
};

File openForReading(const std::string& path) { return File(::open(desktopPath(path).c_str(), O_RDONLY | O_CLOEXEC)); }

bool sizeOf(int fd, uint64_t* size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

// Reads exactly `size` bytes at `offset`; false when the file gives fewer.
bool readExactly(int fd, uint8_t* data, size_t size, uint64_t offset) {
  return positional_io::readAt(fd, offset, data, size) == size;
}

// The 78-byte header of a database written here.
void putHeader(uint8_t* header, const std::string& name, uint16_t attributes, uint16_t records) {
  std::memset(header, 0, kHeaderSize);
  std::memcpy(header, name.data(), name.size());
  putBigEndian16(header + 32, attributes);
  for (size_t date : {36, 40, 44}) header[date] = 0x01;
  std::memcpy(header + 64, "Kvoe", 4);
  putBigEndian16(header + 76, records);
}

void putEntry(uint8_t* entry, uint32_t offset, uint8_t attributes) {
  putBigEndian32(entry, offset);
  entry[4] = attributes;
  entry[5] = entry[6] = entry[7] = 0;
}

// Copies `size` bytes from `from` at `offset` to `to` at `toOffset`. With
// `markTransfer`, bytes 6 and 7 of the copy (counted from `offset`) are
// written as 02 00. Sets *readFailed when the source gave fewer bytes.
bool copyBytes(int from, uint64_t offset, uint64_t size, int to, uint64_t toOffset, bool markTransfer,
               bool* readFailed) {
  const size_t chunkSize = static_cast<size_t>(std::min<uint64_t>(kChunkSize, size));
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[chunkSize]);
  uint64_t copied = 0;
  while (copied < size) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(chunkSize, size - copied));
    if (!readExactly(from, chunk.get(), piece, offset + copied)) {
      *readFailed = true;
      return false;
    }
    if (markTransfer && copied == 0) {
      for (size_t i = 0; i < 2 && kTransferMarkOffset + i < piece; ++i) chunk[kTransferMarkOffset + i] = kTransferMark[i];
    }
    if (!positional_io::writeAt(to, toOffset + copied, chunk.get(), piece)) return false;
    faultPoint("palm-chunk-copied");
    copied += piece;
  }
  return true;
}

void print(std::FILE* out, const char* format, const std::string& path) { std::fprintf(out, format, path.c_str()); }

// True when the name fits a database's name field; else a message.
bool nameFits(const std::string& name, std::FILE* out) {
  if (name.size() <= kMaxNameLength && name.find('\0') == std::string::npos) return true;
  print(out, palmtexts::kBadDatabaseName, name);
  return false;
}

}  // namespace

int writeTablePdb(const std::string& storagePath, const std::string& databasePath, const std::string& databaseName,
                  palmtools::NewFile& database, std::FILE* out) {
  if (!nameFits(databaseName, out)) return -1;
  File storage = openForReading(storagePath);
  uint64_t size = 0;
  if (!storage.isOpen() || !sizeOf(storage.fd(), &size)) {
    print(out, palmtexts::kCannotOpen, storagePath);
    return -1;
  }
  const uint64_t pages = size / kPageSize;
  if (pages > kMaxRecords) {
    print(out, palmtexts::kTooManyPages, storagePath);
    return -1;
  }
  if (!database.create(databasePath, out)) return -1;
  const size_t records = static_cast<size_t>(pages);
  std::vector<uint8_t> head(kHeaderSize + kEntrySize * records);
  putHeader(head.data(), databaseName, kTableAttributes, static_cast<uint16_t>(records));
  const uint32_t dataStart = static_cast<uint32_t>(head.size());
  for (size_t i = 0; i < records; ++i) {
    putEntry(head.data() + kHeaderSize + kEntrySize * i, dataStart + static_cast<uint32_t>(kPageSize * i),
             kPageRecordAttributes);
  }
  bool readFailed = false;
  if (!positional_io::writeAt(database.fd(), 0, head.data(), head.size()) ||
      !copyBytes(storage.fd(), 0, size, database.fd(), head.size(), true, &readFailed) || !database.finish()) {
    print(out, readFailed ? palmtexts::kCannotOpen : palmtexts::kCannotWrite, readFailed ? storagePath : databasePath);
    return -1;
  }
  return 0;
}

namespace {

// Writes one file with `write` into a NewFile and puts it in place.
template <typename Write>
int writeInPlace(Write write, std::FILE* out) {
  palmtools::NewFile file;
  if (write(file) != 0) return -1;
  return file.putInPlaceAlone(out) ? 0 : -1;
}

}  // namespace

int writeTablePdb(const std::string& storagePath, const std::string& databasePath, const std::string& databaseName,
                  std::FILE* out) {
  return writeInPlace(
      [&](palmtools::NewFile& database) { return writeTablePdb(storagePath, databasePath, databaseName, database, out); },
      out);
}

int Catalog::addSchemaRecord(const std::string& schemaPath, const std::string& tableName, std::FILE* out) {
  if (tables_.size() == kMaxCatalogTables) {
    std::fprintf(out, "%s", palmtexts::kCatalogFull);
    return -1;
  }
  File schemaFile = openForReading(schemaPath);
  uint64_t size = 0;
  if (!schemaFile.isOpen() || !sizeOf(schemaFile.fd(), &size)) {
    print(out, palmtexts::kCannotOpen, schemaPath);
    return -1;
  }
  // Every record of the catalog must stay within 32-bit offsets.
  uint64_t catalogSize = kHeaderSize + kEntrySize * 2 * (tables_.size() + 1);
  for (const Table& table : tables_) catalogSize += table.name.size() + 1 + table.schema.size() + 1;
  catalogSize += tableName.size() + 1 + size + 1;
  if (catalogSize > std::numeric_limits<uint32_t>::max()) {
    print(out, palmtexts::kTooManyPages, schemaPath);
    return -1;
  }
  // The text is kept: the catalog is written from these bytes, so its
  // offsets hold even if the file changes before then.
  std::string schema(static_cast<size_t>(size), '\0');
  if (!readExactly(schemaFile.fd(), reinterpret_cast<uint8_t*>(schema.data()), schema.size(), 0)) {
    print(out, palmtexts::kCannotOpen, schemaPath);
    return -1;
  }
  std::replace(schema.begin(), schema.end(), '\r', ' ');
  std::replace(schema.begin(), schema.end(), '\n', ' ');
  tables_.push_back(Table{tableName, std::move(schema)});
  return 0;
}

int Catalog::writeCatalogPdb(const std::string& databasePath, const std::string& databaseName,
                             palmtools::NewFile& database, std::FILE* out) const {
  if (!nameFits(databaseName, out)) return -1;
  if (!database.create(databasePath, out)) return -1;
  const size_t records = 2 * tables_.size();
  std::vector<uint8_t> bytes(kHeaderSize + kEntrySize * records);
  putHeader(bytes.data(), databaseName, kCatalogAttributes, static_cast<uint16_t>(records));
  for (size_t i = 0; i < tables_.size(); ++i) {
    const Table& table = tables_[i];
    uint8_t* entries = bytes.data() + kHeaderSize + kEntrySize * 2 * i;
    putEntry(entries, static_cast<uint32_t>(bytes.size()), kNameRecordAttributes);
    bytes.insert(bytes.end(), table.name.begin(), table.name.end());
    bytes.push_back(0);
    entries = bytes.data() + kHeaderSize + kEntrySize * (2 * i + 1);
    putEntry(entries, static_cast<uint32_t>(bytes.size()), kSchemaRecordAttributes);
    bytes.insert(bytes.end(), table.schema.begin(), table.schema.end());
    bytes.push_back(0);
  }
  if (!positional_io::writeAt(database.fd(), 0, bytes.data(), bytes.size()) || !database.finish()) {
    print(out, palmtexts::kCannotWrite, databasePath);
    return -1;
  }
  return 0;
}

int Catalog::writeCatalogPdb(const std::string& databasePath, const std::string& databaseName, std::FILE* out) const {
  return writeInPlace(
      [&](palmtools::NewFile& database) { return writeCatalogPdb(databasePath, databaseName, database, out); }, out);
}

BackedUpDatabase::~BackedUpDatabase() {
  if (fd_ >= 0) ::close(fd_);
}

BackedUpDatabase::BackedUpDatabase(BackedUpDatabase&& other) noexcept
    : fd_(other.fd_), dataStart_(other.dataStart_), size_(other.size_) {
  other.fd_ = -1;
}

bool BackedUpDatabase::open(const std::string& databasePath, std::FILE* out) {
  File database = openForReading(databasePath);
  uint64_t size = 0;
  if (!database.isOpen() || !sizeOf(database.fd(), &size)) {
    print(out, palmtexts::kCannotOpen, databasePath);
    return false;
  }
  uint8_t header[kHeaderSize];
  bool fits = size >= kHeaderSize && readExactly(database.fd(), header, kHeaderSize, 0);
  // The count is unsigned: a handheld's count above 32767 is still a count.
  const size_t records = fits ? getBigEndian16(header + 76) : 0;
  const uint64_t dataStart = kHeaderSize + kEntrySize * records + kBackupGap;
  fits = fits && dataStart <= size;
  std::vector<uint8_t> entries(fits ? kEntrySize * records : 0);
  fits = fits && readExactly(database.fd(), entries.data(), entries.size(), kHeaderSize);
  uint64_t previous = dataStart;
  for (size_t i = 0; fits && i < records; ++i) {
    const uint64_t offset = getBigEndian32(entries.data() + kEntrySize * i);
    fits = (i == 0 ? offset == dataStart : offset >= previous) && offset <= size;
    previous = offset;
  }
  if (!fits) {
    std::fprintf(out, "%s", palmtexts::kBadPdb);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = database.release();
  dataStart_ = dataStart;
  size_ = size;
  return true;
}

bool BackedUpDatabase::copyTo(const std::string& storagePath, palmtools::NewFile& storage, std::FILE* out) const {
  if (!storage.create(storagePath, out)) return false;
  bool readFailed = false;
  if (!copyBytes(fd_, dataStart_, size_ - dataStart_, storage.fd(), 0, false, &readFailed) || !storage.finish()) {
    // A database that shrank under the copy is no longer the one checked.
    std::fprintf(out, readFailed ? "%s" : palmtexts::kCannotWrite,
                 readFailed ? palmtexts::kBadPdb : storagePath.c_str());
    return false;
  }
  return true;
}

int copyPdbToTableFile(const std::string& databasePath, const std::string& storagePath, std::FILE* out) {
  BackedUpDatabase database;
  if (!database.open(databasePath, out)) return -1;
  return writeInPlace([&](palmtools::NewFile& storage) { return database.copyTo(storagePath, storage, out) ? 0 : -1; },
                      out);
}

}  // namespace palmdb
