// Table storage files: a table copied away and back as the Palm tools copy
// it (bytes 6 and 7 set to 02 00) is still readable with its marks, data
// source names find their folders, and a large write reads each page of the
// table about once.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "tests/kvoe/kvoe_fixture.h"

namespace {

// The read calls this process has made so far.
long readCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST_F(KvoeTest, StorageFilesAreRunsOfPagesWithHeader) {
  mustRun("create table Stock (item char(8) not null primary key, qty integer)");
  mustRun("insert into Stock values('bolt', 5)");
  for (const char* name : {"KRT_Stock", "KRT_iStock", "KRT_KvoeSYSCOLUMNS", "KRT_iKvoeSYSCOLUMNS", "KRT_KvoeSYSTABLES",
                           "KRT_iKvoeSYSTABLES", "KRT_KvoeSYSRELS", "KRT_iKvoeSYSRELS"}) {
    std::string bytes = readFile(folder_ + "/" + name);
    ASSERT_GE(bytes.size(), 512u) << name;
    EXPECT_EQ(bytes.size() % 512, 0u) << name;
    EXPECT_EQ(bytes.substr(0, 4), "KRTF") << name;
  }
}

TEST_F(KvoeTest, TableCopiedAwayAndBackIsReadableWithItsMarks) {
  mustRun("create table Stock (item char(8) not null primary key, qty integer)");
  mustRun("create index KRTIXStock on Stock ($dirty)");
  mustRun("insert into Stock values('bolt', 5)", {{SQL_ATTR_DIRTY_MODE, 4}});
  mustRun("insert into Stock values('nut', 7)");
  mustRun("update Stock set qty=6 where item='bolt'");
  mustRun("insert into Stock values('gone', 1)", {{SQL_ATTR_DIRTY_MODE, 4}});
  mustRun("delete from Stock where item='gone'");
  SQLFreeConnect(dbc_);
  dbc_ = 0;

  // Away, as a handheld database would carry the pages, and back.
  std::string data = readFile(folder_ + "/KRT_Stock");
  std::string index = readFile(folder_ + "/KRT_iStock");
  for (std::string* file : {&data, &index}) {
    (*file)[6] = '\x02';
    (*file)[7] = '\x00';
  }
  dbc_ = connect();
  mustRun("drop table Stock");
  EXPECT_TRUE(rows("select tname from \"KvoeSYSTABLES\" where tname='Stock'").empty());
  SQLFreeConnect(dbc_);
  dbc_ = 0;
  writeFile(folder_ + "/KRT_Stock", data);
  writeFile(folder_ + "/KRT_iStock", index);

  dbc_ = connect();
  EXPECT_EQ(rows("select item, qty, $dirty from Stock order by item", {{SQL_ATTR_READ_MODE, 2}}),
            (Rows{{"bolt    ", "6", "3"}, {"gone    ", "1", "1"}, {"nut     ", "7", "2"}}));
  EXPECT_EQ(rows("select cname, keyseq from \"KvoeSYSCOLUMNS\" where tname='Stock' order by colno"),
            (Rows{{"item", "1"}, {"qty", "0"}}));
  mustRun("insert into Stock values('washer', 9)");
  mustRun("reorg table Stock 50 6000");
  EXPECT_EQ(rows("select item from Stock where $dirty=2 order by item"), (Rows{{"nut     "}, {"washer  "}}));
  EXPECT_EQ(run("insert into Stock values('nut', 1)"), SQL_ERROR);
  EXPECT_EQ(lastState_, "23505");
}

TEST_F(KvoeTest, CrashDuringAWriteLosesOnlyTheUncommittedTransaction) {
  mustRun("create table Log (k integer not null primary key, note varchar(400))");
  mustRun("insert into Log values(1, 'kept')");
  std::string note(400, 'n');
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Enough uncommitted rows that pages reach the log before the crash.
    SQLHDBC dbc = connect();
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0);
    for (int k = 2; k < 8000; ++k) run("insert into Log values(" + std::to_string(k) + ", '" + note + "')", {}, dbc);
    std::error_code error;
    _exit(std::filesystem::file_size(folder_ + "/KRT_Log-wal", error) > (1 << 20) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);  // the crash left written pages in the log
  EXPECT_EQ(rows("select k, note from Log"), (Rows{{"1", "kept"}}));
  EXPECT_EQ(rows("select cname from \"KvoeSYSCOLUMNS\" where tname='Log' order by colno"), (Rows{{"k"}, {"note"}}));
}

