// The first synchronization from end to end: telvarGo with the real corvane
// loaded as the configuration subscription's plug-in, against the loopback
// sync server serving a configuration over two messages. The server's jobs
// run with the test plug-in, its file entries with the real file adapter.
// A second run, in which the server drops one job, removes it. After each
// run the three stores are checked record by record, and so is the list of
// sets the engine then reports.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/codepages.h"
#include "common/telvare.h"
#include "telvare/engine/config_store.h"
#include "telvare/engine/session.h"
#include "telvare/protocol/reply.h"
#include "tests/peer/sync_server.h"
#include "tests/support/engine_run_fixture.h"

namespace {

struct SetLine {
  std::string name;
  std::string displayName;
  std::string type;
  int mode;
  bool operator==(const SetLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SetLine& s) {
  return out << "{" << s.name << ", " << s.displayName << ", " << s.type << ", " << s.mode << "}";
}

PeerPairs entryProperties(const char* id, const char* name) {
  return {{"id", id},         {"name", name},         {"signature", "sub"}, {"adapter", "libname=testadapter.dll;"},
          {"target", "Target"}, {"order", "2"},       {"mode", "S"},        {"comm", "q=SALESQ;"}};
}

// The configuration of the first run: two jobs with entries, misc records of
// their entries and one file entry per job.
PeerConfiguration firstConfiguration() {
  PeerConfiguration c;
  c.jobs.push_back({{{"id", "sales"}, {"name", "Sales"}, {"signature", "salesset"}, {"mode", "S"}},
                    {entryProperties("orders", "Orders"), entryProperties("customers", "Customers")}});
  c.jobs.push_back({{{"id", "stock"}, {"name", "Stock"}, {"signature", "stockset"}},
                    {entryProperties("items", "Items")}});
  c.misc.push_back({{"adapterEntryID", "orders"}, {"name", "ORDERS"}, {"attributes", "0"},
                    {"info", "CREATE TABLE ORDERS (ID INT)"}});
  c.misc.push_back({{"adapterEntryID", "items"}, {"name", "ITEMS"}, {"info", "CREATE TABLE ITEMS (ID INT)"}});
  c.misc.push_back({{"adapterEntryID", "items"}, {"name", "ITEMS_I"}, {"type", "index"},
                    {"info", "CREATE INDEX ITEMS_I ON ITEMS (ID)"}});
  c.files.push_back({{"id", "price"}, {"jobID", "sales"}, {"source", "price.txt"}, {"target", "price.txt"},
                     {"timestamp", "20261216A"}, {"subscription", "Prices"}});
  c.files.push_back({{"id", "terms"}, {"jobID", "stock"}, {"source", "terms.txt"}, {"target", "terms.txt"},
                     {"timestamp", "20261216A"}, {"subscription", "Terms"}});
  return c;
}

// The second run's: the stock job, its misc records and its file are gone;
// the orders table and the price list changed.
PeerConfiguration secondConfiguration() {
  PeerConfiguration c = firstConfiguration();
  c.jobs.pop_back();
  c.misc.resize(1);
  c.misc[0].back().second = "CREATE TABLE ORDERS (ID INT, TOTAL INT)";
  c.files.pop_back();
  c.files[0][4].second = "20261217B";
  return c;
}

class ConfigSyncTest : public EngineRunTest {
 protected:
  ConfigSyncTest() { listener.questionAnswer = ANSWER_CANCEL_RUN; }  // a question ends the run at once

  std::vector<SetLine> sets() {
    std::vector<SetLine> out;
    tchar name[30], displayName[20], type[20];
    int mode = -1;
    for (int more = telvarGetFirstApp(session, name, displayName, type, &mode); more == 1;
         more = telvarGetNextApp(session, name, displayName, type, &mode)) {
      out.push_back({narrow(name), narrow(displayName), narrow(type), mode});
    }
    return out;
  }

  // "CONFIG1" as the engine's handle reads it: "J:id:mode E:id:mode ...".
  std::string configListing() {
    std::string out;
    for (RID jobRid : engine::jobRIDs(session->configStore)) {
      JobRecord job;
      EXPECT_TRUE(engine::readJob(session->configStore, jobRid, job));
      out += (out.empty() ? "" : " ") + std::string("J:") + narrow(job.id) + ":" + static_cast<char>(job.mode);
      for (RID entryRid : engine::entryRIDs(session->configStore, jobRid)) {
        AdapterEntryRecord entry;
        EXPECT_TRUE(engine::readEntry(session->configStore, entryRid, entry));
        out += " E:" + narrow(entry.id) + ":" + static_cast<char>(entry.mode);
      }
    }
    return out;
  }

