// The portal's hash table, list and pool driven by the input, against models
// after every step: a set of stored pointers, a vector for the list's order,
// a count of blocks handed out. The first byte picks the hash (one that
// spreads, one that clumps, one constant) and whether the table shrinks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "core/access/portal_containers.h"

namespace {

struct Item {
  PortalListNode node;  // first, as the portal's entries carry it
  uint32_t key;
};

uint32_t (*gHash)(uint32_t);
uint32_t spread(uint32_t k) { return portal_hash_bytes(&k, sizeof k, 0); }
uint32_t clump(uint32_t k) { return k % 3; }
uint32_t constant(uint32_t) { return 0xfffffff0u; }

uint32_t itemHash(const void* i) { return gHash(static_cast<const Item*>(i)->key); }
uint32_t keyHash(const void* k) { return gHash(*static_cast<const uint32_t*>(k)); }
int match(const void* i, const void* k) { return static_cast<const Item*>(i)->key == *static_cast<const uint32_t*>(k); }

void check(bool ok) {
  if (!ok) std::abort();
}

void checkTable(const PortalHash* t, const std::unordered_set<Item*>& model) {
  check(t->used == model.size() && t->used <= t->slots / 2);
  for (Item* i : model) check(portal_hash_find(t, &i->key) == i);
}

void checkList(const PortalListNode* head, const std::vector<Item*>& model) {
  check(portal_list_count(head) == static_cast<int32_t>(model.size()));
  size_t at = 0;
  for (const PortalListNode* n = portal_list_first(head); n; n = portal_list_next(n), ++at)
    check(at < model.size() && n == &model[at]->node && n->owner == head);
  check(at == model.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static uint32_t (*const hashes[])(uint32_t) = {spread, clump, constant};
  gHash = hashes[data[0] % 3];
  PortalHash* t = portal_hash_new(itemHash, keyHash, match, data[0] & 4 ? 1 : 0, 1 + data[0] % 40);
  PortalPool* pool = portal_mempool_new("fuzz", sizeof(Item) + 8, 8);
  check(t && pool);
  std::vector<Item> items(64);
  for (uint32_t i = 0; i < items.size(); ++i) items[i].key = i * 2654435761u;
  std::unordered_set<Item*> inTable;
  PortalListNode head;
  portal_list_init(&head);
  std::vector<Item*> inList;
  std::vector<void*> held;

  for (size_t p = 1; p + 1 < size; p += 2) {
    Item* it = &items[data[p + 1] % items.size()];
    switch (data[p] % 8) {
      case 0:
        check(portal_hash_insert(t, it) == (inTable.count(it) ? -1 : 0));
        inTable.insert(it);
        break;
      case 1:
        check(portal_hash_remove(t, it) == (inTable.count(it) ? 0 : -1));
        inTable.erase(it);
        break;
      case 2:
        check((portal_hash_find(t, &it->key) != nullptr) == (inTable.count(it) == 1));
        break;
      case 3:  // to the list's tail, or out of it
        if (std::find(inList.begin(), inList.end(), it) == inList.end()) {
          portal_list_pushBack(&head, &it->node);
          inList.push_back(it);
        } else {
          portal_list_unlink(&it->node);
          inList.erase(std::find(inList.begin(), inList.end(), it));
        }
        break;
      case 4:
        if (std::find(inList.begin(), inList.end(), it) == inList.end()) {
          portal_list_pushFront(&head, &it->node);
          inList.insert(inList.begin(), it);
        }
        break;
      case 5:
        if (void* b = portal_mempool_alloc(pool)) {
          check(std::find(held.begin(), held.end(), b) == held.end());
          held.push_back(b);
        } else {
          check(held.size() == pool->capacity);
        }
        break;
      case 6:
        if (!held.empty()) {
          const size_t at = data[p + 1] % held.size();
          portal_mempool_release(pool, held[at]);
          held.erase(held.begin() + static_cast<long>(at));
        } else {
          portal_mempool_release(pool, pool->memory);  // nothing out: ignored
        }
        break;
      case 7: {  // any address in the pool: only a held block's start is taken back
        unsigned char* at = pool->memory + data[p + 1];
        portal_mempool_release(pool, at);
        if (const auto h = std::find(held.begin(), held.end(), at); h != held.end()) held.erase(h);
        break;
      }
    }
    checkTable(t, inTable);
    checkList(&head, inList);
    check(pool->used == held.size());
  }
  portal_hash_free(t);
  portal_mempool_free(pool);
  return 0;
}
