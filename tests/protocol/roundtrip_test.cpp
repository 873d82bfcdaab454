// The vocabulary handed to the tree library: a message written with
// codePageToken and read back with codePageName keeps its tags, attribute
// names and values; values the vocabulary knows travel as single tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "telvare/protocol/codepages.h"
#include "common/dorrit.h"
#include "platform/sys/platform_hooks.h"
#include "common/text.h"

namespace {

std::string narrow(const tchar* s) { return s == nullptr ? "(null)" : text::toNarrow(text::tstring_view(s)); }

// Flattens the tree to binary, with codePageToken supplying each name's token. The result is
// detached before the serializer is destroyed, then copied and released with bulkFree.
std::vector<uint8_t> serialize(Node* document) {
  Serializer* serializer = serializerCreate(document, codePageToken);
  EXPECT_EQ(serializerFlattenEx(serializer, getNativeCharset()), 0);
  int length = 0;
  uint8_t* bytes = serializerDetachResult(serializer, &length);
  serializerDestroy(serializer);
  std::vector<uint8_t> out(bytes, bytes + length);
  bulkFree(bytes);
  return out;
}

// Builds a new document from the bytes, with codePageName turning tokens back into names. The
// caller owns the document and must nodeDestroy it.
Node* parse(const std::vector<uint8_t>& bytes) {
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  DocumentHandler* builder = dhandCreateEx(document, 0);
  Parser* parser = parserCreate();
  parserSetDataPtr(parser, bytes.data(), static_cast<int>(bytes.size()), codePageName);
  parserParse(parser, dhandGetHandler(), builder);
  parserDestroy(parser);
  dhandDestroy(builder);
  return document;
}

// Renders the node as XML text and frees that text once it has been narrowed.
std::string format(Node* node) {
  XmlFormatter* formatter = xmlfCreate(node, codePageName);
  xmlfFlatten(formatter);
  int length = 0;
  tchar* xml = xmlfDetachResult(formatter, &length);
  std::string out = narrow(xml);
  bulkFree(xml);
  xmlfDestroy(formatter);
  return out;
}

TEST(VocabularyRoundTrip, MessageKeepsItsNamesAndValues) {
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  Node* message = nodeAppendChild(document, nodeCreate(document, NODE_ELEMENT, TAG_ZANT_MESSAGE));
  // "true" and "zant.ok" are in the value table. "True" is not, since lookups are case-exact, so
  // it has to travel as a string and still come back unchanged.
  nodeSetAttributeSZ(message, ATTR_LAST_MESSAGE, T("true"));
  nodeSetAttributeSZ(message, ATTR_VERSION, T("True"));
  nodeSetAttributeSZ(message, ATTR_VERB, T("zant.ok"));
  Node* status = nodeAppendChild(message, nodeCreate(document, NODE_ELEMENT, TAG_STAUS));
  nodeSetAttributeSZ(status, ATTR_UPPER_ID, T("7"));

  std::vector<uint8_t> bytes = serialize(document);
  // This is only a presence check: any byte equal to the token passes.
  EXPECT_NE(std::find(bytes.begin(), bytes.end(), VALUE_TRUE), bytes.end());  // "true" as one token
  EXPECT_NE(std::find(bytes.begin(), bytes.end(), VALUE_ZANT_OK), bytes.end());
  // The written tree is destroyed before parsing, so what is read back cannot come from it.
  nodeDestroy(document);

  Node* parsed = parse(bytes);
  Node* readMessage = nodeFindChildByTag(parsed, nullptr, TAG_ZANT_MESSAGE);
  ASSERT_NE(readMessage, nullptr);
  EXPECT_EQ(narrow(nodeGetAttribute(readMessage, ATTR_LAST_MESSAGE)), "true");
  EXPECT_EQ(narrow(nodeGetAttribute(readMessage, ATTR_VERSION)), "True");
  EXPECT_EQ(narrow(nodeGetAttribute(readMessage, ATTR_VERB)), "zant.ok");
  // Attributes come back in the order they were set, and STAUS's attribute is named ID, not id.
  EXPECT_EQ(format(readMessage),
            "<ZANT_MESSAGE last_message=\"true\" version=\"True\" verb=\"zant.ok\"><STAUS ID=\"7\"/></ZANT_MESSAGE>");
  nodeDestroy(parsed);
}

}  // namespace
