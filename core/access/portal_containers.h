// The portal's small generic containers: an open-addressing hash table of
// item pointers that grows and shrinks by itself, an intrusive circular list
// whose head counts its members, and a fixed-block pool with its own lock.
// None owns what it holds; the table and the list are serialised by their user.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rt/pal.h"

using PortalHashItemFn = uint32_t (*)(const void* item);
using PortalHashKeyFn = uint32_t (*)(const void* key);
// Non-zero when `item` has `key`.
using PortalHashMatchFn = int (*)(const void* item, const void* key);

struct PortalHash {
  PortalHashItemFn hashItem;
  PortalHashKeyFn hashKey;
  PortalHashMatchFn match;
  uint32_t used;
  uint32_t slots;
  int32_t shrinkable;  // 1 allows automatic shrinking
  void** slot;         // nullptr: empty
};

constexpr uint32_t kPortalHashInitialSlots = 29;

// New empty table, or nullptr when an allocation fails or `slots` is 0.
PortalHash* portal_hash_new(PortalHashItemFn hashItem, PortalHashKeyFn hashKey, PortalHashMatchFn match,
                            int shrinkable, uint32_t slots);
// Shrinkable, 29 slots.
PortalHash* portal_hash_create(PortalHashItemFn hashItem, PortalHashKeyFn hashKey, PortalHashMatchFn match);
// 0 stored; -1 full, already present, growth failed or a missing argument.
int portal_hash_insert(PortalHash* table, void* item);
// Removes the stored pointer itself: 0, or -1 when it is not stored.
int portal_hash_remove(PortalHash* table, const void* item);
// The first item on the probe path that matches `key`, or nullptr.
void* portal_hash_find(const PortalHash* table, const void* key);
// Frees the slots and the table, never the items; nullptr is ignored.
void portal_hash_free(PortalHash* table);
uint32_t portal_hash_bytes(const void* data, size_t length, uint32_t seed);

// The table's load rules, by count: grow before storing the next item,
// refuse as full, shrink after a removal (when shrinkable).
bool portalHashNeedsGrowth(uint32_t used, uint32_t slots);
bool portalHashIsFull(uint32_t used, uint32_t slots);
bool portalHashMayShrink(uint32_t used, uint32_t slots);

// A member begins with its node; its payload follows right behind it.
struct PortalListNode {
  PortalListNode* next;
  PortalListNode* prev;
  PortalListNode* owner;  // the head; a head's owner is itself; nullptr outside a list
  int32_t count;          // members, kept in the head only
};

void portal_list_init(PortalListNode* head);
PortalListNode* portal_list_first(const PortalListNode* head);
PortalListNode* portal_list_last(const PortalListNode* head);
// nullptr past either end (and for a node in no list).
PortalListNode* portal_list_next(const PortalListNode* node);
PortalListNode* portal_list_prev(const PortalListNode* node);
void portal_list_pushFront(PortalListNode* head, PortalListNode* node);
void portal_list_pushBack(PortalListNode* head, PortalListNode* node);
void portal_list_insertBefore(PortalListNode* member, PortalListNode* node);
void portal_list_insertAfter(PortalListNode* member, PortalListNode* node);
// Leaves the node's own next and prev as they were; owner becomes nullptr.
void portal_list_unlink(PortalListNode* node);
int32_t portal_list_count(const PortalListNode* head);
// The first member becomes the head of the others; nullptr for an empty list.
PortalListNode* portal_list_reroot(PortalListNode* head);

struct PortalPool {
  uint32_t capacity;
  uint32_t used;
  uint32_t blockSize;  // the stride: rounded up so every block's node is aligned
  PortalListNode freeList;
  const char* name;
  unsigned char* memory;
  pal_mutex_t lock;
};

// nullptr when blockSize is 16 or less (or smaller than a node here), the
// count is 0, or an allocation fails.
PortalPool* portal_mempool_new(const char* name, uint32_t blockSize, uint32_t count);
void* portal_mempool_alloc(PortalPool* pool);
// Ignored for a missing pool or block, a block that is not one of the pool's,
// a block that is already free, and while nothing is handed out.
void portal_mempool_release(PortalPool* pool, void* block);
// 0, or -1 for a missing pool.
int portal_mempool_free(PortalPool* pool);
