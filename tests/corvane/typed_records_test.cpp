// Jobs and adapter entries in their order (J E E J E), and the file entry
// search.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/corvane.h"
#include "tests/corvane/store_fixture.h"

namespace {

class TypedRecordsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store_ = createAndOpen(ADAPTER_ENTRY_RECORD_SIZE, CONFIG_STORE_NAME);
    ASSERT_NE(store_, nullptr);
  }

  RID addJob(const char* id) {
    std::vector<uint8_t> bytes = jobBytes(id);
    return confAddTailJob(store_, bytes.data(), JOB_RECORD_SIZE);
  }
  RID addEntry(RID job, const char* id) {
    std::vector<uint8_t> bytes = entryBytes(id);
    return confAddTailAdapterEntry(store_, bytes.data(), ADAPTER_ENTRY_RECORD_SIZE, job);
  }
  static std::vector<uint8_t> jobBytes(const char* id) {
    JobRecord job{};
    text::copyBounded(job.id, 30, text::fromNarrow(id).c_str());
    std::vector<uint8_t> bytes(JOB_RECORD_SIZE);
    encodeJobRecord(job, bytes.data());  // kind left 0: the typed calls set it
    return bytes;
  }
  static std::vector<uint8_t> entryBytes(const char* id) {
    AdapterEntryRecord entry{};
    text::copyBounded(entry.id, 30, text::fromNarrow(id).c_str());
    std::vector<uint8_t> bytes(ADAPTER_ENTRY_RECORD_SIZE);
    encodeAdapterEntryRecord(entry, bytes.data());
    return bytes;
  }

  // The list as "J:id E:id ...", read record by record from the head.
  std::string listing() {
    std::string out;
    RID cursor = confGetHeadRID(store_);
    std::vector<uint8_t> bytes(ADAPTER_ENTRY_RECORD_SIZE);
    for (int guard = 0; cursor != -1 && guard < 100; ++guard) {
      confGetNext(store_, bytes.data(), ADAPTER_ENTRY_RECORD_SIZE, &cursor);
      if (!out.empty()) out += ' ';
      if (bytes[0] == 'J') {
        JobRecord job;
        decodeJobRecord(bytes.data(), job);
        out += "J:" + text::toNarrow(text::tstring_view(job.id));
      } else {
        AdapterEntryRecord entry;
        decodeAdapterEntryRecord(bytes.data(), entry);
        out += std::string(1, static_cast<char>(entry.kind)) + ":" + text::toNarrow(text::tstring_view(entry.id));
      }
    }
    return out;
  }

  // J1 E E J2 E
  void buildTwoJobs() {
    j1_ = addJob("j1");
    addEntry(j1_, "a");
    addEntry(j1_, "b");
    j2_ = addJob("j2");
    addEntry(j2_, "c");
    ASSERT_EQ(listing(), "J:j1 E:a E:b J:j2 E:c");
  }

  RecordStore* store_ = nullptr;
  RID j1_ = -1;
  RID j2_ = -1;
};

TEST_F(TypedRecordsTest, GetNextJobSkipsTheEntries) {
  buildTwoJobs();
  RID cursor = confGetHeadJobRID(store_);
  EXPECT_EQ(cursor, j1_);
  std::vector<uint8_t> bytes(JOB_RECORD_SIZE);
  EXPECT_EQ(confGetNextJob(store_, bytes.data(), JOB_RECORD_SIZE, &cursor), static_cast<int>(JOB_RECORD_SIZE));
  EXPECT_EQ(cursor, j2_);
  EXPECT_EQ(confGetNextJob(store_, nullptr, 0, &cursor), 0);
  EXPECT_EQ(cursor, -1);
}

