// One connection's view of a data source: its open tables, the catalog and
// the statements that change the schema.
//
// Each table is a SQLite database of its own (storage.h) holding the table
// "rows" (the columns in order, then "$dirty"), its indexes and the table
// "kvoe_columns" that describes the columns, so that a table's files alone
// are enough to read it back. The catalog tables "KvoeSYSTABLES",
// "KvoeSYSCOLUMNS" and "KvoeSYSRELS" are tables of the same kind that the
// engine keeps in step with CREATE and DROP; statements may read them but not
// write them. A table found on disk without catalog rows (copied back from a
// handheld) gets its rows when it is first opened.
//
// With autocommit off, the first write to a table opens a transaction on it;
// endTransaction commits or rolls back every open one; a commit over several
// tables first checks that every one of them is still in place and commits
// none when one is not. Schema statements first commit open work and are
// durable at once.
#ifndef TELVAR_PLATFORM_KVOE_DATABASE_H
#define TELVAR_PLATFORM_KVOE_DATABASE_H

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kvoe/column_type.h"
#include "platform/kvoe/sql_parser.h"

namespace kvoe {

// An open table of one connection.
struct Table {
  std::string name;    // as its data file spells it
  std::string folder;  // its data source's folder, locked while db closes
  std::vector<Column> columns;
  bool isCatalog = false;
  sqlite3* db = nullptr;
  bool inTransaction = false;
  bool hasEngineFunctions = false;  // the engine's SQL functions are known to db

  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();

  // Index of the column, -1 for "$dirty"; throws 42703 when there is none.
  int columnIndex(std::string_view column) const;
  // The column at an index from columnIndex ("$dirty" for -1).
  const Column& column(int index) const;
  bool hasPrimaryKey() const;
};

// The description of the hidden column "$dirty".
const Column& dirtyColumn();

// Throws KvoeError for a SQLite result: 23505 unique keys, 23502 NOT NULL,
// 57011 resources (memory, disk full, busy), 58004 storage, 58005 others.
[[noreturn]] void failSqlite(sqlite3* db, int rc, std::string_view what);

class Database {
 public:
  // Opens the data source's folder, creating it and the catalog when missing.
  explicit Database(std::string folder);
  ~Database();

  const std::string& folder() const { return folder_; }

  // The open table the name refers to (common/table_name.h: without quotes
  // in any case, in double quotes exactly); throws 42704 when there is
  // none, or when several tables differ from the name only in case.
  std::shared_ptr<Table> table(std::string_view name, bool quoted = false);
  std::shared_ptr<Table> table(const TableName& name) { return table(name.text, name.quoted); }

  // The stored name of the table an unquoted name refers to, for a value
  // compared with the catalog's table names; nullopt when it refers to none.
  std::optional<std::string> storedTableName(std::string_view name);

  // Changes whenever a schema statement of any connection of this process
  // changed the folder; plans made at another generation are stale.
  uint64_t generation() const { return *generation_; }

  // Notices, with one look at its path, a table whose data file was
  // dropped or replaced by any process since this connection opened it:
  // then every plan of the process is made anew, so that the name finds the
  // table that has it now. A table with a transaction of this connection
  // open is not looked at (a statement run many times in one transaction
  // costs no look each): that transaction stays on its file, and its commit
  // fails (58004) when the file lost its name meanwhile.
  void noticeReplaced(const Table& table);

  // CREATE and DROP hold the data source's lock (storage.h) exclusively from
  // their look at the folder's files to their last catalog row.
  void createTable(const CreateTableStatement& statement);
  void createIndex(const CreateIndexStatement& statement);
  void dropTable(const DropTableStatement& statement);
  void reorgTable(const ReorgTableStatement& statement);

  bool autocommit() const { return autocommit_; }
  // Turning autocommit on commits open work.
  void setAutocommit(bool on);
  // With autocommit off, opens the table's transaction before a write.
  void beginWrite(Table& table);
  void endTransaction(bool commit);

 private:
  std::shared_ptr<Table> openTable(const std::string& spelledName, bool isCatalog);
  // Makes a new table's files whole under a temporary name and puts them in
  // place; answers the table's columns. The caller holds the folder lock.
  std::vector<Column> makeTableFiles(const CreateTableStatement& statement);
  // The open table the name refers to now: one whose data file another
  // connection dropped or replaced is let go first. For schema statements,
  // which run with no transaction open.
  std::shared_ptr<Table> currentTable(const TableName& name);
  void ensureCatalogTable(const CreateTableStatement& definition);
  void addCatalogRows(const Table& table);
  void removeCatalogRows(std::string_view table);
  // Whether the catalog table has a row of the table.
  bool catalogNames(const char* catalog, std::string_view table);
  // What CREATEs killed before their tables were whole left: their new
  // data files (removeNewFilesLeft) and the index files of those tables
  // (removeIndexFileLeft). The caller holds the data source's lock
  // exclusively.
  void removeCreatesLeft();
  // Removes the table's index file when a CREATE of the table killed before
  // its data file was in place surely left it (isIndexFileLeft) and no
  // catalog row names the table; answers whether it did. The caller holds
  // the data source's lock exclusively.
  bool removeIndexFileLeft(std::string_view table);
  void schemaChanged();
  void checkCache();

  std::string folder_;
  uint64_t* generation_;
  uint64_t cachedGeneration_;
  bool autocommit_ = true;
  std::map<std::string, std::shared_ptr<Table>> tables_;  // key: the stored name
};

// Runs SQL on a table's database with values bound in order; answers
// sqlite3_changes. Throws KvoeError on failure.
int runSql(sqlite3* db, const std::string& sql, const std::vector<StoredValue>& values = {});

// Binds a stored value to a SQLite parameter (1-based). The value must stay
// in place until the statement is reset.
int bindStored(sqlite3_stmt* statement, int index, const StoredValue& value);

}  // namespace kvoe

#endif
