// The node tree: structure, attributes, text and opaque data, typed values.
#include <gtest/gtest.h>

#include <climits>

#include "tests/dorrit/dorrit_test_util.h"

namespace {

using namespace dorrit_test;

// Each test gets a fresh Tree whose document goes with the fixture, so nodes made under doc() need
// no cleanup of their own.
class NodeTest : public testing::Test {
 protected:
  Node* doc() { return tree_.document(); }
  text::tstring value(Node* node, int code) {
    const tchar* v = nodeGetAttribute(node, code);
    return v != nullptr ? text::tstring(v) : ts("<none>");
  }
  Bytes opaque(Node* node) {
    return Bytes(nodeBinaryData(node), nodeBinaryData(node) + nodeBinaryDataLength(node));
  }
  Tree tree_;
};

TEST_F(NodeTest, ADocumentIsTheRootOfItsOwnTree) {
  // The tag passed for a document is dropped, and nodeTag reads 0. Made with no parent, this
  // document is its own root and must be destroyed here, apart from the fixture's tree.
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 9);
  EXPECT_EQ(nodeType(document), NODE_DOCUMENT);
  EXPECT_EQ(nodeTag(document), 0);
  EXPECT_EQ(nodeParent(document), nullptr);
  EXPECT_EQ(nodeRoot(document), document);
  EXPECT_NE(nodeGetAlloc(document), nullptr);
  EXPECT_EQ(nodeChildren(document), nullptr);
  EXPECT_EQ(nodeAttributes(document), nullptr);
  // The public id shows in what the serializer writes.
  EXPECT_EQ(serialize(document), nativeHeader());
  nodeDestroy(document);
}

TEST_F(NodeTest, ANewNodeKnowsItsParentButIsNotYetItsChild) {
  // Only the low byte of the tag is kept: 0x1A5 reads back as 0xA5.
  Node* element = tree_.element(doc(), 0x1A5);
  EXPECT_EQ(nodeTag(element), 0xA5);
  // A parent given at creation sets the parent field and shares the root's allocator, but the node
  // joins the child list only through nodeAppendChild. A text node's tag of 7 reads as 0.
  Node* text = nodeCreate(element, NODE_TEXT, 7);
  EXPECT_EQ(nodeTag(text), 0);
  EXPECT_EQ(nodeParent(text), element);
  EXPECT_EQ(nodeRoot(text), doc());
  EXPECT_EQ(nodeGetAlloc(text), nodeGetAlloc(doc()));
  EXPECT_EQ(nodeHasChildren(element), 0);
  nodeAppendChild(element, text);
  EXPECT_EQ(nodeLastChild(element), text);
  nodeDestroy(element);  // does nothing for an element
  // The element still reaches its child after nodeDestroy, so that call left the child list alone.
  EXPECT_EQ(nodeFirstChild(element), text);
}

// The search starts after the given child, or at the first child when that is null. A start node
// that was never appended (stranger) finds nothing. Tag 0 finds the text node, because
// non-elements report tag 0.
TEST_F(NodeTest, FindsChildrenByTag) {
  Node* first = tree_.element(doc(), 5);
  Node* text = tree_.textChild(doc(), "t");
  Node* second = tree_.element(doc(), 5);
  Node* stranger = nodeCreate(doc(), NODE_ELEMENT, 5);
  EXPECT_EQ(nodeFindChildByTag(doc(), nullptr, 5), first);
  EXPECT_EQ(nodeFindChildByTag(doc(), first, 5), second);
  EXPECT_EQ(nodeFindChildByTag(doc(), second, 5), nullptr);
  EXPECT_EQ(nodeFindChildByTag(doc(), stranger, 5), nullptr);
  EXPECT_EQ(nodeFindChildByTag(doc(), nullptr, 0), text);
  EXPECT_EQ(nodeFindChildByTag(first, nullptr, 5), nullptr);
}

