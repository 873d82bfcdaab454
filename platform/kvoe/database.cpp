// A connection's tables, the catalog and the schema statements: see
// database.h.
#include "platform/kvoe/database.h"

#include <filesystem>
#include <set>

#include "platform/kvoe/kvoe_error.h"
#include "platform/kvoe/storage.h"
#include "platform/kvoe/storage_files.h"
#include "platform/sys/fault_point.h"

namespace kvoe {

namespace {

const char* const kSysTables = "KvoeSYSTABLES";
const char* const kSysColumns = "KvoeSYSCOLUMNS";
const char* const kSysRels = "KvoeSYSRELS";

// The catalog tables, in the engine's own SQL.
const char* const kCatalogDefinitions[] = {
    "CREATE TABLE KvoeSYSTABLES (tname VARCHAR(24) NOT NULL PRIMARY KEY, ncols INTEGER, nkeys INTEGER)",
    ("CREATE TABLE KvoeSYSCOLUMNS (tname VARCHAR(24) NOT NULL, cname VARCHAR(30) NOT NULL, colno INTEGER,"
     " coltype INTEGER, length INTEGER, scale INTEGER, nulls INTEGER, keyseq INTEGER, bytes INTEGER,"
     " typename VARCHAR(18), PRIMARY KEY (tname, cname))"),
    ("CREATE TABLE KvoeSYSRELS (iname VARCHAR(30) NOT NULL PRIMARY KEY, tname VARCHAR(24) NOT NULL,"
     " colnames VARCHAR(254), isunique INTEGER)"),
};

bool isCatalogName(std::string_view name) {
  return sameName(name, kSysTables) || sameName(name, kSysColumns) || sameName(name, kSysRels);
}

// The stored name of the existing table a name refers to; throws 42704 when
// it refers to none.
std::string existingTable(const std::string& folder, std::string_view name, bool quoted) {
  table_name::TableLookup<char> lookup = findTableFile(folder, name, quoted);
  if (lookup.ambiguous()) {
    fail("42704", "The name " + std::string(name) +
                      " fits several tables that differ only in case; write the table's name in double quotes",
         -204);
  }
  if (!lookup.found()) fail("42704", "The table " + std::string(name) + " does not exist", -204);
  return lookup.name();
}

// The table whose files a new table of the name would share, in any case:
// the table "i" + name, whose data file would be the new index file, or the
// table whose index file ("KRT_i" + its name) would be the new data file.
// A table of the same name in another case is not counted here (its files
// differ but in case, as quoted names allow).
std::optional<std::string> tableSharingFiles(const std::string& folder, std::string_view name) {
  const std::string key = nameKey(name);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string file = entry.path().filename().string();
    if (file.size() < 5 || file.compare(0, 4, "KRT_") != 0) continue;
    std::string stem = file.substr(4);
    std::string stemKey = nameKey(stem);
    if (stemKey != "I" + key && stemKey != key && "I" + stemKey != key) continue;
    if (!entry.is_regular_file(error)) continue;
    bool index = isIndexFile(entry.path().string());
    if (stemKey == "I" + key && !index) return stem;     // the data file of "i" + name
    if (stemKey == key && index) return stem.substr(1);  // the index file of the name less its "i"
    if ("I" + stemKey == key && !index) return stem;     // the data file of that table
  }
  return std::nullopt;
}

// The SQLite type of a column; wide DECIMAL values are bytes (and a lone
// key of them must not become SQLite's integer row id).
const char* storedTypeName(const ColumnType& type) {
  if (type.kind == TypeKind::Blob || isWideDecimal(type)) return "BLOB";
  return isIntegerKind(type.kind) ? "INTEGER" : "TEXT";
}

// Generation counters of the folders this process has open, by path.
std::map<std::string, uint64_t>& generations() {
  static std::map<std::string, uint64_t> counters;
  return counters;
}

StoredValue textValue(std::string_view text) {
  StoredValue v;
  v.form = StoredValue::Form::Text;
  v.text = std::string(text);
  return v;
}
StoredValue integerValue(int64_t n) {
  StoredValue v;
  v.form = StoredValue::Form::Integer;
  v.integer = n;
  return v;
}

// Writes a new table's SQLite schema and column descriptions.
void initializeTableDatabase(sqlite3* db, const CreateTableStatement& statement) {
  runSql(db, "BEGIN");
  try {
    runSql(db,
           "CREATE TABLE kvoe_columns(position INTEGER PRIMARY KEY, name TEXT NOT NULL, type INTEGER NOT NULL,"
           " length INTEGER NOT NULL, scale INTEGER NOT NULL, nullable INTEGER NOT NULL, keyseq INTEGER NOT NULL)");
    std::string create = "CREATE TABLE rows(";
    for (const ColumnDefinition& column : statement.columns) {
      create += quotedName(column.name) + " " + storedTypeName(column.type);
      if (column.notNull) create += " NOT NULL";
      create += ",";
    }
    create += "\"$dirty\" INTEGER NOT NULL DEFAULT 0";
    if (!statement.primaryKey.empty()) {
      create += ",PRIMARY KEY(";
      for (size_t i = 0; i < statement.primaryKey.size(); ++i) {
        if (i > 0) create += ",";
        create += quotedName(statement.primaryKey[i]);
      }
      create += ")";
    }
    create += ")";
    runSql(db, create);
    for (size_t i = 0; i < statement.columns.size(); ++i) {
      const ColumnDefinition& column = statement.columns[i];
      int keySequence = 0;
      for (size_t k = 0; k < statement.primaryKey.size(); ++k) {
        if (sameName(statement.primaryKey[k], column.name)) keySequence = static_cast<int>(k + 1);
      }
      runSql(db, "INSERT INTO kvoe_columns VALUES(?,?,?,?,?,?,?)",
             {integerValue(static_cast<int64_t>(i + 1)), textValue(column.name),
              integerValue(sqlTypeNumber(column.type)), integerValue(column.type.length),
              integerValue(column.type.scale), integerValue(column.notNull ? 0 : 1), integerValue(keySequence)});
    }
    runSql(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<Column> loadColumns(sqlite3* db, const std::string& table) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT name,type,length,scale,nullable,keyseq FROM kvoe_columns ORDER BY position",
                              -1, &statement, nullptr);
  if (rc != SQLITE_OK) fail("58004", "The storage file of " + table + " has no column descriptions", rc);
  std::vector<Column> columns;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    Column column;
    const unsigned char* name = sqlite3_column_text(statement, 0);
    column.name = name != nullptr ? reinterpret_cast<const char*>(name) : "";
    auto type = typeFromNumber(sqlite3_column_int(statement, 1), static_cast<uint32_t>(sqlite3_column_int64(statement, 2)),
                               sqlite3_column_int(statement, 3));
    if (!type || column.name.empty()) {
      sqlite3_finalize(statement);
      fail("58004", "The storage file of " + table + " has a bad column description");
    }
    column.type = *type;
    column.nullable = sqlite3_column_int(statement, 4) != 0;
    column.keySequence = sqlite3_column_int(statement, 5);
    columns.push_back(std::move(column));
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) failSqlite(db, rc, "reading the columns of " + table);
  return columns;
}

// Checks a CREATE TABLE before anything is written.
void validateDefinition(CreateTableStatement& statement) {
  if (statement.columns.empty()) fail("42601", "A table needs at least one column");
  if (statement.columns.size() > 250) fail("54011", "Too many columns in table " + statement.table.text);
  std::set<std::string> names;
  for (const ColumnDefinition& column : statement.columns) {
    if (!names.insert(nameKey(column.name)).second) {
      fail("42711", "The column " + column.name + " is defined twice");
    }
  }
  std::set<std::string> keys;
  for (const std::string& key : statement.primaryKey) {
    if (!keys.insert(nameKey(key)).second) fail("42711", "The key column " + key + " is named twice");
    bool found = false;
    for (ColumnDefinition& column : statement.columns) {
      if (sameName(column.name, key)) {
        found = true;
        column.notNull = true;
        if (column.type.kind == TypeKind::Blob) fail("42962", "The BLOB column " + key + " cannot be a key");
      }
    }
    if (!found) fail("42703", "The key column " + key + " is not a column of " + statement.table.text);
  }
}

}  // namespace

