// How the SQLite references open their databases: at the engine's own
// durability unless a benchmark asks for SQLite's defaults as a second
// line. The engine's tables write through a write-ahead log with
// synchronous=NORMAL (a commit is written to the log, not synced), so the
// reference does the same; SQLite's defaults (a rollback journal, every
// commit synced) are slower and would flatter the engine.
#ifndef TELVAR_BENCH_SQLITE_REFERENCE_H
#define TELVAR_BENCH_SQLITE_REFERENCE_H

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchsqlite {

enum class Durability {
  kEngine,          // journal_mode=WAL, synchronous=NORMAL
  kRollbackJournal  // SQLite's defaults: journal_mode=DELETE, synchronous=FULL
};

// Opens (creating) the database at `path`; aborts when SQLite refuses.
inline sqlite3* open(const std::string& path, Durability durability = Durability::kEngine) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
  if (ok && durability == Durability::kEngine) {
    ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) ==
         SQLITE_OK;
  }
  if (!ok) {
    std::fprintf(stderr, "cannot open the reference database %s: %s\n", path.c_str(),
                 db != nullptr ? sqlite3_errmsg(db) : "no memory");
    std::abort();
  }
  return db;
}

}  // namespace benchsqlite

#endif