TEST_F(NodeTest, SiblingsInsertReplaceAndRemove) {
  Node* a = tree_.element(doc(), 1);
  Node* c = tree_.element(doc(), 3);
  Node* b = nodeCreate(doc(), NODE_ELEMENT, 2);
  Node* stranger = nodeCreate(doc(), NODE_ELEMENT, 9);
  // The third argument is the reference child to insert before. A reference that is not among the
  // children fails with null and leaves the count at 2.
  EXPECT_EQ(nodeInsertChild(doc(), b, stranger), nullptr);
  EXPECT_EQ(listCount(nodeChildren(doc())), 2);
  EXPECT_EQ(nodeInsertChild(doc(), b, c), b);
  EXPECT_EQ(nodePreviousSibling(a), nullptr);
  EXPECT_EQ(nodePreviousSibling(b), a);
  EXPECT_EQ(nodeNextSibling(b), c);
  EXPECT_EQ(nodeNextSibling(c), nullptr);
  EXPECT_EQ(nodeNextSibling(stranger), nullptr);  // its parent does not hold it
  EXPECT_EQ(nodeNextSibling(doc()), nullptr);

  Node* d = nodeCreate(a, NODE_ELEMENT, 4);
  // On success nodeReplaceChild returns the old child and moves the new one under the parent, even
  // though d was created under a.
  EXPECT_EQ(nodeReplaceChild(doc(), d, stranger), nullptr);
  EXPECT_EQ(nodeReplaceChild(doc(), d, b), b);
  EXPECT_EQ(nodeParent(d), doc());
  EXPECT_EQ(nodeNextSibling(a), d);
  EXPECT_EQ(nodeRemoveChild(doc(), stranger), nullptr);
  EXPECT_EQ(nodeRemoveChild(doc(), d), d);
  EXPECT_EQ(nodeParent(d), doc());  // the removed node keeps its parent field
  EXPECT_EQ(nodeNextSibling(a), c);
  EXPECT_EQ(nodeRemoveChild(a, c), nullptr);  // a has no child list at all
}

// Removing the last child leaves an empty list object behind, not null, so nodeHasChildren and
// nodeChildren disagree on purpose.
TEST_F(NodeTest, AChildListEmptiedByRemovalsStaysInPlace) {
  Node* only = tree_.element(doc(), 1);
  nodeRemoveChild(doc(), only);
  EXPECT_EQ(nodeHasChildren(doc()), 0);
  ASSERT_NE(nodeChildren(doc()), nullptr);
  EXPECT_EQ(listEmpty(nodeChildren(doc())), 1);
  EXPECT_EQ(nodeFirstChild(doc()), nullptr);
}

TEST_F(NodeTest, AttributesKeepTheirOrderAndPlaceWhenReplaced) {
  Node* e = tree_.element(doc(), 1);
  EXPECT_EQ(nodeGetAttribute(e, 12), nullptr);
  text::tstring six = ts("abcdef");
  // Only 3 characters are copied and terminated ("abc"). Returning null means there was no earlier
  // value.
  EXPECT_EQ(nodeSetAttribute(e, 12, six.data(), 3), nullptr);
  nodeSetAttributeSZ(e, 13, ts("x").c_str());
  const tchar* old = nodeGetAttribute(e, 12);
  // Replacing a value returns the old pointer and keeps the attribute at index 0. The old text
  // still reads "abc" afterwards.
  EXPECT_EQ(nodeSetAttributeInt(e, 12, -5), old);
  AttributeMap* map = nodeAttributes(e);
  ASSERT_EQ(amapCount(map), 2);
  EXPECT_EQ(amapItemAt(map, 0)->code, 12);
  EXPECT_EQ(amapItemAt(map, 1)->code, 13);
  EXPECT_EQ(value(e, 12), ts("-5"));
  EXPECT_EQ(text::tstring(old), ts("abc"));
}