Table::~Table() {
  if (db != nullptr) {
    if (inTransaction) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // The last connection to close the table writes the log back and
    // removes the log's files by name, after SQLite's look that the data
    // file still has its name: no DROP or CREATE may come in between.
    DataSourceLock lock(folder, FolderLock::Mode::Shared);
    sqlite3_close_v2(db);
  }
}

const Column& dirtyColumn() {
  static const Column column{std::string(kDirtyColumn), ColumnType{TypeKind::Integer, 0, 0}, false, 0};
  return column;
}

int Table::columnIndex(std::string_view column) const {
  if (sameName(column, kDirtyColumn)) return -1;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (sameName(columns[i].name, column)) return static_cast<int>(i);
  }
  fail("42703", "The column " + std::string(column) + " is not a column of " + name);
}

const Column& Table::column(int index) const { return index < 0 ? dirtyColumn() : columns[index]; }

bool Table::hasPrimaryKey() const {
  for (const Column& c : columns) {
    if (c.keySequence > 0) return true;
  }
  return false;
}

void failSqlite(sqlite3* db, int rc, std::string_view what) {
  // A statement that was reset after its failing step no longer holds its
  // message ("not an error"); the code's own text stands in for it then.
  const char* reason = db != nullptr && sqlite3_extended_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  std::string message = std::string(what) + ": " + reason;
  switch (rc) {
    case SQLITE_CONSTRAINT_COMMITHOOK:
      fail("58004", std::string(what) + ": the table's storage file was dropped or replaced by another connection;"
                    " nothing was written",
           rc);
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
      fail("23505", "Duplicate value for a unique key (" + message + ")", rc);
    case SQLITE_CONSTRAINT_NOTNULL:
      fail("23502", "NULL value for a NOT NULL column (" + message + ")", rc);
    default:
      break;
  }
  switch (rc & 0xFF) {
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_TOOBIG:
    case SQLITE_INTERRUPT:
      fail("57011", "Resource not available: " + message, rc);
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
      fail("58004", "Storage failure: " + message, rc);
    case SQLITE_CONSTRAINT:
      fail("23000", "Constraint violated: " + message, rc);
    default:
      fail("58005", "Engine failure: " + message, rc);
  }
}

