// Palm OS database files (".pdb") for device tables.
//
// The export tool wraps each of a table's two storage files ("KRT_<T>",
// "KRT_i<T>": runs of 512-byte pages) into a database whose records are the
// pages, and writes the catalog database "KvoeCONFIG" with the table's
// name and schema text; the import tool copies databases that HotSync has
// backed up back into storage files.
//
// Layout of a database file, every number big-endian: a 78-byte header
// (name 32, attributes 2, version 2, three dates 4 each written 01 00 00 00,
// modification number 4, application and sort info offsets 4 each, type 4,
// creator "Kvoe", unique id seed 4, next record list 4, record count 2),
// then one 8-byte entry per record (offset of the record from the start of
// the file 4, attributes 1, unique id 3), then the records. The files
// written here have no gap after the entries; HotSync's backups have a
// 2-byte gap there.
//
// Paths are desktop paths as the tools print them; files are opened through
// desktopPath. Every routine prints its own messages on `out` and closes
// what it opened on every path. Every file is written as a NewFile
// (new_files.h) and put in place whole: the routines that take a NewFile
// leave that to the caller, who puts a set in place together; the others
// put their one file in place themselves, so a failure leaves the file
// that was there before.
#ifndef TELVAR_TOOLS_QUENBY_PALM_DATABASE_H
#define TELVAR_TOOLS_QUENBY_PALM_DATABASE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/quenby/new_files.h"

namespace palmdb {

constexpr size_t kHeaderSize = 78;
constexpr size_t kEntrySize = 8;
constexpr size_t kPageSize = 512;
// A record count is read as a signed 16-bit number on the handheld.
constexpr size_t kMaxRecords = 32767;
// The name field holds 31 characters and a NUL.
constexpr size_t kMaxNameLength = 31;
// The gap HotSync leaves between the record list and the data.
constexpr size_t kBackupGap = 2;

constexpr uint16_t kTableAttributes = 0x0008;
constexpr uint16_t kCatalogAttributes = 0x0800;
constexpr uint8_t kPageRecordAttributes = 0x44;
constexpr uint8_t kNameRecordAttributes = 0x44;
constexpr uint8_t kSchemaRecordAttributes = 0x00;

inline constexpr char kCatalogName[] = "KvoeCONFIG";
inline constexpr char kPdbSuffix[] = ".pdb";
// The most tables one catalog database holds.
constexpr size_t kMaxCatalogTables = 16;

// Writes the table database `databaseName` for `databasePath` into
// `database` (created here) from the storage file: one record per whole
// page, the whole file as the data with bytes 6 and 7 written as 02 00. 0,
// or -1 (with a message) when a file cannot be opened, read or written, the
// name does not fit, or the file has more than kMaxRecords pages (then
// nothing is created).
int writeTablePdb(const std::string& storagePath, const std::string& databasePath, const std::string& databaseName,
                  palmtools::NewFile& database, std::FILE* out);
// The same, put in place at `databasePath`.
int writeTablePdb(const std::string& storagePath, const std::string& databasePath, const std::string& databaseName,
                  std::FILE* out);

// The tables of one catalog database, each with its schema text read once.
class Catalog {
 public:
  // Reads the schema file whole and enters the table. 0, or -1 with a
  // message when the file cannot be read, the catalog is full or would
  // outgrow the file's 32-bit offsets; nothing is entered then.
  int addSchemaRecord(const std::string& schemaPath, const std::string& tableName, std::FILE* out);

  // Writes the catalog database for `databasePath` into `database` (created
  // here): per table its name record (the name and a NUL) and its schema
  // record (the text with CR and LF as blanks, and a NUL), in the order
  // entered. 0, or -1 with a message.
  int writeCatalogPdb(const std::string& databasePath, const std::string& databaseName, palmtools::NewFile& database,
                      std::FILE* out) const;
  // The same, put in place at `databasePath`.
  int writeCatalogPdb(const std::string& databasePath, const std::string& databaseName, std::FILE* out) const;

 private:
  struct Table {
    std::string name;
    std::string schema;
  };
  std::vector<Table> tables_;
};

// A backed-up database opened and checked: the header, the record list and
// every record lie inside the file, the first record starts right after
// the list and its gap, and the records follow each other in order.
class BackedUpDatabase {
 public:
  BackedUpDatabase() = default;
  ~BackedUpDatabase();
  BackedUpDatabase(const BackedUpDatabase&) = delete;
  BackedUpDatabase& operator=(const BackedUpDatabase&) = delete;
  BackedUpDatabase(BackedUpDatabase&& other) noexcept;

  // Opens and checks the database file. False with a message ("can not be
  // opened", "PDB file format is not correct").
  bool open(const std::string& databasePath, std::FILE* out);

  // Copies the data (everything after the record list and its gap) into
  // `storage`, created here for `storagePath`. False with a message.
  bool copyTo(const std::string& storagePath, palmtools::NewFile& storage, std::FILE* out) const;

 private:
  int fd_ = -1;
  uint64_t dataStart_ = 0;
  uint64_t size_ = 0;
};

// Copies a backed-up database back into a storage file, put in place whole.
// Nothing is created unless the database passes the checks of
// BackedUpDatabase. 0, or -1 with a message.
int copyPdbToTableFile(const std::string& databasePath, const std::string& storagePath, std::FILE* out);

}  // namespace palmdb

#endif
