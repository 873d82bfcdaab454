// A database subscription from end to end: telvarGo with the real corvane
// for the configuration and the real database adapter for the server's
// database subscription, against the loopback sync server. The first run's
// configuration creates the tables and the index in a scratch data source;
// rows then inserted, updated and deleted there are uploaded by the next
// runs, and the server decodes every block back into rows. Built against
// the engine's static core and against the engine's shared library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dbsync/db_sync_fixture.h"

namespace dbsync {
namespace {

std::vector<std::string> elementsOf(const std::vector<DatabasePush>& pushes) {
  std::vector<std::string> out;
  for (const DatabasePush& p : pushes) out.push_back(p.element);
  return out;
}

TEST_F(DbSyncTest, TheConfigurationCreatesTheTablesAndLocalChangesAreUploadedAsRowBlocks) {
  server.serveConfiguration(stockConfiguration(), 1);

  // The first run: the new database subscription is set up and refreshed;
  // its refresh request gets an empty reply, so nothing is applied.
  std::vector<DatabasePush> pushes = run();
  EXPECT_EQ(elementsOf(pushes), (std::vector<std::string>{"REFRESH"}));
  EXPECT_TRUE(blocksOf(pushes).empty());
  EXPECT_EQ(database.sql("select tname, ncols, nkeys from \"KvoeSYSTABLES\" where tname='ITEMS' or tname='LINES'"),
            (Rows{{"ITEMS", "3", "1"}, {"LINES", "3", "2"}}));
  EXPECT_EQ(database.sql("select cname, keyseq from \"KvoeSYSCOLUMNS\" where tname='LINES' order by colno"),
            (Rows{{"ORDERNO", "1"}, {"LINENO", "2"}, {"QTY", "0"}}));
  EXPECT_EQ(database.sql("select tname, colnames from \"KvoeSYSRELS\" where iname='ITEMS_NAME'"),
            (Rows{{"ITEMS", "NAME"}}));

  // Rows inserted locally go with the next run, table by table in the
  // configuration's order.
  database.sql("insert into ITEMS values (1, 'pen', 1.5)");
  database.sql("insert into ITEMS values (2, 'ink', NULL)");
  database.sql("insert into LINES values (10, 1, 5)");
  database.sql("insert into LINES values (10, 2, 7)");
  EXPECT_EQ(blocksOf(run()), (std::vector<PeerRowBlock>{
                                 {"ITEMS", "insert", {row({"1", "pen", "1.50"}), row({"2", "ink", std::nullopt})}},
                                 {"LINES", "insert", {row({"10", "1", "5"}), row({"10", "2", "7"})}},
                             }));
  EXPECT_TRUE(database.marks("ITEMS").empty());
  EXPECT_TRUE(database.marks("LINES").empty());

  // An update, deletes (their keys only) and an insert, in mark order:
  // removes, inserts, updates.
  database.sql("update ITEMS set PRICE=2.25 where ID=1");
  database.sql("delete from ITEMS where ID=2");
  database.sql("insert into ITEMS values (3, 'pad', 0.99)");
  database.sql("delete from LINES where ORDERNO=10 and LINENO=2");
  EXPECT_EQ(blocksOf(run()), (std::vector<PeerRowBlock>{
                                 {"ITEMS", "remove", {row({"2"})}},
                                 {"ITEMS", "insert", {row({"3", "pad", "0.99"})}},
                                 {"ITEMS", "update", {row({"1", "pen", "2.25"})}},
                                 {"LINES", "remove", {row({"10", "2"})}},
                             }));
  EXPECT_TRUE(database.marks("ITEMS").empty());
  EXPECT_TRUE(database.marks("LINES").empty());
  EXPECT_EQ(database.sql("select ID from ITEMS order by ID", SQL_READ_INCLUDE_DELETED), (Rows{{"1"}, {"3"}}));

  // Nothing changed: the next run uploads nothing.
  pushes = run();
  EXPECT_TRUE(blocksOf(pushes).empty());
  EXPECT_EQ(elementsOf(pushes), (std::vector<std::string>{"SYNCHRONIZE"}));
}

}  // namespace
}  // namespace dbsync