// The names in the folder that belong to the table's storage.
std::vector<std::string> filesOf(const std::string& folder, const std::string& table) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("KRT_" + table, 0) == 0 || name.rfind("KRT_i" + table, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(KvoeTest, CommittedRowsOutliveAKilledProcessAndReachTheFileAtClose) {
  mustRun("create table Log (k integer not null primary key)");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SQLHDBC dbc = connect();
    bool ok = run("insert into Log values(1)", {}, dbc) == SQL_SUCCESS;
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0);
    ok = ok && run("insert into Log values(2)", {}, dbc) == SQL_SUCCESS;
    ok = ok && SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT) == SQL_SUCCESS;
    ok = ok && run("insert into Log values(3)", {}, dbc) == SQL_SUCCESS;  // never committed
    _exit(ok && std::filesystem::exists(folder_ + "/KRT_Log-wal") ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string log = readFile(folder_ + "/KRT_Log-wal");
  EXPECT_EQ(rows("select k from Log order by k"), (Rows{{"1"}, {"2"}}));

  // Closed, the table is whole in its two files: a byte copy of them alone,
  // put back in an empty folder, has the rows.
  SQLFreeConnect(dbc_);
  dbc_ = 0;
  EXPECT_EQ(filesOf(folder_, "Log"), (std::vector<std::string>{"KRT_Log", "KRT_iLog"}));
  std::string data = readFile(folder_ + "/KRT_Log");
  std::string index = readFile(folder_ + "/KRT_iLog");
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) std::filesystem::remove(entry.path());
  writeFile(folder_ + "/KRT_Log", data);
  writeFile(folder_ + "/KRT_iLog", index);
  dbc_ = connect();
  EXPECT_EQ(rows("select k from Log order by k"), (Rows{{"1"}, {"2"}}));

  // A table made anew under the name does not take in a log left beside.
  mustRun("drop table Log");
  EXPECT_TRUE(filesOf(folder_, "Log").empty());
  writeFile(folder_ + "/KRT_Log-wal", log);
  mustRun("create table Log (k integer not null primary key)");
  EXPECT_TRUE(rows("select k from Log").empty());
}

TEST_F(KvoeTest, DroppingAnOpenTableRemovesItsLog) {
  mustRun("create table Log (k integer not null primary key)");
  mustRun("insert into Log values(1)");
  SQLHDBC other = connect();  // keeps the table open: its log stays
  EXPECT_EQ(rows("select k from Log", {}, other), (Rows{{"1"}}));
  EXPECT_EQ(filesOf(folder_, "Log"), (std::vector<std::string>{"KRT_Log", "KRT_Log-shm", "KRT_Log-wal", "KRT_iLog"}));
  mustRun("drop table Log");
  EXPECT_TRUE(filesOf(folder_, "Log").empty());
}

