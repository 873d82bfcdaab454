// The WBXML parser's events and the tree builder.
#include <algorithm>
#include <gtest/gtest.h>

#include "dorrit/wbxml.h"
#include "tests/dorrit/dorrit_test_util.h"

namespace {

using namespace dorrit_test;

const Bytes kHeader2252 = {0x02, 0x01, 0x91, 0x4C, 0x00};
const Bytes kHeader1014 = {0x02, 0x01, 0x87, 0x76, 0x00};
const Bytes kHeaderUtf8 = {0x02, 0x01, 0x6A, 0x00};

// Knows the attribute value token 0x90 only.
const tchar* valueNames(int kind, uint16_t token) {
  return kind == CODEPAGE_VALUE && token == 0x90 ? T("ninety") : nullptr;
}

std::vector<Event> events(const Bytes& input, unsigned parserFlags = 0, CodePageNameLookup lookup = nullptr) {
  ParseResult parsed = parseEvents(input, parserFlags, lookup);
  EXPECT_EQ(parsed.result, 0);
  EXPECT_FALSE(parsed.recorder.dataOutsideInput);
  return parsed.recorder.events;
}

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Parser, AnEmptyBodyGivesStartAndEnd) {
  EXPECT_EQ(events(kHeader2252), (std::vector<Event>{ev(1), ev(2)}));
  Tree tree;
  EXPECT_EQ(parseInto(tree, kHeader2252), 0);
  EXPECT_EQ(nodeHasChildren(tree.document()), 0);
}

TEST(Parser, DeliversElementAttributeAndString) {
  Bytes input = concat({kHeader2252, {0xDA, 0x15, 0x03, 0x61, 0x62, 0x00, 0x01, 0x03, 0x63, 0x64, 0x00, 0x01}});
  EXPECT_EQ(events(input), (std::vector<Event>{ev(1), ev(3, 0x1A), ev(5, 0x15, b("ab"), 3), ev(6, 0, b("cd"), 3),
                                                ev(4), ev(2)}));
  // UTF-8 documents have flags 1 on data in the input.
  Bytes utf8 = concat({kHeaderUtf8, {0x45, 0x03, 0x63, 0x00, 0x01}});
  EXPECT_EQ(events(utf8), (std::vector<Event>{ev(1), ev(3, 5), ev(6, 0, b("c"), 1), ev(4), ev(2)}));
}

TEST(Parser, ReadsPastAStringTablePublicIdAndFindsTableStrings) {
  // Public id 00 07, charset 2252, a string table of "xy\0z\0", then a string
  // from the table at index 3 and one attribute value from index 0.
  Bytes input = {0x02, 0x00, 0x07, 0x91, 0x4C, 0x05, 'x', 'y', 0, 'z', 0, 0xC5, 0x10, 0x83, 0x00, 0x01, 0x83, 0x03, 0x01};
  EXPECT_EQ(events(input), (std::vector<Event>{ev(1), ev(3, 5), ev(5, 0x10, b("xy"), 3), ev(6, 0, b("z"), 3), ev(4),
                                                ev(2)}));
}

TEST(Parser, Utf16StringsEndAtAnAlignedPairOfZeroBytes) {
  Bytes body = {0x03, 0x41, 0x00, 0x00, 0x00, 0x05};
  EXPECT_EQ(events(concat({kHeader1014, body})),
            (std::vector<Event>{ev(1), ev(6, 0, {0x41, 0x00}, 3), ev(3, 5), ev(4), ev(2)}));
  // An odd pair of zero bytes does not end it: 41 00 | 00 42 | 00 00.
  Bytes odd = {0x03, 0x41, 0x00, 0x00, 0x42, 0x00, 0x00};
  EXPECT_EQ(events(concat({kHeader1014, odd})), (std::vector<Event>{ev(1), ev(6, 0, {0x41, 0x00, 0x00, 0x42}, 3), ev(2)}));
  EXPECT_EQ(events(concat({kHeader2252, body}))[1], ev(6, 0, {0x41}, 3));
}

