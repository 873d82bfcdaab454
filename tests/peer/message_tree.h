// Protocol messages as the sync server sees them: a plain C++ tree of
// elements, texts and opaque data, decoded from a WBXML body and encoded back
// into one, so that tests read and write messages without handling the tree
// library's allocators.
//
// Tags and attribute codes are the protocol's token numbers (codepages.h).
// Texts and attribute values are kept as UTF-8: the text of an 8-bit
// document byte for byte, the text of a UTF-16 document (charset 1014 or
// 1013) converted. Decoding uses the tree library's parser with the
// protocol's name lookup; encoding builds a tree with the tree library and
// writes it with serializerFlattenEx and the protocol's token lookup.
#ifndef TELVAR_TESTS_PEER_MESSAGE_TREE_H
#define TELVAR_TESTS_PEER_MESSAGE_TREE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Node;

typedef std::vector<std::pair<uint16_t, std::string>> PeerAttributes;

struct PeerNode {
  enum Kind { kElement, kText, kOpaque };

  Kind kind = kElement;
  uint16_t tag = 0;           // elements only
  PeerAttributes attributes;  // elements only, in order
  std::string data;           // text (UTF-8) or opaque bytes
  std::vector<PeerNode> children;

  // The value of the attribute, or NULL when the element has none.
  const std::string* attribute(uint16_t code) const;
  // Sets the attribute, replacing a value it had; returns *this.
  PeerNode& set(uint16_t code, std::string value);
  // The first element child with the tag, or NULL.
  const PeerNode* child(uint16_t tag) const;
  // The data of the first text child, or "".
  std::string text() const;
};

// Builders: an element, a text node, an opaque-data node.
PeerNode element(uint16_t tag, PeerAttributes attributes = {}, std::vector<PeerNode> children = {});
PeerNode textNode(std::string utf8);
PeerNode opaqueNode(std::string bytes);

// The charset number (MIBenum) of the WBXML document in body, 0 when its
// header is incomplete.
int wbxmlCharset(const std::string& body);

// Decodes a WBXML body into its top-level nodes. Like the engine's parse, it
// never fails: a body that ends early gives what was read up to there, and an
// empty body gives no nodes.
std::vector<PeerNode> decodeWbxml(const std::string& body);

// The WBXML document holding `root`, in the charset of the flavour the peer
// is built for (peerCharset()).
std::string encodeWbxml(const PeerNode& root);

// 2252 in the desktop flavour, 1014 in the CE flavour: what the tree library
// of the flavour writes.
int peerCharset();

// A WBXML body parsed into a tree of the tree library the way the engine
// parses a pulled reply (copying, with the protocol's name lookup), for
// tests that hand the message element to a plug-in. Owns the tree.
class ParsedReply {
 public:
  explicit ParsedReply(const std::string& body);
  explicit ParsedReply(const PeerNode& message) : ParsedReply(encodeWbxml(message)) {}
  ~ParsedReply();
  ParsedReply(const ParsedReply&) = delete;
  ParsedReply& operator=(const ParsedReply&) = delete;

  // The first ZANT_MESSAGE element of the document, or NULL.
  Node* message() const;

 private:
  Node* document_;
};

#endif
