// RING4: order after additions, removals keeping the last node and the cursor valid, pops.
#include <gtest/gtest.h>

#include <vector>

#include "engine/util4.h"

namespace {

struct Node {
  RINGLINK4 link;
  int id;
};

std::vector<int> forward(const RING4& list) {
  std::vector<int> ids;
  for (void* n = l4first(&list); n != nullptr; n = l4next(&list, n)) ids.push_back(static_cast<Node*>(n)->id);
  return ids;
}

std::vector<int> backward(const RING4& list) {
  std::vector<int> ids;
  for (void* n = l4last(&list); n != nullptr; n = l4prev(&list, n)) ids.push_back(static_cast<Node*>(n)->id);
  return ids;
}

TEST(Ring4, AddAfterKeepsTheCircle) {
  RING4 list{};
  Node n[4] = {{{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
  l4addAfter(&list, nullptr, &n[0]);  // into an empty list: the only node
  EXPECT_EQ(&n[0].link, list.lastNode);
  EXPECT_EQ(&n[0].link, n[0].link.next);
  l4addAfter(&list, &n[0], &n[1]);  // after the last: becomes the last
  l4addAfter(&list, &n[0], &n[2]);  // in the middle: the last stays
  l4add(&list, &n[3]);
  EXPECT_EQ((std::vector<int>{1, 3, 2, 4}), forward(list));
  EXPECT_EQ((std::vector<int>{4, 2, 3, 1}), backward(list));
  EXPECT_EQ(4, list.count);
  EXPECT_EQ(&n[0].link, list.lastNode->next);  // the first node is the last node's next
}

TEST(Ring4, RemoveMovesTheCursorAndTheLastNodeBack) {
  RING4 list{};
  Node n[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
  for (Node& x : n) l4add(&list, &x);
  list.selected = &n[1].link;
  l4remove(&list, &n[1]);
  EXPECT_EQ(&n[0].link, list.selected);
  EXPECT_EQ((std::vector<int>{1, 3}), forward(list));

  list.selected = &n[0].link;
  l4remove(&list, &n[0]);  // the first node's previous is the last node
  EXPECT_EQ(&n[2].link, list.selected);
  l4remove(&list, &n[2]);  // alone
  EXPECT_EQ(nullptr, list.selected);
  EXPECT_EQ(nullptr, list.lastNode);
  EXPECT_EQ(0, list.count);
  EXPECT_EQ(nullptr, l4first(&list));
  l4remove(&list, &n[2]);  // removing from an empty list does nothing
  EXPECT_EQ(0, list.count);
}

TEST(Ring4, PopTakesTheLastNode) {
  RING4 list{};
  EXPECT_EQ(nullptr, l4pop(&list));
  Node a{{}, 1};
  Node b{{}, 2};
  l4add(&list, &a);
  l4add(&list, &b);
  EXPECT_EQ(&b, l4pop(&list));
  EXPECT_EQ(&a.link, list.lastNode);
  list.selected = &a.link;
  EXPECT_EQ(&a, l4pop(&list));  // one node: the list is empty and the cursor cleared
  EXPECT_EQ(nullptr, list.lastNode);
  EXPECT_EQ(nullptr, list.selected);
  EXPECT_EQ(0, list.count);
}

TEST(Ring4, NullArgumentsDoNothing) {
  RING4 list{};
  Node a{{}, 1};
  l4addAfter(nullptr, nullptr, &a);
  l4addAfter(&list, nullptr, nullptr);
  l4remove(nullptr, &a);
  EXPECT_EQ(nullptr, l4pop(nullptr));
  EXPECT_EQ(nullptr, l4first(nullptr));
  EXPECT_EQ(nullptr, l4next(nullptr, &a));
  EXPECT_EQ(0, list.count);
}

}  // namespace
