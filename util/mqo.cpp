#include "util/mqo.h"

void MQO::append(MQNODE* node) {
    if (node == nullptr)
        return;
    node->prev = last;
    node->next = nullptr;
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
}

MQNODE* MQO::removeFirst() {
    MQNODE* node = first;
    if (node == nullptr)
        return nullptr;
    first = node->next;
    if (first != nullptr)
        first->prev = nullptr;
    else
        last = nullptr;
    node->prev = nullptr;
    node->next = nullptr;
    return node;
}

MQNODE* MQO::remove(MQNODE* node) {
    // A node on no list has null links and is not our first; unlinking it
    // anyway would empty or corrupt this list.
    bool linkedBefore = node->prev != nullptr ? node->prev->next == node : first == node;
    bool linkedAfter = node->next != nullptr ? node->next->prev == node : last == node;
    if (!linkedBefore || !linkedAfter)
        return node;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        first = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        last = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
    return node;
}
