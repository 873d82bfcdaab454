// Message trees of the sync server: see message_tree.h. The decoder is a
// ParserCallback that grows a PeerNode tree; the encoder copies a PeerNode
// tree into a tree library document and serializes it.
#include "tests/peer/message_tree.h"

#include <string_view>

#include "telvare/protocol/codepages.h"
#include "common/dorrit.h"
#include "common/text.h"

namespace {

// The flag bit of a parser event whose string data comes from the input bytes rather than from the
// name lookup.
constexpr int kEventInInput = 1;

// The open elements of a decode, innermost last. Pointers stay valid: only
// the innermost element gets children while it is open.
struct DecodeState {
  // The document's MIBenum, read from the header before parsing. Any value other than the two
  // UTF-16 ones makes input strings be kept byte for byte.
  int charset = 0;
  std::vector<PeerNode> top;
  std::vector<PeerNode*> open;

  // New nodes go under the innermost open element, or at the top level when no element is open.
  std::vector<PeerNode>& siblings() { return open.empty() ? top : open.back()->children; }
};

// The text of a string event as UTF-8. Strings of the input are in the
// document's charset; names from the value lookup are text of the flavour.
std::string eventText(const DecodeState& state, const void* data, int length, int flags) {
  // Null or empty data gives "".
  if (data == nullptr || length <= 0) return std::string();
  // Lookup names are tchar strings whose length counts bytes, so the length is divided by
  // sizeof(tchar) to get characters.
  if (!(flags & kEventInInput)) {
    return text::toNarrow(std::basic_string_view<tchar>(static_cast<const tchar*>(data),
                                                        static_cast<size_t>(length) / sizeof(tchar)));
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (state.charset == MIBENUM_UTF_16LE || state.charset == MIBENUM_UTF_16BE) {
    std::u16string units;
    // Two bytes make one code unit, in the document's byte order, and an odd trailing byte is
    // dropped. For example, bytes 0x41 0x00 give 'A' in UTF-16LE.
    for (int i = 0; i + 1 < length; i += 2) {
      units.push_back(state.charset == MIBENUM_UTF_16LE ? static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8)
                                                        : static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]));
    }
    return text::utf16ToUtf8(units);
  }
  // Any other charset is copied as is, so 8-bit text stays in its own code page.
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// Handles each parser event and always returns 0, so the parser goes on to the end of the input.
int onParserEvent(void* context, int event, int code, const void* data, int length, int flags) {
  DecodeState& state = *static_cast<DecodeState*>(context);
  switch (event) {
    case PARSE_START_ELEMENT: {
      std::vector<PeerNode>& siblings = state.siblings();
      siblings.push_back(element(static_cast<uint16_t>(code)));
      // The pointer stays valid while the element is open: its parent's child vector receives no
      // new nodes until this element closes.
      state.open.push_back(&siblings.back());
      break;
    }
    case PARSE_END_ELEMENT:
      // An end with nothing open is ignored, so malformed input cannot pop past the top level.
      if (!state.open.empty()) state.open.pop_back();
      break;
    case PARSE_ATTRIBUTE:
      // An attribute outside any element is dropped, and a repeated code replaces the earlier
      // value through set().
      if (!state.open.empty()) state.open.back()->set(static_cast<uint16_t>(code), eventText(state, data, length, flags));
      break;
    case PARSE_STRING:
      state.siblings().push_back(textNode(eventText(state, data, length, flags)));
      break;
    case PARSE_OPAQUE:
      state.siblings().push_back(
          opaqueNode(std::string(static_cast<const char*>(data), static_cast<size_t>(length > 0 ? length : 0))));
      break;
    default:
      break;
  }
  return 0;
}

// Copies `source` under `parent` of a tree library document.
void buildNode(Node* parent, const PeerNode& source) {
  // Each node is created in the document that owns `parent` and then appended; the recursion
  // copies children depth first, so their order is kept.
  Node* document = nodeRoot(parent);
  Node* node = nullptr;
  if (source.kind == PeerNode::kElement) {
    node = nodeCreate(document, NODE_ELEMENT, source.tag);
    for (const auto& [code, value] : source.attributes) {
      // Attribute values and texts go from UTF-8 to the flavour's tchar text, while opaque data is
      // copied untouched.
      text::tstring wide = text::fromNarrow(value);
      nodeSetAttributeSZ(node, code, wide.c_str());
    }
    for (const PeerNode& child : source.children) buildNode(node, child);
  } else if (source.kind == PeerNode::kText) {
    node = nodeCreate(document, NODE_TEXT, 0);
    text::tstring wide = text::fromNarrow(source.data);
    nodeSetData(node, wide.c_str(), static_cast<int>(wide.size()));
  } else {
    node = nodeCreate(document, NODE_BINARY, 0);
    nodeSetBinaryData(node, source.data.data(), static_cast<int>(source.data.size()));
  }
  nodeAppendChild(parent, node);
}

}  // namespace

