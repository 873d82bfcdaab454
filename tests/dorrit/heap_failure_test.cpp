// The tree library when its heap refuses memory, and its size arithmetic.
// Compiled together with the library's sources, so that the heap can be made
// to refuse requests.
#include <gtest/gtest.h>

#include <climits>

#include "tests/dorrit/dorrit_test_util.h"
#include "dorrit/internal.h"
#include "dorrit/wbxml.h"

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
  EXPECT_EQ(result, 1);  // the builder answered the document's end: incomplete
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
  EXPECT_EQ(result, 1);
  // What did get in is a well-formed tree.
  Bytes written = serialize(starved.document());
  Tree reparsed;
  EXPECT_EQ(parseInto(reparsed, written), 0);
  EXPECT_EQ(serialize(reparsed.document()), written);
  EXPECT_EQ(nodeTag(nodeFirstChild(starved.document())), 5);
}

// A document that the tree could not take whole is told apart from a whole
// one, as a cut input is: the watch that the sync engine parses through says
// incomplete, whatever part the tree lost.
struct LostPart {
  const char* name;
  Bytes body;         // after the header
  size_t refuseFrom;  // heap requests of this size and more are refused
};

void PrintTo(const LostPart& c, std::ostream* os) { *os << c.name; }

class IncompleteTree : public HeapFailure, public testing::WithParamInterface<LostPart> {};

TEST_P(IncompleteTree, IsMarkedIncompleteForTheEngine) {
  ExactInput input(concat({nativeHeader(), GetParam().body}));
  auto parse = [&](Tree& tree, dorrit::wbxml::DocumentWatch& watch) {
    DocumentHandler* handler = dhandCreateEx(tree.document(), 0);
    watch.handler = handler;
    Parser* parser = parserCreate();
    parserSetDataPtr(parser, input.data, static_cast<int>(input.size), nullptr);
    int result = parserParse(parser, dorrit::wbxml::DocumentWatch::callback, &watch);
    parserDestroy(parser);
    dhandDestroy(handler);
    return result;
  };
  Tree whole;
  dorrit::wbxml::DocumentWatch wholeWatch{nullptr};
  EXPECT_EQ(parse(whole, wholeWatch), 0);
  EXPECT_FALSE(wholeWatch.incomplete);

  Tree lost;
  dorrit::wbxml::DocumentWatch lostWatch{nullptr};
  int result = -1;
  std::string printed = refusing(GetParam().refuseFrom, [&] { result = parse(lost, lostWatch); });
  EXPECT_NE(printed.find("bulkAlloc: out of memory"), std::string::npos);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(lostWatch.incomplete);
  EXPECT_NE(serialize(lost.document()), serialize(whole.document()));
}

std::string large(3000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, IncompleteTree,
    testing::Values(
        LostPart{"Text", concat({{0x45}, inlineString(large), {0x01}}), 2000},
        LostPart{"AttributeValue", concat({{0x85, 0x10}, inlineString(large), {0x01}}), 2000},
        LostPart{"OpaqueData", concat({{0x45, 0xC3, 0x97, 0x38}, Bytes(3000, 7), {0x01}}), 2000},
        // Every chunk refused: the first element after the first chunk is full.
        LostPart{"Element", concat({{0x45}, inlineString(std::string(900, 'y')), {0x06, 0x07, 0x01}}), 1000}),
    [](const testing::TestParamInfo<LostPart>& param) { return std::string(param.param.name); });

}  // namespace