int bindStored(sqlite3_stmt* statement, int index, const StoredValue& value) {
  switch (value.form) {
    case StoredValue::Form::Null: return sqlite3_bind_null(statement, index);
    case StoredValue::Form::Integer: return sqlite3_bind_int64(statement, index, value.integer);
    case StoredValue::Form::Real: return sqlite3_bind_double(statement, index, value.real);
    case StoredValue::Form::Text:
      return sqlite3_bind_text(statement, index, value.text.data(), static_cast<int>(value.text.size()), SQLITE_STATIC);
    case StoredValue::Form::Bytes:
      return sqlite3_bind_blob(statement, index, value.text.data(), static_cast<int>(value.text.size()), SQLITE_STATIC);
  }
  return SQLITE_MISUSE;
}

int runSql(sqlite3* db, const std::string& sql, const std::vector<StoredValue>& values) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  if (rc != SQLITE_OK) failSqlite(db, rc, "preparing");
  for (size_t i = 0; i < values.size() && rc == SQLITE_OK; ++i) rc = bindStored(statement, static_cast<int>(i + 1), values[i]);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE && rc != SQLITE_OK) failSqlite(db, rc, "running");
  return sqlite3_changes(db);
}

Database::Database(std::string folder) : folder_(std::move(folder)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (!std::filesystem::is_directory(folder_, error)) fail("08001", "The data source folder " + folder_ + " is not available");
  std::string key = std::filesystem::weakly_canonical(folder_, error).string();
  generation_ = &generations()[key.empty() ? folder_ : key];
  cachedGeneration_ = *generation_;
  for (const char* definition : kCatalogDefinitions) {
    ParsedStatement parsed = parseStatement(definition);
    ensureCatalogTable(std::get<CreateTableStatement>(parsed.statement));
  }
}

Database::~Database() { tables_.clear(); }

void Database::ensureCatalogTable(const CreateTableStatement& definition) {
  table_name::TableLookup<char> existing = findTableFile(folder_, definition.table.text, false);
  if (existing.found() || existing.ambiguous()) return;
  CreateTableStatement statement = definition;
  validateDefinition(statement);
  DataSourceLock lock(folder_, FolderLock::Mode::Exclusive);
  existing = findTableFile(folder_, definition.table.text, false);  // made meanwhile by another process?
  if (existing.found() || existing.ambiguous()) return;
  makeTableFiles(statement);
}

