/*
 * Exercises MQO, a doubly linked list whose nodes carry their own links, using items that live on
 * each test's stack. The tests change a list and then let expectOrder walk it from first, so
 * order, back links and last are checked together.
 */
#include <gtest/gtest.h>

#include "util/mqo.h"

namespace {

struct Item : MQNODE {
    explicit Item(int v) : value(v) {}
    int value;
};

// Checks both directions of the links against the expected order.
void expectOrder(const MQO& list, std::initializer_list<const Item*> items) {
    const MQNODE* expectedPrev = nullptr;
    const MQNODE* node = list.first;
    for (const Item* item : items) {
        // A failed ASSERT leaves this helper before node->prev is read, which matters when the
        // chain ends early and node is null.
        ASSERT_EQ(node, item);
        EXPECT_EQ(node->prev, expectedPrev);
        expectedPrev = node;
        node = node->next;
    }
    // Catches an extra node at the end. For an empty expectation the loop never runs, so first and
    // last must both be null.
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(list.last, expectedPrev);
}

TEST(MQO, AppendThenRemoveFirstKeepsOrderAndEmpties) {
    MQO list;
    Item a(1), b(2), c(3);
    list.append(&a);
    list.append(nullptr); // ignored
    list.append(&b);
    list.append(&c);
    expectOrder(list, {&a, &b, &c});
    EXPECT_EQ(list.removeFirst(), &a);
    EXPECT_EQ(a.prev, nullptr);
    EXPECT_EQ(a.next, nullptr);
    expectOrder(list, {&b, &c});
    EXPECT_EQ(list.removeFirst(), &b);
    EXPECT_EQ(list.removeFirst(), &c);
    EXPECT_EQ(list.removeFirst(), nullptr);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
}

TEST(MQO, RemoveFromMiddleAndEnds) {
    MQO list;
    Item a(1), b(2), c(3);
    list.append(&a);
    list.append(&b);
    list.append(&c);
    EXPECT_EQ(list.remove(&b), &b);
    EXPECT_EQ(b.prev, nullptr);
    EXPECT_EQ(b.next, nullptr);
    expectOrder(list, {&a, &c});
    list.remove(&c);
    expectOrder(list, {&a});
    list.remove(&a);
    expectOrder(list, {});
    // A removed node can go back on.
    list.append(&b);
    list.append(&a);
    expectOrder(list, {&b, &a});
}

TEST(MQO, RemovingANodeOnNoListChangesNothing) {
    MQO list;
    Item a(1), b(2), stray(3);
    list.append(&a);
    list.append(&b);
    // remove hands back its argument even for a node it did not unlink, so the result does not
    // tell whether anything changed.
    EXPECT_EQ(list.remove(&stray), &stray);
    expectOrder(list, {&a, &b});
    MQO empty;
    empty.remove(&stray);
    EXPECT_EQ(empty.first, nullptr);
    EXPECT_EQ(empty.last, nullptr);
}

} // namespace
