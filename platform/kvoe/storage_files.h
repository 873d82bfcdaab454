// The files that belong to a table's data file, for the engine and for the
// programs that handle its storage files as bytes (the Palm table tools), so
// that every one of them removes or moves aside the same files with it.
#ifndef TELVAR_PLATFORM_KVOE_STORAGE_FILES_H
#define TELVAR_PLATFORM_KVOE_STORAGE_FILES_H

namespace kvoe {

// The suffixes of the files SQLite keeps beside a data file ("KRT_T-wal"):
// the write-ahead log, its shared memory and a rollback journal (of a file
// written before the log was used, or copied in with one). Left beside
// another data file of the same name, any of them would be rolled into it.
inline constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

}  // namespace kvoe

#endif
