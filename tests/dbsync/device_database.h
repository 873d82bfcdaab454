// What the database tests share whichever way they drive the engine: the
// server's database subscription (its tables and the shapes the server
// decodes uploaded rows with), and the device database as the test sees it:
// the adapter's data source, a scratch folder under the given folder, opened
// with the device database engine to run SQL and read the change marks.
#ifndef TELVAR_TESTS_DBSYNC_DEVICE_DATABASE_H
#define TELVAR_TESTS_DBSYNC_DEVICE_DATABASE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/kvoe/kvoe.h"
#include "tests/peer/server_content.h"
#include "tests/peer/uploaded_rows.h"

namespace dbsync {

typedef std::vector<std::vector<std::string>> Rows;

// The database subscription: set "stock", entry "stockentry", target
// "Stock", two tables and an index.
constexpr char kJob[] = "stock";
constexpr char kEntry[] = "stockentry";
constexpr char kTarget[] = "Stock";
const PeerTableDefinition kItems{
    "ITEMS", "table", "create table ITEMS (ID integer not null primary key, NAME varchar(20), PRICE decimal(8,2))", ""};
const PeerTableDefinition kItemsName{"ITEMS_NAME", "index", "create index ITEMS_NAME on ITEMS (NAME)", ""};
const PeerTableDefinition kLines{"LINES", "table",
                                 "create table LINES (ORDERNO integer not null, LINENO smallint not null, QTY integer, "
                                 "primary key (ORDERNO, LINENO))",
                                 ""};
const std::vector<PeerTableDefinition> kDefinitions{kItems, kItemsName, kLines};
const PeerTableShapes kShapes{{"ITEMS", {3, 1}}, {"LINES", {3, 2}}};

inline PeerConfiguration stockConfiguration(const std::vector<PeerTableDefinition>& definitions = kDefinitions) {
  return databaseConfiguration(kJob, kEntry, kTarget, definitions);
}

inline PeerRow row(std::vector<std::optional<std::string>> values) { return values; }

// The adapter's data source "dbsync", a folder "db" under `folder`, set in
// the environment (which a child process inherits) for the object's life.
class DeviceDatabase {
 public:
  explicit DeviceDatabase(const std::filesystem::path& folder) {
    setenv("FENWAR_DATA_SOURCE", "dbsync", 1);
    setenv("KVOE_DATA_SOURCES", ("dbsync=" + (folder / "db").string()).c_str(), 1);
  }
  ~DeviceDatabase() {
    if (dbc_ != 0) {
      SQLDisconnect(dbc_);
      SQLFreeConnect(dbc_);
    }
    if (env_ != 0) SQLFreeEnv(env_);
    unsetenv("FENWAR_DATA_SOURCE");
    unsetenv("KVOE_DATA_SOURCES");
  }
  DeviceDatabase(const DeviceDatabase&) = delete;
  DeviceDatabase& operator=(const DeviceDatabase&) = delete;

  // Runs a text on the data source; a select gives every row, each value as
  // text ("NULL" for NULL). The connection is made on first use.
  Rows sql(const std::string& text, intptr_t readMode = 0) {
    if (dbc_ == 0) {
      EXPECT_EQ(SQLAllocEnvVer(&env_, KVOE_API_VERSION), SQL_SUCCESS);
      EXPECT_EQ(SQLAllocConnectVer(env_, &dbc_, KVOE_API_VERSION), SQL_SUCCESS);
      char source[] = "dbsync", none[] = "";
      EXPECT_EQ(SQLConnect(dbc_, source, SQL_NTS, none, SQL_NTS, none, SQL_NTS), SQL_SUCCESS);
    }
    SQLHSTMT stmt = 0;
    EXPECT_EQ(SQLAllocStmtVer(dbc_, &stmt, KVOE_API_VERSION), SQL_SUCCESS);
    if (readMode != 0) SQLSetStmtAttr(stmt, SQL_ATTR_READ_MODE, reinterpret_cast<SQLPOINTER>(readMode), 0);
    std::string statement = text;
    EXPECT_EQ(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(statement.data()), SQL_NTS), SQL_SUCCESS) << text;
    Rows out;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    while (columns > 0 && SQLFetch(stmt) == SQL_SUCCESS) {
      std::vector<std::string> values;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char value[200];
        SQLINTEGER indicator = 0;
        EXPECT_EQ(SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &indicator), SQL_SUCCESS);
        values.push_back(indicator == SQL_NULL_DATA ? "NULL" : value);
      }
      out.push_back(values);
    }
    SQLFreeStmt(stmt, SQL_DROP);
    return out;
  }

  // The rows still marked for the upload, deleted ones included.
  Rows marks(const std::string& table) {
    return sql("select $dirty from " + table + " where $dirty>0", SQL_READ_INCLUDE_DELETED);
  }

  // The catalog's row of a table: name, column count, key count; empty
  // when there is no such table.
  Rows catalog(const std::string& table) {
    return sql("select tname, ncols, nkeys from \"KvoeSYSTABLES\" where tname='" + table + "'");
  }

 private:
  SQLHENV env_ = 0;
  SQLHDBC dbc_ = 0;
};

}  // namespace dbsync

#endif
