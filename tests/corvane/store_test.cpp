// The record file store: file bytes, slot links, the free list, growth, two
// handles on one file, damaged files and failed writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <ostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "common/corvane.h"
#include "tests/corvane/store_fixture.h"

namespace {

// A record of the given size whose bytes all hold the value.
std::vector<uint8_t> recordOf(size_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

RID addTail(RecordStore* store, uint8_t value, unsigned size = 100) {
  std::vector<uint8_t> record = recordOf(size, value);
  return confAddTail(store, record.data(), size);
}

std::vector<RID> walk(RecordStore* store) {
  std::vector<RID> out;
  RID cursor = confGetHeadRID(store);
  for (int guard = 0; cursor != -1 && guard < 1000; ++guard) {
    out.push_back(cursor);
    confGetNext(store, nullptr, 0, &cursor);
  }
  return out;
}

// Every used slot's links agree with its neighbours', and the head's prev is
// the tail.
void expectConsistentLinks(const RawStore& raw) {
  std::vector<int32_t> order = raw.listOrder();
  ASSERT_EQ(static_cast<int32_t>(order.size()), raw.count());
  for (size_t i = 0; i < order.size(); ++i) {
    int32_t expectedPrev = i == 0 ? order.back() : order[i - 1];
    EXPECT_EQ(raw.prev(order[i]), expectedPrev) << "slot " << order[i];
  }
  for (int32_t rid : raw.freeList()) EXPECT_EQ(raw.prev(rid), -1) << "free slot " << rid;
}

std::vector<int32_t> ascendingFrom(int32_t first, int32_t end) {
  std::vector<int32_t> out;
  for (int32_t rid = first; rid < end; ++rid) out.push_back(rid);
  return out;
}

TEST_F(StoreTest, NewStoreIsHeaderAndOneFreeSlotTable) {
  struct Case {
    unsigned requested;
    int32_t stored;
  };
  const Case cases[] = {{1240, 1280}, {2114, 2176}, {806, 896}, {2404, 2432}, {4228, 4352},
                        {1612, 1664}, {128, 128},   {129, 256}, {1, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    ASSERT_EQ(confCreateDB(T("STORE"), c.requested), 0);
    std::vector<uint8_t> expected = {0x00, 0x01, 0x02, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                                     32,   0,    0,    0};
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(c.stored >> (8 * i)));
    for (int32_t slot = 0; slot < 32; ++slot) {
      int32_t next = slot < 31 ? slot + 1 : -1;
      for (int32_t value : {-1, next}) {
        for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
      }
    }
    EXPECT_EQ(fileBytes(), expected);
  }
  struct stat status;
  ASSERT_EQ(stat(filePath().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  RecordStore* store = open();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(confGetHeadRID(store), -1);
  EXPECT_EQ(confGetTailRID(store), -1);
}

TEST_F(StoreTest, CreateRefusesBadSizesAndLongPaths) {
  EXPECT_EQ(confCreateDB(T("STORE"), 0), -1);
  EXPECT_EQ(confCreateDB(T("STORE"), UINT_MAX), -1);    // rounding would overflow
  EXPECT_EQ(confCreateDB(T("STORE"), 0x7FFFFF81u), -1);  // rounds past the header's range
  EXPECT_FALSE(std::filesystem::exists(filePath()));

  // The CE flavour's folder prefix counts towards the 127 characters.
  size_t prefix = sizeof(tchar) == 1 ? 0 : text::length(T("\\Program Files\\Telvar\\"));
  text::tstring longest(127 - prefix, 'a');
  text::tstring tooLong(128 - prefix, 'a');
  EXPECT_EQ(confCreateDB(longest.c_str(), 128), 0);
  EXPECT_NE(open(longest.c_str()), nullptr);
  EXPECT_EQ(confCreateDB(tooLong.c_str(), 128), -1);
  EXPECT_EQ(confOpenDB(tooLong.c_str()), nullptr);
  EXPECT_EQ(confDestroyDB(tooLong.c_str()), 1);
}

TEST_F(StoreTest, StoreFilesLiveWhereTheFlavourPutsThem) {
  ASSERT_EQ(confCreateDB(T("CONFIG1"), 1240), 0);
  EXPECT_TRUE(std::filesystem::exists(filePath("CONFIG1")));
  EXPECT_EQ(confDestroyDB(T("CONFIG1")), 0);
  EXPECT_FALSE(std::filesystem::exists(filePath("CONFIG1")));
  EXPECT_EQ(confDestroyDB(T("CONFIG1")), 1);
  EXPECT_EQ(confOpenDB(T("CONFIG1")), nullptr);
}

TEST_F(StoreTest, InsertsAndRemovesKeepLinksAndAnAscendingFreeList) {
  RecordStore* store = createAndOpen(128);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(addTail(store, 0xA0), 0);
  EXPECT_EQ(addTail(store, 0xA1), 1);
  EXPECT_EQ(addTail(store, 0xA2), 2);
  RawStore raw(fileBytes());
  EXPECT_EQ(raw.prev(0), 2);  // the head's prev is the tail
  EXPECT_EQ(raw.next(2), -1);
  EXPECT_EQ(raw.free(), 3);
  expectConsistentLinks(raw);

  EXPECT_EQ(confRemoveAt(store, 1), 0);
  raw = RawStore(fileBytes());
  EXPECT_EQ(raw.listOrder(), (std::vector<int32_t>{0, 2}));
  std::vector<int32_t> expectedFree = {1};
  for (int32_t rid = 3; rid < 32; ++rid) expectedFree.push_back(rid);
  EXPECT_EQ(raw.freeList(), expectedFree);
  expectConsistentLinks(raw);

  EXPECT_EQ(addTail(store, 0xB1), 1);  // the lowest hole is reused
  EXPECT_EQ(confRemoveAt(store, 2), 0);
  EXPECT_EQ(confRemoveAt(store, 0), 0);
  EXPECT_EQ(confRemoveAt(store, 0), -1);  // no longer in use
  raw = RawStore(fileBytes());
  EXPECT_EQ(raw.listOrder(), (std::vector<int32_t>{1}));
  expectedFree = {0};
  for (int32_t rid = 2; rid < 32; ++rid) expectedFree.push_back(rid);
  EXPECT_EQ(raw.freeList(), expectedFree);
  expectConsistentLinks(raw);

  uint8_t buffer[128] = {};
  EXPECT_EQ(confGetAt(store, buffer, sizeof buffer, 1), 128);
  EXPECT_EQ(buffer[0], 0xB1);
  EXPECT_EQ(buffer[100], 0);  // padded with zeros
  EXPECT_EQ(confGetAt(store, buffer, sizeof buffer, 0), 0);

  // The only record removed: empty list, slot first in the free list.
  EXPECT_EQ(confRemoveAt(store, 1), 0);
  raw = RawStore(fileBytes());
  EXPECT_EQ(raw.head(), -1);
  EXPECT_EQ(raw.count(), 0);
  EXPECT_EQ(raw.freeList(), ascendingFrom(0, 32));
}

TEST_F(StoreTest, RemovalBehindTheLastFreeSlotAppendsToTheFreeList) {
  RecordStore* store = createAndOpen(128);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(addTail(store, static_cast<uint8_t>(i)), i);
  EXPECT_EQ(RawStore(fileBytes()).free(), -1);
  EXPECT_EQ(confRemoveAt(store, 5), 0);
  EXPECT_EQ(confRemoveAt(store, 31), 0);
  RawStore raw(fileBytes());
  EXPECT_EQ(raw.freeList(), (std::vector<int32_t>{5, 31}));
  EXPECT_EQ(raw.prev(0), 30);  // the new tail
  expectConsistentLinks(raw);
}

TEST_F(StoreTest, RemovalsInAnyOrderKeepTheFreeListAscending) {
  // A model of the slots beside the store: removals in a scrambled order,
  // mixed with inserts that must reuse the lowest hole.
  RecordStore* store = createAndOpen(128);
  const int32_t total = 100;
  for (int32_t i = 0; i < total; ++i) ASSERT_EQ(addTail(store, 1), i);
  std::set<int32_t> used;
  for (int32_t i = 0; i < total; ++i) used.insert(i);
  uint32_t seed = 12345;
  for (int step = 0; step < 150; ++step) {
    seed = seed * 1103515245u + 12345u;
    if (step % 3 == 2) {
      RawStore before(fileBytes());
      int32_t lowestFree = before.free();
      ASSERT_EQ(addTail(store, 2), lowestFree);
      used.insert(lowestFree);
    } else {
      auto victim = used.begin();
      std::advance(victim, (seed >> 8) % used.size());
      ASSERT_EQ(confRemoveAt(store, *victim), 0);
      used.erase(victim);
    }
    RawStore raw(fileBytes());
    std::vector<int32_t> expectedFree;
    for (int32_t rid = 0; rid < raw.capacity(); ++rid) {
      if (!used.count(rid)) expectedFree.push_back(rid);
    }
    ASSERT_EQ(raw.freeList(), expectedFree) << "step " << step;
    expectConsistentLinks(raw);
  }
}

TEST_F(StoreTest, TheThirtyThirdInsertGrowsTheStoreByABlock) {
  const int32_t recordSize = 256;
  RecordStore* store = createAndOpen(recordSize);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(addTail(store, 1, 200), i);
  EXPECT_EQ(addTail(store, 0xCC, 200), 32);
  RawStore raw(fileBytes());
  EXPECT_EQ(raw.capacity(), 64);
  EXPECT_EQ(raw.free(), 33);
  EXPECT_EQ(raw.freeList(), ascendingFrom(33, 64));
  uint64_t slot32 = 24 + 32ULL * recordSize + 256;
  EXPECT_EQ(raw.at(slot32), 31);
  EXPECT_EQ(raw.at(slot32 + 4), -1);
  uint64_t record32 = 24 + 512 + 32ULL * recordSize;
  EXPECT_EQ(raw.bytes.size(), record32 + recordSize);
  EXPECT_EQ(raw.bytes[record32], 0xCC);
  EXPECT_EQ(raw.bytes[record32 + 199], 0xCC);
  EXPECT_EQ(raw.bytes[record32 + 200], 0);
  expectConsistentLinks(raw);
}

TEST_F(StoreTest, InsertAfterATailThatIsAlsoTheHead) {
  RecordStore* store = createAndOpen(128);
  ASSERT_EQ(addTail(store, 1), 0);
  uint8_t record[10] = {2};
  EXPECT_EQ(confInsertAfter(store, record, sizeof record, 0), 1);
  RawStore raw(fileBytes());
  EXPECT_EQ(raw.head(), 0);
  EXPECT_EQ(raw.prev(0), 1);
  EXPECT_EQ(raw.next(0), 1);
  EXPECT_EQ(raw.prev(1), 0);
  EXPECT_EQ(raw.next(1), -1);
  EXPECT_EQ(confGetTailRID(store), 1);
}

TEST_F(StoreTest, InsertPositions) {
  RecordStore* store = createAndOpen(128);
  uint8_t record[4] = {};
  ASSERT_EQ(addTail(store, 1), 0);                               // 0
  EXPECT_EQ(confInsertBefore(store, record, 4, 0), 1);            // 1 0
  EXPECT_EQ(confAddHead(store, record, 4), 2);                    // 2 1 0
  EXPECT_EQ(confInsertAfter(store, record, 4, 2), 3);             // 2 3 1 0
  EXPECT_EQ(confInsertBefore(store, record, 4, 0), 4);            // 2 3 1 4 0
  EXPECT_EQ(walk(store), (std::vector<RID>{2, 3, 1, 4, 0}));
  EXPECT_EQ(confGetHeadRID(store), 2);
  EXPECT_EQ(confGetTailRID(store), 0);
  expectConsistentLinks(RawStore(fileBytes()));

  testing::internal::CaptureStdout();
  EXPECT_EQ(confInsertBefore(store, record, 4, 7), -1);
  EXPECT_EQ(confInsertAfter(store, record, 4, -1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "i = -1\ni = -1\n");

  RID cursor = -1;
  EXPECT_EQ(confGetNext(store, record, 4, &cursor), 0);
  EXPECT_EQ(cursor, -1);
  cursor = 7;
  EXPECT_EQ(confGetNext(store, record, 4, &cursor), 0);
  EXPECT_EQ(cursor, -1);
}

TEST_F(StoreTest, UpdateOverwritesOnlyTheGivenBytes) {
  RecordStore* store = createAndOpen(128);
  ASSERT_EQ(addTail(store, 0x11, 128), 0);
  uint8_t change[3] = {7, 8, 9};
  EXPECT_EQ(confUpdateAt(store, change, 3, 0), 0);
  EXPECT_EQ(confUpdateAt(store, change, 3, 5), 0);  // not in use: nothing written
  uint8_t buffer[128];
  ASSERT_EQ(confGetAt(store, buffer, 128, 0), 128);
  EXPECT_EQ(buffer[2], 9);
  EXPECT_EQ(buffer[3], 0x11);
  EXPECT_EQ(RawStore(fileBytes()).prev(5), -1);
}

TEST_F(StoreTest, RecordsLongerThanTheSlotAreRefused) {
  RecordStore* store = createAndOpen(128);
  ASSERT_EQ(addTail(store, 1, 128), 0);
  ASSERT_EQ(addTail(store, 2, 128), 1);
  std::vector<uint8_t> before = fileBytes();
  std::vector<uint8_t> tooLong = recordOf(129, 0xEE);
  EXPECT_EQ(confAddTail(store, tooLong.data(), 129), -1);
  EXPECT_EQ(confInsertAfter(store, tooLong.data(), 129, 0), -1);
  EXPECT_EQ(confUpdateAt(store, tooLong.data(), 129, 0), -1);
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(StoreTest, TwoHandlesUsedInTurnSeeEachOthersChanges) {
  RecordStore* engine = createAndOpen(128);
  RecordStore* adapter = open();
  ASSERT_NE(adapter, nullptr);
  ASSERT_EQ(addTail(engine, 1), 0);
  EXPECT_EQ(confGetHeadRID(adapter), 0);
  for (int i = 1; i < 40; ++i) ASSERT_EQ(addTail(adapter, static_cast<uint8_t>(i)), i);  // grows the file
  EXPECT_EQ(confGetTailRID(engine), 39);
  EXPECT_EQ(walk(engine).size(), 40u);  // the head call refreshed the capacity
  uint8_t change[1] = {0x77};
  EXPECT_EQ(confUpdateAt(adapter, change, 1, 35), 0);
  uint8_t buffer[1];
  EXPECT_EQ(confGetAt(engine, buffer, 1, 35), 1);
  EXPECT_EQ(buffer[0], 0x77);
  EXPECT_EQ(confRemoveAt(engine, 39), 0);
  EXPECT_EQ(confGetTailRID(adapter), 38);
  EXPECT_EQ(addTail(adapter, 9), 39);
  expectConsistentLinks(RawStore(fileBytes()));
}

// One step of a walk: the RID the cursor held, what confGetNext returned
// and the first byte it read.
struct Step {
  RID rid;
  int read;
  uint8_t first;
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << "{" << step.rid << ", " << step.read << ", " << int(step.first) << "}";
}

// Walks on from the cursor to the end, reading whole records of the given size.
std::vector<Step> walkOn(RecordStore* store, RID cursor, unsigned size = 128) {
  std::vector<Step> steps;
  std::vector<uint8_t> buffer(size);
  for (int guard = 0; cursor != -1 && guard < 1000; ++guard) {
    buffer[0] = 0;
    RID rid = cursor;
    int read = confGetNext(store, buffer.data(), size, &cursor);
    steps.push_back({rid, read, buffer[0]});
  }
  return steps;
}

TEST_F(StoreTest, AWalkSeesWhatAnyHandleOrProcessWroteSinceItsLastStep) {
  // Records 0..5 hold 10..15. The walker reads record 0; then one write goes
  // through the writer, and the walk goes on without a head call.
  struct Case {
    const char* what;
    // The write; `walker` and `writer` are handles on the file, the writer
    // possibly opened under another name.
    void (*write)(RecordStore* walker, RecordStore* writer);
    std::vector<Step> rest;
    // Whether the case is run with the write made by another process. A
    // store created anew by another process cuts the file under the walk,
    // which the walk does not survive in general (record_file.h).
    bool inAnotherProcess = true;
  };
  static constexpr uint8_t kNew[4] = {0x66};
  const Case cases[] = {
      {"an update of the next record",
       [](RecordStore*, RecordStore* writer) { confUpdateAt(writer, "\x77", 1, 1); },
       {{1, 128, 0x77}, {2, 128, 12}, {3, 128, 13}, {4, 128, 14}, {5, 128, 15}}},
      {"an update through the walker itself",
       [](RecordStore* walker, RecordStore*) { confUpdateAt(walker, "\x55", 1, 3); },
       {{1, 128, 11}, {2, 128, 12}, {3, 128, 0x55}, {4, 128, 14}, {5, 128, 15}}},
      {"a removal ahead", [](RecordStore*, RecordStore* writer) { confRemoveAt(writer, 2); },
       {{1, 128, 11}, {3, 128, 13}, {4, 128, 14}, {5, 128, 15}}},
      {"a removal of the next record", [](RecordStore*, RecordStore* writer) { confRemoveAt(writer, 1); },
       {{1, 0, 0}}},
      {"an insert ahead, into a slot the walk had read",
       [](RecordStore*, RecordStore* writer) {
         confRemoveAt(writer, 4);
         confInsertAfter(writer, kNew, 4, 1);  // takes slot 4 back
       },
       {{1, 128, 11}, {4, 128, 0x66}, {2, 128, 12}, {3, 128, 13}, {5, 128, 15}}},
      {"a record added at the tail", [](RecordStore*, RecordStore* writer) { confAddTail(writer, kNew, 4); },
       {{1, 128, 11}, {2, 128, 12}, {3, 128, 13}, {4, 128, 14}, {5, 128, 15}, {6, 128, 0x66}}},
      {"the store emptied", [](RecordStore*, RecordStore* writer) { confEmptyDB(writer); }, {{1, 0, 0}}},
      {"the store created anew", [](RecordStore*, RecordStore*) { confCreateDB(T("STORE"), 128); }, {{1, 0, 0}},
       false},
  };
  enum class Writer { kSameName, kAnotherName, kAnotherProcess };
  for (Writer by : {Writer::kSameName, Writer::kAnotherName, Writer::kAnotherProcess}) {
    for (const Case& c : cases) {
      if (by == Writer::kAnotherProcess && !c.inAnotherProcess) continue;
      SCOPED_TRACE(std::string(c.what) + (by == Writer::kAnotherName      ? ", writer opened under another name"
                                          : by == Writer::kAnotherProcess ? ", written by another process"
                                                                          : ""));
      RecordStore* walker = createAndOpen(128);
      for (int i = 0; i < 6; ++i) ASSERT_EQ(addTail(walker, static_cast<uint8_t>(10 + i)), i);
      std::filesystem::remove(filePath("LINK"));
      std::filesystem::create_hard_link(filePath(), filePath("LINK"));
      RecordStore* writer = open(by == Writer::kAnotherName ? T("LINK") : T("STORE"));
      ASSERT_NE(writer, nullptr);

      RID cursor = confGetHeadRID(walker);
      uint8_t buffer[128];
      ASSERT_EQ(confGetNext(walker, buffer, sizeof buffer, &cursor), 128);
      ASSERT_EQ(cursor, 1);
      if (by == Writer::kAnotherProcess) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          c.write(walker, writer);
          _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      } else {
        c.write(walker, writer);
      }
      EXPECT_EQ(walkOn(walker, cursor), c.rest);
    }
  }
}

TEST_F(StoreTest, AStoreCreatedOverAnOpenOneEndsItsWalks) {
  // A walk in the second block, whose slot table the new file no longer has.
  RecordStore* store = createAndOpen(128);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(addTail(store, static_cast<uint8_t>(i)), i);
  RID cursor = 33;
  uint8_t buffer[128];
  ASSERT_EQ(confGetNext(store, buffer, sizeof buffer, &cursor), 128);
  ASSERT_EQ(confCreateDB(T("STORE"), 128), 0);
  EXPECT_EQ(walkOn(store, cursor), (std::vector<Step>{{34, 0, 0}}));
}

TEST_F(StoreTest, AStoreCutShortWhileClosedIsReadAsTheFileHoldsIt) {
  // A walk maps the file, and the mapping outlives the handle; the file is
  // then cut inside record 3, as another program might, before the store
  // is opened again. Slot 32's table and records 4..31 are gone.
  ASSERT_EQ(confCreateDB(T("STORE"), 128), 0);
  RecordStore* first = confOpenDB(T("STORE"));
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(addTail(first, static_cast<uint8_t>(i), 128), i);
  ASSERT_EQ(walkOn(first, confGetHeadRID(first)).size(), 40u);
  confCloseDB(first);
  std::filesystem::resize_file(filePath(), RawStore(fileBytes()).recordOffset(3) + 64);

  RecordStore* store = open();
  ASSERT_NE(store, nullptr);
  std::vector<Step> expected = {{0, 128, 0}, {1, 128, 1}, {2, 128, 2}, {3, 64, 3}};
  for (RID rid = 4; rid <= 32; ++rid) expected.push_back({rid, 0, 0});
  EXPECT_EQ(walkOn(store, confGetHeadRID(store)), expected);
}

TEST_F(StoreTest, AStepAfterAHeadCallThatFoundTheFileCutShortReadsNothing) {
  // The walker has mapped the file; then the file is cut below its header,
  // as another program might, and the head call fails. A step from a RID
  // the caller kept must not read the bytes that are gone.
  RecordStore* store = createAndOpen(128);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(addTail(store, static_cast<uint8_t>(i), 128), i);
  ASSERT_EQ(walkOn(store, confGetHeadRID(store)).size(), 40u);
  std::filesystem::resize_file(filePath(), 10);
  EXPECT_EQ(confGetHeadRID(store), -1);
  EXPECT_EQ(walkOn(store, 33), (std::vector<Step>{{33, 0, 0}}));
}

// The mappings of this test's store files that the process holds.
size_t mappingsOf(const std::filesystem::path& folder) {
  std::ifstream maps("/proc/self/maps");
  size_t found = 0;
  for (std::string line; std::getline(maps, line);) found += line.find(folder.string()) != std::string::npos;
  return found;
}

TEST_F(StoreTest, ClosedStoresKeepFewMappingsAndADeletedOneNone) {
  // Six stores walked and closed: the process keeps the mappings of a few.
  const tchar* names[] = {T("S1"), T("S2"), T("S3"), T("S4"), T("S5"), T("S6")};
  for (const tchar* name : names) {
    ASSERT_EQ(confCreateDB(name, 128), 0);
    RecordStore* store = confOpenDB(name);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(addTail(store, 1, 128), 0);
    ASSERT_EQ(walkOn(store, confGetHeadRID(store)).size(), 1u);
    confCloseDB(store);
  }
  EXPECT_GE(mappingsOf(folder_), 1u);
  EXPECT_LE(mappingsOf(folder_), 4u);
  // The last one's mapping is kept; deleting the store lets go of it, so
  // that its bytes leave the disk.
  ASSERT_EQ(confDestroyDB(T("S6")), 0);
  EXPECT_EQ(mappingsOf(filePath("S6")), 0u);
}

TEST_F(StoreTest, AWalkSeesBytesWrittenPastTheLibraryAtItsNextStep) {
  RecordStore* store = createAndOpen(128);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(addTail(store, static_cast<uint8_t>(10 + i)), i);
  ASSERT_EQ(walkOn(store, confGetHeadRID(store)).size(), 3u);
  RID cursor = confGetHeadRID(store);
  uint8_t buffer[128];
  ASSERT_EQ(confGetNext(store, buffer, sizeof buffer, &cursor), 128);
  {
    // Written past the library, as another program would.
    std::fstream file(filePath(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(RawStore(fileBytes()).recordOffset(1)));
    file.put(0x44);
  }
  EXPECT_EQ(walkOn(store, cursor), (std::vector<Step>{{1, 128, 0x44}, {2, 128, 12}}));
}

TEST_F(StoreTest, AnUpdateOfARemovedRecordWritesNothing) {
  // The updater has updated record 1 before, so it may know its slot; then
  // the record goes, and a second update of it must not write.
  struct Case {
    const char* what;
    std::function<void(RecordStore* updater, RecordStore* other)> remove;
  };
  const Case cases[] = {
      {"removed through another handle", [](RecordStore*, RecordStore* other) { confRemoveAt(other, 1); }},
      {"removed through the updater", [](RecordStore* updater, RecordStore*) { confRemoveAt(updater, 1); }},
      {"freed by another process, seen from the next head call",
       [this](RecordStore* updater, RecordStore*) {
         std::fstream file(filePath(), std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(static_cast<std::streamoff>(RawStore(fileBytes()).slotOffset(1)));
         file.write("\xff\xff\xff\xff", 4);  // prev -1: a free slot
         file.close();
         confGetHeadRID(updater);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordStore* updater = createAndOpen(128);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(addTail(updater, static_cast<uint8_t>(10 + i)), i);
    RecordStore* other = open();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(confUpdateAt(updater, "\x77", 1, 1), 0);
    c.remove(updater, other);
    std::vector<uint8_t> before = fileBytes();
    EXPECT_EQ(confUpdateAt(updater, "\x55", 1, 1), 0);
    EXPECT_EQ(fileBytes(), before);
  }
}

TEST_F(StoreTest, AWalkReadsEveryRecordAsTheFileHoldsIt) {
  // Lists whose order jumps between blocks and over holes, records of
  // several sizes (the last larger than a walk reads at once), and files cut
  // short inside a record: each step gives what the file holds there.
  for (unsigned recordSize : {128u, 1280u, 300u * 1024u}) {
    SCOPED_TRACE(recordSize);
    RecordStore* store = createAndOpen(recordSize);
    std::vector<uint8_t> record(recordSize);
    std::vector<RID> inUse;
    uint32_t seed = 7;
    int records = recordSize > 64 * 1024 ? 8 : 90;  // a few suffice beyond the window
    for (int i = 0; i < records; ++i) {
      seed = seed * 1103515245u + 12345u;
      record.assign(recordSize, static_cast<uint8_t>(i));
      record[recordSize - 1] = static_cast<uint8_t>(~i);
      size_t pick = inUse.empty() ? 0 : (seed >> 8) % inUse.size();
      RID at = inUse.empty() ? -1 : inUse[pick];
      RID made = at == -1 || seed % 3 == 0 ? confAddTail(store, record.data(), recordSize)
                 : seed % 3 == 1           ? confInsertBefore(store, record.data(), recordSize, at)
                                           : confInsertAfter(store, record.data(), recordSize, at);
      ASSERT_NE(made, -1);
      inUse.push_back(made);
      if (i % 7 == 6 && at != -1) {
        ASSERT_EQ(confRemoveAt(store, at), 0);
        inUse.erase(inUse.begin() + static_cast<std::ptrdiff_t>(pick));
      }
    }
    for (bool cut : {false, true}) {
      SCOPED_TRACE(cut ? "file cut short" : "whole file");
      RawStore raw(fileBytes());
      if (cut) {
        // Cut the file in the middle of the record area of the last slot in use.
        std::vector<int32_t> order = raw.listOrder();
        RID last = *std::max_element(order.begin(), order.end());
        std::filesystem::resize_file(filePath(), raw.recordOffset(last) + recordSize / 2);
        raw = RawStore(fileBytes());
      }
      std::vector<uint8_t> buffer(recordSize);
      RID cursor = confGetHeadRID(store);
      size_t steps = 0;
      for (int32_t rid : raw.listOrder()) {
        ASSERT_EQ(cursor, rid);
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        int read = confGetNext(store, buffer.data(), recordSize, &cursor);
        uint64_t offset = raw.recordOffset(rid);
        size_t held = raw.bytes.size() > offset ? std::min<size_t>(recordSize, raw.bytes.size() - offset) : 0;
        ASSERT_EQ(read, static_cast<int>(held)) << "RID " << rid;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + read, raw.bytes.begin() + offset)) << "RID " << rid;
        ++steps;
      }
      EXPECT_EQ(cursor, -1);
      EXPECT_EQ(steps, static_cast<size_t>(raw.count()));
    }
  }
}

TEST_F(StoreTest, EmptyReadsTheHeaderBeforeFreeingEverySlot) {
  RecordStore* stale = createAndOpen(128);
  RecordStore* other = open();
  for (int i = 0; i < 33; ++i) ASSERT_EQ(addTail(other, 1), i);  // capacity 64, unseen by `stale`
  size_t length = fileBytes().size();
  EXPECT_EQ(confEmptyDB(stale), 64);
  RawStore raw(fileBytes());
  EXPECT_EQ(raw.bytes.size(), length);
  EXPECT_EQ(raw.head(), -1);
  EXPECT_EQ(raw.count(), 0);
  EXPECT_EQ(raw.freeList(), ascendingFrom(0, 64));
  for (int32_t rid = 0; rid < 64; ++rid) EXPECT_EQ(raw.prev(rid), -1);
}

TEST_F(StoreTest, DamagedHeadersFailTheOpen) {
  struct Case {
    const char* what;
    uint64_t offset;
    int32_t value;
  };
  const Case cases[] = {{"record size 0", 20, 0},     {"record size not a multiple of 128", 20, 100},
                        {"negative record size", 20, -128}, {"capacity not a multiple of 32", 16, 33},
                        {"negative capacity", 16, -32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(confCreateDB(T("STORE"), 128), 0);
    std::vector<uint8_t> bytes = fileBytes();
    for (int i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i));
    writeFileBytes(bytes);
    EXPECT_EQ(confOpenDB(T("STORE")), nullptr);
  }
  writeFileBytes({0, 1, 2, 7});  // shorter than a header
  EXPECT_EQ(confOpenDB(T("STORE")), nullptr);
}

TEST_F(StoreTest, AHeaderDamagedWhileOpenFailsTheCallsThatReadIt) {
  RecordStore* store = createAndOpen(128);
  ASSERT_EQ(addTail(store, 1), 0);
  std::vector<uint8_t> bytes = fileBytes();
  bytes[20] = 1;  // record size 129
  writeFileBytes(bytes);
  uint8_t record[4] = {};
  EXPECT_EQ(confGetHeadRID(store), -1);
  EXPECT_EQ(confGetTailRID(store), -1);
  EXPECT_EQ(confAddTail(store, record, 4), -1);
  EXPECT_EQ(confRemoveAt(store, 0), -1);
  EXPECT_EQ(confEmptyDB(store), 0);
  EXPECT_EQ(fileBytes(), bytes);
}

TEST_F(StoreTest, CyclesAndWildLinksInADamagedFileEndEveryCall) {
  RecordStore* store = createAndOpen(128);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(addTail(store, 'E'), i);
  ASSERT_EQ(confRemoveAt(store, 3), 0);  // free list 3, 12, 13, ...
  std::vector<uint8_t> bytes = fileBytes();
  RawStore raw(bytes);
  auto put = [&](uint64_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  };
  put(raw.slotOffset(11) + 4, 0);   // the tail links back to the head
  put(raw.slotOffset(3) + 4, 3);    // the free list loops
  put(raw.slotOffset(1), 1 << 30);  // a prev far outside the store
  writeFileBytes(bytes);

  EXPECT_EQ(confGetTailJobRID(store), -1);  // no job anywhere in the cycle
  EXPECT_EQ(confFindFileEntryByID(store, T("missing")), -1);
  uint8_t record[4] = {};
  EXPECT_EQ(confRemoveAt(store, 1), -1);  // its prev is not a slot of the store
  EXPECT_EQ(confInsertBefore(store, record, 4, 1), -1);
  EXPECT_EQ(confRemoveAt(store, 10), 0);  // the free-list walk stops at the loop
}

TEST_F(StoreTest, AnInsertWhoseRecordCannotBeWrittenLinksNothing) {
  RecordStore* store = createAndOpen(128);
  std::vector<uint8_t> before = fileBytes();
  uint8_t record[4] = {1};
  testing::internal::CaptureStdout();
  {
    FileSizeLimit limit(before.size());  // the record area lies beyond it
    EXPECT_EQ(confAddTail(store, record, 4), -1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error writing record\n");
  EXPECT_EQ(fileBytes(), before);
  EXPECT_EQ(confGetHeadRID(store), -1);
  EXPECT_EQ(confAddTail(store, record, 4), 0);
}

TEST_F(StoreTest, AnUpdateThatCannotBeWrittenFails) {
  RecordStore* store = createAndOpen(128);
  ASSERT_EQ(addTail(store, 1), 0);
  uint8_t change[4] = {9};
  testing::internal::CaptureStdout();
  {
    FileSizeLimit limit(24 + 256);  // the record area of slot 0 lies beyond it
    EXPECT_EQ(confUpdateAt(store, change, 4, 0), -1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error writing record\n");
}

TEST_F(StoreTest, AWalkAfterAWriteThatStoppedHalfwayReadsWhatTheFileHolds) {
  RecordStore* walker = createAndOpen(128);
  RecordStore* writer = open();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(addTail(walker, static_cast<uint8_t>(10 + i)), i);
  RID cursor = confGetHeadRID(walker);
  uint8_t buffer[128];
  ASSERT_EQ(confGetNext(walker, buffer, sizeof buffer, &cursor), 128);
  std::vector<uint8_t> change = recordOf(128, 0x77);
  uint64_t record1 = RawStore(fileBytes()).recordOffset(1);
  testing::internal::CaptureStdout();
  {
    FileSizeLimit limit(record1 + 64);  // half the update reaches the file
    EXPECT_EQ(confUpdateAt(writer, change.data(), 128, 1), -1);
  }
  testing::internal::GetCapturedStdout();
  std::vector<uint8_t> file = fileBytes();
  ASSERT_EQ(file[record1 + 63], 0x77);
  ASSERT_EQ(file[record1 + 64], 11);
  ASSERT_EQ(confGetNext(walker, buffer, sizeof buffer, &cursor), 128);
  EXPECT_TRUE(std::equal(buffer, buffer + 128, file.begin() + static_cast<std::ptrdiff_t>(record1)));
}

}  // namespace
