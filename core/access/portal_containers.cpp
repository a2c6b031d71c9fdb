// The portal's hash table, intrusive list and block pool. The table never
// owns its items and keeps every item reachable from its home slot after
// each insertion and removal; the pool hands out only its own blocks.
#include "core/access/portal_containers.h"

#include <cstring>

namespace {

// Stores item pointers by hash with linear probing, links nodes into circular lists and hands out
// equal blocks of one allocation. Resizing the table goes back through its insertion path, so the
// load rules, the rebuild and the probing depend on each other. Removal closes the gap it leaves,
// because a lookup ends at the first empty slot. The pool builds on the list: a free block holds a
// list node in its first bytes, and taking or releasing the block unlinks or links that node under
// the pool's lock.
constexpr const char* kTag = "portal";

// An item and its key must hash to the same value: insertion and removal start from hashItem, a
// lookup from hashKey.
uint32_t homeOf(const PortalHash* t, const void* item) { return t->hashItem(item) % t->slots; }

// Linear probing without the load rules: the resize re-inserts through it.
int probeInsert(PortalHash* t, void* item) {
  for (uint32_t i = homeOf(t, item), n = 0; n < t->slots; i = (i + 1) % t->slots, ++n) {
    if (t->slot[i] == nullptr) {
      t->slot[i] = item;
      ++t->used;
      return 0;
    }
    // Duplicates are told by pointer, not by key: two items with equal keys are both stored, and a
    // lookup returns the first on the path.
    if (t->slot[i] == item) return -1;
  }
  return -1;
}

// Rebuilds into `newSlots` slots; on a failed allocation the table is as it was.
int resize(PortalHash* t, uint32_t newSlots) {
  auto** fresh = static_cast<void**>(pal_calloc(newSlots, sizeof(void*), kTag));
  if (fresh == nullptr) return -1;
  void** old = t->slot;
  const uint32_t oldSlots = t->slots;
  t->slot = fresh;
  t->slots = newSlots;
  // Each re-insertion counts its item again, so the count restarts at 0.
  t->used = 0;
  for (uint32_t i = 0; i < oldSlots; ++i)
    if (old[i] != nullptr) portal_hash_insert(t, old[i]);
  pal_free(old, kTag);
  return 0;
}

// Whether home `h` lies at or before hole `k` on the circle of `n` slots;
// clusters are shorter than half the circle, which decides the wrap.
bool homeNotAfterHole(uint32_t h, uint32_t k, uint32_t n) {
  const uint32_t half = n / 2;
  const uint32_t dist = h > k ? h - k : k - h;
  // With 29 slots, home 27 and hole 1 are 26 apart, more than 14, so the path wraps: both move on
  // by 14, to 12 and 15, and the home correctly comes first.
  if (dist > half) {
    h = (h + half) % n;
    k = (k + half) % n;
  }
  return h <= k;
}

void linkBetween(PortalListNode* prev, PortalListNode* next, PortalListNode* node, PortalListNode* owner) {
  // In an empty list prev and next are both the head, and the assignments still close the circle.
  // The node must be in no list, as its old links are overwritten.
  node->prev = prev;
  node->next = next;
  prev->next = node;
  next->prev = node;
  node->owner = owner;
  ++owner->count;
}

}  // namespace

bool portalHashNeedsGrowth(uint32_t used, uint32_t slots) {
  // With 29 slots, 6 stored items give 700 / 29 = 24 and no growth; 7 give 800 / 29 = 27, so the
  // eighth item brings 61 slots. The 64-bit product cannot wrap.
  return (static_cast<uint64_t>(used) + 1) * 100 / slots > 25;
}
bool portalHashIsFull(uint32_t used, uint32_t slots) { return used >= slots / 2; }
bool portalHashMayShrink(uint32_t used, uint32_t slots) {
  // 61 slots shrink back to 29 when one item is left (100 / 61 = 1), but not with two (200 / 61 =
  // 3).
  return slots >= 30 && static_cast<uint64_t>(used) * 100 / slots <= 1;
}

PortalHash* portal_hash_new(PortalHashItemFn hashItem, PortalHashKeyFn hashKey, PortalHashMatchFn match,
                            int shrinkable, uint32_t slots) {
  if (!hashItem || !hashKey || !match || slots == 0) return nullptr;
  auto* t = static_cast<PortalHash*>(pal_calloc(1, sizeof(PortalHash), kTag));
  if (t == nullptr) return nullptr;
  t->slot = static_cast<void**>(pal_calloc(slots, sizeof(void*), kTag));
  if (t->slot == nullptr) {
    pal_free(t, kTag);
    return nullptr;
  }
  t->hashItem = hashItem;
  t->hashKey = hashKey;
  t->match = match;
  t->slots = slots;
  t->shrinkable = shrinkable;
  return t;
}

