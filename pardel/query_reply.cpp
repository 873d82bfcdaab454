// The reply of a remote call: see query_reply.h.
#include "pardel/query_reply.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/attribute_text.h"
#include "common/codepage_names.h"
#include "common/codepages.h"
#include "common/dorrit.h"
#include "common/text.h"
#include "dorrit/wbxml.h"
#include "pardel/agent_messages.h"
#include "pardel/result_sets.h"
#include "platform/sys/platform_hooks.h"

namespace pardel {

namespace {

// A document tree, destroyed when it goes.
class Document {
 public:
  Document() : node_(nodeCreate(nullptr, NODE_DOCUMENT, 0)) {}
  ~Document() {
    if (node_ != nullptr) nodeDestroy(node_);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  Node* get() const { return node_; }

 private:
  Node* node_;
};

// Parses the content into the document; false when the tree library refused,
// when the document was cut or when the tree could not take all of it: a
// reply is read whole or not at all.
bool parseInto(std::string_view content, Node* document) {
  DocumentHandler* handler = dhandCreateEx(document, 0);
  Parser* parser = handler != nullptr ? parserCreate() : nullptr;
  dorrit::wbxml::DocumentWatch watch{handler};
  if (parser != nullptr) {
    parserSetDataPtr(parser, content.data(), static_cast<int>(content.size()), codePageName);
    parserParse(parser, dorrit::wbxml::DocumentWatch::callback, &watch);
  }
  parserDestroy(parser);
  dhandDestroy(handler);
  return parser != nullptr && !watch.incomplete;
}

// A parameter's index from its name in the reply (numbered from 1), or -1
// for a name that is not a number from 1 to count.
int parameterIndex(const char* name, int count) {
  int number = 0;
  size_t length = std::strlen(name);
  auto [end, failure] = std::from_chars(name, name + length, number);
  if (length == 0 || failure != std::errc() || end != name + length || number < 1 || number > count) return -1;
  return number - 1;
}

// A new block of the agent's heap holding the value as the record keeps it:
// text and a NUL, or a 32-bit length and the bytes. NULL when no memory.
void* outputBlock(Node* value) {
  if (nodeType(value) == NODE_BINARY) {
    uint32_t length = static_cast<uint32_t>(nodeBinaryDataLength(value));
    auto* block = static_cast<uint8_t*>(std::malloc(sizeof length + length));
    if (block != nullptr) {
      std::memcpy(block, &length, sizeof length);
      if (length > 0) std::memcpy(block + sizeof length, nodeBinaryData(value), length);
    }
    return block;
  }
  size_t length = static_cast<size_t>(nodeDataLength(value));
  auto* block = static_cast<char*>(std::malloc(length + 1));
  if (block != nullptr) {
    if (length > 0) std::memcpy(block, nodeData(value), length);
    block[length] = '\0';
  }
  return block;
}

// The value's bytes: opaque data or text.
std::string_view valueBytes(Node* value) {
  if (nodeType(value) == NODE_BINARY) {
    return std::string_view(reinterpret_cast<const char*>(nodeBinaryData(value)),
                            static_cast<size_t>(nodeBinaryDataLength(value)));
  }
  return std::string_view(nodeData(value), static_cast<size_t>(nodeDataLength(value)));
}

// The output parameters of a "Params" element. `filled` marks the slots
// this reply has filled (over all its "Params" elements): a parameter named
// twice replaces the agent's own first value, which is released.
void readOutputParams(Node* params, RemoteQuery& query, std::vector<bool>& filled) {
  for (Node* data = nodeFirstChild(params); data != nullptr; data = nodeNextSibling(data)) {
    if (nodeType(data) != NODE_ELEMENT || nodeTag(data) != TAG_DATA) continue;
    Node* value = nodeFirstChild(data);
    const tchar* name = nodeGetAttribute(data, ATTR_NAME);
    if (value == nullptr || name == nullptr) continue;
    if (nodeType(value) != NODE_TEXT && nodeType(value) != NODE_BINARY) continue;
    if (std::strcmp(name, "ErrorCode") == 0) {
      std::string_view code = valueBytes(value);
      text::copyZeroFilled(query.sqlState, sizeof query.sqlState, code.substr(0, sizeof query.sqlState - 1));
      query.returnCode = -1;
      continue;
    }
    int index = parameterIndex(name, query.paramCount);
    if (index < 0) continue;
    void* block = outputBlock(value);
    if (block == nullptr) {
      printIfNot(0, kOutputNoMemory);
      continue;
    }
    if (filled[static_cast<size_t>(index)]) std::free(query.paramValues[index]);
    query.paramValues[index] = block;
    filled[static_cast<size_t>(index)] = true;
  }
}

}  // namespace

bool isWbxmlDocument(std::string_view content) {
  dorrit::wbxml::Header header;
  return dorrit::wbxml::readHeader(reinterpret_cast<const uint8_t*>(content.data()), content.size(), &header) &&
         dorrit::wbxml::isKnownVersion(header.version);
}

bool parseQueryReply(std::string_view content, RemoteQuery& query, int* tableEntries) {
  Document document;
  if (document.get() == nullptr || !parseInto(content, document.get())) return false;
  Node* message = nodeFindChildByTag(document.get(), nullptr, TAG_ZANT_MESSAGE);
  if (message == nullptr) return true;
  // Only the first "ResultSets" element is read: a second one would name
  // and store the same sets again.
  bool setsRead = false;
  std::vector<bool> filled(static_cast<size_t>(query.paramCount > 0 ? query.paramCount : 0));
  for (Node* child = nodeFirstChild(message); child != nullptr; child = nodeNextSibling(child)) {
    if (nodeType(child) != NODE_ELEMENT || nodeTag(child) != TAG_DATA_ELEM) continue;
    if (attributeEqualsNoCase(child, ATTR_NAME, "Params")) {
      readOutputParams(child, query, filled);
    } else if (!setsRead && attributeEqualsNoCase(child, ATTR_NAME, "ResultSets")) {
      setsRead = true;
      readResultSets(child, query, tableEntries);
    }
  }
  return true;
}

}  // namespace pardel
