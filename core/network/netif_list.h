// The doubly linked ring every list of the interface subsystem uses. A node
// also remembers the head of the list it is on; an empty head and an unlinked
// node point to themselves in all three fields.
#pragma once

#include <cstddef>

struct list_node {
  list_node* next;
  list_node* prev;
  list_node* head;
};
static_assert(sizeof(list_node) == 3 * sizeof(void*));

inline void list_init(list_node* n) { n->next = n->prev = n->head = n; }
inline bool list_empty(const list_node* head) { return head->next == head; }
// A node is on no list when it points to itself.
inline bool list_unlinked(const list_node* n) { return n->next == n; }

inline void list_add_tail(list_node* head, list_node* n) {
  n->prev = head->prev;
  n->next = head;
  n->head = head;
  head->prev->next = n;
  head->prev = n;
}

// Takes the node off its list (nothing when it is on none) and re-initialises it.
inline void list_del(list_node* n) {
  n->prev->next = n->next;
  n->next->prev = n->prev;
  list_init(n);
}

// The record of type T that embeds the member at `offset` (offsetof(T, member)).
template <class T>
T* container_of(void* member, size_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(member) - offset);
}
