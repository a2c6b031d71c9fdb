// The portal's client table under its load: 200 entries keyed by MAC and
// interface name, with churn (each step finds one client, removes one and
// adds another), against std::unordered_set of the same pointers with the
// same hash and key match in the same run. Prints both and the ratio
// (aim: within 1.5x). Runs on the host.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

#include "core/access/portal_containers.h"

namespace {

constexpr int kRounds = 7;
constexpr size_t kClients = 200;
constexpr size_t kSteps = 200000;

struct Key {
  unsigned char mac[6];
  char ifName[16];  // zero-filled: the hash covers all 16 bytes
};
struct Entry {
  PortalListNode node;
  Key key;
};

uint32_t keyHashOf(const Key& k) { return portal_hash_bytes(k.ifName, 16, portal_hash_bytes(k.mac, 6, 0)); }
bool sameKey(const Key& a, const Key& b) {
  return std::memcmp(a.mac, b.mac, 6) == 0 && std::strncmp(a.ifName, b.ifName, 16) == 0;
}
uint32_t itemHash(const void* e) { return keyHashOf(static_cast<const Entry*>(e)->key); }
uint32_t keyHash(const void* k) { return keyHashOf(*static_cast<const Key*>(k)); }
int match(const void* e, const void* k) { return sameKey(static_cast<const Entry*>(e)->key, *static_cast<const Key*>(k)); }

struct SetHash {
  using is_transparent = void;
  size_t operator()(const Entry* e) const { return keyHashOf(e->key); }
  size_t operator()(const Key& k) const { return keyHashOf(k); }
};
struct SetEq {
  using is_transparent = void;
  bool operator()(const Entry* a, const Entry* b) const { return a == b; }
  bool operator()(const Key& k, const Entry* e) const { return sameKey(e->key, k); }
  bool operator()(const Entry* e, const Key& k) const { return sameKey(e->key, k); }
};

struct Step {
  uint32_t find, out, in;  // entry indexes
};

template <typename Fn>
double bestNanosPerStep(Fn fn) {
  double best = 1e30;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns / kSteps);
  }
  return best;
}

}  // namespace

int main() {
  // Twice the table's load: half stored, half waiting to come in.
  std::vector<Entry> entries(2 * kClients);
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    const unsigned char mac[6] = {0x02, 0x10, 0x20, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i),
                                  0x01};
    std::memcpy(e.key.mac, mac, 6);
    std::snprintf(e.key.ifName, sizeof e.key.ifName, "wlan%zu.%zu", i % 2, i % 8);
  }
  // One sequence for both: keeps exactly 200 stored.
  std::vector<Step> steps;
  {
    std::vector<uint32_t> in, out;
    for (uint32_t i = 0; i < kClients; ++i) in.push_back(i);
    for (uint32_t i = kClients; i < entries.size(); ++i) out.push_back(i);
    std::mt19937 rng(7);
    for (size_t s = 0; s < kSteps; ++s) {
      const size_t a = rng() % in.size(), b = rng() % out.size();
      steps.push_back({static_cast<uint32_t>(rng() % entries.size()), in[a], out[b]});
      std::swap(in[a], out[b]);
    }
  }
  size_t found = 0;
  const double table = bestNanosPerStep([&] {
    PortalHash* t = portal_hash_create(itemHash, keyHash, match);
    for (size_t i = 0; i < kClients; ++i) portal_hash_insert(t, &entries[i]);
    for (const Step& s : steps) {
      found += portal_hash_find(t, &entries[s.find].key) != nullptr;
      portal_hash_remove(t, &entries[s.out]);
      portal_hash_insert(t, &entries[s.in]);
    }
    portal_hash_free(t);
  });
  const double floor = bestNanosPerStep([&] {
    std::unordered_set<Entry*, SetHash, SetEq> set;
    for (size_t i = 0; i < kClients; ++i) set.insert(&entries[i]);
    for (const Step& s : steps) {
      found += set.find(entries[s.find].key) != set.end();
      set.erase(&entries[s.out]);
      set.insert(&entries[s.in]);
    }
  });
  std::printf("portal table, 200 clients with churn: %.1f ns a step (find + remove + insert)\n", table);
  std::printf("std::unordered_set, same hash:         %.1f ns a step\n", floor);
  std::printf("ratio %.2f (aim: within 1.5)   [%zu found]\n", table / floor, found);
  return 0;
}
