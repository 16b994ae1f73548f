// The binding code's lists are C chains of zero-filled CoreZMalloc nodes
// linked through Next behind a process-wide head. NodeChain works on such a
// head: nodes are appended at the tail and taken out by unlinking, so a
// list keeps the order in which its nodes were added.
#pragma once

#include "coreutil_internal.h"

#include <cstddef>

namespace morix::storage {

template <class Node>
class NodeChain {
public:
    explicit NodeChain(Node*& head) : head_(head) {}

    bool empty() const { return head_ == nullptr; }

    std::size_t count() const {
        std::size_t n = 0;
        for (const Node* node = head_; node != nullptr; node = node->Next) ++n;
        return n;
    }

    // The first node `matches` accepts, or null.
    template <class Match>
    Node* first(Match matches) const {
        for (Node* node = head_; node != nullptr; node = node->Next)
            if (matches(*node)) return node;
        return nullptr;
    }

    // The position (0 at the head) of the first node `matches` accepts, or -1.
    template <class Match>
    int position(Match matches) const {
        int at = 0;
        for (const Node* node = head_; node != nullptr; node = node->Next, ++at)
            if (matches(*node)) return at;
        return -1;
    }

    template <class Each>
    void for_each(Each each) const {
        for (Node* node = head_; node != nullptr; node = node->Next) each(*node);
    }

    // A zero-filled node appended at the tail, or null when memory is short
    // (the list is then unchanged).
    Node* append_new() {
        auto* node = static_cast<Node*>(CoreZMalloc(sizeof(Node)));
        if (node != nullptr) append(node);
        return node;
    }

    // Unlinks and frees the first node `matches` accepts; false when none.
    template <class Match>
    bool erase_first(Match matches) {
        for (Node** link = &head_; *link != nullptr; link = &(*link)->Next) {
            if (!matches(**link)) continue;
            Node* node = *link;
            *link = node->Next;
            CoreFree(node);
            return true;
        }
        return false;
    }

    // Frees every node (`each` sees each one first) and empties the list.
    template <class Each>
    void free(Each each) {
        free_chain(head_, &Node::Next, each);
    }
    void free() { free_chain(head_, &Node::Next); }

private:
    void append(Node* node) {
        node->Next = nullptr;
        Node** tail = &head_;
        while (*tail != nullptr) tail = &(*tail)->Next;
        *tail = node;
    }

    Node*& head_;
};

}  // namespace morix::storage
