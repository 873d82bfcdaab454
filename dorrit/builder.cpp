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
// When the tree cannot take an element (its allocator is out of memory),
// the element and everything inside it are left out and the rest of the
// document is still built; so is an attribute, a text or opaque data that
// cannot be had. Such a tree is not the document that was sent: the handler
// then answers the document's end with 1 (the parse's result becomes 1), so
// that a caller which watches for incomplete documents (DocumentWatch in
// wbxml.h) never takes it for a whole one.
#include <cstdint>

#include "dorrit/builder.h"
#include "dorrit/internal.h"
#include "dorrit/wbxml.h"

namespace {

using dorrit::wbxml::kEventInInput;
using dorrit::wbxml::kEventNotUtf8;

constexpr unsigned kMayBorrow = 1;
constexpr int kStackChunkSize = 256;

bool alignedForText(const void* data) { return reinterpret_cast<uintptr_t>(data) % alignof(tchar) == 0; }

}  // namespace

namespace dorrit::builder {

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

bool startElement(DocumentHandler* handler, Node* top, int code) {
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

bool setAttribute(DocumentHandler* handler, Node* top, int code, const void* data, int length, int flags) {
  bool borrow = sizeof(tchar) == 1 && (handler->flags & kMayBorrow) && (flags & kEventInInput) &&
                (flags & kEventNotUtf8);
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
bool addData(DocumentHandler* handler, Node* top, int type, const void* data, int length, int flags) {
  int64_t bytes = type == NODE_TEXT ? length / static_cast<int>(sizeof(tchar)) * int64_t{sizeof(tchar)} : length;
  bool borrow = (handler->flags & kMayBorrow) && (flags & kEventInInput) && (type == NODE_BINARY || alignedForText(data));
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

}  // namespace dorrit::builder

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
  return dorrit::builder::handleEvent(static_cast<DocumentHandler*>(context), event, code, data, length, flags);
}

}  // extern "C"