  template <typename Record, unsigned Size>
  std::vector<Record> records(const tchar* name, void (*decode)(const uint8_t*, Record&)) {
    std::vector<Record> out;
    RecordStore* store = confOpenDB(name);
    EXPECT_NE(store, nullptr);
    uint8_t bytes[Size];
    RID cursor = confGetHeadRID(store);
    for (int guard = 0; cursor != -1 && guard < 100; ++guard) {
      EXPECT_EQ(confGetNext(store, bytes, Size, &cursor), static_cast<int>(Size));
      Record r{};
      decode(bytes, r);
      out.push_back(r);
    }
    confCloseDB(store);
    return out;
  }
  std::vector<MiscRecord> miscRecords() {
    return records<MiscRecord, MISC_RECORD_SIZE>(MISC_STORE_NAME, decodeMiscRecord);
  }
  std::vector<FileEntryRecord> fileRecords() {
    return records<FileEntryRecord, FILE_ENTRY_RECORD_SIZE>(FILES_STORE_NAME, decodeFileEntryRecord);
  }

  // The request element of the configuration subscription's push.
  std::vector<std::string> configRequests() {
    std::vector<std::string> out;
    for (const PeerRequest& r : server.requests()) {
      if (r.kind != EXCHANGE_PUSH || r.subscription() != "configentry" || r.message() == nullptr) continue;
      const PeerNode* message = r.message();
      for (const PeerNode& child : message->children) {
        if (child.tag == TAG_REFRESH || child.tag == TAG_SYNCHRONIZE) {
          out.push_back((child.tag == TAG_REFRESH ? "REFRESH id=" : "SYNCHRONIZE id=") + *child.attribute(ATTR_ID));
        }
      }
    }
    return out;
  }

