// The chunked allocator, lists and attribute maps.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/dorrit/dorrit_test_util.h"

namespace {

using namespace dorrit_test;

// Gives bulkAlloc's result as bytes, so the tests can compare block addresses and count offsets
// between them.
uint8_t* alloc(BulkAllocator* allocator, unsigned size) { return static_cast<uint8_t*>(bulkAlloc(allocator, size)); }

// A size passed to bulkCreate, and the number of bytes the test expects each chunk of that
// allocator to hold.
struct ChunkCase {
  unsigned requested;
  unsigned usable;
};

class ChunkSize : public testing::TestWithParam<ChunkCase> {};

// A chunk holds exactly its usable size: a block of usable - 4 bytes leaves
// room for 4 more, a block of usable bytes leaves none.
TEST_P(ChunkSize, FollowsTheRequestedSize) {
  BulkAllocator* allocator = bulkCreate(GetParam().requested);
  // With 132 usable bytes, for example, this block takes 128 and the 4-byte block below must land
  // at first + 128, filling the chunk exactly.
  uint8_t* first = alloc(allocator, GetParam().usable - 4);
  EXPECT_EQ(alloc(allocator, 4), first + GetParam().usable - 4);
  // A block of the whole usable size fills a chunk by itself, so the next 4-byte request must not
  // land right after it.
  uint8_t* full = alloc(allocator, GetParam().usable);
  EXPECT_NE(alloc(allocator, 4), full + GetParam().usable);
  bulkDestroy(allocator);
}

// The pairs are the expected results: 130 gives 132 and 1025 gives 1028, 128 stays 128, while 0
// and 100 both give 256.
INSTANTIATE_TEST_SUITE_P(Requests, ChunkSize,
                         testing::Values(ChunkCase{100, 256}, ChunkCase{130, 132}, ChunkCase{128, 128},
                                         ChunkCase{0, 256}, ChunkCase{1025, 1028}));

TEST(BulkAlloc, RoundsRequestsToFourBytes) {
  BulkAllocator* allocator = bulkCreate(256);
  uint8_t* five = alloc(allocator, 5);
  uint8_t* one = alloc(allocator, 1);
  // The 5-byte block is rounded up to 8, so the next one starts 8 bytes on; a 1-byte block is
  // rounded up to 4.
  EXPECT_EQ(one, five + 8);
  EXPECT_EQ(alloc(allocator, 1), one + 4);
  // A request of 0 bytes is where the next block starts, and reserves nothing.
  uint8_t* nothing = alloc(allocator, 0);
  EXPECT_EQ(alloc(allocator, 4), nothing);
  bulkDestroy(allocator);
}

TEST(BulkAlloc, ALargeRequestGetsAChunkOfItsOwnAndTheNextRequestANewOne) {
  BulkAllocator* allocator = bulkCreate(256);
  uint8_t* large = alloc(allocator, 300);
  large[299] = 0xFF;  // all 300 bytes are usable
  // The 300-byte block is larger than the 256-byte chunk. The next small block must not follow it,
  // yet blocks after that one pack normally.
  uint8_t* next = alloc(allocator, 4);
  EXPECT_NE(next, large + 300);
  EXPECT_EQ(alloc(allocator, 4), next + 4);
  bulkDestroy(allocator);
}

TEST(BulkAlloc, BlocksAreZeroAndAWriteBeyondABlockIsReported) {
  BulkAllocator* allocator = bulkCreate(256);
  uint8_t* used = alloc(allocator, 8);
  std::memset(used, 0xFF, 8);
  uint8_t* fresh = alloc(allocator, 16);
  EXPECT_EQ(Bytes(fresh, fresh + 16), Bytes(16, 0));

  // The overrun is only reported at the next bulkAlloc, and on standard output, so output is
  // captured around that call.
  testing::internal::CaptureStdout();
  fresh[16] = 1;  // one byte past the block, still inside the chunk
  alloc(allocator, 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: bulkAlloc detected previous chunk write was out of bounds\n");
  bulkDestroy(allocator);
}

// A chunk given back to the heap and taken again (the next document's,
// typically) holds what was written into it last; its blocks are still zero.
// The chunk sizes lie below, at and above the largest block that the heap
// keeps in its per-thread cache.
TEST(BulkAlloc, ChunksTakenAgainFromTheHeapAreZero) {
  for (unsigned size : {256u, 1024u, 4000u}) {
    SCOPED_TRACE(size);
    BulkAllocator* first = bulkCreate(size);
    // Filling the whole first chunk with 0xFF makes any byte left uncleared on reuse show in the
    // comparison below.
    std::memset(alloc(first, size), 0xFF, size);
    bulkDestroy(first);
    BulkAllocator* second = bulkCreate(size);
    uint8_t* again = alloc(second, size);
    EXPECT_EQ(Bytes(again, again + size), Bytes(size, 0));
    bulkDestroy(second);
  }
}

TEST(BulkAlloc, RecordsAfterOddBlocksAreAlignedForPointers) {
  BulkAllocator* allocator = bulkCreate(256);
  // A 4-byte block first leaves the next free address off an 8-byte boundary where pointers are 8
  // bytes; the list record is expected on a pointer boundary all the same.
  alloc(allocator, 4);
  List* list = listCreate(allocator);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(list) % alignof(void*), 0u);
  int element = 0;
  listAddTail(list, &element);
  EXPECT_EQ(listHead(list), &element);
  bulkDestroy(allocator);
}

// Passes if the call returns without crashing; nothing else is checked.
TEST(BulkFree, IgnoresNull) { bulkFree(nullptr); }

class ListTest : public testing::Test {
 protected:
  // The list is freed only by listDestroy2 in the destructor, which
  // DestroyLeavesTheListUsableUntilItsAllocatorGoes relies on.
  ListTest() : list_(listCreate2(64)) {}
  ~ListTest() override { listDestroy2(list_); }