// A connection still on a dropped table closes after a new table took the
// name: it leaves the new table's log and shared memory where they are, and
// another process reads the new table's committed rows.
TEST_F(KvoeTest, AConnectionLeftOnADroppedTableLeavesTheNewTablesLogAlone) {
  mustRun("create table Log (k integer not null primary key)");
  mustRun("insert into Log values(1)");
  SQLHDBC other = connect();
  EXPECT_EQ(rows("select k from Log", {}, other), (Rows{{"1"}}));
  mustRun("drop table Log");
  mustRun("create table Log (k integer not null primary key)");
  mustRun("insert into Log values(7)");
  EXPECT_EQ(SQLDisconnect(other), SQL_SUCCESS);
  EXPECT_EQ(filesOf(folder_, "Log"), (std::vector<std::string>{"KRT_Log", "KRT_Log-shm", "KRT_Log-wal", "KRT_iLog"}));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SQLHDBC dbc = connect();
    _exit(rows("select k from Log", {}, dbc) == Rows{{"7"}} ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(rows("select k from Log"), (Rows{{"7"}}));
}

TEST_F(KvoeTest, ReorgCompactsOnlyAboveItsThresholds) {
  mustRun("create table Notes (k integer not null primary key, note varchar(1000))");
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0);
  std::string note(1000, 'n');
  for (int k = 0; k < 400; ++k) mustRun("insert into Notes values(" + std::to_string(k) + ", '" + note + "')");
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(1), 0);
  auto closedSize = [&] {
    SQLFreeConnect(dbc_);
    dbc_ = 0;
    auto size = std::filesystem::file_size(folder_ + "/KRT_Notes");
    dbc_ = connect();
    return size;
  };
  struct Step {
    int deleteBelow;  // rows with a smaller key are removed first
    const char* reorg;
    bool compacts;
  };
  // 40 of 400 rows free about a tenth of the file: above 6000 bytes, below
  // 50 per cent; then 300 rows free about three quarters.
  const Step steps[] = {{40, "reorg table Notes 50 6000", false},
                        {40, "reorg table Notes 5 999999999", false},
                        {340, "reorg table Notes 50 6000", true}};
  for (const Step& step : steps) {
    run("delete from Notes where k<" + std::to_string(step.deleteBelow), {{SQL_ATTR_DELETE_MODE, 1}});
    auto before = closedSize();
    mustRun(step.reorg);
    auto after = closedSize();
    if (step.compacts) {
      EXPECT_LT(after, before / 2) << step.reorg;
    } else {
      EXPECT_EQ(after, before) << step.reorg;
    }
  }
  EXPECT_EQ(rows("select k from Notes").size(), 60u);
}

// A table keeps the name it was created with (its files spell it so); a
// name without quotes finds it in any case, the catalog's table names
// included, and a quoted name only as spelled. Two tables that differ only
// in case (quoted) stay apart: each is reached by its exact spelling, and a
// name that fits both in another case reaches neither.
TEST_F(KvoeTest, TableNamesWithoutQuotesAreNotCaseSensitive) {
  struct Step {
    std::string sql;
    std::string state;  // empty: success
    Rows rows;          // of a select
  };
  const std::string keys = "select cname, keyseq from \"KvoeSYSCOLUMNS\" where tname=";
  const std::vector<Step> steps = {
      // Unquoted names in any case; the catalog finds the table by any of them.
      {"create table items (k integer not null primary key, v varchar(5))", "", {}},
      {"insert into ITEMS values(1,'a')", "", {}},
      {"update Items set v='b' where k=1", "", {}},
      {"select k, v from iTeMs", "", {{"1", "b"}}},
      {keys + "'ITEMS' order by colno", "", {{"k", "1"}, {"v", "0"}}},
      {"select nkeys from \"KvoeSYSTABLES\" where tname='Items'", "", {{"1"}}},
      {"create table ITEMS (k integer)", "42710", {}},
      // A quoted name is case sensitive.
      {"select k from \"items\"", "", {{"1"}}},
      {"select k from \"ITEMS\"", "42704", {}},
      {"create table \"kvoesystables\" (k integer)", "42710", {}},
      // Record and definition agreeing in mixed case.
      {"create table Parts (p integer not null primary key)", "", {}},
      {"insert into Parts values(7)", "", {}},
      {keys + "'Parts'", "", {{"p", "1"}}},
      // Two tables differing only in case.
      {"create table \"PARTS\" (q integer not null primary key, r integer)", "", {}},
      {"insert into \"PARTS\" values(8, 9)", "", {}},
      {"select * from Parts", "", {{"7"}}},
      {"select * from PARTS", "", {{"8", "9"}}},
      {"select * from parts", "42704", {}},
      {keys + "'Parts'", "", {{"p", "1"}}},
      {keys + "'parts'", "", {}},
      {"drop table parts", "42704", {}},
      {"drop table \"PARTS\"", "", {}},
      {keys + "'parts'", "", {{"p", "1"}}},
      {"select * from parts", "", {{"7"}}},
      // TEMS would take KRT_iTEMS, the data file of items in another case.
      {"create table TEMS (t integer)", "42710", {}},
      {"select k from ITEMS", "", {{"1"}}},
      {"select k from iTEMS", "", {{"1"}}},
  };
  for (const Step& step : steps) {
    SQLHSTMT stmt = statement();
    std::string text = step.sql;
    SQLRETURN rc = SQLExecDirect(stmt, text.data(), SQL_NTS);
    if (!step.state.empty()) {
      EXPECT_EQ(rc, SQL_ERROR) << step.sql;
      EXPECT_EQ(state(stmt), step.state) << step.sql;
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS) << step.sql << ": " << state(stmt);
      Rows got;
      SQLSMALLINT count = 0;
      SQLNumResultCols(stmt, &count);
      while (count > 0 && SQLFetch(stmt) == SQL_SUCCESS) {
        std::vector<std::string> row;
        for (SQLUSMALLINT c = 1; c <= count; ++c) {
          char buffer[64] = {};
          SQLINTEGER indicator = 0;
          SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
          row.push_back(buffer);
        }
        got.push_back(row);
      }
      EXPECT_EQ(got, step.rows) << step.sql;
    }
    SQLFreeStmt(stmt, SQL_DROP);
  }
  // The storage files keep the names the tables were created with.
  for (const char* file : {"KRT_items", "KRT_iitems", "KRT_Parts", "KRT_iParts"}) {
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/" + file)) << file;
  }
  for (const char* file : {"KRT_ITEMS", "KRT_PARTS", "KRT_iPARTS"}) {
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/" + file)) << file;
  }

  // A bound name finds the table in any case, as the table tools bind it.
  SQLHSTMT stmt = statement();
  char sql[] = "select cname from \"KvoeSYSCOLUMNS\" where tname=? order by colno";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  char table[] = "ITEMS";
  ASSERT_EQ(SQLBindParameter(stmt, 1, 1, SQL_C_CHAR, SQL_VARCHAR, 0, 0, table, 5, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  int fetched = 0;
  while (SQLFetch(stmt) == SQL_SUCCESS) ++fetched;
  EXPECT_EQ(fetched, 2);
  SQLFreeStmt(stmt, SQL_DROP);
}

// Every file of a folder but the engine's lock file, each with a hash of
// its bytes.
std::set<std::string> folderFiles(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() == "kvoe.lock") continue;
    files.insert(entry.path().filename().string() + " " +
                 std::to_string(std::hash<std::string>()(readFile(entry.path().string()))));
  }
  return files;
}