TEST_F(NodeTest, IntegerAttributesAreWrittenInDecimal) {
  Node* e = tree_.element(doc(), 1);
  const struct {
    int number;
    const char* text;
  } cases[] = {{0, "0"}, {-5, "-5"}, {123, "123"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    nodeSetAttributeInt(e, 1, c.number);
    EXPECT_EQ(value(e, 1), ts(c.text)) << c.number;
  }
}

TEST_F(NodeTest, ANoCopyAttributeIsTheCallersPointer) {
  Node* e = tree_.element(doc(), 1);
  text::tstring mine = ts("mine");
  // The map keeps this very pointer, so mine must outlive every read through the node.
  nodeSetAttributeNoCopy(e, 3, mine.c_str());
  EXPECT_EQ(nodeGetAttribute(e, 3), mine.c_str());
}

TEST_F(NodeTest, AppendingToBorrowedTextCopiesBothParts) {
  Node* t = tree_.textChild(doc(), "");
  text::tstring first = ts("ab"), second = ts("cde");
  // While the text is empty, a borrowed append just takes the caller's pointer. The second append
  // must join both parts into a new copy: 5 characters plus a NUL, which is why 6 units are read
  // below.
  nodeSetDataNoCopy(t, nullptr, 0);
  EXPECT_EQ(nodeAppendDataNoCopy(t, first.data(), 2), first.data());
  EXPECT_EQ(nodeData(t), first.data());
  const tchar* joined = nodeAppendDataNoCopy(t, second.data(), 3);
  EXPECT_EQ(nodeData(t), joined);
  EXPECT_EQ(nodeDataLength(t), 5);
  EXPECT_EQ(text::tstring(joined, 6), ts("abcde") + tchar(0));
}

TEST_F(NodeTest, CopiedTextIsTerminatedAndAppendedTo) {
  Node* t = nodeCreate(doc(), NODE_TEXT, 0);
  EXPECT_EQ(nodeData(t), nullptr);
  text::tstring source = ts("hello");
  // Copies exactly 4 of the 5 characters and adds a terminator. The append then extends that copy
  // to "hello".
  const tchar* copy = nodeSetData(t, source.data(), 4);
  EXPECT_NE(copy, source.data());
  EXPECT_EQ(text::tstring(copy, 5), ts("hell") + tchar(0));
  nodeAppendData(t, source.data() + 4, 1);
  EXPECT_EQ(text::tstring(nodeData(t)), ts("hello"));
}

TEST_F(NodeTest, OpaqueDataIsCopiedBorrowedAndAppended) {
  Node* b = nodeCreate(doc(), NODE_BINARY, 0);
  const uint8_t bytes[] = {1, 2, 3};
  // Zero bytes leave the data empty, so the first borrowed append takes the caller's pointer and
  // the second one copies both parts.
  nodeSetBinaryData(b, bytes, 0);
  EXPECT_EQ(nodeBinaryDataLength(b), 0);
  EXPECT_EQ(nodeAppendBinaryDataNoCopy(b, bytes, 2), bytes);
  nodeAppendBinaryDataNoCopy(b, bytes + 2, 1);
  EXPECT_NE(nodeBinaryData(b), bytes);
  EXPECT_EQ(opaque(b), (Bytes{1, 2, 3}));
  nodeSetBinaryDataNoCopy(b, bytes, 1);
  EXPECT_EQ(nodeBinaryData(b), bytes);
}

TEST_F(NodeTest, TypedWritersAppendLittleEndianWords) {
  Node* b = nodeCreate(doc(), NODE_BINARY, 0);
  // The int is written least significant byte first. The double 1.0 is written as its high word
  // 3FF00000 and then its low word 0, each little-endian.
  nodeAppendDataInt32(b, 0x01020304);
  nodeAppendDataFloat64(b, 1.0);
  EXPECT_EQ(opaque(b), (Bytes{0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00}));
}

// The readers take the text data as bytes: a word least significant byte
// first, a double as its high word and then its low word.
TEST_F(NodeTest, TypedReadersReadTheTextDataWithoutChangingIt) {
  // alignas lets the bytes be viewed as UTF-16 units in that build.
  alignas(4) static const uint8_t kStored[12] = {0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00};
  Node* t = nodeCreate(doc(), NODE_TEXT, 0);
  // Read-only memory: a reader that wrote into the data would fault here.
  nodeSetDataNoCopy(t, reinterpret_cast<const tchar*>(kStored), 12 / sizeof(tchar));
  EXPECT_EQ(nodeDataInt32(t), 0x01020304);
  // Offsets count characters, so a byte offset is divided by the unit size: byte 4 is offset 4 in
  // the 8-bit build and 2 in the UTF-16 build.
  int unit = sizeof(tchar);
  EXPECT_EQ(nodeSubstringDataFloat64(t, 4 / unit), 1.0);
  // A second read gives the same value, so reading left the data as it was.
  EXPECT_EQ(nodeSubstringDataFloat64(t, 4 / unit), 1.0);
  EXPECT_EQ(nodeSubstringDataInt32(t, 8 / unit), 0);
  // From byte 2 the word is 02 01 00 00, which is 0x0102.
  EXPECT_EQ(nodeSubstringDataInt32(t, 2 / unit), 0x0102);
  EXPECT_EQ(Bytes(kStored, kStored + 4), (Bytes{0x04, 0x03, 0x02, 0x01}));
}

TEST_F(NodeTest, TypedReadersGiveZeroWhenTheDataIsShort) {
  // The same double as above, with no leading word.
  alignas(4) static const uint8_t kStored[8] = {0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00};
  Node* t = nodeCreate(doc(), NODE_TEXT, 0);
  // A node with no data at all reads as zero.
  EXPECT_EQ(nodeDataInt32(t), 0);
  EXPECT_EQ(nodeDataFloat64(t), 0.0);
  nodeSetDataNoCopy(t, reinterpret_cast<const tchar*>(kStored), 8 / sizeof(tchar));
  EXPECT_EQ(nodeDataFloat64(t), 1.0);
  EXPECT_EQ(nodeSubstringDataInt32(t, 6 / sizeof(tchar)), 0);  // 2 bytes left
  // From byte 2 only 6 bytes are left, short of the 8 a double needs.
  EXPECT_EQ(nodeSubstringDataFloat64(t, 2 / sizeof(tchar)), 0.0);
  // A negative offset, and one far past the end, both give 0.
  EXPECT_EQ(nodeSubstringDataInt32(t, -1), 0);
  EXPECT_EQ(nodeSubstringDataInt32(t, INT_MAX), 0);
  // Only 2 bytes are left, short of a 4-byte word.
  nodeSetDataNoCopy(t, reinterpret_cast<const tchar*>(kStored), 2 / sizeof(tchar));
  EXPECT_EQ(nodeDataInt32(t), 0);
}

}  // namespace
