// The configuration adapter applies a message a second time without
// changing what the first time left: a configuration download is never
// resumed in the middle, so after a stop the engine starts it again from
// message 1, over stores that already hold what the messages before the
// stop brought. Both flavours.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "common/adapter_plugin_scaffold.h"  // declares the vost* entry points
#include "common/corvane.h"
#include "common/sync_mode.h"
#include "common/text.h"
#include "tests/faults/store_snapshot.h"
#include "tests/peer/message_tree.h"
#include "tests/peer/server_content.h"
#include "tests/support/scratch_folder.h"

namespace {

text::tstring tx(const std::string& utf8) { return text::fromNarrow(utf8); }

// Appends a record to the store: a job, an adapter entry of the job, or a
// record of any other store. Its RID.
template <typename Record, void (*Encode)(const Record&, uint8_t*), unsigned Size>
RID addTail(const tchar* store, const Record& record, RID job = -1) {
  uint8_t bytes[Size];
  Encode(record, bytes);
  StoreHandle handle(confOpenDB(store));
  RID rid = -1;
  if constexpr (std::is_same_v<Record, JobRecord>) {
    rid = confAddTailJob(handle.get(), bytes, Size);
  } else if constexpr (std::is_same_v<Record, AdapterEntryRecord>) {
    rid = confAddTailAdapterEntry(handle.get(), bytes, Size, job);
  } else {
    rid = confAddTail(handle.get(), bytes, Size);
  }
  EXPECT_GE(rid, 0);
  return rid;
}

RID addJob(const JobRecord& r) { return addTail<JobRecord, encodeJobRecord, JOB_RECORD_SIZE>(CONFIG_STORE_NAME, r); }

void addEntry(RID job, const AdapterEntryRecord& r) {
  addTail<AdapterEntryRecord, encodeAdapterEntryRecord, ADAPTER_ENTRY_RECORD_SIZE>(CONFIG_STORE_NAME, r, job);
}

JobRecord job(const char* id, tchar mode) {
  JobRecord r{};
  r.kind = JOB_KIND;
  r.mode = mode;
  text::copyBounded(r.id, 30, text::tstring_view(tx(id)));
  r.resumeRID = -1;
  return r;
}

AdapterEntryRecord entry(const char* id, const char* adapter) {
  AdapterEntryRecord r{};
  r.kind = ADAPTER_ENTRY_KIND;
  r.mode = 'S';
  r.origin = '2';
  text::copyBounded(r.id, 30, text::tstring_view(tx(id)));
  text::copyBounded(r.adapter, 100, text::tstring_view(tx(adapter)));
  return r;
}

// The stores before the download: the configuration set and its
// subscription, a set "sales" whose subscription the server sends changed,
// a set "old" the server no longer sends, the table "ORDERS" with an older
// definition, and the downloaded file entry "price" with an older
// timestamp.
void writeStoresBefore() {
  ASSERT_EQ(confCreateDB(CONFIG_STORE_NAME, ADAPTER_ENTRY_RECORD_SIZE), 0);
  ASSERT_EQ(confCreateDB(MISC_STORE_NAME, MISC_RECORD_SIZE), 0);
  ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
  addEntry(addJob(job("configjob", 'R')), entry("configentry", "libname=corvane.dll;"));
  addEntry(addJob(job("sales", 'S')), entry("orders", "libname=testadapter.dll;"));
  addEntry(addJob(job("old", 'S')), entry("stock", "libname=testadapter.dll;"));
  MiscRecord table{};
  text::copyBounded(table.adapterEntryID, 30, T("orders"));
  text::copyBounded(table.name, 20, T("ORDERS"));
  text::copyBounded(table.type, 10, T("table"));
  text::copyBounded(table.info, 2048, T("CREATE TABLE ORDERS (ID INT)"));
  table.status = 'O';
  addTail<MiscRecord, encodeMiscRecord, MISC_RECORD_SIZE>(MISC_STORE_NAME, table);
  FileEntryRecord price{};
  text::copyBounded(price.id, 30, T("price"));
  text::copyBounded(price.jobID, 30, T("sales"));
  text::copyBounded(price.target, 100, T("price.txt"));
  text::copyBounded(price.timestamp, 30, T("20261201A"));
  price.fileKind = 'D';
  price.status = 'O';
  addTail<FileEntryRecord, encodeFileEntryRecord, FILE_ENTRY_RECORD_SIZE>(FILES_STORE_NAME, price);
}

// What the server sends, over two messages.
std::vector<PeerNode> serverMessages() {
  PeerConfiguration c;
  c.jobs.push_back({{{"id", "sales"}, {"name", "Sales"}, {"signature", "salesset"}},
                    {{{"id", "orders"}, {"name", "Orders"}, {"adapter", "libname=testadapter.dll;"}, {"comm", "q=SALES;"}}}});
  c.misc.push_back({{"adapterEntryID", "orders"}, {"name", "ORDERS"}, {"info", "CREATE TABLE ORDERS (ID INT, N INT)"}});
  c.files.push_back({{"id", "price"}, {"jobID", "sales"}, {"source", "price.txt"}, {"target", "price.txt"},
                     {"timestamp", "20261217B"}, {"subscription", "Prices"}});
  c.files.push_back({{"id", "terms"}, {"jobID", "sales"}, {"source", "terms.txt"}, {"target", "terms.txt"},
                     {"timestamp", "20261217B"}, {"subscription", "Terms"}});
  return configurationMessages(c, 2);
}

int listen(void* context, int code, const tchar* message, int flags) {
  static_cast<std::vector<std::string>*>(context)->push_back(text::toNarrow(text::tstring_view(message)));
  return code < 0 ? 1 : 0;
}

// The stores after the adapter got the server's messages as the steps say:
// a digit applies that message, '|' goes on with a new handle, as a run
// that starts the download again does.
FolderSnapshot storesAfter(const char* steps) {
  ScratchFolder folder;
  std::filesystem::create_directories(folder.path() / "device" / "Program Files" / "Telvar");
  writeStoresBefore();
  std::vector<PeerNode> messages = serverMessages();
  std::vector<std::string> reports;
  void* adapter = nullptr;
  auto startHandle = [&] {
    if (adapter != nullptr) vostClose(adapter);
    adapter = vostOpen();
    vostSetListener(adapter, &reports, listen);
    ResumeRecord resume{1, RESUME_MODE_REFRESH, SUBS_NEW, 1, {}};
    EXPECT_EQ(vostInitialize(adapter, &resume, T("id=configentry;st=;op="), T("")), 0);
  };
  startHandle();
  for (const char* step = steps; *step != 0; ++step) {
    if (*step == '|') {
      startHandle();
      continue;
    }
    ParsedReply reply(messages.at(static_cast<size_t>(*step - '1')));
    EXPECT_EQ(vostApplyMessage(adapter, reply.message()), 0);
  }
  vostClose(adapter);
  EXPECT_EQ(reports, std::vector<std::string>());
  FolderSnapshot snapshot;
  for (const tchar* name : {CONFIG_STORE_NAME, MISC_STORE_NAME, FILES_STORE_NAME}) {
    snapshot.stores[text::toNarrow(text::tstring_view(name))] = readStoreRecords(name);
  }
  return snapshot;
}

TEST(ConfigReplay, AMessageAppliedAgainLeavesTheStoresAsOnce) {
  FolderSnapshot once = storesAfter("12");
  ASSERT_EQ(once.stores.at("FILES1").size(), 2u);  // the superseded copy of "price" is swept
  for (const char* steps : {"1|12", "12|12", "112", "122"}) {
    SCOPED_TRACE(steps);
    EXPECT_EQ("", snapshotDifferences(once, storesAfter(steps)));
  }
}

}  // namespace