TEST_F(TypedRecordsTest, AJobWalkSeesAnEntryTurnedIntoAJob) {
  // J1 E:a E:b J2: a first step from j1, reading j1, brings the block's
  // slots and records into the walker's memory; then entry b becomes a job,
  // and a second step from j1 must stop at it.
  struct Case {
    const char* what;
    std::function<void(RID b)> change;
  };
  const Case cases[] = {
      {"updated through another handle",
       [this](RID b) {
         RecordStore* other = open(CONFIG_STORE_NAME);
         ASSERT_NE(other, nullptr);
         std::vector<uint8_t> bytes = jobBytes("b");
         ASSERT_EQ(confUpdateJobAt(other, bytes.data(), JOB_RECORD_SIZE, b), 0);
       }},
      {"updated through the walker",
       [this](RID b) {
         std::vector<uint8_t> bytes = jobBytes("b");
         ASSERT_EQ(confUpdateJobAt(store_, bytes.data(), JOB_RECORD_SIZE, b), 0);
       }},
      {"written by another process, seen from the next head call",
       [this](RID b) {
         std::fstream file(filePath("CONFIG1"), std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(static_cast<std::streamoff>(RawStore(fileBytes("CONFIG1")).recordOffset(b)));
         file.put('J');  // the kind's first byte, in both text widths
         file.close();
         confGetHeadJobRID(store_);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_ = createAndOpen(ADAPTER_ENTRY_RECORD_SIZE, CONFIG_STORE_NAME);
    ASSERT_NE(store_, nullptr);
    RID j1 = addJob("j1");
    addEntry(j1, "a");
    RID b = addEntry(j1, "b");
    RID j2 = addJob("j2");
    std::vector<uint8_t> record(JOB_RECORD_SIZE);
    RID cursor = j1;
    ASSERT_EQ(confGetNextJob(store_, record.data(), JOB_RECORD_SIZE, &cursor), static_cast<int>(JOB_RECORD_SIZE));
    ASSERT_EQ(cursor, j2);
    c.change(b);
    cursor = j1;
    confGetNextJob(store_, record.data(), JOB_RECORD_SIZE, &cursor);
    EXPECT_EQ(cursor, b);
  }
}

TEST_F(TypedRecordsTest, InsertJobAfterLandsBehindTheJobsEntries) {
  buildTwoJobs();
  std::vector<uint8_t> bytes = jobBytes("new");
  EXPECT_NE(confInsertJobAfter(store_, bytes.data(), JOB_RECORD_SIZE, j1_), -1);
  EXPECT_EQ(listing(), "J:j1 E:a E:b J:new J:j2 E:c");
  bytes = jobBytes("last");
  RID last = confInsertJobAfter(store_, bytes.data(), JOB_RECORD_SIZE, j2_);
  EXPECT_EQ(listing(), "J:j1 E:a E:b J:new J:j2 E:c J:last");
  EXPECT_EQ(confGetTailJobRID(store_), last);
}

TEST_F(TypedRecordsTest, EntriesJoinTheirOwnJob) {
  buildTwoJobs();
  addEntry(j1_, "d");
  EXPECT_EQ(listing(), "J:j1 E:a E:b E:d J:j2 E:c");
  RID bare = addJob("bare");
  RID j3 = addJob("j3");
  addEntry(bare, "e");  // a job without entries: right behind it
  EXPECT_EQ(listing(), "J:j1 E:a E:b E:d J:j2 E:c J:bare E:e J:j3");
  std::vector<uint8_t> bytes = entryBytes("first");
  EXPECT_NE(confAddHeadAdapterEntry(store_, bytes.data(), ADAPTER_ENTRY_RECORD_SIZE, j2_), -1);
  EXPECT_EQ(listing(), "J:j1 E:a E:b E:d J:j2 E:first E:c J:bare E:e J:j3");

  EXPECT_EQ(confGetHeadAdapterEntryRID(store_, j3), -1);   // the last record
  RID beforeJob = addJob("j4");
  EXPECT_EQ(confGetHeadAdapterEntryRID(store_, j3), -1);   // followed by a job
  EXPECT_EQ(confGetTailAdapterEntryRID(store_, j3), -1);
  EXPECT_NE(beforeJob, -1);
}

TEST_F(TypedRecordsTest, EnumeratingTheEntriesOfAJobStopsAtTheNextJob) {
  buildTwoJobs();
  std::vector<std::string> ids;
  RID cursor = confGetHeadAdapterEntryRID(store_, j1_);
  std::vector<uint8_t> bytes(ADAPTER_ENTRY_RECORD_SIZE);
  for (int guard = 0; cursor != -1 && guard < 10; ++guard) {
    confGetNextAdapterEntry(store_, bytes.data(), ADAPTER_ENTRY_RECORD_SIZE, &cursor);
    AdapterEntryRecord entry;
    decodeAdapterEntryRecord(bytes.data(), entry);
    ids.push_back(text::toNarrow(text::tstring_view(entry.id)));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
  RID tail = confGetTailAdapterEntryRID(store_, j1_);
  ASSERT_NE(tail, -1);
  confGetAdapterEntryAt(store_, bytes.data(), ADAPTER_ENTRY_RECORD_SIZE, tail);
  AdapterEntryRecord entry;
  decodeAdapterEntryRecord(bytes.data(), entry);
  EXPECT_EQ(text::toNarrow(text::tstring_view(entry.id)), "b");
}

TEST_F(TypedRecordsTest, TheTailJobOfAListEndingInAnEntry) {
  buildTwoJobs();
  EXPECT_EQ(confGetTailJobRID(store_), j2_);
}

TEST_F(TypedRecordsTest, RemovingAJobRemovesItsEntries) {
  buildTwoJobs();
  EXPECT_EQ(confRemoveJobAt(store_, j1_), 0);
  EXPECT_EQ(listing(), "J:j2 E:c");
  EXPECT_EQ(confRemoveJobAt(store_, j2_), 0);
  EXPECT_EQ(listing(), "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(confRemoveJobAt(store_, j2_), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Job record expected\n");
}

TEST_F(TypedRecordsTest, RecordsOfTheWrongKindAreReported) {
  buildTwoJobs();
  RID entry = confGetHeadAdapterEntryRID(store_, j1_);
  std::vector<uint8_t> bytes(ADAPTER_ENTRY_RECORD_SIZE);
  testing::internal::CaptureStdout();
  EXPECT_EQ(confGetJobAt(store_, bytes.data(), JOB_RECORD_SIZE, entry), static_cast<int>(JOB_RECORD_SIZE));
  EXPECT_EQ(confGetAdapterEntryAt(store_, bytes.data(), ADAPTER_ENTRY_RECORD_SIZE, j1_),
            static_cast<int>(ADAPTER_ENTRY_RECORD_SIZE));
  confGetTailAdapterEntryRID(store_, entry);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Job record expected\nAdapterEntry record expected\nJob record expected\n");
}

TEST_F(TypedRecordsTest, UpdatesKeepTheKind) {
  buildTwoJobs();
  std::vector<uint8_t> bytes = jobBytes("renamed");
  EXPECT_EQ(confUpdateJobAt(store_, bytes.data(), JOB_RECORD_SIZE, j2_), 0);
  EXPECT_EQ(listing(), "J:j1 E:a E:b J:renamed E:c");
}

TEST_F(TypedRecordsTest, FileEntriesAreFoundByTheirExactId) {
  RecordStore* files = createAndOpen(FILE_ENTRY_RECORD_SIZE, FILES_STORE_NAME);
  ASSERT_NE(files, nullptr);
  std::vector<RID> rids;
  for (const char* id : {"alpha", "Beta", "beta"}) {
    FileEntryRecord entry{};
    text::copyBounded(entry.id, 30, text::fromNarrow(id).c_str());
    std::vector<uint8_t> bytes(FILE_ENTRY_RECORD_SIZE);
    encodeFileEntryRecord(entry, bytes.data());
    rids.push_back(confAddTail(files, bytes.data(), FILE_ENTRY_RECORD_SIZE));
  }
  EXPECT_EQ(confFindFileEntryByID(files, T("beta")), rids[2]);
  EXPECT_EQ(confFindFileEntryByID(files, T("Beta")), rids[1]);
  EXPECT_EQ(confFindFileEntryByID(files, T("ALPHA")), -1);
  EXPECT_EQ(confFindFileEntryByID(files, T("alph")), -1);
}

}  // namespace
