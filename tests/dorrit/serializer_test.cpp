// The WBXML serializer and the XML formatter.
#include <gtest/gtest.h>

#include "tests/dorrit/dorrit_test_util.h"

namespace {

using namespace dorrit_test;

// Knows the value "ninety" as token 0x190 (only its low byte is written).
uint16_t valueTokens(int kind, const tchar* name) {
  return kind == CODEPAGE_VALUE && text::tstring(name) == ts("ninety") ? 0x190 : 0;
}

const tchar* names(int kind, uint16_t token) {
  if (kind == CODEPAGE_TAG && token == 0x1A) return T("Message");
  if (kind == CODEPAGE_TAG && token == 0x05) return T("Row");
  if (kind == CODEPAGE_ATTRIBUTE && token == 0x15) return T("id");
  if (kind == CODEPAGE_VALUE && token == 0x90) return T("ninety");
  return nullptr;
}

// A document holding one element with tag 0x1A, attribute 0x15 "ab" and a
// text child "cd".
class Example : public testing::Test {
 protected:
  Example() {
    element_ = tree_.element(tree_.document(), 0x1A);
    nodeSetAttributeSZ(element_, 0x15, ts("ab").c_str());
    tree_.textChild(element_, "cd");
  }
  Tree tree_;
  Node* element_;
};

TEST_F(Example, IsWrittenByteForByte) {
#if TELVAR_CE
  Bytes expected = {0x02, 0x01, 0x87, 0x76, 0x00, 0xDA, 0x15, 0x03, 0x61, 0x00, 0x62, 0x00,
                    0x00, 0x00, 0x01, 0x03, 0x63, 0x00, 0x64, 0x00, 0x00, 0x00, 0x01};
#else
  Bytes expected = {0x02, 0x01, 0x91, 0x4C, 0x00, 0xDA, 0x15, 0x03, 0x61, 0x62, 0x00, 0x01, 0x03, 0x63, 0x64, 0x00, 0x01};
#endif
  EXPECT_EQ(serialize(tree_.document()), expected);
}

TEST_F(Example, ANodeThatIsNotADocumentIsWrittenWithItsTreesPublicId) {
  Bytes body = concat({{0xDA, 0x15}, inlineString("ab"), {0x01}, inlineString("cd"), {0x01}});
  EXPECT_EQ(serialize(element_), concat({nativeHeader(), body}));
}

TEST_F(Example, FormatsAsXmlWithAndWithoutNames) {
  EXPECT_EQ(format(tree_.document(), names), ts("<Message id=\"ab\">cd</Message>") + tchar(0));
  EXPECT_EQ(format(tree_.document()), ts("<26? 21?=\"ab\">cd</26?>") + tchar(0));
}

TEST(Serializer, DetachHandsOverTheBufferOnce) {
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  nodeAppendChild(document, nodeCreate(document, NODE_ELEMENT, 5));
  Serializer* serializer = serializerCreate(document, nullptr);
  int length = -1;
  EXPECT_EQ(serializerDetachResult(serializer, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(serializerFlatten(serializer), 0);
  int firstLength = -1;
  uint8_t* first = serializerDetachResult(serializer, &firstLength);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(serializerDetachResult(serializer, &length), nullptr);
  EXPECT_EQ(length, 0);
  // A flatten after a detach starts a new buffer; destroying the serializer
  // frees a buffer it still holds.
  EXPECT_EQ(serializerFlatten(serializer), 0);
  serializerDestroy(serializer);
  // The output holds no pointer into the tree.
  nodeDestroy(document);
  EXPECT_EQ(Bytes(first, first + firstLength), concat({nativeHeader(), {0x05}}));
  bulkFree(first);
}

TEST(Serializer, HeaderCarriesTheCharset) {
  Tree tree;
  const struct {
    int charset;
    Bytes bytes;
  } cases[] = {{2252, {0x91, 0x4C}}, {1014, {0x87, 0x76}}, {1013, {0x87, 0x75}}, {106, {0x6A}}, {128, {0x81, 0x00}}};
  for (const auto& c : cases) {
    EXPECT_EQ(serialize(tree.document(), nullptr, c.charset), concat({{0x02, 0x01}, c.bytes, {0x00}})) << c.charset;
  }
}

TEST(Serializer, WritesContentAndAttributeFlagsOnlyWhenThereAreAny) {
  Tree tree;
  Node* bare = tree.element(tree.document(), 0x05);
  Node* withAttribute = tree.element(tree.document(), 0x06);
  nodeSetAttributeSZ(withAttribute, 0x10, ts("v").c_str());
  Node* emptied = tree.element(tree.document(), 0x07);
  nodeRemoveChild(emptied, tree.element(emptied, 0x08));
  Node* emptyText = tree.textChild(tree.document(), "");
  (void)bare;
  (void)emptyText;
  EXPECT_EQ(serialize(tree.document()),
            concat({nativeHeader(), {0x05, 0x86, 0x10}, inlineString("v"), {0x01, 0x07}, inlineString("")}));
}

TEST(Serializer, SwitchesTagPagesOnlyWhenTheyChange) {
  Tree tree;
  // Tag pages come from parsed page switches.
  Bytes parsed = concat({nativeHeader(), {0x00, 0x01, 0x05, 0x06, 0x00, 0x00, 0x07}});
  ASSERT_EQ(parseInto(tree, parsed), 0);
  EXPECT_EQ(serialize(tree.document()), parsed);
}

TEST(Serializer, WritesKnownValuesAsTokensAndOthersAsStrings) {
  Tree tree;
  Node* e = tree.element(tree.document(), 0x05);
  nodeSetAttributeSZ(e, 0x10, ts("ninety").c_str());
  nodeSetAttributeSZ(e, 0x11, ts("other").c_str());
  EXPECT_EQ(serialize(tree.document(), valueTokens),
            concat({nativeHeader(), {0x85, 0x10, 0x90, 0x11}, inlineString("other"), {0x01}}));
}

TEST(Serializer, WritesOpaqueDataWithAMultiByteLength) {
  Tree tree;
  Node* b = nodeCreate(tree.document(), NODE_BINARY, 0);
  Bytes data(300, 0x5A);
  nodeSetBinaryData(b, data.data(), 300);
  nodeAppendChild(tree.document(), b);
  EXPECT_EQ(serialize(tree.document()), concat({nativeHeader(), {0xC3, 0x82, 0x2C}, data}));
  EXPECT_EQ(format(tree.document()), ts("300 bytes binary") + tchar(0));
}

TEST(Serializer, WritesTheNulInsideATextAndOnlyWhatBelongsToEachType) {
  Tree tree;
  Node* t = nodeCreate(tree.document(), NODE_TEXT, 0);
  text::tstring withNul = ts("a") + tchar(0) + ts("b");
  nodeSetData(t, withNul.data(), 3);
  nodeSetBinaryData(t, "zz", 2);  // not written for a text node
  nodeAppendChild(tree.document(), t);
  Node* odd = nodeCreate(tree.document(), 9, 0);  // no such type: not written
  nodeAppendChild(tree.document(), odd);
  nodeAppendChild(odd, nodeCreate(odd, NODE_ELEMENT, 5));
  EXPECT_EQ(serialize(tree.document()), concat({nativeHeader(), {0x03}, textBytes("a"), Bytes(sizeof(tchar), 0),
                                                textBytes("b"), Bytes(sizeof(tchar), 0)}));
}

TEST(Serializer, OutputGrowsPastItsFirstBuffer) {
  for (size_t size : {491u, 492u, 493u, 5000u}) {
    Tree sized;
    Node* b = nodeCreate(sized.document(), NODE_BINARY, 0);
    Bytes data(size, 0x11);
    nodeSetBinaryData(b, data.data(), static_cast<int>(size));
    nodeAppendChild(sized.document(), b);
    Bytes written = serialize(sized.document());
    EXPECT_EQ(written.size(), 5 + 3 + size) << size;
    EXPECT_EQ(written.back(), 0x11);
  }
}

// A chain of nested elements, each the only child of the one before: the
// walk keeps the open elements on a stack of its own that grows past its
// first 32 entries.
TEST(Serializer, WritesTreesDeeperThanItsFirstStack) {
  for (int depth : {1, 31, 32, 33, 65, 300}) {
    Tree tree;
    Node* parent = tree.document();
    Node* outermost = nullptr;
    for (int i = 0; i < depth; ++i) {
      parent = tree.element(parent, 5);
      if (outermost == nullptr) outermost = parent;
    }
    // Every element but the innermost has content and its END.
    Bytes body(static_cast<size_t>(depth - 1), 0x45);
    body.push_back(0x05);
    body.insert(body.end(), static_cast<size_t>(depth - 1), 0x01);
    EXPECT_EQ(serialize(tree.document()), concat({nativeHeader(), body})) << depth;
    EXPECT_EQ(serialize(outermost), concat({nativeHeader(), body})) << depth;
  }
}

// The map keeps the length of a value it copied; a value that the caller set
// through the item itself afterwards is written whole, at its own length.
TEST(Serializer, WritesAValueReplacedThroughItsItemAtItsOwnLength) {
  const text::tstring longer = ts("a longer value"), shorter = ts("s"), empty = ts("");
  struct Case {
    const tchar* replacement;  // NULL: the item loses its value
    const char* written;
  } cases[] = {{longer.c_str(), "a longer value"}, {shorter.c_str(), "s"}, {empty.c_str(), ""}, {nullptr, ""}};
  for (const Case& c : cases) {
    Tree tree;
    Node* element = tree.element(tree.document(), 0x1A);
    nodeSetAttributeSZ(element, 0x15, ts("abcdef").c_str());
    nodeSetAttributeSZ(element, 0x16, ts("kept").c_str());
    amapItemAt(nodeAttributes(element), 0)->value = c.replacement;
    EXPECT_EQ(serialize(tree.document()), concat({nativeHeader(), {0x9A, 0x15}, inlineString(c.written), {0x16},
                                                  inlineString("kept"), {0x01}}))
        << c.written;
  }
}

// Trees that went through the serializer and back through the parser are the
// same trees: tag and attribute pages, texts, opaque data and value tokens.
TEST(RoundTrip, KeepsPagesTextsOpaqueDataAndValueTokens) {
  Bytes original = concat({nativeHeader(),
                           {0x00, 0x01, 0xDA, 0x15, 0x90, 0x00, 0x02, 0x16},
                           inlineString("ab"),
                           {0x01, 0xC3, 0x03, 0x00, 0x01, 0x02, 0x00, 0x00, 0xC5, 0x17, 0x90, 0x01},
                           inlineString("text"),
                           {0x01, 0x06, 0x01}});
  Tree tree;
  ASSERT_EQ(parseInto(tree, original, names), 0);
  Node* message = nodeFirstChild(tree.document());
  EXPECT_EQ(text::tstring(nodeGetAttribute(message, 0x15)), ts("ninety"));
  Bytes written = serialize(tree.document(), valueTokens);
  EXPECT_EQ(written, original);
  Tree again;
  ASSERT_EQ(parseInto(again, written, names), 0);
  EXPECT_EQ(serialize(again.document(), valueTokens), original);
  EXPECT_EQ(format(again.document(), names),
            ts("<Message id=\"ninety\" 22?=\"ab\">3 bytes binary<Row 23?=\"ninety\">text</Row><6?/></Message>") + tchar(0));
}

TEST(Formatter, EscapesNothing) {
  Tree tree;
  Node* e = tree.element(tree.document(), 17);
  nodeSetAttributeSZ(e, 0x15, ts("a\"<b>").c_str());
  tree.textChild(e, "x < y & \"z\"");
  tree.element(tree.document(), 17);
  EXPECT_EQ(format(tree.document(), names), ts("<17? id=\"a\"<b>\">x < y & \"z\"</17?><17?/>") + tchar(0));
}

}  // namespace
