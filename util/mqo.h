// Intrusive doubly linked list: MQNODE is the base of every element, MQO the
// list head. Neither allocates nor frees elements, and neither locks: every
// user guards its list with its own lock (and takes it around each step of a
// walk when other threads may change the list).
#pragma once

struct MQNODE {
    MQNODE* prev = nullptr; // towards first; null for the first element
    MQNODE* next = nullptr; // towards last; null for the last element
};

struct MQO {
    MQNODE* first = nullptr; // oldest element
    MQNODE* last = nullptr;  // newest element

    // Links node after last; a null node is ignored.
    void append(MQNODE* node);
    // Unlinks and returns the oldest element (links cleared), or null.
    MQNODE* removeFirst();
    // Unlinks node from this list and clears its links; a node that is not
    // linked into this list (checked through its neighbours) is left as it is.
    MQNODE* remove(MQNODE* node);
};
