// The tree builder's record and its handling of one parser event, shared by
// dhandHandler (builder.cpp) and the parser, which builds a tree without a
// call through the callback for each event when it is handed dhandHandler.
//
// Not exported; dorrit.exports lists the whole interface.
#ifndef TELVAR_DORRIT_BUILDER_H
#define TELVAR_DORRIT_BUILDER_H

#include <cstdint>

#include "dorrit/internal.h"
#include "dorrit/wbxml.h"

struct DocumentHandler {
  Node* document;
  List* stack;             // open nodes from the document up to top
  ListPosition* top;       // the innermost open node; NULL when none is open
  uint32_t flags;          // bit 0: the tree may point into the input
  uint8_t tagPage;         // tag code page in force
  uint8_t attributePage;   // attribute code page in force
  int64_t droppedDepth;    // open elements that the tree could not take
  bool incomplete;         // something of this document was left out for want of memory
};

namespace dorrit::builder {

constexpr unsigned kMayBorrow = 1;  // handler flags bit 0

inline bool alignedForText(const void* data) { return reinterpret_cast<uintptr_t>(data) % alignof(tchar) == 0; }

// Each of the four below returns false when the tree (or the stack) could
// not take what the event carried.

// The stack keeps the positions of the deepest path seen so far and moves its
// top up and down them, so that a position is taken from the stack's
// allocator once per level rather than once per element.
inline bool push(DocumentHandler* handler, Node* node) {
  ListPosition* above = handler->top != nullptr ? handler->top->next : handler->stack->head;
  if (above == nullptr) above = listAddTail(handler->stack, node);
  if (above == nullptr) return false;
  above->element = node;
  handler->top = above;
  return true;
}

inline bool startElement(DocumentHandler* handler, Node* top, int code) {
  Node* element = top != nullptr ? nodeAppendNew(top, NODE_ELEMENT, code, nullptr, 0) : nullptr;
  if (element == nullptr) {
    ++handler->droppedDepth;
    return false;
  }
  nodeSetTagPage(element, handler->tagPage);
  if (!push(handler, element)) {
    nodeRemoveChild(top, element);
    ++handler->droppedDepth;
    return false;
  }
  return true;
}

inline bool setAttribute(DocumentHandler* handler, Node* top, int code, const void* data, int length, int flags) {
  bool borrow = sizeof(tchar) == 1 && (handler->flags & kMayBorrow) && (flags & wbxml::kEventInInput) &&
                (flags & wbxml::kEventNotUtf8);
  const tchar* replaced;
  AttributeItem* item =
      nodePutAttribute(top, code, data, length / static_cast<int>(sizeof(tchar)),
                       borrow ? CopyKind::kNoCopy : CopyKind::kCopy, &replaced);
  if (item == nullptr) return false;
  item->page = handler->attributePage;
  return true;
}

// A text or opaque-data node (type) holding the event's data: borrowed from
// the input when the handler and the data allow it, else copied with the
// node in one block.
inline bool addData(DocumentHandler* handler, Node* top, int type, const void* data, int length, int flags) {
  int64_t bytes = type == NODE_TEXT ? length / static_cast<int>(sizeof(tchar)) * int64_t{sizeof(tchar)} : length;
  bool borrow = (handler->flags & kMayBorrow) && (flags & wbxml::kEventInInput) &&
                (type == NODE_BINARY || alignedForText(data));
  Node* node = nodeAppendNew(top, type, 0, data, borrow ? 0 : bytes);
  if (node == nullptr) return false;
  if (!borrow) return true;
  if (type == NODE_TEXT) {
    nodeSetDataNoCopy(node, static_cast<const tchar*>(data), static_cast<int>(bytes / int64_t{sizeof(tchar)}));
  } else {
    nodeSetBinaryDataNoCopy(node, data, length);
  }
  return true;
}

inline void pop(DocumentHandler* handler) {
  if (handler->top != nullptr) handler->top = handler->top->previous;
}

inline Node* topNode(const DocumentHandler* handler) {
  return handler->top != nullptr ? static_cast<Node*>(handler->top->element) : nullptr;
}

// What dhandHandler answers to an event, and does with it. Inlined where the
// event is a constant, so that only its own case remains.
[[gnu::always_inline]] inline int handleEvent(DocumentHandler* handler, int event, int code, const void* data,
                                              int length, int flags) {
  Node* top = topNode(handler);
  bool inDroppedElement = handler->droppedDepth > 0;
  bool taken = true;
  switch (event) {
    case PARSE_START_DOCUMENT:
      handler->incomplete = false;
      taken = push(handler, handler->document);
      break;
    case PARSE_END_DOCUMENT:
      if (inDroppedElement) {
        --handler->droppedDepth;
      } else {
        pop(handler);
      }
      return handler->incomplete ? 1 : 0;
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
        taken = startElement(handler, top, code);
      }
      break;
    case PARSE_ATTRIBUTE:
      if (!inDroppedElement && top != nullptr) taken = setAttribute(handler, top, code, data, length, flags);
      break;
    case PARSE_STRING:
      if (!inDroppedElement && top != nullptr) taken = addData(handler, top, NODE_TEXT, data, length, flags);
      break;
    case PARSE_OPAQUE:
      if (!inDroppedElement && top != nullptr) taken = addData(handler, top, NODE_BINARY, data, length, flags);
      break;
    case PARSE_SWITCH_PAGE:
      if (flags == 1) handler->tagPage = static_cast<uint8_t>(code);
      if (flags == 2) handler->attributePage = static_cast<uint8_t>(code);
      break;
    default:
      break;
  }
  if (!taken) handler->incomplete = true;
  return 0;
}

}  // namespace dorrit::builder

#endif