// A table's files are KRT_<name> and KRT_i<name>: a table whose files
// would be another's (the index file of one the data file of the other, in
// any case) is refused, and the table there stays whole.
TEST_F(KvoeTest, NoTwoTablesShareAStorageFile) {
  const std::pair<const char*, const char*> pairs[] = {
      {"iX", "X"},           {"X", "iX"},           {"items", "tems"},         {"tems", "items"},
      {"\"Tems\"", "ITEMS"}, {"ITEMS", "\"tems\""}, {"IX", "\"x\""},         {"x", "\"IX\""},
  };
  for (const auto& [there, created] : pairs) {
    mustRun(std::string("create table ") + there + " (K integer, W varchar(10))");
    mustRun(std::string("insert into ") + there + " values(1, 'kept')");
    const std::set<std::string> files = folderFiles(folder_);

    EXPECT_EQ(run(std::string("create table ") + created + " (K integer)"), SQL_ERROR) << there << " " << created;
    EXPECT_EQ(lastState_, "42710") << there << " " << created;
    EXPECT_EQ(folderFiles(folder_), files) << created;  // nothing written

    EXPECT_EQ(rows(std::string("select * from ") + there), (Rows{{"1", "kept"}})) << there;
    EXPECT_EQ(rows("select tname from KvoeSYSTABLES").size(), 1u) << created;
    mustRun(std::string("drop table ") + there);
  }
}

