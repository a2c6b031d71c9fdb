// The chained hash table that indexes interface objects by a string key. The
// table never owns its objects: it links the hash node each object embeds, so
// one object can sit in several tables at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct hlist_node {
  hlist_node* next;
  hlist_node** pprev;  // the pointer that points here; null while in no table
  uint32_t hash;       // the object's key hash, so a lookup compares keys only where it matches
};

using hlist_hash_obj_func = uint32_t (*)(const void* obj);
using hlist_hash_key_func = uint32_t (*)(const void* key);
using hlist_hash_cmp_func = int (*)(const void* obj, const void* key);  // nonzero: obj has key
using hlist_hash_get_node_func = hlist_node* (*)(void* obj);
using hlist_hash_get_obj_func = void* (*)(hlist_node* node);

// One allocation: this header, then `buckets` bucket heads.
struct hlist_hash {
  hlist_hash_obj_func obj_hash;
  hlist_hash_key_func key_hash;
  hlist_hash_cmp_func cmp;
  hlist_hash_get_node_func node_of;
  hlist_hash_get_obj_func obj_of;
  uint32_t count;
  uint32_t buckets;

  hlist_node** heads() { return reinterpret_cast<hlist_node**>(this + 1); }
};
static_assert(sizeof(hlist_hash) % alignof(hlist_node*) == 0, "bucket heads follow the header");

// Every callback is required; `buckets` must be at least 1. An object with a
// key hashes as that key does (obj hash == key hash). Null on failure.
hlist_hash* hlist_hash_new(hlist_hash_obj_func objHash, hlist_hash_key_func keyHash, hlist_hash_cmp_func cmp,
                           hlist_hash_get_node_func nodeOf, hlist_hash_get_obj_func objOf, uint32_t buckets);
// Links `obj` at the head of its bucket; no search for an equal key. 0 or -1.
int hlist_hash_add(hlist_hash* table, void* obj);
// Unlinks `obj`. 0 or -1 (also when it is in no table).
int hlist_hash_remove(hlist_hash* table, void* obj);
// The most recently added object with `key`, or null.
void* hlist_hash_get(hlist_hash* table, const void* key);
// cb(obj, arg) for every object, bucket 0 first (its result is ignored); cb may
// remove the object it is given.
void hlist_hash_for_each(hlist_hash* table, int (*cb)(void* obj, void* arg), void* arg);
// Unlinks every object, then releases the table; the objects are left alone.
void hlist_hash_free(hlist_hash* table);

// The string hash of both interface tables; callers pass the length without
// the terminator and seed 0.
uint32_t hlist_string_hash(const void* bytes, size_t length, uint32_t seed);
