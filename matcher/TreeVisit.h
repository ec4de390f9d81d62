// VisitTrees: the one traversal of pattern trees outside the line walk, for
// dumping, destroying, indexing and counting them. No recursion and no
// allocation: it goes down through FirstChild, along through NextSibling and
// back up through Parent, so a tree of any depth is visited in constant
// stack space, and a destroyed tree needs no memory to be destroyed.
//
// The caller supplies two visits: Pre(node, depth) before the node's
// children (returning false skips them), and Post(node, depth) after them.
// Nodes are visited in preorder, each list from its head, each whole subtree
// before the next sibling. For the list  A(B(C), D)  E  the calls are
//   Pre A, Pre B, Pre C, Post C, Post B, Pre D, Post D, Post A, Pre E, Post E
// with depths 0 1 2 2 1 1 1 0 0 0. A dump writes "{..." in Pre and "}" in
// Post; destruction releases a node in Post, when its children are gone.
//
// Post may release the node it is handed: the traversal reads the node's
// NextSibling and Parent before the call and never touches it afterwards.
// Pre must leave the node and its list in place. Tested by
// tests/matcher/TreeVisitTest.cpp.
#pragma once

#include <cstddef>

#include "matcher/Forest.h"

namespace vizad {

// Visits the list that begins at `head` (a root list or a child list; null:
// nothing) and every subtree below it. `Node` is PatternNode or const
// PatternNode; the Parent links must be right, as Registry keeps them.
template <typename Node, typename Visitor>
void VisitTrees(Node* head, Visitor&& visitor) {
  if (head == nullptr) return;
  Node* const above = head->Parent;  // the list's parent: the traversal ends there
  std::size_t depth = 0;
  Node* node = head;
  for (;;) {
    if (visitor.Pre(node, depth) && node->FirstChild != nullptr) {
      node = node->FirstChild;
      ++depth;
      continue;
    }
    for (;;) {  // the node's children are done: finish it, then its finished ancestors
      Node* const next = node->NextSibling;
      Node* const parent = node->Parent;
      visitor.Post(node, depth);  // may release `node`
      if (next != nullptr) {
        node = next;
        break;
      }
      if (parent == above) return;
      node = parent;
      --depth;
    }
  }
}

}  // namespace vizad