const std::string* PeerNode::attribute(uint16_t code) const {
  for (const auto& item : attributes) {
    // Returns the first attribute with the code.
    if (item.first == code) return &item.second;
  }
  return nullptr;
}

// Replacing a value keeps the attribute's position; a new code is appended at the end.
PeerNode& PeerNode::set(uint16_t code, std::string value) {
  for (auto& item : attributes) {
    if (item.first == code) {
      item.second = std::move(value);
      return *this;
    }
  }
  attributes.emplace_back(code, std::move(value));
  return *this;
}

const PeerNode* PeerNode::child(uint16_t wanted) const {
  for (const PeerNode& node : children) {
    if (node.kind == kElement && node.tag == wanted) return &node;
  }
  return nullptr;
}

std::string PeerNode::text() const {
  for (const PeerNode& node : children) {
    // Only the first text child counts, so text split over several nodes gives just its first
    // part.
    if (node.kind == kText) return node.data;
  }
  return std::string();
}

PeerNode element(uint16_t tag, PeerAttributes attributes, std::vector<PeerNode> children) {
  PeerNode node;
  node.tag = tag;
  node.attributes = std::move(attributes);
  node.children = std::move(children);
  return node;
}

PeerNode textNode(std::string utf8) {
  PeerNode node;
  node.kind = PeerNode::kText;
  node.data = std::move(utf8);
  return node;
}

PeerNode opaqueNode(std::string bytes) {
  PeerNode node;
  node.kind = PeerNode::kOpaque;
  node.data = std::move(bytes);
  return node;
}

int wbxmlCharset(const std::string& body) {
  // Version byte, public id (a 0 byte first when it is a string reference),
  // then the charset, each number in 7-bit groups.
  size_t at = 1;
  // Skips the 0 byte that precedes a public id given as a string-table reference.
  if (at < body.size() && body[at] == 0) ++at;
  uint32_t values[2] = {0, 0};
  for (uint32_t& value : values) {
    for (;;) {
      // Running out of bytes, or a value above 2^24 before the next shift, gives 0; the check
      // keeps the value within 32 bits. For example, bytes 0x83 0x74 give (3 << 7) | 0x74 = 500.
      if (at >= body.size() || value > (1u << 24)) return 0;
      uint8_t b = static_cast<uint8_t>(body[at++]);
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
  }
  // values[0] holds the public id, which is not used.
  return static_cast<int>(values[1]);
}

std::vector<PeerNode> decodeWbxml(const std::string& body) {
  DecodeState state;
  // An empty body gives no nodes without creating a parser.
  if (body.empty()) return state.top;
  // The charset is read before parsing because the event callback needs it to convert input
  // strings.
  state.charset = wbxmlCharset(body);
  Parser* parser = parserCreate();
  parserSetDataPtr(parser, body.data(), static_cast<int>(body.size()), codePageName);
  // The parse result is not checked: a body that ends early leaves the nodes grown up to there.
  parserParse(parser, onParserEvent, &state);
  parserDestroy(parser);
  return std::move(state.top);
}

std::string encodeWbxml(const PeerNode& root) {
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  buildNode(document, root);
  Serializer* serializer = serializerCreate(document, codePageToken);
  // Writes in peerCharset(), so decoding this output on the same flavour gives back the same UTF-8
  // texts.
  serializerFlattenEx(serializer, peerCharset());
  int length = 0;
  uint8_t* bytes = serializerDetachResult(serializer, &length);
  // A null result or a length of zero or less gives an empty string.
  std::string out(reinterpret_cast<const char*>(bytes), bytes != nullptr && length > 0 ? static_cast<size_t>(length) : 0);
  bulkFree(bytes);
  serializerDestroy(serializer);
  nodeDestroy(document);
  return out;
}

// The width of tchar picks the charset: two-byte characters give UTF-16LE, otherwise Windows-1252.
int peerCharset() { return sizeof(tchar) == 2 ? MIBENUM_UTF_16LE : MIBENUM_WINDOWS_1252; }

ParsedReply::ParsedReply(const std::string& body) : document_(nodeCreate(nullptr, NODE_DOCUMENT, 0)) {
  // The handler builds the tree into document_. The handler and the parser are freed here, and the
  // tree lives until the destructor.
  DocumentHandler* handler = dhandCreateEx(document_, 0);
  Parser* parser = parserCreate();
  parserSetDataPtr(parser, body.data(), static_cast<int>(body.size()), codePageName);
  parserParse(parser, dhandGetHandler(), handler);
  parserDestroy(parser);
  dhandDestroy(handler);
}

ParsedReply::~ParsedReply() { nodeDestroy(document_); }

Node* ParsedReply::message() const { return nodeFindChildByTag(document_, nullptr, TAG_ZANT_MESSAGE); }