  std::string fileText(const char* name) {
    std::vector<unsigned char> bytes = folder.read(sizeof(tchar) == 2 ? std::string("device/") + name : name);
    return std::string(bytes.begin(), bytes.end());
  }
};

void expectEntry(const AdapterEntryRecord& entry, const char* id, const char* name) {
  SCOPED_TRACE(id);
  EXPECT_EQ(narrow(entry.id), id);
  EXPECT_EQ(narrow(entry.name), name);
  EXPECT_EQ(narrow(entry.signature), "sub");
  EXPECT_EQ(narrow(entry.adapter), "libname=testadapter.dll;");
  EXPECT_EQ(narrow(entry.target), "Target");
  EXPECT_EQ(narrow(entry.comm), "q=SALESQ;");
  EXPECT_EQ(entry.order, 2);
  EXPECT_EQ(entry.origin, '2');
  EXPECT_EQ(entry.sweepMark, 0);
  EXPECT_EQ(narrow(entry.resume), "");  // finished, and cleared by the engine's mode consolidation
}

void expectMisc(const MiscRecord& misc, const char* entryId, const char* name, const char* type, const char* info,
                tchar status, tchar mark) {
  SCOPED_TRACE(name);
  EXPECT_EQ(narrow(misc.adapterEntryID), entryId);
  EXPECT_EQ(narrow(misc.name), name);
  EXPECT_EQ(narrow(misc.type), type);
  EXPECT_EQ(narrow(misc.info), info);
  EXPECT_EQ(misc.status, status);
  EXPECT_EQ(misc.sweepMark, mark);
}

void expectFile(const FileEntryRecord& file, const char* id, const char* jobId, const char* timestamp,
                const char* subscription) {
  SCOPED_TRACE(id);
  EXPECT_EQ(narrow(file.id), id);
  EXPECT_EQ(narrow(file.jobID), jobId);
  EXPECT_EQ(narrow(file.target), std::string(id) + ".txt");
  EXPECT_EQ(narrow(file.timestamp), timestamp);
  EXPECT_EQ(narrow(file.subscription), subscription);
  EXPECT_EQ(file.fileKind, 'D');
  EXPECT_EQ(file.status, 'O');  // downloaded by the file adapter in the same run
  EXPECT_EQ(file.sweepMark, 0);
}

TEST_F(ConfigSyncTest, AFirstSynchronizationFillsTheStoresAndASecondRemovesWhatTheServerDropped) {
  server.serveConfiguration(firstConfiguration(), 2);
  ASSERT_EQ(configurationMessages(firstConfiguration(), 2).size(), 2u);
  server.serveFile("price", "prices of today\n", 0);
  server.serveFile("terms", "terms of trade\n", 5);
  EXPECT_EQ(go(), GO_OK);
  EXPECT_TRUE(listener.errors().empty()) << testing::PrintToString(listener.heard);

  EXPECT_EQ(sets(), (std::vector<SetLine>{{"configjob", "Configuration", "configjob", SYNC_SYNCHRONIZE},
                                          {"sales", "Sales", "salesset", SYNC_SYNCHRONIZE},
                                          {"stock", "Stock", "stockset", SYNC_SYNCHRONIZE}}));
  // New sets and subscriptions came in refresh mode and ran; finished, they
  // go back to synchronize, and the finished file subscriptions are gone.
  EXPECT_EQ(configListing(), "J:configjob:S E:configentry:S J:sales:S E:orders:S E:customers:S J:stock:S E:items:S");
  std::vector<RID> jobs = engine::jobRIDs(session->configStore);
  ASSERT_EQ(jobs.size(), 3u);
  JobRecord sales;
  ASSERT_TRUE(engine::readJob(session->configStore, jobs[1], sales));
  EXPECT_EQ(narrow(sales.name), "Sales");
  EXPECT_EQ(narrow(sales.signature), "salesset");
  EXPECT_EQ(sales.sweepMark, 0);
  EXPECT_EQ(sales.resumeRID, -1);
  std::vector<RID> salesEntries = engine::entryRIDs(session->configStore, jobs[1]);
  ASSERT_EQ(salesEntries.size(), 2u);
  AdapterEntryRecord entry;
  ASSERT_TRUE(engine::readEntry(session->configStore, salesEntries[0], entry));
  expectEntry(entry, "orders", "Orders");
  ASSERT_TRUE(engine::readEntry(session->configStore, salesEntries[1], entry));
  expectEntry(entry, "customers", "Customers");
  std::vector<RID> stockEntries = engine::entryRIDs(session->configStore, jobs[2]);
  ASSERT_EQ(stockEntries.size(), 1u);
  ASSERT_TRUE(engine::readEntry(session->configStore, stockEntries[0], entry));
  expectEntry(entry, "items", "Items");

  std::vector<MiscRecord> misc = miscRecords();
  ASSERT_EQ(misc.size(), 3u);
  expectMisc(misc[0], "orders", "ORDERS", "table", "CREATE TABLE ORDERS (ID INT)", 'N', 0);
  expectMisc(misc[1], "items", "ITEMS", "table", "CREATE TABLE ITEMS (ID INT)", 'N', 0);
  expectMisc(misc[2], "items", "ITEMS_I", "index", "CREATE INDEX ITEMS_I ON ITEMS (ID)", 'N', 0);
  std::vector<FileEntryRecord> files = fileRecords();
  ASSERT_EQ(files.size(), 2u);
  expectFile(files[0], "price", "sales", "20261216A", "Prices");
  expectFile(files[1], "terms", "stock", "20261216A", "Terms");
  EXPECT_EQ(fileText("price.txt"), "prices of today\n");
  EXPECT_EQ(fileText("terms.txt"), "terms of trade\n");

  // The second run: the server no longer holds the stock job.
  server.serveConfiguration(secondConfiguration(), 2);
  server.serveFile("price", "prices of tomorrow\n", 0);
  listener.heard.clear();
  EXPECT_EQ(go(), GO_OK);
  EXPECT_TRUE(listener.errors().empty()) << testing::PrintToString(listener.heard);
  EXPECT_EQ(configRequests(), (std::vector<std::string>{"REFRESH id=1", "SYNCHRONIZE id=1"}));

  EXPECT_EQ(sets(), (std::vector<SetLine>{{"configjob", "Configuration", "configjob", SYNC_SYNCHRONIZE},
                                          {"sales", "Sales", "salesset", SYNC_SYNCHRONIZE}}));
  EXPECT_EQ(configListing(), "J:configjob:S E:configentry:S J:sales:S E:orders:S E:customers:S");
  misc = miscRecords();
  ASSERT_EQ(misc.size(), 3u);
  expectMisc(misc[0], "orders", "ORDERS", "table", "CREATE TABLE ORDERS (ID INT, TOTAL INT)", 'U', 0);
  // Table definitions stay until the database adapter drops them; the
  // server no longer lists these.
  expectMisc(misc[1], "items", "ITEMS", "table", "CREATE TABLE ITEMS (ID INT)", 'N', 1);
  expectMisc(misc[2], "items", "ITEMS_I", "index", "CREATE INDEX ITEMS_I ON ITEMS (ID)", 'N', 1);
  files = fileRecords();
  ASSERT_EQ(files.size(), 1u);
  expectFile(files[0], "price", "sales", "20261217B", "Prices");
  EXPECT_EQ(fileText("price.txt"), "prices of tomorrow\n");
  EXPECT_EQ(fileText("terms.txt"), "terms of trade\n");  // a dropped entry's local file stays
}

}  // namespace
