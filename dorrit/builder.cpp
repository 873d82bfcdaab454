// The tree builder: a DocumentHandler turns the parser's events into a Node
// tree under its document.
//
// The open nodes are kept on a stack, in a list of the handler's own
// allocator, from the document up to the innermost. Every string event makes
// a text node of its own and every opaque event an opaque-data node. With handler flags bit 0 the tree
// may point into the parser's input instead of copying; a value that came
// from the value lookup is always copied.
//
// In the CE build strings are UTF-16: lengths are halved for texts and
// attribute values. A UTF-16 string is borrowed only when it lies on a
// 16-bit boundary, and attribute values are always copied there, since an
// 8-bit document terminates them with a single 0x00 byte, which is no 16-bit
// NUL.
//
// While it handles an event, the allocator of a tree that already holds
// sixteen chunks starts larger chunks than its chunk size (ChunkGrowth),
// doubling up to 64 KB.
//
// When the tree cannot take an element (its allocator is out of memory),
// the element and everything inside it are left out and the rest of the
// document is still built.
#include <cstdint>

#include "dorrit/internal.h"
#include "dorrit/wbxml.h"

namespace {

using dorrit::wbxml::kEventInInput;
using dorrit::wbxml::kEventNotUtf8;

constexpr unsigned kMayBorrow = 1;
constexpr int kStackChunkSize = 256;
// The largest chunk of a tree that the handler adds to.
constexpr size_t kLargestTreeChunk = 64 * 1024;

}  // namespace

struct DocumentHandler {
  Node* document;
  List* stack;             // open nodes from the document up to top
  ListPosition* top;       // the innermost open node; NULL when none is open
  uint32_t flags;          // bit 0: the tree may point into the input
  uint8_t tagPage;         // tag code page in force
  uint8_t attributePage;   // attribute code page in force
  int64_t droppedDepth;    // open elements that the tree could not take
};

namespace {

bool alignedForText(const void* data) { return reinterpret_cast<uintptr_t>(data) % alignof(tchar) == 0; }

// The stack keeps the positions of the deepest path seen so far and moves its
// top up and down them, so that a position is taken from the stack's
// allocator once per level rather than once per element.
bool push(DocumentHandler* handler, Node* node) {
  ListPosition* above = handler->top != nullptr ? handler->top->next : listHeadPosition(handler->stack);
  if (above == nullptr) above = listAddTail(handler->stack, node);
  if (above == nullptr) return false;
  listReplaceAt(handler->stack, above, node);
  handler->top = above;
  return true;
}

void pop(DocumentHandler* handler) {
  if (handler->top != nullptr) handler->top = handler->top->previous;
}

Node* topNode(const DocumentHandler* handler) {
  return handler->top != nullptr ? static_cast<Node*>(handler->top->element) : nullptr;
}

void startElement(DocumentHandler* handler, Node* top, int code) {
  Node* element = top != nullptr ? nodeCreate(top, NODE_ELEMENT, code) : nullptr;
  if (element == nullptr || nodeAppendChild(top, element) == nullptr) {
    ++handler->droppedDepth;
    return;
  }
  nodeSetTagPage(element, handler->tagPage);
  if (!push(handler, element)) {
    nodeRemoveChild(top, element);
    ++handler->droppedDepth;
  }
}

void setAttribute(DocumentHandler* handler, Node* top, int code, const void* data, int length, int flags) {
  bool borrow = sizeof(tchar) == 1 && (handler->flags & kMayBorrow) && (flags & kEventInInput) &&
                (flags & kEventNotUtf8);
  const tchar* replaced = borrow ? nodeSetAttributeNoCopy(top, code, static_cast<const tchar*>(data))
                                 : nodeSetAttributeFrom(top, code, data, length / static_cast<int>(sizeof(tchar)));
  // A new item already has page 0.
  if (handler->attributePage != 0 || replaced != nullptr) nodeSetAttributePage(top, code, handler->attributePage);
}

void addText(DocumentHandler* handler, Node* top, const void* data, int length, int flags) {
  Node* node = nodeCreate(top, NODE_TEXT, 0);
  if (node == nullptr) return;
  int units = length / static_cast<int>(sizeof(tchar));
  if ((handler->flags & kMayBorrow) && (flags & kEventInInput) && alignedForText(data)) {
    nodeAppendDataNoCopy(node, static_cast<const tchar*>(data), units);
  } else if (nodeAppendDataFrom(node, data, units) == nullptr) {
    return;
  }
  nodeAppendChild(top, node);
}

void addOpaque(DocumentHandler* handler, Node* top, const void* data, int length, int flags) {
  Node* node = nodeCreate(top, NODE_BINARY, 0);
  if (node == nullptr) return;
  if ((handler->flags & kMayBorrow) && (flags & kEventInInput)) {
    nodeAppendBinaryDataNoCopy(node, data, length);
  } else if (nodeAppendBinaryData(node, data, length) == nullptr) {
    return;
  }
  nodeAppendChild(top, node);
}

}  // namespace

extern "C" {

ParserCallback dhandGetHandler(void) { return dhandHandler; }

DocumentHandler* dhandCreate(Node* document) { return dhandCreateEx(document, 0); }

DocumentHandler* dhandCreateEx(Node* document, unsigned flags) {
  DocumentHandler* handler = static_cast<DocumentHandler*>(dorrit::heapAllocateZeroed(sizeof(DocumentHandler)));
  if (handler == nullptr) return nullptr;
  handler->stack = listCreate2(kStackChunkSize);
  if (handler->stack == nullptr) {
    dorrit::heapFree(handler);
    return nullptr;
  }
  handler->document = document;
  handler->flags = flags;
  return handler;
}

void dhandDestroy(DocumentHandler* handler) {
  if (handler == nullptr) return;
  listDestroy2(handler->stack);
  dorrit::heapFree(handler);
}

int dhandHandler(void* context, int event, int code, const void* data, int length, int flags) {
  DocumentHandler* handler = static_cast<DocumentHandler*>(context);
  dorrit::ChunkGrowth growth(handler->document != nullptr ? handler->document->root->allocator : nullptr,
                             kLargestTreeChunk);
  Node* top = topNode(handler);
  bool inDroppedElement = handler->droppedDepth > 0;
  switch (event) {
    case PARSE_START_DOCUMENT:
      push(handler, handler->document);
      break;
    case PARSE_END_DOCUMENT:
    case PARSE_END_ELEMENT:
      if (inDroppedElement) {
        --handler->droppedDepth;
      } else {
        pop(handler);
      }
      break;
    case PARSE_START_ELEMENT:
      if (inDroppedElement) {
        ++handler->droppedDepth;
      } else {
        startElement(handler, top, code);
      }
      break;
    case PARSE_ATTRIBUTE:
      if (!inDroppedElement && top != nullptr) setAttribute(handler, top, code, data, length, flags);
      break;
    case PARSE_STRING:
      if (!inDroppedElement && top != nullptr) addText(handler, top, data, length, flags);
      break;
    case PARSE_OPAQUE:
      if (!inDroppedElement && top != nullptr) addOpaque(handler, top, data, length, flags);
      break;
    case PARSE_SWITCH_PAGE:
      if (flags == 1) handler->tagPage = static_cast<uint8_t>(code);
      if (flags == 2) handler->attributePage = static_cast<uint8_t>(code);
      break;
    default:
      break;
  }
  return 0;
}

}  // extern "C"