std::vector<Column> Database::makeTableFiles(const CreateTableStatement& statement) {
  const std::string& name = statement.table.text;
  std::string temporary = createTableFiles(folder_, name);
  std::vector<Column> columns;
  try {
    faultPoint("kvoe-table-files-written");
    {
      Table holder;  // closed (its log written back and removed) before the rename
      holder.folder = folder_;
      holder.db = openTableDatabase(temporary);
      initializeTableDatabase(holder.db, statement);
      columns = loadColumns(holder.db, name);
    }
    placeDataFile(temporary, folder_, name);
  } catch (...) {
    removeNewTableFiles(temporary, folder_, name);
    throw;
  }
  return columns;
}

void Database::checkCache() {
  if (cachedGeneration_ == *generation_) return;
  // Tables with uncommitted work stay open until the work ends.
  for (auto it = tables_.begin(); it != tables_.end();) {
    it = it->second->inTransaction ? std::next(it) : tables_.erase(it);
  }
  cachedGeneration_ = *generation_;
}

void Database::noticeReplaced(const Table& table) {
  if (table.inTransaction || !dataFileLostItsName(table.db)) return;
  schemaChanged();
}

void Database::schemaChanged() {
  ++*generation_;
  checkCache();
}

std::shared_ptr<Table> Database::openTable(const std::string& spelledName, bool isCatalog) {
  auto table = std::make_shared<Table>();
  table->name = spelledName;
  table->folder = folder_;
  table->isCatalog = isCatalog;
  table->db = openTableDatabase(dataFilePath(folder_, spelledName));
  table->columns = loadColumns(table->db, spelledName);
  return table;
}

std::shared_ptr<Table> Database::table(std::string_view name, bool quoted) {
  checkCache();
  // The table spelled exactly as written wins, whatever else exists.
  auto found = tables_.find(std::string(name));
  if (found != tables_.end()) return found->second;
  std::string spelled = existingTable(folder_, name, quoted);
  found = tables_.find(spelled);
  if (found != tables_.end()) return found->second;
  bool catalog = isCatalogName(spelled);
  std::shared_ptr<Table> table = openTable(spelled, catalog);
  tables_[spelled] = table;
  if (!catalog) {
    // A table copied into the folder brings no catalog rows of its own.
    if (!catalogNames(kSysTables, table->name)) addCatalogRows(*table);
  }
  return table;
}

std::optional<std::string> Database::storedTableName(std::string_view name) {
  if (!table_name::isPlain(name)) return std::nullopt;
  table_name::TableLookup<char> lookup = findTableFile(folder_, name, false);
  if (!lookup.found()) return std::nullopt;
  return lookup.name();
}