  // listNext returns the element at the position and moves the position on; the walk stops once
  // the position becomes null.
  std::vector<int*> forward() {
    std::vector<int*> out;
    for (ListPosition* p = listHeadPosition(list_); p != nullptr;) out.push_back(static_cast<int*>(listNext(list_, &p)));
    return out;
  }
  // The same walk from the tail with listPrevious, so that links in both directions get checked.
  std::vector<int*> backward() {
    std::vector<int*> out;
    for (ListPosition* p = listTailPosition(list_); p != nullptr;) {
      out.push_back(static_cast<int*>(listPrevious(list_, &p)));
    }
    return out;
  }

  List* list_;
  // Distinct addresses to store; e_ is never added before the lookups, so listFind on it must
  // miss.
  int a_ = 1, b_ = 2, c_ = 3, e_ = 5;
};

TEST_F(ListTest, AddsAtBothEndsAndFinds) {
  listAddTail(list_, &b_);
  listAddHead(list_, &a_);
  ListPosition* last = listAddTail(list_, &c_);
  EXPECT_EQ(forward(), (std::vector<int*>{&a_, &b_, &c_}));
  EXPECT_EQ(backward(), (std::vector<int*>{&c_, &b_, &a_}));
  EXPECT_EQ(listFind(list_, &c_), last);
  EXPECT_EQ(listFind(list_, &e_), nullptr);
  // Indexes count from 0, so 2 is the third element; -1 and the count itself are out of range and
  // give null.
  EXPECT_EQ(listFindIndex(list_, 2), last);
  EXPECT_EQ(listFindIndex(list_, -1), nullptr);
  EXPECT_EQ(listFindIndex(list_, listCount(list_)), nullptr);
  EXPECT_EQ(listCount(list_), 3);
  // listReplaceAt answers with the element it replaced.
  EXPECT_EQ(listReplaceAt(list_, last, &e_), &c_);
  EXPECT_EQ(listTail(list_), &e_);
}

TEST_F(ListTest, InsertedElementIsLinkedBothWaysAndStaysWhenItsSuccessorGoes) {
  listAddTail(list_, &a_);
  ListPosition* p = listAddTail(list_, &b_);
  listAddTail(list_, &c_);
  // The new element goes before p: walking backward gives e_ between b_ and a_.
  listInsertAt(list_, p, &e_);
  EXPECT_EQ(backward(), (std::vector<int*>{&c_, &b_, &e_, &a_}));
  // Removing b_ must relink e_ and c_ in both directions, as both walks below check.
  EXPECT_EQ(listRemoveAt(list_, p), &b_);
  EXPECT_EQ(forward(), (std::vector<int*>{&a_, &e_, &c_}));
  EXPECT_EQ(backward(), (std::vector<int*>{&c_, &e_, &a_}));
}

TEST_F(ListTest, InsertingBeforeTheHeadMakesANewHead) {
  ListPosition* head = listAddTail(list_, &a_);
  ListPosition* inserted = listInsertAt(list_, head, &e_);
  EXPECT_EQ(listHeadPosition(list_), inserted);
  EXPECT_EQ(listTail(list_), &a_);
}

TEST_F(ListTest, RemovingTheTailEmptiesAOneElementListAndNothingFromAnEmptyOne) {
  // Removing from an empty list answers null rather than failing.
  EXPECT_EQ(listRemoveTail(list_), nullptr);
  listAddTail(list_, &a_);
  EXPECT_EQ(listRemoveTail(list_), &a_);
  EXPECT_EQ(listHeadPosition(list_), nullptr);
  EXPECT_EQ(listTailPosition(list_), nullptr);
  EXPECT_EQ(listEmpty(list_), 1);
  EXPECT_EQ(listHead(list_), nullptr);
}

TEST_F(ListTest, DestroyLeavesTheListUsableUntilItsAllocatorGoes) {
  listAddTail(list_, &a_);
  // After listDestroy the list is still added to and walked; its memory goes only with
  // listDestroy2 in the fixture's destructor.
  listDestroy(list_);
  listAddTail(list_, &b_);
  EXPECT_EQ(forward(), (std::vector<int*>{&a_, &b_}));
  EXPECT_NE(listGetAlloc(list_), nullptr);
}

class AttributeMapTest : public testing::Test {
 protected:
  AttributeMapTest() : allocator_(bulkCreate(256)), map_(amapCreate(allocator_)) {}
  // Only the allocator is destroyed; the map's memory goes with it.
  ~AttributeMapTest() override { bulkDestroy(allocator_); }
  BulkAllocator* allocator_;
  AttributeMap* map_;
  // EXPECT_EQ compares these as pointers, so the map must hand back the very pointers it was
  // given.
  text::tstring first_ = ts("first"), second_ = ts("second");
};

TEST_F(AttributeMapTest, SettingACodeAgainReplacesItsValueInPlace) {
  EXPECT_EQ(amapEmpty(map_), 1);
  EXPECT_EQ(amapSetNamedItem(map_, 12, first_.c_str()), nullptr);
  // Setting code 12 again answers the replaced value and keeps a single item.
  EXPECT_EQ(amapSetNamedItem(map_, 12, second_.c_str()), first_.c_str());
  EXPECT_EQ(amapCount(map_), 1);
  EXPECT_EQ(amapGetNamedItem(map_, 12), second_.c_str());
  AttributeItem* item = amapItemAt(map_, 0);
  EXPECT_EQ(item->code, 12);
  EXPECT_EQ(item->page, 0);
  EXPECT_EQ(amapItemAt(map_, 1), nullptr);
  EXPECT_EQ(amapItemAt(map_, -1), nullptr);
  EXPECT_EQ(amapAttributes(map_), map_);
}

TEST_F(AttributeMapTest, CodesOutsideAByteMatchNothing) {
  amapSetNamedItem(map_, 7, first_.c_str());
  // Cut to a byte, 263 would be 7; the test expects no match, and the remove below to leave code 7
  // in place.
  EXPECT_EQ(amapGetNamedItem(map_, 256 + 7), nullptr);
  EXPECT_EQ(amapRemoveNamedItem(map_, 256 + 7), nullptr);
  EXPECT_EQ(amapGetNamedItem(map_, 7), first_.c_str());
}

TEST_F(AttributeMapTest, RemovingUnlinksTheItemAndReturnsItsValue) {
  amapSetNamedItem(map_, 1, first_.c_str());
  amapSetNamedItem(map_, 2, second_.c_str());
  EXPECT_EQ(amapRemoveNamedItem(map_, 1), first_.c_str());
  EXPECT_EQ(amapCount(map_), 1);
  EXPECT_EQ(amapItemAt(map_, 0)->code, 2);
  EXPECT_EQ(amapRemoveNamedItem(map_, 1), nullptr);
  // After amapDestroy the value is still expected to be readable until the fixture destroys the
  // allocator.
  amapDestroy(map_);
  EXPECT_EQ(amapGetNamedItem(map_, 2), second_.c_str());
}

}  // namespace