PortalHash* portal_hash_create(PortalHashItemFn hashItem, PortalHashKeyFn hashKey, PortalHashMatchFn match) {
  return portal_hash_new(hashItem, hashKey, match, 1, kPortalHashInitialSlots);
}

int portal_hash_insert(PortalHash* t, void* item) {
  if (t == nullptr || item == nullptr) return -1;
  // Growth precedes the duplicate check, so inserting a stored item can enlarge the table and
  // still return -1. Near the 32-bit limit growth is skipped and the half-full rule alone decides.
  if (portalHashNeedsGrowth(t->used, t->slots) && t->slots <= (UINT32_MAX - 3) / 2 &&
      resize(t, 2 * t->slots + 3) != 0)
    return -1;
  if (portalHashIsFull(t->used, t->slots)) return -1;
  return probeInsert(t, item);
}

int portal_hash_remove(PortalHash* t, const void* item) {
  if (t == nullptr || item == nullptr) return -1;
  // The item must still hash as it did when inserted, or the search follows the wrong path.
  uint32_t hole = homeOf(t, item);
  for (uint32_t n = 0;; hole = (hole + 1) % t->slots, ++n) {
    if (n == t->slots || t->slot[hole] == nullptr) return -1;
    if (t->slot[hole] == item) break;
  }
  t->slot[hole] = nullptr;
  --t->used;
  // Re-insertion rebuilds every probe path, so a shrink needs no shift.
  if (t->shrinkable == 1 && portalHashMayShrink(t->used, t->slots) && resize(t, t->slots / 2 - 1) == 0)
    return 0;
  // Pulls later items of the cluster back. With homes 5, 5, 7 in slots 5, 6, 7, removing slot 5
  // moves the item of slot 6 there; the one in slot 7 stays, its home lying after the new hole 6.
  for (uint32_t j = (hole + 1) % t->slots; t->slot[j] != nullptr; j = (j + 1) % t->slots) {
    if (homeNotAfterHole(homeOf(t, t->slot[j]), hole, t->slots)) {
      t->slot[hole] = t->slot[j];
      t->slot[j] = nullptr;
      hole = j;
    }
  }
  return 0;
}

void* portal_hash_find(const PortalHash* t, const void* key) {
  if (t == nullptr) return nullptr;
  for (uint32_t i = t->hashKey(key) % t->slots, n = 0; n < t->slots && t->slot[i] != nullptr;
       i = (i + 1) % t->slots, ++n)
    if (t->match(t->slot[i], key)) return t->slot[i];
  return nullptr;
}

void portal_hash_free(PortalHash* t) {
  if (t == nullptr) return;
  pal_free(t->slot, kTag);
  pal_free(t, kTag);
}

uint32_t portal_hash_bytes(const void* data, size_t length, uint32_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t h = seed + static_cast<uint32_t>(length);
  for (; length >= 4; p += 4, length -= 4) {
    // Assembling the word byte by byte gives the same hash on either byte order and needs no
    // aligned input.
    h += uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    h += ~(h << 15);
    h ^= h >> 10;
    h += h << 3;
    h ^= h >> 6;
    h += ~(h << 11);
    h ^= h >> 16;
  }
  // The 1 to 3 bytes left over: for a length of 7, p now points at byte 4, so byte 6 enters here
  // and bytes 5 and 4 below.
  if (length == 3) h += uint32_t{p[2]} << 16;
  if (length >= 2) h ^= uint32_t{p[1]} << 8;
  if (length >= 1) h += p[0];
  return h;
}

void portal_list_init(PortalListNode* head) {
  head->next = head->prev = head->owner = head;
  head->count = 0;
}

PortalListNode* portal_list_first(const PortalListNode* head) {
  return head->next == head ? nullptr : head->next;
}

PortalListNode* portal_list_last(const PortalListNode* head) {
  return head->prev == head ? nullptr : head->prev;
}

PortalListNode* portal_list_next(const PortalListNode* node) {
  return node->owner == nullptr || node->next == node->owner ? nullptr : node->next;
}

PortalListNode* portal_list_prev(const PortalListNode* node) {
  return node->owner == nullptr || node->prev == node->owner ? nullptr : node->prev;
}

