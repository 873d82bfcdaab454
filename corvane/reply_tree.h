// Reading the configuration reply's tree: the children of an element in
// order, without the per-step searches of the sibling calls.
#ifndef TELVAR_CORVANE_REPLY_TREE_H
#define TELVAR_CORVANE_REPLY_TREE_H

#include <vector>

#include "common/dorrit.h"

namespace corvane {

// The element children of node, in order; only those with the tag when tag
// is not 0.
inline std::vector<Node*> childElements(Node* node, int tag = 0) {
  std::vector<Node*> out;
  List* children = node != nullptr ? nodeChildren(node) : nullptr;
  if (children == nullptr) return out;
  for (ListPosition* position = listHeadPosition(children); position != nullptr;) {
    Node* child = static_cast<Node*>(listNext(children, &position));
    if (child != nullptr && nodeType(child) == NODE_ELEMENT && (tag == 0 || nodeTag(child) == tag)) {
      out.push_back(child);
    }
  }
  return out;
}

// The first element child with the tag, or NULL.
inline Node* firstChildElement(Node* node, int tag) {
  return node != nullptr ? nodeFindChildByTag(node, nullptr, tag) : nullptr;
}

}  // namespace corvane

#endif