void Database::addCatalogRows(const Table& table) {
  int keys = 0;
  for (const Column& column : table.columns) keys += column.keySequence > 0 ? 1 : 0;
  std::shared_ptr<Table> systables = this->table(kSysTables);
  std::shared_ptr<Table> syscolumns = this->table(kSysColumns);
  runSql(systables->db, "INSERT OR REPLACE INTO rows(tname,ncols,nkeys) VALUES(?,?,?)",
         {textValue(table.name), integerValue(static_cast<int64_t>(table.columns.size())), integerValue(keys)});
  runSql(syscolumns->db, "BEGIN");
  try {
    for (size_t i = 0; i < table.columns.size(); ++i) {
      const Column& c = table.columns[i];
      runSql(syscolumns->db,
             "INSERT OR REPLACE INTO rows(tname,cname,colno,coltype,length,scale,nulls,keyseq,bytes,typename)"
             " VALUES(?,?,?,?,?,?,?,?,?,?)",
             {textValue(table.name), textValue(c.name), integerValue(static_cast<int64_t>(i + 1)),
              integerValue(sqlTypeNumber(c.type)), integerValue(describedSize(c.type)), integerValue(c.type.scale),
              integerValue(c.nullable ? 1 : 0), integerValue(c.keySequence), integerValue(storageBytes(c.type)),
              textValue(typeName(c.type).substr(0, typeName(c.type).find('(')))});
    }
    runSql(syscolumns->db, "COMMIT");
  } catch (...) {
    sqlite3_exec(syscolumns->db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void Database::removeCatalogRows(std::string_view table) {
  std::vector<StoredValue> name{textValue(table)};
  runSql(this->table(kSysTables)->db, "DELETE FROM rows WHERE tname=?", name);
  runSql(this->table(kSysColumns)->db, "DELETE FROM rows WHERE tname=?", name);
  runSql(this->table(kSysRels)->db, "DELETE FROM rows WHERE tname=?", name);
}

bool Database::catalogNames(const char* catalog, std::string_view table) {
  std::shared_ptr<Table> rows = this->table(catalog);
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(rows->db, "SELECT 1 FROM rows WHERE tname=?", -1, &statement, nullptr);
  if (rc != SQLITE_OK) failSqlite(rows->db, rc, "reading the catalog");
  sqlite3_bind_text(statement, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  rc = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) failSqlite(rows->db, rc, "reading the catalog");
  return rc == SQLITE_ROW;
}

bool Database::removeIndexFileLeft(std::string_view table) {
  if (!isIndexFileLeft(folder_, table)) return false;
  for (const char* catalog : {kSysTables, kSysColumns, kSysRels}) {
    if (catalogNames(catalog, table)) return false;
  }
  std::error_code error;
  return std::filesystem::remove(indexFilePath(folder_, table), error);
}

void Database::removeCreatesLeft() {
  for (const std::string& table : removeNewFilesLeft(folder_)) (void)removeIndexFileLeft(table);
}

void Database::createTable(const CreateTableStatement& original) {
  endTransaction(true);
  CreateTableStatement statement = original;
  validateDefinition(statement);
  // A name without quotes is taken when a table of it exists in any case; a
  // quoted one only by the table spelled exactly so. The catalog's names
  // stay the catalog's in every case.
  const TableName& name = statement.table;
  if (isCatalogName(name.text)) fail("42710", "The table " + name.text + " already exists", -601);
  DataSourceLock lock(folder_, FolderLock::Mode::Exclusive);
  if (lock.exclusive()) removeCreatesLeft();
  table_name::TableLookup<char> existing = findTableFile(folder_, name.text, name.quoted);
  if (existing.found() || existing.ambiguous()) {
    fail("42710", "The table " + (existing.found() ? existing.name() : name.text) + " already exists", -601);
  }
  // The index file of a table whose CREATE was killed before its data file
  // was in place holds nothing, and no name stays taken by it.
  std::optional<std::string> other = tableSharingFiles(folder_, name.text);
  if (other && lock.exclusive() && removeIndexFileLeft(*other)) other = tableSharingFiles(folder_, name.text);
  if (other) {
    fail("42710", "The table " + name.text + " cannot be made beside the table " + *other +
                      ": one of its storage files (KRT_" + name.text + ", KRT_i" + name.text + ") is one of " + *other +
                      "'s",
         -601);
  }
  faultPoint("kvoe-create-name-checked");
  Table made;  // for its catalog rows
  made.name = name.text;
  made.columns = makeTableFiles(statement);
  try {
    addCatalogRows(made);
  } catch (...) {
    (void)removeTableFiles(folder_, name.text);
    schemaChanged();
    throw;
  }
  schemaChanged();
}

void Database::dropTable(const DropTableStatement& statement) {
  endTransaction(true);
  DataSourceLock lock(folder_, FolderLock::Mode::Exclusive);
  if (lock.exclusive()) removeCreatesLeft();
  std::string spelled = existingTable(folder_, statement.table.text, statement.table.quoted);
  if (isCatalogName(spelled)) fail("42832", "The catalog table " + spelled + " cannot be dropped");
  // The files go before this connection closes the table: a connection
  // whose data file has lost its name closes without writing its log back
  // into it.
  if (!removeTableFiles(folder_, spelled)) fail("58004", "Cannot remove the storage files of " + spelled);
  faultPoint("kvoe-table-files-removed");
  tables_.erase(spelled);
  schemaChanged();
  removeCatalogRows(spelled);
}

std::shared_ptr<Table> Database::currentTable(const TableName& name) {
  std::shared_ptr<Table> found = table(name);
  if (!dataFileLostItsName(found->db)) return found;
  found.reset();
  schemaChanged();
  return table(name);
}

void Database::createIndex(const CreateIndexStatement& statement) {
  endTransaction(true);
  std::shared_ptr<Table> table = currentTable(statement.table);
  if (table->isCatalog) fail("42832", "The catalog table " + table->name + " cannot be changed");
  std::shared_ptr<Table> sysrels = this->table(kSysRels);
  sqlite3_stmt* lookup = nullptr;
  int rc = sqlite3_prepare_v2(sysrels->db, "SELECT 1 FROM rows WHERE upper(iname)=upper(?)", -1, &lookup, nullptr);
  if (rc != SQLITE_OK) failSqlite(sysrels->db, rc, "reading the catalog");
  sqlite3_bind_text(lookup, 1, statement.index.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(lookup);
  sqlite3_finalize(lookup);
  if (rc == SQLITE_ROW) fail("42710", "The index " + statement.index + " already exists", -601);
  if (rc != SQLITE_DONE) failSqlite(sysrels->db, rc, "reading the catalog");
  std::string columns, names;
  std::set<std::string> seen;
  for (const OrderItem& item : statement.columns) {
    const Column& column = table->column(table->columnIndex(item.column));
    if (!seen.insert(nameKey(column.name)).second) fail("42711", "The column " + column.name + " is named twice");
    if (!columns.empty()) columns += ",";
    columns += quotedName(column.name);
    columns += item.descending ? " DESC" : " ASC";
    if (!names.empty()) names += ",";
    names += column.name;
  }
  // An index left in the table's file but missing from the catalog (a table
  // copied back) is replaced.
  runSql(table->db, "DROP INDEX IF EXISTS " + quotedName(statement.index));
  runSql(table->db, std::string("CREATE ") + (statement.unique ? "UNIQUE " : "") + "INDEX " +
                        quotedName(statement.index) + " ON rows(" + columns + ")");
  runSql(sysrels->db, "INSERT INTO rows(iname,tname,colnames,isunique) VALUES(?,?,?,?)",
         {textValue(statement.index), textValue(table->name), textValue(names.substr(0, 254)),
          integerValue(statement.unique ? 1 : 0)});
  schemaChanged();
}

namespace {

// One integer of a PRAGMA that answers one.
int64_t pragmaValue(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (rc != SQLITE_OK) failSqlite(db, rc, "reading the table's size");
  rc = sqlite3_step(statement);
  int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW) failSqlite(db, rc, "reading the table's size");
  return value;
}

}  // namespace

void Database::reorgTable(const ReorgTableStatement& statement) {
  endTransaction(true);
  std::shared_ptr<Table> table = currentTable(statement.table);
  // Free pages are what compacting gives back; below both thresholds the
  // table is left as it is.
  uint64_t pageSize = static_cast<uint64_t>(pragmaValue(table->db, "PRAGMA page_size"));
  uint64_t pages = static_cast<uint64_t>(pragmaValue(table->db, "PRAGMA page_count"));
  uint64_t freePages = static_cast<uint64_t>(pragmaValue(table->db, "PRAGMA freelist_count"));
  bool enoughPercent =
      statement.minimumFreePercent <= 100 && freePages * 100 >= statement.minimumFreePercent * pages;
  bool enoughBytes = freePages * pageSize >= statement.minimumFreeBytes;
  if (freePages == 0 || !enoughPercent || !enoughBytes) return;
  runSql(table->db, "VACUUM");
}

void Database::setAutocommit(bool on) {
  if (on && !autocommit_) endTransaction(true);
  autocommit_ = on;
}

void Database::beginWrite(Table& table) {
  if (autocommit_ || table.inTransaction) return;
  runSql(table.db, "BEGIN IMMEDIATE");
  table.inTransaction = true;
}

void Database::endTransaction(bool commit) {
  std::vector<Table*> open;
  for (auto& [key, table] : tables_) {
    if (table->inTransaction) open.push_back(table.get());
  }
  if (open.empty()) return;
  std::optional<KvoeError> firstFailure;
  // Over several tables, each commits on its own: every one is looked at
  // first, and none commits when one lost its name. The lock keeps DROP and
  // CREATE from coming between the look and the last commit. A single
  // table's commit is refused by its commit hook alone.
  std::optional<DataSourceLock> lock;
  if (commit && open.size() > 1) {
    lock.emplace(folder_, FolderLock::Mode::Shared);
    for (Table* table : open) {
      if (dataFileLostItsName(table->db)) {
        try {
          failSqlite(table->db, SQLITE_CONSTRAINT_COMMITHOOK, "ending the transaction on " + table->name);
        } catch (const KvoeError& e) {
          firstFailure = e;
        }
        commit = false;
        break;
      }
    }
    if (commit) faultPoint("kvoe-tables-checked");
  }
  for (Table* table : open) {
    int rc = sqlite3_exec(table->db, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      try {
        failSqlite(table->db, rc, "ending the transaction on " + table->name);
      } catch (const KvoeError& e) {
        if (!firstFailure) firstFailure = e;
      }
      if (commit) sqlite3_exec(table->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    table->inTransaction = false;
  }
  if (firstFailure) throw *firstFailure;
}

}  // namespace kvoe
