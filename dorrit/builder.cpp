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

constexpr int kStackChunkSize = 256;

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
  return dorrit::builder::handleEvent(static_cast<DocumentHandler*>(context), event, code, data, length, flags);
}

}  // extern "C"