// A CREATE or DROP takes for a killed CREATE's leftovers only plain files
// named as the engine names a new table's data file while it makes it
// (".kvoe-new-" + table + "-" + six letters or digits) and the files SQLite
// keeps beside one; files, folders and links of other names stay.
TEST_F(KvoeTest, OnlyTheEnginesOwnNewFilesAreTakenForLeftovers) {
  const std::pair<const char*, bool> names[] = {
      {".kvoe-new-K-a1B2c3", true},
      {".kvoe-new-_1$#@-ZZZZZZ", true},
      {".kvoe-new-\"_1$#@\"-ZZZZZZ", false},  // quotes are no part of a name
      {".kvoe-new-1K-a1B2c3", false},
      {".kvoe-new-abcdefghijklmnopqrstuvwx-000000", true},
      {".kvoe-new-K-a1B2c3-wal", true},
      {".kvoe-new-K-a1B2c3-shm", true},
      {".kvoe-new-K-a1B2c3-journal", true},
      {".kvoe-new-abcdefghijklmnopqrstuvwxy-000000", false},  // 25 characters: no table name
      {".kvoe-new-$K-a1B2c3", false},
      {".kvoe-new--a1B2c3", false},
      {".kvoe-new-my file-a1B2c3", false},
      {".kvoe-new-K-x-a1B2c3", false},
      {".kvoe-new-K-a1B2c", false},
      {".kvoe-new-K-a1B2c34", false},
      {".kvoe-new-K-a1B2c!", false},
      {".kvoe-new-K-a1B2c3.bak", false},
      {".kvoe-new-K-a1B2c3-wal2", false},
      {".kvoe-new-K-a1B2c3~", false},
      {"kvoe-new-K-a1B2c3", false},
      {".kvoe-new-K", false},
  };
  for (const auto& [name, removed] : names) writeFile(folder_ + "/" + name, "a user's bytes");
  std::filesystem::create_directory(folder_ + "/.kvoe-new-F-a1B2c3");
  writeFile(folder_ + "/.kvoe-new-F-a1B2c3/inside", "a user's bytes");
  writeFile(folder_ + "/target", "a user's bytes");
  std::filesystem::create_symlink("target", folder_ + "/.kvoe-new-L-a1B2c3");

  mustRun("create table U (k integer)");
  for (const auto& [name, removed] : names) {
    EXPECT_EQ(std::filesystem::exists(folder_ + "/" + name), !removed) << name;
  }
  EXPECT_EQ(readFile(folder_ + "/.kvoe-new-F-a1B2c3/inside"), "a user's bytes");
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/.kvoe-new-L-a1B2c3"));
  EXPECT_EQ(readFile(folder_ + "/target"), "a user's bytes");
}

// The index file of a table K whose CREATE was killed before its data file
// was in place keeps no name taken: a CREATE of iK takes it away when it
// is surely that, an index file's header page naming K, one page long,
// with no data file of K beside it and no catalog rows of K. Any other
// file of the name stays, and the CREATE is refused.
TEST_F(KvoeTest, AnIndexFileLeftWithoutItsTableKeepsNoNameTaken) {
  mustRun("create table K (k integer)");
  const std::string indexFile = folder_ + "/KRT_iK", indexBytes = readFile(indexFile);
  ASSERT_EQ(indexBytes.size(), 512u);
  mustRun("drop table K");
  std::string otherTables = indexBytes;
  otherTables[12] = 'Q';
  auto refusedAndKept = [&](const std::string& what) {
    const std::string before = readFile(indexFile);
    EXPECT_EQ(run("create table iK (k integer)"), SQL_ERROR) << what;
    EXPECT_EQ(lastState_, "42710") << what;
    EXPECT_EQ(readFile(indexFile), before) << what;
    std::filesystem::remove(indexFile);
  };
  for (const auto& [what, bytes] : {std::pair<std::string, std::string>{"longer", indexBytes + "x"},
                                    {"another table's", otherTables}}) {
    writeFile(indexFile, bytes);
    refusedAndKept(what);
  }
  writeFile(folder_ + "/saved", indexBytes);
  std::filesystem::create_symlink("saved", indexFile);
  refusedAndKept("a link");

  writeFile(indexFile, indexBytes);
  mustRun("create table iK (k integer, w varchar(4))");
  mustRun("insert into iK values(1, 'x')");
  EXPECT_EQ(rows("select * from iK"), (Rows{{"1", "x"}}));
  mustRun("drop table iK");

  // K's catalog rows claim it: a table whose data file was lost by hand.
  mustRun("create table K (k integer)");
  std::filesystem::remove(folder_ + "/KRT_K");
  refusedAndKept("catalogued");
}

