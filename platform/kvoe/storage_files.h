// The files that belong to a table's data file, and how a table is found by
// name among a folder's files, for the engine and for the programs that
// handle its storage files as bytes (the Palm table tools), so that every
// one of them removes or moves aside the same files with it and takes a
// name for the same table.
#ifndef TELVAR_PLATFORM_KVOE_STORAGE_FILES_H
#define TELVAR_PLATFORM_KVOE_STORAGE_FILES_H

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/table_name.h"

namespace kvoe {

// Every file of a database folder begins with this: a table's data file
// "KRT_" + table, its index file "KRT_i" + table, and the files beside them.
inline constexpr const char* kStorageFilePrefix = "KRT_";

// The data file of the engine's catalog table, which every database folder
// holds from its first connection on: the mark of a database folder.
inline constexpr const char* kCatalogDataFile = "KRT_KvoeSYSTABLES";

// The suffixes of the files SQLite keeps beside a data file ("KRT_T-wal"):
// the write-ahead log, its shared memory and a rollback journal (of a file
// written before the log was used, or copied in with one). Left beside
// another data file of the same name, any of them would be rolled into it.
inline constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

// The first bytes of a storage file's header page (storage.h): the magic,
// then the file kind ('D' data, 'I' index).
inline constexpr char kHeaderMagic[4] = {'K', 'R', 'T', 'F'};
inline constexpr char kIndexFileKind = 'I';

// Whether the file at the path begins with an index file's header.
inline bool isIndexFile(const std::string& path) {
  char start[5];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  size_t got = std::fread(start, 1, sizeof start, file);
  std::fclose(file);
  return got == sizeof start && std::memcmp(start, kHeaderMagic, 4) == 0 && start[4] == kIndexFileKind;
}

// The table a name refers to among the files "KRT_" + table + suffix of a
// folder (suffix "" for the data files, ".pdb" for their Palm databases),
// by the rule of common/table_name.h: the file spelled as written, else,
// for a name without quotes, the one whose table name differs only in
// case. An index file does not count ("KRT_iX" of table X is no table
// "iX"); any other file of the name does (a damaged data file is still a
// table, never taken for a free name).
inline table_name::TableLookup<char> findTableFile(const std::string& folder, std::string_view table, bool quoted,
                                                   std::string_view suffix = "") {
  table_name::TableLookup<char> lookup(table, quoted);
  const std::string prefix = kStorageFilePrefix;
  std::error_code error;
  std::filesystem::path exact = std::filesystem::path(folder) / (prefix + std::string(table) + std::string(suffix));
  if (std::filesystem::is_regular_file(exact, error) && !isIndexFile(exact.string())) {
    lookup.offer(table);
    return lookup;
  }
  if (quoted) return lookup;
  const size_t length = prefix.size() + table.size() + suffix.size();
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (name.size() != length || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(length - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string_view stored = std::string_view(name).substr(prefix.size(), table.size());
    if (table_name::names(table, false, stored) && entry.is_regular_file(error) &&
        !isIndexFile(entry.path().string())) {
      lookup.offer(stored);
    }
  }
  return lookup;
}

}  // namespace kvoe

#endif