// A string ends at its first zero byte at any length: around the 16-byte
// steps in which the start of a string is searched, and past them. One that
// runs to the end of the input ends the document as cut.
TEST(Parser, StringsEndAtTheirFirstZeroByteAtAnyLength) {
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 47u, 63u, 64u, 65u, 79u, 80u, 200u}) {
    Bytes characters(length, 'a');
    if (length > 0) characters.back() = 'z';
    Bytes text = concat({kHeaderUtf8, {0x45, 0x03}, characters, {0x00, 0x03, 'b', 0x00, 0x01}});
    EXPECT_EQ(events(text), (std::vector<Event>{ev(1), ev(3, 5), ev(6, 0, characters, 1), ev(6, 0, b("b"), 1), ev(4),
                                                 ev(2)}))
        << length;
    Bytes value = concat({kHeaderUtf8, {0x85, 0x10, 0x03}, characters, {0x00, 0x01}});
    EXPECT_EQ(events(value), (std::vector<Event>{ev(1), ev(3, 5), ev(5, 0x10, characters, 1), ev(4), ev(2)})) << length;
    Bytes cut = concat({kHeaderUtf8, {0x45, 0x03}, characters});
    EXPECT_EQ(events(cut), (std::vector<Event>{ev(1), ev(3, 5), ev(4), ev(2, 0, {}, dorrit::wbxml::kEventInputCut)}))
        << length;
  }
}

TEST(Parser, AttributeValuesFromTheLookupOrDropped) {
  // Attribute 0x10 with the unknown token 0x91, 0x11 with the token 0x90,
  // 0x12 without any value (followed directly by 0x13 with a string).
  Bytes input = concat({kHeader2252, {0x85, 0x10, 0x91, 0x11, 0x90, 0x12, 0x13, 0x03, 'v', 0x00, 0x01}});
  Bytes ninetyBytes = textBytes("ninety");
  EXPECT_EQ(events(input, 0, valueNames),
            (std::vector<Event>{ev(1), ev(3, 5), ev(5, 0x11, ninetyBytes, 0), ev(5, 0x13, b("v"), 3), ev(4), ev(2)}));
  // Without a lookup no value token gives an event.
  EXPECT_EQ(events(input), (std::vector<Event>{ev(1), ev(3, 5), ev(5, 0x13, b("v"), 3), ev(4), ev(2)}));
}

TEST(Parser, PageSwitchesGiveEventsOnlyBeforeTagsAndInAttributeLists) {
  Bytes input = concat({kHeader2252, {0x00, 0x01, 0xC5, 0x00, 0x02, 0x10, 0x03, 'v', 0x00, 0x01,  // element on page 1
                                      0x00, 0x03, 0x03, 's', 0x00,                                 // switch before a string
                                      0x01}});
  EXPECT_EQ(events(input), (std::vector<Event>{ev(1), ev(8, 1, {}, 1), ev(3, 5), ev(8, 2, {}, 2),
                                                ev(5, 0x10, b("v"), 3), ev(6, 0, b("s"), 3), ev(4), ev(2)}));
}

TEST(Parser, WithFlagBitZeroTheBodyIsOneElement) {
  Bytes input = concat({kHeader2252, {0x00, 0x01, 0x45, 0x06, 0x01, 0x07}});
  EXPECT_EQ(events(input, 1), (std::vector<Event>{ev(1), ev(8, 1, {}, 1), ev(3, 5), ev(3, 6), ev(4), ev(4), ev(2)}));
  EXPECT_EQ(events(input, 0).size(), 9u);
}

TEST(Parser, ACallbackThatStopsEndsTheParse) {
  Bytes input = concat({kHeader2252, {0x45, 0x06, 0x01}});
  ParseResult parsed = parseEvents(input, 0, nullptr, PARSE_START_ELEMENT);
  EXPECT_EQ(parsed.result, 1);
  EXPECT_EQ(parsed.recorder.events, (std::vector<Event>{ev(1), ev(3, 5)}));
  parsed = parseEvents(input, 0, nullptr, PARSE_START_DOCUMENT);
  EXPECT_EQ(parsed.result, 1);
  EXPECT_EQ(parsed.recorder.events, (std::vector<Event>{ev(1)}));
}

