// The server's rows applied from end to end: the database subscription's
// pulls carry RELATION_DATA_BLOCK elements (SyncServer::serveDatabaseRows)
// that the real adapter writes into the device tables, read back here with
// the device database engine. Built against the engine's static core and
// against the engine's shared library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/dbsync/db_sync_fixture.h"

namespace dbsync {
namespace {

const PeerRowBlock kFirstItems{"ITEMS", "insert", {row({"1", "pen", "1.50"}), row({"2", "ink", std::nullopt})}};
const PeerRowBlock kMoreItems{"ITEMS", "insert", {row({"3", "pad", "0.99"})}};
const PeerRowBlock kFirstLines{"LINES", "insert", {row({"10", "1", "5"}), row({"10", "2", "7"})}};

class DbApplyTest : public DbSyncTest {
 protected:
  Rows items() { return database.sql("select ID, NAME, PRICE from ITEMS order by ID", SQL_READ_INCLUDE_DELETED); }
  Rows lines() { return database.sql("select ORDERNO, LINENO, QTY from LINES order by ORDERNO, LINENO"); }
  void expectNoMarks() {
    EXPECT_TRUE(database.marks("ITEMS").empty());
    EXPECT_TRUE(database.marks("LINES").empty());
  }
};

TEST_F(DbApplyTest, ARefreshFillsTheTables) {
  server.serveConfiguration(stockConfiguration(), 1);
  server.serveDatabaseRows(kTarget, {{kFirstItems, kMoreItems, kFirstLines}});
  run();
  EXPECT_EQ(items(), (Rows{{"1", "pen", "1.50"}, {"2", "ink", "NULL"}, {"3", "pad", "0.99"}}));
  EXPECT_EQ(lines(), (Rows{{"10", "1", "5"}, {"10", "2", "7"}}));
  expectNoMarks();
}

TEST_F(DbApplyTest, ASynchronizeAppliesRemovesInsertsAndUpdates) {
  server.serveConfiguration(stockConfiguration(), 1);
  server.serveDatabaseRows(kTarget, {{kFirstItems, kFirstLines}});
  run();

  // The next run is a synchronize: its reply removes, inserts and updates.
  server.serveDatabaseRows(kTarget, {{
                                        {"ITEMS", "remove", {row({"2"})}},
                                        {"ITEMS", "insert", {row({"4", "cap", "3.00"})}},
                                        {"ITEMS", "update", {row({"1", "pencil", "1.75"})}},
                                        {"LINES", "update", {row({"10", "1", "9"})}},
                                        {"LINES", "remove", {row({"10", "2"})}},
                                    }});
  std::vector<DatabasePush> pushes = run();
  ASSERT_FALSE(pushes.empty());
  EXPECT_EQ(pushes[0].element, "SYNCHRONIZE");
  EXPECT_EQ(items(), (Rows{{"1", "pencil", "1.75"}, {"4", "cap", "3.00"}}));
  EXPECT_EQ(lines(), (Rows{{"10", "1", "9"}}));
  expectNoMarks();
}

// A refresh over three messages whose confirm gets no reply, and the run is
// cancelled at the retry: the pulls were applied. The next run against the
// healthy server leaves the tables exactly as one run without the failure
// does.
TEST_F(DbApplyTest, ARefreshInterruptedAtItsConfirmEndsAsAnUninterruptedOneOnTheNextRun) {
  server.serveConfiguration(stockConfiguration(), 1);
  // Later messages remove and update rows of earlier ones, so that a message
  // applied again or lost shows in the tables.
  server.serveDatabaseRows(kTarget, {
                                        {kFirstItems},
                                        {kMoreItems, kFirstLines, {"ITEMS", "remove", {row({"2"})}}},
                                        {{"ITEMS", "update", {row({"1", "pencil", "1.75"})}},
                                         {"LINES", "insert", {row({"11", "1", "2"})}}},
                                    });
  server.script(PeerMatch{EXCHANGE_CONFIRM, "", kEntry}, PeerAction::dropped());
  // The retry's cancel poll ends the run once that confirm went unanswered.
  server.setObserver([this](const PeerRequest& request) {
    if (request.kind == EXCHANGE_CONFIRM && request.answeredStatus == 0) listener.cancelAnswer = 1;
  });
  const Rows expectedItems{{"1", "pencil", "1.75"}, {"3", "pad", "0.99"}};
  const Rows expectedLines{{"10", "1", "5"}, {"10", "2", "7"}, {"11", "1", "2"}};
  run(GO_CANCELED);
  EXPECT_EQ(items(), expectedItems);
  EXPECT_EQ(lines(), expectedLines);

  // The next run synchronizes: it uploads none of the applied rows, and the
  // server sends its unconfirmed messages again.
  listener.cancelAnswer = 0;
  std::vector<DatabasePush> pushes = run();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].element, "SYNCHRONIZE");
  EXPECT_TRUE(pushes[0].blocks.empty());
  EXPECT_EQ(items(), expectedItems);
  EXPECT_EQ(lines(), expectedLines);
  expectNoMarks();
}

// A server whose table record names ITEMS while its create text writes
// "create table items" describes one table: the local update and delete go
// up with their keys, and the server's update and remove apply.
TEST_F(DbApplyTest, ATableRecordNamedInAnotherCaseThanItsCreateTextSyncsAsOneTable) {
  const PeerTableDefinition lowerCaseItems{
      "ITEMS", "table", "create table items (ID integer not null primary key, NAME varchar(20), PRICE decimal(8,2))",
      ""};
  server.serveConfiguration(stockConfiguration({lowerCaseItems}), 1);
  server.serveDatabaseRows(kTarget, {{kFirstItems, kMoreItems, {"ITEMS", "insert", {row({"4", "cap", "3.00"})}}}});
  run();
  EXPECT_EQ(items(), (Rows{{"1", "pen", "1.50"}, {"2", "ink", "NULL"}, {"3", "pad", "0.99"}, {"4", "cap", "3.00"}}));

  database.sql("update items set PRICE=2.25 where ID=1");
  database.sql("delete from items where ID=2");
  server.serveDatabaseRows(kTarget, {{{"ITEMS", "update", {row({"3", "pad", "1.25"})}},
                                      {"ITEMS", "remove", {row({"4"})}}}});
  std::vector<DatabasePush> pushes = run();
  EXPECT_EQ(blocksOf(pushes), (std::vector<PeerRowBlock>{{"ITEMS", "remove", {row({"2"})}},
                                                         {"ITEMS", "update", {row({"1", "pen", "2.25"})}}}));
  EXPECT_EQ(items(), (Rows{{"1", "pen", "2.25"}, {"3", "pad", "1.25"}}));
  EXPECT_TRUE(database.marks("items").empty());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "db" / "KRT_items"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "db" / "KRT_ITEMS"));
}

}  // namespace
}  // namespace dbsync
