// A database subscription from end to end: telvarGo with the real corvane
// for the configuration and the real database adapter for the server's
// database subscription, against the loopback sync server. The first run's
// configuration creates the tables and the index in a scratch data source;
// rows then inserted, updated and deleted there are uploaded by the next
// runs, and the server decodes every block back into rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/codepages.h"
#include "common/telvare.h"
#include "platform/kvoe/kvoe.h"
#include "tests/peer/sync_server.h"
#include "tests/support/engine_run_fixture.h"

namespace {

typedef std::vector<std::vector<std::string>> Rows;

const std::vector<PeerTableDefinition> kDefinitions{
    {"ITEMS", "table", "create table ITEMS (ID integer not null primary key, NAME varchar(20), PRICE decimal(8,2))", ""},
    {"ITEMS_NAME", "index", "create index ITEMS_NAME on ITEMS (NAME)", ""},
    {"LINES", "table",
     "create table LINES (ORDERNO integer not null, LINENO smallint not null, QTY integer, "
     "primary key (ORDERNO, LINENO))",
     ""},
};
const PeerTableShapes kShapes{{"ITEMS", {3, 1}}, {"LINES", {3, 2}}};

PeerRow row(std::vector<std::optional<std::string>> values) { return values; }

class DbSyncTest : public EngineRunTest {
 protected:
  DbSyncTest() {
    listener.questionAnswer = ANSWER_CANCEL_RUN;  // a question ends the run at once
    setenv("FENWAR_DATA_SOURCE", "dbsync", 1);
    setenv("KVOE_DATA_SOURCES", ("dbsync=" + (folder.path() / "db").string()).c_str(), 1);
  }
  ~DbSyncTest() override {
    if (dbc_ != 0) {
      SQLDisconnect(dbc_);
      SQLFreeConnect(dbc_);
    }
    if (env_ != 0) SQLFreeEnv(env_);
    unsetenv("FENWAR_DATA_SOURCE");
    unsetenv("KVOE_DATA_SOURCES");
  }

  // Runs a text on the adapter's data source; a select gives every row, each
  // value as text ("NULL" for NULL).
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

  // One run that must end well; the blocks it uploaded.
  std::vector<PeerRowBlock> run() {
    size_t before = server.uploadedRows("Stock", kShapes).size();
    listener.heard.clear();
    EXPECT_EQ(go(), GO_OK);
    EXPECT_TRUE(listener.errors().empty()) << testing::PrintToString(listener.heard);
    std::vector<PeerRowBlock> blocks = server.uploadedRows("Stock", kShapes);
    return std::vector<PeerRowBlock>(blocks.begin() + static_cast<std::ptrdiff_t>(before), blocks.end());
  }

  // The request elements that the pushes addressed to the database
  // subscription's target.
  std::vector<std::string> databaseRequests() {
    std::vector<std::string> out;
    for (const PeerRequest& r : server.requests()) {
      if (r.kind != EXCHANGE_PUSH || r.message() == nullptr) continue;
      for (const PeerNode& child : r.message()->children) {
        const std::string* target = child.attribute(ATTR_TARGET);
        if ((child.tag == TAG_REFRESH || child.tag == TAG_SYNCHRONIZE) && target != nullptr && *target == "Stock") {
          out.push_back(child.tag == TAG_REFRESH ? "REFRESH" : "SYNCHRONIZE");
        }
      }
    }
    return out;
  }

  SQLHENV env_ = 0;
  SQLHDBC dbc_ = 0;
};

TEST_F(DbSyncTest, TheConfigurationCreatesTheTablesAndLocalChangesAreUploadedAsRowBlocks) {
  server.serveConfiguration(databaseConfiguration("stock", "stockentry", "Stock", kDefinitions), 1);

  // The first run: the new database subscription is set up and refreshed;
  // its refresh request gets an empty reply, so nothing is applied.
  EXPECT_TRUE(run().empty());
  EXPECT_EQ(databaseRequests(), (std::vector<std::string>{"REFRESH"}));
  EXPECT_EQ(sql("select tname, ncols, nkeys from \"KvoeSYSTABLES\" where tname='ITEMS' or tname='LINES'"),
            (Rows{{"ITEMS", "3", "1"}, {"LINES", "3", "2"}}));
  EXPECT_EQ(sql("select cname, keyseq from \"KvoeSYSCOLUMNS\" where tname='LINES' order by colno"),
            (Rows{{"ORDERNO", "1"}, {"LINENO", "2"}, {"QTY", "0"}}));
  EXPECT_EQ(sql("select tname, colnames from \"KvoeSYSRELS\" where iname='ITEMS_NAME'"),
            (Rows{{"ITEMS", "NAME"}}));

  // Rows inserted locally go with the next run, table by table in the
  // configuration's order.
  sql("insert into ITEMS values (1, 'pen', 1.5)");
  sql("insert into ITEMS values (2, 'ink', NULL)");
  sql("insert into LINES values (10, 1, 5)");
  sql("insert into LINES values (10, 2, 7)");
  EXPECT_EQ(run(), (std::vector<PeerRowBlock>{
                       {"ITEMS", "insert", {row({"1", "pen", "1.50"}), row({"2", "ink", std::nullopt})}},
                       {"LINES", "insert", {row({"10", "1", "5"}), row({"10", "2", "7"})}},
                   }));
  EXPECT_TRUE(marks("ITEMS").empty());
  EXPECT_TRUE(marks("LINES").empty());

  // An update, deletes (their keys only) and an insert, in mark order:
  // removes, inserts, updates.
  sql("update ITEMS set PRICE=2.25 where ID=1");
  sql("delete from ITEMS where ID=2");
  sql("insert into ITEMS values (3, 'pad', 0.99)");
  sql("delete from LINES where ORDERNO=10 and LINENO=2");
  EXPECT_EQ(run(), (std::vector<PeerRowBlock>{
                       {"ITEMS", "remove", {row({"2"})}},
                       {"ITEMS", "insert", {row({"3", "pad", "0.99"})}},
                       {"ITEMS", "update", {row({"1", "pen", "2.25"})}},
                       {"LINES", "remove", {row({"10", "2"})}},
                   }));
  EXPECT_TRUE(marks("ITEMS").empty());
  EXPECT_TRUE(marks("LINES").empty());
  EXPECT_EQ(sql("select ID from ITEMS order by ID", SQL_READ_INCLUDE_DELETED), (Rows{{"1"}, {"3"}}));

  // Nothing changed: the next run uploads nothing.
  EXPECT_TRUE(run().empty());
  EXPECT_EQ(databaseRequests(), (std::vector<std::string>{"REFRESH", "SYNCHRONIZE", "SYNCHRONIZE", "SYNCHRONIZE"}));
}

}  // namespace
