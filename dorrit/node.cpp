// The node tree: documents, elements, texts and opaque data.
//
// A tree begins with nodeCreate of a document, which makes the tree's
// allocator (chunk size 1024); every node, child list, attribute map and
// copied text or byte run of the tree is taken from it, and nodeDestroy of
// the document frees them all at once. Nodes are linked into their parent's
// child list by the caller; searches walk that list from its head and compare
// nodes by identity.
//
// Text and opaque bytes are either copied into the tree (a copied text ends
// with a NUL that its length does not count) or borrowed from the caller. The
// typed readers read through a local copy and check the data length first.
// When the allocator cannot supply a block, a setter leaves the node as it
// was.
#include <cstring>
#include <string>

#include "dorrit/internal.h"
#include "common/text.h"

using namespace dorrit;

namespace {

constexpr int kTreeChunkSize = 1024;

BulkAllocator* treeAllocator(Node* node) { return node->root->allocator; }

ElementBlock* elementBlock(Node* node) { return reinterpret_cast<ElementBlock*>(node); }

// The position that links child into a list: the one made with the child
// when it is still unused, else a new one from the tree; NULL when no memory.
ListPosition* placeFor(Node* child, List* list) {
  if (child->spare & kSparePlace) {
    child->spare &= ~kSparePlace;
    ListPosition* place = &reinterpret_cast<NodeBlock*>(child)->place;
    place->element = child;
    return place;
  }
  ListPosition* position = bulkNew<ListPosition>(list->allocator);
  if (position != nullptr) position->element = child;
  return position;
}

// A list of the node's tree: the one made with the node when it has one,
// else a new one; NULL when no memory.
List* newNodeList(Node* node, List ElementBlock::*spare) {
  if (node->spare & kSpareLists) {
    List* list = &(elementBlock(node)->*spare);
    list->allocator = treeAllocator(node);
    return list;
  }
  return listCreate(treeAllocator(node));
}

// The position of node in its parent's child list, or NULL.
ListPosition* positionAmongSiblings(Node* node) {
  if (node->parent == nullptr || node->parent->children == nullptr) return nullptr;
  return listFind(node->parent->children, node);
}

// The child list of parent, made when there is none yet; NULL when it cannot
// be made.
List* childList(Node* parent) {
  if (parent->children == nullptr) parent->children = newNodeList(parent, &ElementBlock::children);
  return parent->children;
}

// A zeroed node block of the tree of node for the type, followed by extra
// bytes as bulkAllocRecord makes them; NULL when no memory.
Node* newNodeBlock(BulkAllocator* allocator, int type, const void* data, uint64_t bytes, uint64_t terminatorBytes) {
  bool lists = type == NODE_ELEMENT || type == NODE_DOCUMENT;
  // Each size a constant, so that the zeroing of the record is inlined.
  Node* node = static_cast<Node*>(lists ? bulkAllocRecord(allocator, sizeof(ElementBlock), data, bytes, terminatorBytes)
                                        : bulkAllocRecord(allocator, sizeof(NodeBlock), data, bytes, terminatorBytes));
  if (node != nullptr) node->spare = kSparePlace | (lists ? kSpareLists : 0);
  return node;
}

// A block holding old bytes (when oldBytes is above 0) followed by the new
// ones and then terminatorBytes zero bytes; NULL when the block cannot be had.
uint8_t* joinBytes(Node* node, const void* old, int64_t oldBytes, const void* added, int64_t addedBytes,
                   size_t terminatorBytes) {
  BulkAllocator* allocator = treeAllocator(node);
  if (oldBytes <= 0) {
    return static_cast<uint8_t*>(bulkAllocCopy(allocator, added, static_cast<uint64_t>(addedBytes),
                                               static_cast<uint64_t>(addedBytes) + terminatorBytes));
  }
  uint8_t* block = static_cast<uint8_t*>(bulkAllocAligned(
      allocator, static_cast<uint64_t>(oldBytes + addedBytes) + terminatorBytes, alignof(tchar)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, old, static_cast<size_t>(oldBytes));
  if (addedBytes > 0) std::memcpy(block + oldBytes, added, static_cast<size_t>(addedBytes));
  return block;
}

// The 4 bytes at byteOffset of the node's text as a little-endian number;
// false when the text is shorter.
bool readTextWord(Node* node, int64_t byteOffset, uint32_t* word) {
  int64_t available = node->text != nullptr ? int64_t{node->textLength} * int64_t{sizeof(tchar)} : 0;
  if (byteOffset < 0 || byteOffset + 4 > available) return false;
  uint8_t bytes[4];
  std::memcpy(bytes, reinterpret_cast<const uint8_t*>(node->text) + byteOffset, 4);
  *word = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  return true;
}

// A double stored as its high 32 bits, then its low 32 bits, each least
// significant byte first; 0 when the text is shorter than 8 bytes from there.
double readTextDouble(Node* node, int64_t byteOffset) {
  uint32_t high, low;
  if (!readTextWord(node, byteOffset, &high) || !readTextWord(node, byteOffset + 4, &low)) return 0;
  uint64_t bits = uint64_t{high} << 32 | low;
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

AttributeItem* nodePutAttribute(Node* node, int code, const void* value, int64_t units, CopyKind copy,
                                const tchar** old) {
  *old = nullptr;
  if (copy != CopyKind::kNoCopy && units < 0) return nullptr;
  if (node->attributes == nullptr) {
    node->attributes = newNodeList(node, &ElementBlock::attributes);
    if (node->attributes == nullptr) return nullptr;
  }
  return amapPutValue(node->attributes, code, value, units, copy, old);
}

namespace {

// Sets a copy of length characters of value under code; returns the value
// replaced, NULL for a new item or when no memory.
const tchar* setAttributeCopy(Node* node, int code, const tchar* value, int length, CopyKind copy) {
  const tchar* old;
  AttributeItem* item = nodePutAttribute(node, code, value, length, copy, &old);
  return item != nullptr ? old : nullptr;
}

}  // namespace

Node* nodeAppendNew(Node* parent, int type, int tag, const void* data, int64_t bytes) {
  bool text = type == NODE_TEXT, binary = type == NODE_BINARY;
  if (!text && !binary) bytes = 0;
  if (bytes < 0 || bytes > INT32_MAX) return nullptr;
  Node* node = newNodeBlock(treeAllocator(parent), type, data, static_cast<uint64_t>(bytes), text ? sizeof(tchar) : 0);
  List* children = node != nullptr ? childList(parent) : nullptr;
  if (children == nullptr) return nullptr;
  node->type = static_cast<uint16_t>(type);
  node->tag = (text || binary) ? 0 : static_cast<uint8_t>(tag);
  node->parent = parent;
  node->root = parent->root;
  const uint8_t* copied = reinterpret_cast<const uint8_t*>(node) + sizeof(NodeBlock);
  if (text) {
    node->text = reinterpret_cast<const tchar*>(copied);
    node->textLength = static_cast<int32_t>(bytes / static_cast<int64_t>(sizeof(tchar)));
  } else if (binary) {
    node->opaque = copied;
    node->opaqueLength = static_cast<int32_t>(bytes);
  }
  listLinkTail(children, placeFor(node, children));
  return node;
}

const tchar* nodeAppendDataFrom(Node* node, const void* data, int length) {
  int32_t oldLength = node->textLength > 0 ? node->textLength : 0;
  if (length < 0 || int64_t{oldLength} + length > INT32_MAX) return nullptr;
  uint8_t* block = joinBytes(node, node->text, int64_t{oldLength} * int64_t{sizeof(tchar)}, data,
                             int64_t{length} * int64_t{sizeof(tchar)}, sizeof(tchar));
  if (block == nullptr) return nullptr;
  node->text = reinterpret_cast<const tchar*>(block);
  node->textLength = oldLength + length;
  return node->text;
}

extern "C" {

Node* nodeCreate(Node* node, int type, int tag) {
  if (type == NODE_DOCUMENT) {
    BulkAllocator* allocator = bulkCreate(kTreeChunkSize);
    if (allocator == nullptr) return nullptr;
    allocator->largestChunkSize = kLargestTreeChunk;
    Node* document = newNodeBlock(allocator, NODE_DOCUMENT, nullptr, 0, 0);
    if (document == nullptr) {
      bulkDestroy(allocator);
      return nullptr;
    }
    document->type = NODE_DOCUMENT;
    document->publicId = 1;
    document->root = document;
    document->allocator = allocator;
    return document;
  }
  if (node == nullptr) return nullptr;
  Node* created = newNodeBlock(treeAllocator(node), type, nullptr, 0, 0);
  if (created == nullptr) return nullptr;
  created->type = static_cast<uint16_t>(type);
  created->tag = (type == NODE_TEXT || type == NODE_BINARY) ? 0 : static_cast<uint8_t>(tag);
  created->parent = node;
  created->root = node->root;
  return created;
}

Node* nodeRoot(Node* node) { return node->root; }

BulkAllocator* nodeGetAlloc(Node* node) { return treeAllocator(node); }

void nodeDestroy(Node* node) {
  if (node != nullptr && node->type == NODE_DOCUMENT && node->root == node) bulkDestroy(node->allocator);
}

int nodeType(Node* node) { return node->type; }

Node* nodeParent(Node* node) { return node->parent; }

Node* nodeFindChildByTag(Node* node, Node* after, int tag) {
  if (node->children == nullptr) return nullptr;
  ListPosition* position = node->children->head;
  if (after != nullptr) {
    position = listFind(node->children, after);
    if (position == nullptr) return nullptr;
    position = position->next;
  }
  for (; position != nullptr; position = position->next) {
    Node* child = static_cast<Node*>(position->element);
    if (child->tag == tag) return child;
  }
  return nullptr;
}

Node* nodeInsertChild(Node* parent, Node* child, Node* reference) {
  if (parent->children == nullptr) return nullptr;
  ListPosition* position = listFind(parent->children, reference);
  if (position == nullptr) return nullptr;
  ListPosition* inserted = placeFor(child, parent->children);
  if (inserted == nullptr) return nullptr;
  listLinkBefore(parent->children, position, inserted);
  child->parent = parent;
  return child;
}

Node* nodeReplaceChild(Node* parent, Node* newChild, Node* oldChild) {
  if (parent->children == nullptr) return nullptr;
  ListPosition* position = listFind(parent->children, oldChild);
  if (position == nullptr) return nullptr;
  listReplaceAt(parent->children, position, newChild);
  newChild->parent = parent;
  return oldChild;
}

Node* nodeRemoveChild(Node* parent, Node* child) {
  if (parent->children == nullptr) return nullptr;
  ListPosition* position = listFind(parent->children, child);
  if (position == nullptr) return nullptr;
  listRemoveAt(parent->children, position);
  return child;
}

Node* nodeAppendChild(Node* parent, Node* child) {
  List* children = childList(parent);
  ListPosition* place = children != nullptr ? placeFor(child, children) : nullptr;
  if (place == nullptr) return nullptr;
  listLinkTail(children, place);
  child->parent = parent;
  return child;
}

int nodeHasChildren(Node* node) { return hasChildNodes(node) ? 1 : 0; }

Node* nodeFirstChild(Node* node) {
  return node->children != nullptr ? static_cast<Node*>(listHead(node->children)) : nullptr;
}

Node* nodeLastChild(Node* node) {
  return node->children != nullptr ? static_cast<Node*>(listTail(node->children)) : nullptr;
}

Node* nodePreviousSibling(Node* node) {
  ListPosition* position = positionAmongSiblings(node);
  if (position == nullptr || position->previous == nullptr) return nullptr;
  return static_cast<Node*>(position->previous->element);
}

Node* nodeNextSibling(Node* node) {
  ListPosition* position = positionAmongSiblings(node);
  if (position == nullptr || position->next == nullptr) return nullptr;
  return static_cast<Node*>(position->next->element);
}

List* nodeChildren(Node* node) { return node->children; }

int nodeTag(Node* node) { return node->tag; }

AttributeMap* nodeAttributes(Node* node) { return node->attributes; }

const tchar* nodeGetAttribute(Node* node, int code) {
  return node->attributes != nullptr ? amapGetNamedItem(node->attributes, code) : nullptr;
}

const tchar* nodeSetAttribute(Node* node, int code, const tchar* value, int length) {
  bool withoutNul = length >= 0 && std::char_traits<tchar>::find(value, static_cast<size_t>(length), 0) == nullptr;
  return setAttributeCopy(node, code, value, length, withoutNul ? CopyKind::kCopyWithoutNul : CopyKind::kCopy);
}

const tchar* nodeSetAttributeSZ(Node* node, int code, const tchar* value) {
  size_t length = text::length(value);
  if (length > INT32_MAX) return nullptr;
  return setAttributeCopy(node, code, value, static_cast<int>(length), CopyKind::kCopyWithoutNul);
}

const tchar* nodeSetAttributeNoCopy(Node* node, int code, const tchar* value) {
  const tchar* old;
  nodePutAttribute(node, code, value, -1, CopyKind::kNoCopy, &old);
  return old;
}

const tchar* nodeSetAttributeInt(Node* node, int code, int value) {
  text::tstring digits = text::formatInt<tchar>(value);
  return setAttributeCopy(node, code, digits.data(), static_cast<int>(digits.size()), CopyKind::kCopyWithoutNul);
}

void nodeNormalize(Node*) {}

void nodeSetDataNoCopy(Node* node, const tchar* data, int length) {
  node->text = data;
  node->textLength = length;
}

const tchar* nodeSetData(Node* node, const tchar* data, int length) {
  tchar* copy = copyText(treeAllocator(node), data, length);
  if (copy == nullptr) return nullptr;
  node->text = copy;
  node->textLength = length;
  return copy;
}

const tchar* nodeAppendDataNoCopy(Node* node, const tchar* data, int length) {
  if (node->textLength <= 0) {
    nodeSetDataNoCopy(node, data, length);
    return data;
  }
  return nodeAppendDataFrom(node, data, length);
}

const tchar* nodeAppendData(Node* node, const tchar* data, int length) {
  return nodeAppendDataFrom(node, data, length);
}

void nodeAppendDataInt32(Node* node, int value) {
  uint32_t bits = static_cast<uint32_t>(value);
  uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
                      static_cast<uint8_t>(bits >> 24)};
  nodeAppendBinaryData(node, bytes, 4);
}

void nodeAppendDataFloat64(Node* node, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  uint8_t bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(bits >> (32 + 8 * i));
    bytes[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  nodeAppendBinaryData(node, bytes, 8);
}

int nodeDataLength(Node* node) { return node->textLength; }

const tchar* nodeData(Node* node) { return node->text; }

int nodeDataInt32(Node* node) {
  uint32_t word;
  return readTextWord(node, 0, &word) ? static_cast<int>(word) : 0;
}

double nodeDataFloat64(Node* node) { return readTextDouble(node, 0); }

int nodeSubstringDataInt32(Node* node, int offset) {
  uint32_t word;
  return readTextWord(node, int64_t{offset} * int64_t{sizeof(tchar)}, &word) ? static_cast<int>(word) : 0;
}

double nodeSubstringDataFloat64(Node* node, int offset) {
  return readTextDouble(node, int64_t{offset} * int64_t{sizeof(tchar)});
}

void nodeSetBinaryDataNoCopy(Node* node, const void* data, int length) {
  node->opaque = static_cast<const uint8_t*>(data);
  node->opaqueLength = length;
}

const uint8_t* nodeSetBinaryData(Node* node, const void* data, int length) {
  if (length < 0) return nullptr;
  uint8_t* copy = joinBytes(node, nullptr, 0, data, length, 0);
  if (copy == nullptr) return nullptr;
  node->opaque = copy;
  node->opaqueLength = length;
  return copy;
}

const uint8_t* nodeAppendBinaryDataNoCopy(Node* node, const void* data, int length) {
  if (node->opaqueLength <= 0) {
    nodeSetBinaryDataNoCopy(node, data, length);
    return node->opaque;
  }
  return nodeAppendBinaryData(node, data, length);
}

const uint8_t* nodeAppendBinaryData(Node* node, const void* data, int length) {
  int32_t oldLength = node->opaqueLength > 0 ? node->opaqueLength : 0;
  if (length < 0 || int64_t{oldLength} + length > INT32_MAX) return nullptr;
  uint8_t* block = joinBytes(node, node->opaque, oldLength, data, length, 0);
  if (block == nullptr) return nullptr;
  node->opaque = block;
  node->opaqueLength = oldLength + length;
  return block;
}

int nodeBinaryDataLength(Node* node) { return node->opaqueLength; }

const uint8_t* nodeBinaryData(Node* node) { return node->opaque; }

}  // extern "C"
