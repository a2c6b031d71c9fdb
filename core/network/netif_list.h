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

// cb(record, arg) for every record of type T on the list `head`, in order, its
// node at `offset`; the next node is read first, so cb may take its own record
// off the list (and free it). cb's results are ignored.
template <class T>
void list_walk(list_node* head, size_t offset, int (*cb)(T*, void*), void* arg) {
  for (list_node *n = head->next, *next; n != head; n = next) {
    next = n->next;
    cb(container_of<T>(n, offset), arg);
  }
}