void portal_list_pushFront(PortalListNode* head, PortalListNode* node) { linkBetween(head, head->next, node, head); }
void portal_list_pushBack(PortalListNode* head, PortalListNode* node) { linkBetween(head->prev, head, node, head); }
void portal_list_insertBefore(PortalListNode* member, PortalListNode* node) {
  // The member must be in a list, since the count is raised through its owner.
  linkBetween(member->prev, member, node, member->owner);
}
void portal_list_insertAfter(PortalListNode* member, PortalListNode* node) {
  linkBetween(member, member->next, node, member->owner);
}

void portal_list_unlink(PortalListNode* node) {
  if (node->owner == nullptr) return;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  --node->owner->count;
  node->owner = nullptr;
}

int32_t portal_list_count(const PortalListNode* head) { return head->count; }

PortalListNode* portal_list_reroot(PortalListNode* head) {
  PortalListNode* root = portal_list_first(head);
  if (root == nullptr) return nullptr;
  PortalListNode* last = head->prev;
  root->prev = last;
  last->next = root;
  root->owner = root;
  root->count = head->count - 1;
  // Walking stops where next equals the owner, so each member must name the new head. The old head
  // keeps its links and count and needs portal_list_init before reuse.
  for (PortalListNode* n = root->next; n != root; n = n->next) n->owner = root;
  return root;
}

PortalPool* portal_mempool_new(const char* name, uint32_t blockSize, uint32_t count) {
  if (blockSize <= 16 || blockSize < sizeof(PortalListNode) || count == 0) return nullptr;
  // Blocks are carved from one allocation: keep each node aligned.
  constexpr uint32_t kAlign = alignof(PortalListNode);
  const uint64_t stride = (uint64_t{blockSize} + kAlign - 1) / kAlign * kAlign;
  // This bound also keeps the 32-bit offset i * blockSize below from wrapping.
  if (stride * count > UINT32_MAX) return nullptr;
  auto* pool = static_cast<PortalPool*>(pal_calloc(1, sizeof(PortalPool), kTag));
  if (pool == nullptr) return nullptr;
  pool->capacity = count;
  pool->blockSize = static_cast<uint32_t>(stride);
  // Only the pointer is kept, so the name must outlive the pool.
  pool->name = name;
  pool->lock = pal_mutex_create("portal_mem_pool_mutex");
  pool->memory = static_cast<unsigned char*>(pal_calloc(count, pool->blockSize, kTag));
  if (pool->lock == nullptr || pool->memory == nullptr) {
    if (pool->lock != nullptr) pal_mutex_destroy(pool->lock);
    pal_free(pool->memory, kTag);
    pal_free(pool, kTag);
    return nullptr;
  }
  portal_list_init(&pool->freeList);
  // Pushed in address order onto the front: the highest block goes out first.
  for (uint32_t i = 0; i < count; ++i)
    portal_list_pushFront(&pool->freeList, reinterpret_cast<PortalListNode*>(pool->memory + i * pool->blockSize));
  return pool;
}

void* portal_mempool_alloc(PortalPool* pool) {
  if (pool == nullptr) return nullptr;
  PalMutexHold hold(pool->lock);
  if (pool->used >= pool->capacity) return nullptr;
  PortalListNode* node = portal_list_first(&pool->freeList);
  if (node == nullptr) return nullptr;
  // The block is not cleared: it still carries the node, now with a null owner, and whatever its
  // last user left behind.
  portal_list_unlink(node);
  ++pool->used;
  return node;
}

void portal_mempool_release(PortalPool* pool, void* block) {
  if (pool == nullptr || block == nullptr) return;
  const auto* p = static_cast<unsigned char*>(block);
  const unsigned char* end = pool->memory + uint64_t{pool->capacity} * pool->blockSize;
  if (p < pool->memory || p >= end || (p - pool->memory) % pool->blockSize != 0) return;
  auto* node = static_cast<PortalListNode*>(block);
  PalMutexHold hold(pool->lock);
  // A block released twice would be linked twice and corrupt the free list.
  if (pool->used == 0 || node->owner == &pool->freeList) return;
  // A block must leave its user's list before its release, because linking overwrites the node.
  // Going to the back, it is reused after the blocks already free.
  portal_list_pushBack(&pool->freeList, node);
  --pool->used;
}

int portal_mempool_free(PortalPool* pool) {
  if (pool == nullptr) return -1;
  // Blocks still handed out become invalid here, and no other thread may be inside the pool.
  pal_free(pool->memory, kTag);
  pal_mutex_destroy(pool->lock);
  pal_free(pool, kTag);
  return 0;
}
