// The chained hash table of the interface objects and its string hash. Every
// failed check prints one line in the table's frame and leaves the table as it was.
#include "core/network/netif_hash.h"

#include <cstdlib>

#include "core/network/netif_msg.h"

#define HASH_ASSERT(...) NETIF_ASSERT("hlist_hash", __VA_ARGS__)

hlist_hash* hlist_hash_new(hlist_hash_obj_func objHash, hlist_hash_key_func keyHash, hlist_hash_cmp_func cmp,
                           hlist_hash_get_node_func nodeOf, hlist_hash_get_obj_func objOf, uint32_t buckets) {
  if (objHash == nullptr) return HASH_ASSERT("no hlist_hash_obj_func"), nullptr;
  if (keyHash == nullptr) return HASH_ASSERT("no hlist_hash_key_func"), nullptr;
  if (cmp == nullptr) return HASH_ASSERT("no hlist_hash_cmp_func"), nullptr;
  if (nodeOf == nullptr) return HASH_ASSERT("no hlist_hash_get_node_func"), nullptr;
  if (objOf == nullptr) return HASH_ASSERT("no hlist_hash_get_obj_func"), nullptr;
  // A table without buckets would divide by zero at the first add.
  if (buckets == 0) return HASH_ASSERT("no valid buckets"), nullptr;
  // The zeroed memory makes every bucket start empty, and the size is computed in size_t so that a
  // large bucket count is widened before the multiply.
  auto* t = static_cast<hlist_hash*>(calloc(1, sizeof(hlist_hash) + size_t{buckets} * sizeof(hlist_node*)));
  if (t == nullptr) return HASH_ASSERT("malloc hlist_hash failed"), nullptr;
  *t = hlist_hash{objHash, keyHash, cmp, nodeOf, objOf, 0, buckets};
  return t;
}

int hlist_hash_add(hlist_hash* table, void* obj) {
  if (table == nullptr) return HASH_ASSERT("no head parameter"), -1;
  if (obj == nullptr) return HASH_ASSERT("no object parameter"), -1;
  // A new object must arrive with a null pprev; leftover bytes there would read as already linked.
  hlist_node* n = table->node_of(obj);
  // Linking a node twice would tie its bucket into a loop.
  if (n->pprev != nullptr) return HASH_ASSERT("hashed object"), -1;
  // The full hash is stored, not the bucket number: with 16 buckets, 5 and 37 share bucket 5 but
  // are still told apart in a lookup.
  n->hash = table->obj_hash(obj);
  hlist_node** head = &table->heads()[n->hash % table->buckets];
  n->next = *head;
  // The old first node must now point back at this node's next field, because unlink writes
  // through that pointer.
  if (n->next != nullptr) n->next->pprev = &n->next;
  n->pprev = head;
  *head = n;
  ++table->count;
  return 0;
}

namespace {

// pprev is the bucket head or the previous node's next field, so the first node needs no special
// case and no bucket is computed. The count is left to the caller.
void unlink(hlist_node* n) {
  *n->pprev = n->next;
  if (n->next != nullptr) n->next->pprev = n->pprev;
  n->next = nullptr;
  // Null again, so the object can be added later and a second removal is refused.
  n->pprev = nullptr;
}

}  // namespace

int hlist_hash_remove(hlist_hash* table, void* obj) {
  if (table == nullptr) return HASH_ASSERT("no head parameter"), -1;
  if (obj == nullptr) return HASH_ASSERT("no object parameter"), -1;
  hlist_node* n = table->node_of(obj);
  // This shows only that the node is linked; the caller must pass the table that holds it, or the
  // wrong count drops.
  if (n->pprev == nullptr) return HASH_ASSERT("unhashed object"), -1;
  unlink(n);
  --table->count;
  return 0;
}

void* hlist_hash_get(hlist_hash* table, const void* key) {
  if (table == nullptr) return HASH_ASSERT("no head parameter"), nullptr;
  if (key == nullptr) return HASH_ASSERT("no key parameter"), nullptr;
  const uint32_t hash = table->key_hash(key);
  for (hlist_node* n = table->heads()[hash % table->buckets]; n != nullptr; n = n->next) {
    if (n->hash != hash) continue;
    void* obj = table->obj_of(n);
    // Nonzero means a match here, the reverse of strcmp.
    if (table->cmp(obj, key) != 0) return obj;
  }
  return nullptr;
}

void hlist_hash_for_each(hlist_hash* table, int (*cb)(void* obj, void* arg), void* arg) {
  if (table == nullptr) return HASH_ASSERT("no head parameter");
  if (cb == nullptr) return HASH_ASSERT("no cb_func parameter");
  for (uint32_t b = 0; b < table->buckets; ++b) {
    // The callback must not remove the object after its own, since next already points to it.
    for (hlist_node *n = table->heads()[b], *next; n != nullptr; n = next) {
      next = n->next;  // read first: the callback may remove this object
      cb(table->obj_of(n), arg);
    }
  }
}

void hlist_hash_free(hlist_hash* table) {
  if (table == nullptr) return;
  for (uint32_t b = 0; b < table->buckets; ++b) {
    while (hlist_node* n = table->heads()[b]) unlink(n);
  }
  table->count = 0;
  free(table);
}

uint32_t hlist_string_hash(const void* bytes, size_t length, uint32_t seed) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t a = seed;
  uint32_t b = static_cast<uint32_t>(length);
  size_t left = length;
  // Bytes are joined low first, so "abcd" reads as 0x64636261 on any byte order.
  for (; left >= 4; left -= 4, p += 4) {
    a += uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    b += a << 3;
    a += ~(b << 11);
    b ^= a >> 16;
  }
  // The tests overlap on purpose: three bytes left run all three lines, two the last two, one only
  // the last.
  if (left == 3) a += uint32_t{p[2]} << 16;
  if (left >= 2) b ^= uint32_t{p[1]} << 8;
  if (left >= 1) a += p[0];
  a ^= b >> 6;
  b += ~(a << 15);
  a ^= b >> 10;
  return a + b;
}
