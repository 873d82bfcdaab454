// The tree library when its heap refuses memory, and its size arithmetic.
// Compiled together with the library's sources, so that the heap can be made
// to refuse requests.
#include <gtest/gtest.h>

#include <climits>

#include "tests/dorrit/dorrit_test_util.h"
#include "dorrit/internal.h"

namespace {

using namespace dorrit_test;

size_t refuseFrom = SIZE_MAX;   // requests of this size and more are refused
size_t largestRefused = 0;

bool refuseLarge(size_t size) {
  if (size < refuseFrom) return false;
  if (size > largestRefused) largestRefused = size;
  return true;
}

class HeapFailure : public testing::Test {
 protected:
  HeapFailure() {
    refuseFrom = SIZE_MAX;
    largestRefused = 0;
    dorrit::setHeapRefusal(refuseLarge);
  }
  ~HeapFailure() override { dorrit::setHeapRefusal(nullptr); }

  // Runs what with requests from limit bytes up refused; returns what it printed.
  template <typename What>
  std::string refusing(size_t limit, What what) {
    refuseFrom = limit;
    testing::internal::CaptureStdout();
    what();
    refuseFrom = SIZE_MAX;
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(HeapFailure, ARefusedChunkLeavesTheAllocatorAsItWas) {
  BulkAllocator* allocator = bulkCreate(256);
  uint8_t* first = static_cast<uint8_t*>(bulkAlloc(allocator, 4));
  void* refused = first;
  EXPECT_EQ(refusing(300, [&] { refused = bulkAlloc(allocator, 1000); }), "bulkAlloc: out of memory\n");
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(bulkAlloc(allocator, 4), first + 4);
  bulkDestroy(allocator);
}

TEST_F(HeapFailure, TheLargestRequestIsWorkedOutWithoutWrapping) {
  BulkAllocator* allocator = bulkCreate(256);
  void* refused = allocator;
  EXPECT_EQ(refusing(1u << 20, [&] { refused = bulkAlloc(allocator, UINT_MAX); }), "bulkAlloc: out of memory\n");
  EXPECT_EQ(refused, nullptr);
  EXPECT_GT(largestRefused, size_t{UINT_MAX});
  bulkDestroy(allocator);
}

TEST_F(HeapFailure, ARefusedAllocatorRecordIsReported) {
  BulkAllocator* allocator = reinterpret_cast<BulkAllocator*>(1);
  EXPECT_EQ(refusing(0, [&] { allocator = bulkCreate(256); }), "memory allocation failed\n");
  EXPECT_EQ(allocator, nullptr);
}

TEST_F(HeapFailure, NodeSettersLeaveTheNodeAsItWas) {
  Tree tree;
  Node* e = tree.element(tree.document(), 5);
  Node* t = tree.textChild(e, "old");
  nodeSetAttributeSZ(e, 1, ts("kept").c_str());
  const uint8_t oldBytes[] = {1, 2};
  nodeSetBinaryData(t, oldBytes, 2);
  text::tstring large(3000, 'x');
  Bytes largeBytes(3000, 7);
  std::string printed = refusing(2000, [&] {
    EXPECT_EQ(nodeSetData(t, large.data(), 3000), nullptr);
    EXPECT_EQ(nodeAppendData(t, large.data(), 3000), nullptr);
    EXPECT_EQ(nodeSetAttribute(e, 1, large.data(), 3000), nullptr);
    EXPECT_EQ(nodeSetAttribute(e, 2, large.data(), 3000), nullptr);
    EXPECT_EQ(nodeSetBinaryData(t, largeBytes.data(), 3000), nullptr);
    EXPECT_EQ(nodeAppendBinaryData(t, largeBytes.data(), 3000), nullptr);
  });
  EXPECT_NE(printed.find("bulkAlloc: out of memory\n"), std::string::npos);
  EXPECT_EQ(text::tstring(nodeData(t), nodeDataLength(t)), ts("old"));
  EXPECT_EQ(text::tstring(nodeGetAttribute(e, 1)), ts("kept"));
  EXPECT_EQ(nodeGetAttribute(e, 2), nullptr);
  EXPECT_EQ(amapCount(nodeAttributes(e)), 1);
  EXPECT_EQ(nodeBinaryDataLength(t), 2);
}

TEST_F(HeapFailure, LengthsThatOverflowAreRefusedBeforeAnyCopy) {
  Tree tree;
  Node* t = nodeCreate(tree.document(), NODE_TEXT, 0);
  static const tchar kShort[2] = {'a', 'b'};
  // A borrowed text that claims almost 2^31 characters: appending to it
  // would need a length beyond what a node can hold.
  nodeSetDataNoCopy(t, kShort, INT_MAX - 1);
  EXPECT_EQ(nodeAppendData(t, kShort, 2), nullptr);
  EXPECT_EQ(nodeDataLength(t), INT_MAX - 1);
  nodeSetBinaryDataNoCopy(t, kShort, INT_MAX);
  EXPECT_EQ(nodeAppendBinaryData(t, kShort, 1), nullptr);
  EXPECT_EQ(nodeSetData(t, kShort, -1), nullptr);
  EXPECT_EQ(nodeSetBinaryData(t, kShort, -1), nullptr);
  EXPECT_EQ(nodeSetAttribute(t, 1, kShort, -1), nullptr);
  EXPECT_EQ(nodeAttributes(t), nullptr);
}

// A tree whose serialized form is a little over 4000 bytes.
void fillTree(Tree& tree) {
  Node* e = tree.element(tree.document(), 5);
  for (int i = 0; i < 40; ++i) tree.textChild(e, std::string(100, 'a'));
}

TEST_F(HeapFailure, ASerializerThatCannotGrowFailsAndHandsOverNothing) {
  Tree tree;
  fillTree(tree);
  Serializer* serializer = serializerCreate(tree.document(), nullptr);
  int result = 0;
  EXPECT_EQ(refusing(1000 * sizeof(tchar) + 1, [&] { result = serializerFlatten(serializer); }),
            "serializer: failed to re-allocate memory\n");
  EXPECT_EQ(result, -1);
  int length = -1;
  EXPECT_EQ(serializerDetachResult(serializer, &length), nullptr);
  EXPECT_EQ(length, 0);
  // The next flatten starts afresh.
  EXPECT_EQ(serializerFlatten(serializer), 0);
  uint8_t* output = serializerDetachResult(serializer, &length);
  EXPECT_EQ(Bytes(output, output + length), serialize(tree.document()));
  bulkFree(output);
  // Even the first buffer may be refused.
  EXPECT_EQ(refusing(0, [&] { result = serializerFlatten(serializer); }), "serializer: failed to re-allocate memory\n");
  EXPECT_EQ(result, -1);
  serializerDestroy(serializer);
}

TEST_F(HeapFailure, AFormatterThatCannotGrowFailsAndHandsOverNothing) {
  Tree tree;
  fillTree(tree);
  XmlFormatter* formatter = xmlfCreate(tree.document(), nullptr);
  int result = 0;
  EXPECT_EQ(refusing(1000 * sizeof(tchar) + 1, [&] { result = xmlfFlatten(formatter); }),
            "serializer: failed to re-allocate memory\n");
  EXPECT_EQ(result, -1);
  int length = -1;
  EXPECT_EQ(xmlfDetachResult(formatter, &length), nullptr);
  EXPECT_EQ(length, 0);
  xmlfDestroy(formatter);
}

TEST_F(HeapFailure, TheTreeBuilderLeavesOutWhatTheTreeCannotTake) {
  // Element 5 holding a large text and element 6, then element 7.
  Bytes input = concat({nativeHeader(), {0x45}, inlineString(std::string(3000, 'x')), {0x06, 0x01, 0x07}});
  Tree tree;
  int result = -1;
  refusing(2000, [&] { result = parseInto(tree, input); });
  EXPECT_EQ(result, 0);
  Node* five = nodeFirstChild(tree.document());
  EXPECT_EQ(nodeTag(five), 5);
  EXPECT_EQ(nodeTag(nodeFirstChild(five)), 6);  // the text could not be had
  EXPECT_EQ(nodeTag(nodeLastChild(tree.document())), 7);

  // With every chunk refused, elements that need one are left out whole.
  Tree starved;
  std::string wide(200, 'y');
  Bytes many = concat({nativeHeader(), {0x45, 0x46}, inlineString(wide), inlineString(wide), inlineString(wide),
                       inlineString(wide), inlineString(wide), inlineString(wide), {0x01, 0x01, 0x07}});
  refusing(1000, [&] { result = parseInto(starved, many); });
  EXPECT_EQ(result, 0);
  // What did get in is a well-formed tree.
  Bytes written = serialize(starved.document());
  Tree reparsed;
  EXPECT_EQ(parseInto(reparsed, written), 0);
  EXPECT_EQ(serialize(reparsed.document()), written);
  EXPECT_EQ(nodeTag(nodeFirstChild(starved.document())), 5);
}

}  // namespace