TEST_F(KvoeTest, NamesThatCouldReachTheFileSystemAreRefused) {
  for (const char* sql : {"create table \"../x\" (k integer)", "create table \"a/b\" (k integer)",
                          "create table abcdefghijklmnopqrstuvwxyz (k integer)", "select * from \"x:\\y\""}) {
    EXPECT_EQ(run(sql), SQL_ERROR) << sql;
    EXPECT_TRUE(lastState_ == "42601" || lastState_ == "42622") << sql << " " << lastState_;
  }
}

TEST_F(KvoeTest, DataSourceNamesFindTheirFolders) {
  std::string root = folder_ + "/device";
  setenv("TELVAR_DEVICE_ROOT", root.c_str(), 1);
  struct Case {
    const char* name;
    std::string folder;
  };
  const Case cases[] = {{"\\", root}, {"c:\\System\\Data\\Telvar\\", root + "/System/Data/Telvar"}};
  for (const Case& c : cases) {
    SQLHDBC dbc = 0;
    ASSERT_EQ(SQLAllocConnectVer(env_, &dbc, KVOE_API_VERSION), SQL_SUCCESS);
    char name[64];
    std::snprintf(name, sizeof name, "%s", c.name);
    ASSERT_EQ(SQLConnect(dbc, name, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS) << c.name;
    extraConnections_.push_back(dbc);
    EXPECT_TRUE(std::filesystem::exists(c.folder + "/KRT_KvoeSYSCOLUMNS")) << c.name;
  }
  SQLHDBC dbc = 0;
  ASSERT_EQ(SQLAllocConnectVer(env_, &dbc, KVOE_API_VERSION), SQL_SUCCESS);
  char unknown[] = "nowhere";
  EXPECT_EQ(SQLConnect(dbc, unknown, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  SQLCHAR state[6];
  SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(std::string(state), "08001");
  SQLFreeConnect(dbc);
  unsetenv("TELVAR_DEVICE_ROOT");
}

// A transaction that changes more pages than the cache holds keeps the
// tree's inner pages cached: updating every row of a table filled just
// before reads each of its pages about once, not an inner page again for
// nearly every row.
TEST_F(KvoeTest, UpdatingEveryRowAfterABulkInsertReadsEachPageAboutOnce) {
  constexpr int kRows = 30000;
  mustRun("CREATE TABLE Items (id INTEGER NOT NULL, name VARCHAR(20), qty SMALLINT, PRIMARY KEY (id))");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
  SQLINTEGER id = 0, qty = 0, four = 4, nts = SQL_NTS;
  char name[21];
  SQLHSTMT insert = statement();
  char insertSql[] = "insert into Items (id, name, qty) values(?,?,?)";
  ASSERT_EQ(SQLPrepare(insert, insertSql, SQL_NTS), SQL_SUCCESS);
  SQLBindParameter(insert, 1, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 4, &four);
  SQLBindParameter(insert, 2, 1, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name, sizeof name, &nts);
  SQLBindParameter(insert, 3, 1, SQL_C_LONG, SQL_SMALLINT, 0, 0, &qty, 4, &four);
  for (id = 1; id <= kRows; ++id) {
    std::snprintf(name, sizeof name, "item number %d", static_cast<int>(id));
    qty = id % 1000;
    ASSERT_EQ(SQLExecute(insert), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  SQLFreeStmt(insert, SQL_DROP);

  SQLHSTMT update = statement();
  char updateSql[] = "update Items set qty=? where id=?";
  ASSERT_EQ(SQLPrepare(update, updateSql, SQL_NTS), SQL_SUCCESS);
  SQLBindParameter(update, 1, 1, SQL_C_LONG, SQL_SMALLINT, 0, 0, &qty, 4, &four);
  SQLBindParameter(update, 2, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 4, &four);
  long before = readCalls();
  ASSERT_GE(before, 0);
  for (id = 1; id <= kRows; ++id) {
    qty = (id + 1) % 1000;
    ASSERT_EQ(SQLExecute(update), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  long reads = readCalls() - before;
  SQLFreeStmt(update, SQL_DROP);
  // The table is about 300 pages of 4,096 bytes.
  EXPECT_LT(reads, kRows / 20) << reads << " reads for " << kRows << " rows";
  EXPECT_EQ(rows("select qty from Items where id = 999"), (Rows{{"0"}}));
}

}  // namespace
