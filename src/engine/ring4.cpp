// RING4: the engine's intrusive circular list. Every node starts with its RINGLINK4.
#include "engine/util4.h"

namespace {

RINGLINK4* link_of(void* node) { return static_cast<RINGLINK4*>(node); }
const RINGLINK4* link_of(const void* node) { return static_cast<const RINGLINK4*>(node); }

}  // namespace

// Inserts node after anchor. A null anchor means after the last node, so the new node becomes the
// last one. The list's count goes up on every call, so node must not already be in a list.
void l4addAfter(RING4* list, void* anchor, void* node) {
  if (list == nullptr || node == nullptr) return;
  RINGLINK4* n = link_of(node);
  // In an empty list the node links to itself and is both first and last, since the first node is
  // always lastNode->next.
  if (list->lastNode == nullptr) {
    n->next = n;
    n->prev = n;
    list->lastNode = n;
  } else {
    RINGLINK4* a = anchor != nullptr ? link_of(anchor) : list->lastNode;
    n->prev = a;
    n->next = a->next;
    a->next->prev = n;
    a->next = n;
    // Inserting after the last node makes the new node last, which is how l4add appends at the
    // end.
    if (a == list->lastNode) list->lastNode = n;
  }
  ++list->count;
}

void l4add(RING4* list, void* node) {
  if (list == nullptr) return;
  l4addAfter(list, list->lastNode, node);
}

void l4remove(RING4* list, void* node) {
  if (list == nullptr || node == nullptr || list->lastNode == nullptr) return;
  RINGLINK4* n = link_of(node);
  const bool alone = n->next == n;
  // The selected node and the last node each step back to the previous node, or become null when
  // node was the only one.
  if (list->selected == n) list->selected = alone ? nullptr : n->prev;
  if (list->lastNode == n) list->lastNode = alone ? nullptr : n->prev;
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->next = nullptr;
  n->prev = nullptr;
  --list->count;
}

// Removes and returns the last node, which is the one most recently added by l4add.
void* l4pop(RING4* list) {
  if (list == nullptr || list->lastNode == nullptr) return nullptr;
  RINGLINK4* last = list->lastNode;
  l4remove(list, last);
  return last;
}

void* l4first(const RING4* list) {
  return list != nullptr && list->lastNode != nullptr ? list->lastNode->next : nullptr;
}

void* l4last(const RING4* list) { return list != nullptr ? list->lastNode : nullptr; }

// A null node starts at the first node. Stepping past the last node gives null, so a loop over a
// ring of three nodes stops after three steps instead of going round again.
void* l4next(const RING4* list, const void* node) {
  if (node == nullptr) return l4first(list);
  if (list == nullptr || node == list->lastNode) return nullptr;
  return link_of(node)->next;
}

void* l4prev(const RING4* list, const void* node) {
  if (node == nullptr) return l4last(list);
  if (list == nullptr || link_of(node) == l4first(list)) return nullptr;
  return link_of(node)->prev;
}