TEST(Parser, TakesOverAHeapBlockAndNeedsNewDataForEachParse) {
  Bytes input = concat({kHeader2252, {0x05}});
  void* block = std::malloc(input.size());
  std::memcpy(block, input.data(), input.size());
  Parser* parser = parserCreate();
  parserSetData(parser, block, static_cast<int>(input.size()), nullptr);  // freed by the parse
  Recorder recorder;
  recorder.inputBegin = static_cast<uint8_t*>(block);
  EXPECT_EQ(parserParse(parser, Recorder::callback, &recorder), 0);
  EXPECT_EQ(recorder.events.size(), 4u);
  recorder.events.clear();
  EXPECT_EQ(parserParse(parser, Recorder::callback, &recorder), 0);
  EXPECT_EQ(recorder.events, (std::vector<Event>{ev(1), ev(2)}));
  // A block taken over and never parsed goes with the parser.
  parserSetData(parser, std::malloc(4), 4, nullptr);
  parserDestroy(parser);
}

// Input that ends early, or lies about its lengths, ends the parse as a
// missing END does: every started element ends, then the document, result 0.
struct HostileCase {
  const char* name;
  Bytes input;
};

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsCleanly) {
  ParseResult parsed = parseEvents(GetParam().input);
  EXPECT_EQ(parsed.result, 0);
  EXPECT_FALSE(parsed.recorder.dataOutsideInput);
  const std::vector<Event>& seen = parsed.recorder.events;
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().event, PARSE_START_DOCUMENT);
  EXPECT_EQ(seen.back().event, PARSE_END_DOCUMENT);
  int open = 0;
  for (const Event& e : seen) {
    if (e.event == PARSE_START_ELEMENT) ++open;
    if (e.event == PARSE_END_ELEMENT) --open;
    EXPECT_GE(open, 0);
  }
  EXPECT_EQ(open, 0);
  // The tree builder takes the same events, and its tree writes out again.
  Tree tree;
  EXPECT_EQ(parseInto(tree, GetParam().input), 0);
  Bytes again = serialize(tree.document());
  Tree reparsed;
  EXPECT_EQ(parseInto(reparsed, again), 0);
  EXPECT_EQ(format(tree.document()).back(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInput,
    testing::Values(
        HostileCase{"Empty", {}}, HostileCase{"VersionOnly", {0x02}},
        HostileCase{"PublicIdRunsOut", {0x02, 0x81}}, HostileCase{"StringTableIdRunsOut", {0x02, 0x00}},
        HostileCase{"CharsetRunsOut", {0x02, 0x01, 0x91}},
        HostileCase{"StringTablePastTheEnd", {0x02, 0x01, 0x6A, 0x05, 'a', 0}},
        HostileCase{"HugeStringTable", {0x02, 0x01, 0x6A, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x45}},
        HostileCase{"EndlessMultiByte", {0x02, 0x01, 0x6A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        HostileCase{"ElementWithoutEnd", {0x02, 0x01, 0x6A, 0x00, 0x45, 0x46, 0x47}},
        HostileCase{"StringWithoutTerminator", {0x02, 0x01, 0x6A, 0x00, 0x45, 0x03, 'a', 'b'}},
        HostileCase{"Utf16StringWithoutTerminator", {0x02, 0x01, 0x87, 0x76, 0x00, 0x45, 0x03, 'a', 0, 0}},
        HostileCase{"TableIndexOutsideTheTable", {0x02, 0x01, 0x6A, 0x02, 'a', 0, 0x45, 0x83, 0x02}},
        HostileCase{"TableStringRunsPastTheTable", {0x02, 0x01, 0x6A, 0x02, 'a', 'b', 0, 0x45, 0x83, 0x00}},
        HostileCase{"OpaquePastTheEnd", {0x02, 0x01, 0x6A, 0x00, 0x45, 0xC3, 0x05, 1, 2}},
        HostileCase{"HugeOpaqueLength", {0x02, 0x01, 0x6A, 0x00, 0x45, 0xC3, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1}},
        HostileCase{"OpaqueLengthRunsOut", {0x02, 0x01, 0x6A, 0x00, 0x45, 0xC3, 0x81}},
        HostileCase{"AttributeListRunsOut", {0x02, 0x01, 0x6A, 0x00, 0xC5, 0x10, 0x03, 'a', 0, 0x11}},
        HostileCase{"AttributeValueRunsOut", {0x02, 0x01, 0x6A, 0x00, 0x85, 0x10, 0x03, 'a'}},
        HostileCase{"AttributePageSwitchRunsOut", {0x02, 0x01, 0x6A, 0x00, 0x85, 0x00}},
        HostileCase{"LiteralAttributeRunsOut", {0x02, 0x01, 0x6A, 0x00, 0x85, 0x04}},
        HostileCase{"PageSwitchRunsOut", {0x02, 0x01, 0x6A, 0x00, 0x45, 0x00, 0x01}},
        HostileCase{"EndsAtTopLevel", {0x02, 0x01, 0x6A, 0x00, 0x01, 0x01, 0x01}},
        HostileCase{"GlobalTokensSkipped",
                    {0x02, 0x01, 0x6A, 0x00, 0x45, 0x02, 0x81, 0x00, 0x04, 0x05, 0x40, 'x', 0, 0x43, 0x44, 0x01,
                     0x80, 0x01, 0x84, 0x02, 0xC0, 0xC4, 0x03, 0x46, 0x01}},
        HostileCase{"GlobalTokenOperandRunsOut", {0x02, 0x01, 0x6A, 0x00, 0x45, 0x41, 'x'}}),
    [](const testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// A document that the parser had to close because its input ended early
// carries kEventInputCut on its end event; its events and the result are
// those of any input that ends early. A whole document's end has no flag.
struct EndCase {
  const char* name;
  Bytes input;
  std::vector<Event> eventsBeforeEnd;
  bool cut;
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class DocumentEnd : public testing::TestWithParam<EndCase> {};

TEST_P(DocumentEnd, IsMarkedCutOnlyWhenTheInputEndedEarly) {
  const EndCase& c = GetParam();
  std::vector<Event> expected = c.eventsBeforeEnd;
  expected.push_back(ev(PARSE_END_DOCUMENT, 0, {}, c.cut ? dorrit::wbxml::kEventInputCut : 0));
  EXPECT_EQ(events(c.input), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentEnd,
    testing::Values(
        EndCase{"InsideAnInlineString", concat({kHeaderUtf8, {0x45, 0x03, 'a', 'b'}}), {ev(1), ev(3, 5), ev(4)}, true},
        EndCase{"InsideAnOpaqueLength", concat({kHeaderUtf8, {0x45, 0xC3, 0x81}}), {ev(1), ev(3, 5), ev(4)}, true},
        EndCase{"OpaqueLengthPastTheEnd", concat({kHeaderUtf8, {0x45, 0x03, 'x', 0, 0xC3, 0x05, 1, 2}}),
                {ev(1), ev(3, 5), ev(6, 0, b("x"), 1), ev(4)}, true},
        EndCase{"BeforeTheLastEnd", concat({kHeaderUtf8, {0x45, 0x46, 0x03, 'x', 0x00, 0x01}}),
                {ev(1), ev(3, 5), ev(3, 6), ev(6, 0, b("x"), 1), ev(4), ev(4)}, true},
        EndCase{"InTheStringTable", {0x02, 0x01, 0x6A, 0x05, 'a', 0}, {ev(1)}, true},
        EndCase{"InsideTheHeader", {0x02, 0x01}, {ev(1)}, true},
        EndCase{"TableIndexPastTheTable", {0x02, 0x01, 0x6A, 0x02, 'a', 0, 0x45, 0x83, 0x02}, {ev(1), ev(3, 5), ev(4)},
                true},
        EndCase{"InsideAnAttributeList", concat({kHeaderUtf8, {0xC5, 0x10, 0x03, 'a'}}), {ev(1), ev(3, 5), ev(4)}, true},
        EndCase{"AfterAPageSwitch", concat({kHeaderUtf8, {0x45, 0x00}}), {ev(1), ev(3, 5), ev(4)}, true},
        EndCase{"Whole", concat({kHeaderUtf8, {0x45, 0x03, 'x', 0x00, 0xC3, 0x01, 7, 0x01}}),
                {ev(1), ev(3, 5), ev(6, 0, b("x"), 1), ev(7, 0, {7}, 1), ev(4)}, false},
        EndCase{"WholeWithAStrayEndAfterIt", concat({kHeaderUtf8, {0x05, 0x01, 0x46}}), {ev(1), ev(3, 5), ev(4)}, false},
        EndCase{"EmptyBody", kHeaderUtf8, {ev(1)}, false}, EndCase{"NoInput", {}, {ev(1)}, false}),
    [](const testing::TestParamInfo<EndCase>& param) { return std::string(param.param.name); });

TEST(Parser, DeepNestingNeedsNoStack) {
  const int depth = 200000;
  Bytes input = concat({kHeader2252, Bytes(depth, 0x45)});
  ParseResult parsed = parseEvents(input);
  EXPECT_EQ(parsed.result, 0);
  EXPECT_EQ(parsed.recorder.events.size(), 2u * depth + 2);
  Tree tree;
  EXPECT_EQ(parseInto(tree, input), 0);
  Bytes written = serialize(tree.document());
  // Every element gets its END back.
  EXPECT_EQ(written, concat({nativeHeader(), Bytes(depth - 1, 0x45), {0x05}, Bytes(depth - 1, 0x01)}));
  text::tstring xml = format(tree.document());
  // "<5?>" and "</5?>" around every element but the innermost, "<5?/>", a NUL.
  EXPECT_EQ(xml.size(), size_t{depth - 1} * 9 + 5 + 1);
}

class TreeBuilder : public testing::Test {
 protected:
  // A native document: element 0x1A on tag page 1 with attribute 0x15 on
  // attribute page 2 and two texts, then an opaque block.
  Bytes document() {
    return concat({nativeHeader(), {0x00, 0x01, 0xDA, 0x00, 0x02, 0x15}, inlineString("ab"), {0x01},
                   inlineString("cd"), inlineString("e"), {0xC3, 0x02, 0xAA, 0xBB, 0x01}});
  }
};

TEST_F(TreeBuilder, GrowsTheTreeWithPagesTextsAndOpaqueData) {
  Tree tree;
  ASSERT_EQ(parseInto(tree, document()), 0);
  Node* element = nodeFirstChild(tree.document());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(nodeTag(element), 0x1A);
  EXPECT_EQ(nodeParent(element), tree.document());
  AttributeItem* item = amapItemAt(nodeAttributes(element), 0);
  EXPECT_EQ(item->code, 0x15);
  EXPECT_EQ(item->page, 2);
  EXPECT_EQ(text::tstring(item->value), ts("ab"));
  ASSERT_EQ(listCount(nodeChildren(element)), 3);
  Node* first = nodeFirstChild(element);
  Node* second = nodeNextSibling(first);
  EXPECT_EQ(nodeType(first), NODE_TEXT);
  EXPECT_EQ(text::tstring(nodeData(first), nodeDataLength(first)), ts("cd"));
  EXPECT_EQ(text::tstring(nodeData(second), nodeDataLength(second)), ts("e"));
  Node* opaque = nodeLastChild(element);
  EXPECT_EQ(nodeType(opaque), NODE_BINARY);
  EXPECT_EQ(Bytes(nodeBinaryData(opaque), nodeBinaryData(opaque) + nodeBinaryDataLength(opaque)), (Bytes{0xAA, 0xBB}));
  // The tag page shows in the serialized form as the page switch before it.
  EXPECT_EQ(serialize(tree.document()), document());
}

TEST_F(TreeBuilder, CopiesUnlessAllowedToPointIntoTheInput) {
  Bytes input = document();
  ExactInput exact(input);
  const uint8_t* begin = exact.data;
  const uint8_t* end = exact.data + exact.size;
  auto inInput = [&](const void* p) { return p >= static_cast<const void*>(begin) && p < static_cast<const void*>(end); };
  for (unsigned flags : {0u, 1u}) {
    Tree tree;
    ASSERT_EQ(parseInto(tree, exact.data, exact.size, nullptr, flags), 0);
    Node* element = nodeFirstChild(tree.document());
    Node* text = nodeFirstChild(element);
    Node* opaque = nodeLastChild(element);
    bool borrowed = flags == 1;
    EXPECT_EQ(inInput(nodeBinaryData(opaque)), borrowed);
    // UTF-16 text is borrowed only from an aligned address; the attribute
    // value only in the 8-bit build, where its terminator is a NUL.
    if (sizeof(tchar) == 1) {
      EXPECT_EQ(inInput(nodeData(text)), borrowed);
      EXPECT_EQ(inInput(nodeGetAttribute(element, 0x15)), borrowed);
    } else {
      EXPECT_FALSE(inInput(nodeGetAttribute(element, 0x15)));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(nodeData(text)) % alignof(tchar), 0u);
    }
    EXPECT_EQ(text::tstring(nodeData(text), nodeDataLength(text)), ts("cd"));
  }
}

TEST_F(TreeBuilder, CopiesValuesFromTheLookup) {
  Bytes input = concat({nativeHeader(), {0x85, 0x11, 0x90, 0x01}});
  ExactInput exact(input);
  Tree tree;
  ASSERT_EQ(parseInto(tree, exact.data, exact.size, valueNames, 1), 0);
  const tchar* v = nodeGetAttribute(nodeFirstChild(tree.document()), 0x11);
  EXPECT_NE(v, valueNames(CODEPAGE_VALUE, 0x90));
  EXPECT_EQ(text::tstring(v), ts("ninety"));
}

TEST_F(TreeBuilder, TwoStringsInARowAreTwoTextNodes) {
  Tree tree;
  parseInto(tree, concat({nativeHeader(), inlineString("a"), inlineString("b")}));
  EXPECT_EQ(listCount(nodeChildren(tree.document())), 2);
}

}  // namespace

namespace {

// A document large enough that the tree builder's chunks grow: many
// elements with attributes, texts and opaque blocks, two of them larger than
// any chunk.
TEST(TreeBuilderLarge, ALargeDocumentMakesTheRoundTripAndNewBlocksStayZero) {
  Tree source;
  Node* root = source.element(source.document(), 0x1B);
  for (int i = 0; i < 400; ++i) {
    Node* table = source.element(root, 0x2A);
    nodeSetAttributeInt(table, 0x15, i);
    source.textChild(table, "table " + std::to_string(i));
    Node* block = nodeCreate(table, NODE_BINARY, 0);
    std::vector<uint8_t> bytes(i % 100 == 7 ? 70000 : 2300, static_cast<uint8_t>(i));
    nodeSetBinaryData(block, bytes.data(), static_cast<int>(bytes.size()));
    nodeAppendChild(table, block);
  }
  Bytes written = serialize(source.document());
  ASSERT_GT(written.size(), 1000000u);
  for (unsigned flags : {0u, 1u}) {
    Tree parsed;
    ExactInput exact(written);
    ASSERT_EQ(parseInto(parsed, exact.data, exact.size, nullptr, flags), 0);
    EXPECT_EQ(serialize(parsed.document()), written) << "handler flags " << flags;
    // A block of its own, and blocks of the grown chunk the tree is in.
    for (unsigned size : {100000u, 40u, 1000u, 3u}) {
      auto* block = static_cast<uint8_t*>(bulkAlloc(nodeGetAlloc(parsed.document()), size));
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(std::all_of(block, block + size, [](uint8_t b) { return b == 0; })) << size;
      std::memset(block, 0xFF, size);
    }
  }
}

}  // namespace
