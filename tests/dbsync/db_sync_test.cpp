// Database runs through the engine's static core, which lets a test replace
// the engine's clock and memory status: an upload spread over several
// messages by a small send budget, interrupted and sent again, and later
// configurations that recreate one table and drop another.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/corvane.h"
#include "platform/sys/sys.h"
#include "tests/dbsync/db_sync_fixture.h"
#include "tests/engine/engine_test_support.h"

namespace dbsync {
namespace {

// With no memory left to speak of, the engine keeps the send budget of the
// preferences (512 bytes by default) instead of raising it.
MemoryStatus littleMemory() { return {0, 0}; }

uint64_t fakeTicks = 0;
uint64_t advancingTicks() { return fakeTicks += 10000; }  // ten seconds a reading

class DbSyncRunTest : public DbSyncTest {
 protected:
  void TearDown() override {
    setMemoryStatusSource(nullptr);
    setTickCountSource(nullptr);
    DbSyncTest::TearDown();
  }

  // The records of "MISC1" as "name:status".
  std::vector<std::string> miscStatuses() {
    std::vector<std::string> out;
    forEachMisc([&](MiscRecord& record) {
      out.push_back(narrow(record.name) + ":" + static_cast<char>(record.status));
      return false;
    });
    return out;
  }

  // Gives the "MISC1" record of the table a new status.
  void setMiscStatus(const std::string& name, char status) {
    forEachMisc([&](MiscRecord& record) {
      if (narrow(record.name) != name) return false;
      record.status = static_cast<tchar>(status);
      return true;
    });
  }

 private:
  // Calls visit with every record of "MISC1"; a record for which it answers
  // true is written back.
  template <typename Visit>
  void forEachMisc(Visit visit) {
    StoreHandle store(confOpenDB(T("MISC1")));
    ASSERT_NE(store, nullptr);
    std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
    for (RID cursor = confGetHeadRID(store.get()); cursor != -1;) {
      RID rid = cursor;
      ASSERT_GT(confGetNext(store.get(), bytes.data(), MISC_RECORD_SIZE, &cursor), 0);
      MiscRecord record;
      decodeMiscRecord(bytes.data(), record);
      if (!visit(record)) continue;
      encodeMiscRecord(record, bytes.data());
      ASSERT_EQ(confUpdateAt(store.get(), bytes.data(), MISC_RECORD_SIZE, rid), 0);
    }
  }
};

TEST_F(DbSyncRunTest, AnUploadOverSeveralMessagesClearsTheMarksOnlyAfterItsLastMessage) {
  setMemoryStatusSource(littleMemory);
  server.serveConfiguration(stockConfiguration(), 1);
  run();

  std::vector<UploadedRow> expected;
  for (int id = 1; id <= 60; ++id) {
    std::string values = std::to_string(id) + ", 'item " + std::to_string(id) + "', " + std::to_string(id) + ".25";
    database.sql("insert into ITEMS values (" + values + ")");
    expected.emplace_back("ITEMS", "insert", row({std::to_string(id), "item " + std::to_string(id),
                                                  std::to_string(id) + ".25"}));
  }
  for (int line = 1; line <= 20; ++line) {
    database.sql("insert into LINES values (7, " + std::to_string(line) + ", " + std::to_string(line * 3) + ")");
    expected.emplace_back("LINES", "insert", row({"7", std::to_string(line), std::to_string(line * 3)}));
  }

  // The server takes the first message and drops the reply to the second;
  // the retry's question (the push time-out has passed at once) cancels the
  // run. No mark is cleared. (The database subscription's pushes carry no
  // subscription of their own: the scripted pushes are taken in turn by the
  // configuration's push and the database subscription's first two.)
  server.script(PeerMatch{EXCHANGE_PUSH, "", kConfigSubscription}, PeerAction{});
  server.script(PeerMatch{EXCHANGE_PUSH, "", ""}, PeerAction{});
  server.script(PeerMatch{EXCHANGE_PUSH, "", ""}, PeerAction::dropped());
  setTickCountSource(advancingTicks);
  telvarSetPref(session, PREF_PUSH_TIMEOUT, T("5"));
  std::vector<DatabasePush> pushes = run(GO_CANCELED);
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].messageId, "1");
  EXPECT_EQ(pushes[1].messageId, "2");
  EXPECT_EQ(database.marks("ITEMS").size(), 60u);
  EXPECT_EQ(database.marks("LINES").size(), 20u);

  // The next run sends everything again from message 1, every message
  // numbered in turn and only the last one marked last, and then clears
  // the marks.
  setTickCountSource(nullptr);
  pushes = run();
  ASSERT_GE(pushes.size(), 3u);
  for (size_t i = 0; i < pushes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pushes[i].element, "SYNCHRONIZE");
    EXPECT_EQ(pushes[i].messageId, std::to_string(i + 1));
    EXPECT_EQ(pushes[i].last, i + 1 == pushes.size() ? "true" : "false");
  }
  EXPECT_EQ(rowsOf(blocksOf(pushes)), expected);
  EXPECT_TRUE(database.marks("ITEMS").empty());
  EXPECT_TRUE(database.marks("LINES").empty());
}

TEST_F(DbSyncRunTest, ALaterConfigurationRecreatesAChangedTableAndDropsARemovedOne) {
  server.serveConfiguration(stockConfiguration(), 1);
  run();
  database.sql("insert into ITEMS values (1, 'pen', 1.5)");
  database.sql("insert into LINES values (10, 1, 5)");
  EXPECT_EQ(miscStatuses(), (std::vector<std::string>{"ITEMS:O", "ITEMS_NAME:O", "LINES:O"}));

  // ITEMS comes with a new create text ('U'); LINES is no longer sent and
  // is to be dropped ('D', which only the device sets: the server cannot
  // send a status).
  PeerTableDefinition wider = kItems;
  wider.createText =
      "create table ITEMS (ID integer not null primary key, NAME varchar(20), PRICE decimal(8,2), STOCK integer)";
  server.serveConfiguration(stockConfiguration({wider, kItemsName}), 1);
  setMiscStatus("LINES", 'D');

  // ITEMS is dropped with its unsent row and created again; LINES is
  // dropped with its row and its record removed. Nothing is uploaded.
  std::vector<DatabasePush> pushes = run();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_TRUE(pushes[0].blocks.empty());
  EXPECT_EQ(database.catalog("ITEMS"), (Rows{{"ITEMS", "4", "1"}}));
  EXPECT_TRUE(database.catalog("LINES").empty());
  EXPECT_TRUE(database.sql("select ID from ITEMS", SQL_READ_INCLUDE_DELETED).empty());
  EXPECT_TRUE(database.marks("ITEMS").empty());
  EXPECT_EQ(miscStatuses(), (std::vector<std::string>{"ITEMS:O", "ITEMS_NAME:O"}));

  // The recreated table uploads rows of its new width.
  database.sql("insert into ITEMS values (2, 'ink', NULL, 4)");
  run();
  std::vector<PeerRowBlock> blocks = server.uploadedRows(kTarget, {{"ITEMS", {4, 1}}});
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.back(), (PeerRowBlock{"ITEMS", "insert", {row({"2", "ink", std::nullopt, "4"})}}));
}

}  // namespace
}  // namespace dbsync
