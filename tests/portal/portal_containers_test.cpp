// The portal's containers against their rules and against a model: the hash
// table beside std::unordered_set after every step, the list's circle walked
// both ways, the pool's block accounting.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/access/portal_containers.h"

namespace {

// The table holds pointers to these and the test owns them, so a vector of records gets its full
// size before the first insert: growing it later would move them and leave the table with dead
// addresses.
struct Rec {
  uint32_t key;
};

using HashFn = uint32_t (*)(uint32_t);
uint32_t spread(uint32_t k) { return portal_hash_bytes(&k, sizeof k, 0); }
uint32_t clump(uint32_t k) { return k % 5; }        // long clusters that wrap
uint32_t constant(uint32_t) { return 27; }         // one cluster across the end
uint32_t identity(uint32_t k) { return k; }

// The callbacks are plain functions: the hash in use is chosen per test.
HashFn gHash = spread;
// The hash of an item and the hash of its key must agree, or a stored item could not be found
// again. Both go through gHash, which keeps them in step.
uint32_t itemHash(const void* item) { return gHash(static_cast<const Rec*>(item)->key); }
uint32_t keyHash(const void* key) { return gHash(*static_cast<const uint32_t*>(key)); }
// Unlike a comparison for sorting, a result other than 0 means equal here.
int keyMatch(const void* item, const void* key) {
  return static_cast<const Rec*>(item)->key == *static_cast<const uint32_t*>(key);
}

// Sets the hash before the table is made. The callbacks read gHash at every call, so it has to
// stay the same for as long as the table holds items; two owners with different hashes must not
// live at once.
struct TableOwner {
  explicit TableOwner(HashFn h, int shrinkable = 1, uint32_t slots = kPortalHashInitialSlots) {
    gHash = h;
    t = portal_hash_new(itemHash, keyHash, keyMatch, shrinkable, slots);
  }
  // Frees the table and not the records in it, which sit on the stack or in a vector of the test.
  ~TableOwner() { portal_hash_free(t); }
  PortalHash* t;
};

// Every stored item is found by its key, and the slot array holds exactly them.
void expectConsistent(const PortalHash* t, const std::unordered_set<Rec*>& model) {
  ASSERT_EQ(t->used, model.size());
  // At most half of the slots are in use, rounded down: 14 of 29 or 30 of 61.
  ASSERT_LE(t->used, t->slots / 2);
  size_t inSlots = 0;
  // Counting filled slots finds a pointer left behind or stored twice, which used alone would
  // hide. The lookups after it find an item that is in the array but cut off from its hash
  // position, as a careless remove or resize would leave it.
  for (uint32_t i = 0; i < t->slots; ++i) inSlots += t->slot[i] != nullptr;
  ASSERT_EQ(inSlots, model.size());
  for (Rec* r : model) ASSERT_EQ(portal_hash_find(t, &r->key), r) << "key " << r->key;
}

TEST(PortalHashBytes, WorkedValues) {
  struct Case {
    const char* data;
    uint32_t seed, want;
  };
  // Empty input gives back the seed unchanged, which with seed 0 is 0.
  for (const Case& c : {Case{"abc", 0, 0x00636264u}, Case{"abcd", 0, 0xb8142fa3u}, Case{"", 0, 0},
                        Case{"", 0x5eed1234u, 0x5eed1234u}})
    EXPECT_EQ(portal_hash_bytes(c.data, strlen(c.data), c.seed), c.want) << '"' << c.data << '"';
}

TEST(PortalHashBytes, EveryTailLengthReadsOnlyItsBytes) {
  // Bytes past the length must not change the result.
  const unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 0xee, 0xff};
  for (size_t n = 0; n <= 6; ++n) EXPECT_EQ(portal_hash_bytes(a, n, 7), portal_hash_bytes(b, n, 7)) << n;
  EXPECT_NE(portal_hash_bytes(a, 7, 7), portal_hash_bytes(b, 7, 7));
}

TEST(PortalHashRules, LoadFiguresOfEachSize) {
  struct Case {
    uint32_t used, slots;
    bool grows, full, shrinks;
  };
  // Full is half the slots rounded down, 14 for 29 and 30 for 61, while growth is due at about a
  // quarter, from 7 and 15. Shrinking starts far lower, at 1 of 61 or 2 of 125, so a table does
  // not flip between two sizes. With 29 slots it does not shrink even when empty.
  const Case cases[] = {
      {6, 29, false, false, false},  {7, 29, true, false, false},    {13, 29, true, false, false},
      {14, 29, true, true, false},   {0, 29, false, false, false},   {1, 29, false, false, false},
      {14, 61, false, false, false}, {15, 61, true, false, false},   {29, 61, true, false, false},
      {30, 61, true, true, false},   {1, 61, false, false, true},    {2, 61, false, false, false},
      {31, 125, false, false, false}, {32, 125, true, false, false}, {61, 125, true, false, false},
      {62, 125, true, true, false},  {2, 125, false, false, true},   {3, 125, false, false, false},
      {64, 253, false, false, false}, {65, 253, true, false, false}, {5, 253, false, false, true},
      {6, 253, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.used << " in " << c.slots);
    EXPECT_EQ(portalHashNeedsGrowth(c.used, c.slots), c.grows);
    EXPECT_EQ(portalHashIsFull(c.used, c.slots), c.full);
    EXPECT_EQ(portalHashMayShrink(c.used, c.slots), c.shrinks);
  }
}

TEST(PortalHash, GrowsAtTheFiguresAndKeepsEveryItem) {
  TableOwner o(spread);
  ASSERT_NE(o.t, nullptr);
  std::vector<Rec> recs(70);
  std::unordered_set<Rec*> model;
  // Slot count after inserting item i + 1.
  std::vector<uint32_t> slotsAfter;
  for (uint32_t i = 0; i < recs.size(); ++i) {
    recs[i].key = i * 7919;
    ASSERT_EQ(portal_hash_insert(o.t, &recs[i]), 0);
    model.insert(&recs[i]);
    slotsAfter.push_back(o.t->slots);
    expectConsistent(o.t, model);
  }
  // Index 6 is the seventh insert. Growth is decided on the count before the new item goes in:
  // seven items still fit in 29 slots, and the eighth insert finds 7 of 29 and grows first. A new
  // size is twice the old plus 3: 29, 61, 125, 253, 509.
  EXPECT_EQ(slotsAfter[6], 29u);   // 7 items, no growth
  EXPECT_EQ(slotsAfter[7], 61u);   // the 8th grows first
  EXPECT_EQ(slotsAfter[14], 61u);  // 15 in 61
  EXPECT_EQ(slotsAfter[15], 125u);
  EXPECT_EQ(slotsAfter[31], 125u);
  EXPECT_EQ(slotsAfter[32], 253u);
  EXPECT_EQ(slotsAfter[65], 509u);
}

TEST(PortalHash, ShrinksTo29WithOneItemLeftOnlyWhenShrinkable) {
  struct Case {
    int shrinkable;
    uint32_t wantSlots;
  };
  // The flag counts as set for the value 1 alone; 2 leaves the table at 61 slots just as 0 does.
  for (const Case& c : {Case{1, 29}, Case{0, 61}, Case{2, 61}}) {
    SCOPED_TRACE(c.shrinkable);
    TableOwner o(clump, c.shrinkable);
    // Ten items are enough to pass the growth at the eighth and end up in 61 slots.
    std::vector<Rec> recs(10);
    for (uint32_t i = 0; i < recs.size(); ++i) {
      recs[i].key = i;
      ASSERT_EQ(portal_hash_insert(o.t, &recs[i]), 0);
    }
    ASSERT_EQ(o.t->slots, 61u);
    std::unordered_set<Rec*> model;
    for (Rec& r : recs) model.insert(&r);
    for (size_t i = 0; i + 1 < recs.size(); ++i) {
      ASSERT_EQ(portal_hash_remove(o.t, &recs[i]), 0);
      model.erase(&recs[i]);
      expectConsistent(o.t, model);
      // True while at least two items are left. Two of 61 is still too many to shrink, so the
      // change to 29 slots must come with the removal that leaves one.
      if (i + 2 < recs.size()) {
        EXPECT_EQ(o.t->slots, 61u) << "shrank early, " << model.size() << " left";
      }
    }
    EXPECT_EQ(o.t->slots, c.wantSlots);
    EXPECT_EQ(portal_hash_find(o.t, &recs.back().key), &recs.back());
    // A table of 29 slots never shrinks further.
    ASSERT_EQ(portal_hash_remove(o.t, &recs.back()), 0);
    EXPECT_EQ(o.t->slots, c.wantSlots);
    EXPECT_EQ(o.t->used, 0u);
  }
}

TEST(PortalHash, RefusesDuplicatesAndForeignPointers) {
  // With one hash for everything the items collide, so they can be told apart only by comparing
  // them, not by where they lie.
  TableOwner o(constant);
  Rec a{1}, sameKeyAsA{1}, b{2};
  ASSERT_EQ(portal_hash_insert(o.t, &a), 0);
  ASSERT_EQ(portal_hash_insert(o.t, &b), 0);
  EXPECT_EQ(portal_hash_insert(o.t, &a), -1);
  EXPECT_EQ(o.t->used, 2u);
  // Same key, other pointer: not stored, so not removable.
  EXPECT_EQ(portal_hash_remove(o.t, &sameKeyAsA), -1);
  EXPECT_EQ(o.t->used, 2u);
  EXPECT_EQ(portal_hash_insert(nullptr, &a), -1);
  EXPECT_EQ(portal_hash_insert(o.t, nullptr), -1);
  EXPECT_EQ(portal_hash_remove(o.t, nullptr), -1);
  EXPECT_EQ(portal_hash_find(nullptr, &a.key), nullptr);
  const uint32_t missing = 3;
  EXPECT_EQ(portal_hash_find(o.t, &missing), nullptr);
}

TEST(PortalHash, FailedGrowthLeavesTheTableAsItWas) {
  TableOwner o(spread);
  std::vector<Rec> recs(8);
  std::unordered_set<Rec*> model;
  for (uint32_t i = 0; i < 7; ++i) {
    recs[i].key = 100 + i;
    ASSERT_EQ(portal_hash_insert(o.t, &recs[i]), 0);
    model.insert(&recs[i]);
  }
  // Growth needs a new slot array. Keeping the old address shows that the table did not let go of
  // its array before it had the new one.
  void** before = o.t->slot;
  pal_test_fail_next_allocs(1);
  recs[7].key = 200;
  // The insert is refused although 7 items in 29 slots leave room for more: a growth that is due
  // and fails is not skipped. Once memory is there again, the same insert succeeds and brings the
  // 61 slots.
  EXPECT_EQ(portal_hash_insert(o.t, &recs[7]), -1);
  EXPECT_EQ(o.t->slot, before);
  EXPECT_EQ(o.t->slots, 29u);
  expectConsistent(o.t, model);
  EXPECT_EQ(portal_hash_insert(o.t, &recs[7]), 0);
  EXPECT_EQ(o.t->slots, 61u);
}

TEST(PortalHash, CreationRefusesWhatItCannotHold) {
  gHash = spread;
  // No slots and a missing callback are refused, and a failed allocation gives null as well.
  // Freeing null is allowed, which lets TableOwner's destructor run after a failed creation.
  EXPECT_EQ(portal_hash_new(itemHash, keyHash, keyMatch, 1, 0), nullptr);
  EXPECT_EQ(portal_hash_new(nullptr, keyHash, keyMatch, 1, 29), nullptr);
  pal_test_fail_next_allocs(1);
  EXPECT_EQ(portal_hash_create(itemHash, keyHash, keyMatch), nullptr);
  portal_hash_free(nullptr);
}

// Random insert, find and remove against the model, after every step; the
// poor hashes make long clusters that wrap past the last slot.
TEST(PortalHash, MatchesTheModelUnderRandomChurn) {
  struct Case {
    const char* name;
    HashFn hash;
    int shrinkable;
    uint32_t slots;
  };
  // The one called fixed size still grows, since its inserts must succeed far beyond 29 slots; its
  // flag turns off shrinking. The tiny start begins with a single slot, so it has to grow almost
  // at once.
  const Case cases[] = {{"spread", spread, 1, 29},  {"clump", clump, 1, 29},     {"constant", constant, 1, 29},
                        {"identity", identity, 1, 29}, {"fixed size", clump, 0, 29}, {"tiny start", identity, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableOwner o(c.hash, c.shrinkable, c.slots);
    ASSERT_NE(o.t, nullptr);
    std::vector<Rec> recs(300);
    for (uint32_t i = 0; i < recs.size(); ++i) recs[i].key = i * 31;
    std::unordered_set<Rec*> model;
    // A fixed seed makes the run repeat exactly, so the step number in a failure message leads
    // back to the same state.
    std::mt19937 rng(12345);
    for (int step = 0; step < 6000; ++step) {
      Rec* r = &recs[rng() % recs.size()];
      // Bias towards growing, then towards emptying, so both grow and shrink run.
      const bool grow = (step / 1500) % 2 == 0;
      if (rng() % 100 < (grow ? 65u : 35u)) {
        // What the table must answer is worked out before the model changes: inserting a stored
        // record or removing an absent one gives -1. The model's own insert and erase do nothing
        // in those cases, so both sides stay equal.
        const int want = model.count(r) ? -1 : 0;
        ASSERT_EQ(portal_hash_insert(o.t, r), want) << "step " << step;
        model.insert(r);
      } else {
        const int want = model.count(r) ? 0 : -1;
        ASSERT_EQ(portal_hash_remove(o.t, r), want) << "step " << step;
        model.erase(r);
      }
      expectConsistent(o.t, model);
      const Rec& probe = recs[rng() % recs.size()];
      // The keys are multiples of 31 and all different, so finding a key is the same as that one
      // record being stored. This also covers keys that are absent, which expectConsistent does
      // not look up.
      EXPECT_EQ(portal_hash_find(o.t, &probe.key) != nullptr, model.count(const_cast<Rec*>(&probe)) == 1);
    }
  }
}

// The nodes of a list in order, walked forward; also checks the walk back.
std::vector<PortalListNode*> members(const PortalListNode* head) {
  // A broken prev link does not show in a forward walk, so both directions are collected and
  // compared. The owner check matters too, because unlinking and stepping go by that field.
  std::vector<PortalListNode*> fwd, back;
  for (PortalListNode* n = portal_list_first(head); n; n = portal_list_next(n)) fwd.push_back(n);
  for (PortalListNode* n = portal_list_last(head); n; n = portal_list_prev(n)) back.push_back(n);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(fwd, back);
  EXPECT_EQ(static_cast<size_t>(portal_list_count(head)), fwd.size());
  for (PortalListNode* n : fwd) EXPECT_EQ(n->owner, head);
  return fwd;
}

TEST(PortalList, EmptyListAndEnds) {
  PortalListNode head, a;
  portal_list_init(&head);
  EXPECT_EQ(portal_list_first(&head), nullptr);
  EXPECT_EQ(portal_list_last(&head), nullptr);
  EXPECT_EQ(portal_list_count(&head), 0);
  // An empty head is its own owner, while a node outside a list has a null one.
  EXPECT_EQ(head.owner, &head);
  portal_list_pushBack(&head, &a);
  EXPECT_EQ(portal_list_next(&a), nullptr);
  EXPECT_EQ(portal_list_prev(&a), nullptr);
  EXPECT_EQ(members(&head), std::vector<PortalListNode*>{&a});
}

// The calls are mixed to reach every way in: b; a b; a b d; then c before d, and e after d. In the
// last two the first argument is the node already in the list.
TEST(PortalList, InsertsInOrderAndUnlinkKeepsTheNodesOwnLinks) {
  PortalListNode head, a, b, c, d, e;
  portal_list_init(&head);
  portal_list_pushBack(&head, &b);
  portal_list_pushFront(&head, &a);
  portal_list_pushBack(&head, &d);
  portal_list_insertBefore(&d, &c);
  portal_list_insertAfter(&d, &e);
  EXPECT_EQ(members(&head), (std::vector<PortalListNode*>{&a, &b, &c, &d, &e}));
  // Unlinking joins the neighbours and clears the owner, but leaves the node's own prev and next.
  // portal_list_next goes by the owner and returns null for it, so a loop that unlinks must fetch
  // the next node first.
  portal_list_unlink(&c);
  EXPECT_EQ(c.owner, nullptr);
  EXPECT_EQ(c.prev, &b);
  EXPECT_EQ(c.next, &d);
  EXPECT_EQ(portal_list_next(&c), nullptr);
  EXPECT_EQ(members(&head), (std::vector<PortalListNode*>{&a, &b, &d, &e}));
  portal_list_unlink(&c);  // not in a list: nothing changes
  EXPECT_EQ(portal_list_count(&head), 4);
  portal_list_unlink(&a);
  portal_list_unlink(&e);
  EXPECT_EQ(members(&head), (std::vector<PortalListNode*>{&b, &d}));
}

TEST(PortalList, RerootMakesTheFirstMemberTheHead) {
  struct Case {
    int members;
  };
  for (const Case& c : {Case{0}, Case{1}, Case{2}, Case{5}}) {
    SCOPED_TRACE(c.members);
    PortalListNode head;
    std::array<PortalListNode, 5> nodes{};
    portal_list_init(&head);
    for (int i = 0; i < c.members; ++i) portal_list_pushBack(&head, &nodes[i]);
    // Takes the old head out of the circle and makes the first member the head in its place. The
    // new head is then no longer counted as a member: five nodes leave four. The remaining nodes
    // get the new owner, which members checks.
    PortalListNode* root = portal_list_reroot(&head);
    if (c.members == 0) {
      EXPECT_EQ(root, nullptr);
      continue;
    }
    ASSERT_EQ(root, &nodes[0]);
    EXPECT_EQ(root->owner, root);
    // In a circle the node before the head is the last one; with a single member that is the node
    // itself.
    EXPECT_EQ(root->prev, &nodes[c.members - 1]);
    std::vector<PortalListNode*> want;
    for (int i = 1; i < c.members; ++i) want.push_back(&nodes[i]);
    EXPECT_EQ(members(root), want);
    // The old head is no longer reached from the circle.
    for (PortalListNode* n : want) EXPECT_NE(n->next, &head);
  }
}

// 76 is not a multiple of 8, so on a 64-bit platform blocks laid end to end at this size would be
// misaligned for a list node unless the pool rounds the size up.
constexpr uint32_t kBlock = sizeof(PortalListNode) + 76;

struct PoolOwner {
  explicit PoolOwner(uint32_t count, uint32_t block = kBlock) : p(portal_mempool_new("authedPool", block, count)) {}
  ~PoolOwner() { portal_mempool_free(p); }
  PortalPool* p;
};

TEST(PortalPool, HandsOutEveryBlockOnceThenNone) {
  PoolOwner o(200);
  ASSERT_NE(o.p, nullptr);
  std::set<void*> got;
  for (int i = 0; i < 200; ++i) {
    void* b = portal_mempool_alloc(o.p);
    ASSERT_NE(b, nullptr) << i;
    // Filling the whole block would destroy a neighbour's links or the pool's own data if blocks
    // overlapped, and the next calls would then fail.
    std::memset(b, 0xa5, kBlock);  // the caller owns every byte
    got.insert(b);
  }
  EXPECT_EQ(got.size(), 200u);
  EXPECT_EQ(portal_mempool_alloc(o.p), nullptr);
  // The pool is empty at this point, so the released block is the one that can come back, and
  // exactly once.
  void* back = *got.begin();
  portal_mempool_release(o.p, back);
  EXPECT_EQ(o.p->used, 199u);
  EXPECT_EQ(portal_mempool_alloc(o.p), back);
  EXPECT_EQ(portal_mempool_alloc(o.p), nullptr);
}

TEST(PortalPool, HighestBlockFirstAndReleasedBlocksLast) {
  PoolOwner o(4);
  std::vector<void*> order;
  for (int i = 0; i < 4; ++i) order.push_back(portal_mempool_alloc(o.p));
  // The reversed order is ascending, so the blocks came from the highest address down.
  EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend()));
  for (void* b : order) portal_mempool_release(o.p, b);
  // Releasing twice must not lower the count, which would go below 0, nor queue the block a second
  // time; the next loop would otherwise get it twice.
  portal_mempool_release(o.p, order[0]);  // already free: ignored
  EXPECT_EQ(o.p->used, 0u);
  // Released to the tail: they come back in release order.
  for (void* b : order) EXPECT_EQ(portal_mempool_alloc(o.p), b);
}

TEST(PortalPool, ReleasesThatCannotBeRightChangeNothing) {
  PoolOwner o(3);
  char foreign[kBlock];
  void* b = portal_mempool_alloc(o.p);
  portal_mempool_release(o.p, foreign);
  // The address lies inside the pool's memory, so a check of the range alone would let it through;
  // it has to be the start of a block.
  portal_mempool_release(o.p, static_cast<char*>(b) + 8);  // inside a block, not its start
  portal_mempool_release(o.p, nullptr);
  portal_mempool_release(nullptr, b);
  EXPECT_EQ(o.p->used, 1u);

  PoolOwner fresh(3);
  // A true block start, but one that is already free. Drawing exactly three blocks afterwards
  // shows it was not put on the free list again.
  portal_mempool_release(fresh.p, fresh.p->memory);  // nothing handed out yet
  EXPECT_EQ(fresh.p->used, 0u);
  int n = 0;
  while (portal_mempool_alloc(fresh.p)) ++n;
  EXPECT_EQ(n, 3);
}

TEST(PortalPool, CreationRefusals) {
  struct Case {
    uint32_t block, count;
    int failAllocs, failMutexes;
    bool ok;
  };
  // A block must hold at least a list node: one byte less is refused and the exact size is
  // accepted. The last row has an odd size and must still give aligned blocks.
  const Case cases[] = {
      {16, 10, 0, 0, false},  {0, 10, 0, 0, false},    {sizeof(PortalListNode) - 1, 10, 0, 0, false},
      {sizeof(PortalListNode), 10, 0, 0, true}, {kBlock, 0, 0, 0, false}, {kBlock, 10, 1, 0, false},
      {kBlock, 10, 0, 1, false},  {kBlock + 3, 10, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block << " x " << c.count);
    pal_test_fail_next_allocs(c.failAllocs);
    pal_test_fail_next_mutexes(c.failMutexes);
    PortalPool* p = portal_mempool_new("t", c.block, c.count);
    // Cleared straight after the creation, so an injected failure that was not used up cannot
    // reach the calls that follow.
    pal_test_fail_next_allocs(0);
    pal_test_fail_next_mutexes(0);
    EXPECT_EQ(p != nullptr, c.ok);
    if (p) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(portal_mempool_alloc(p)) % alignof(PortalListNode), 0u);
      // One block is still out here; freeing the pool does not require that every block has come
      // back.
      EXPECT_EQ(portal_mempool_free(p), 0);
    }
  }
  EXPECT_EQ(portal_mempool_free(nullptr), -1);
  EXPECT_EQ(portal_mempool_alloc(nullptr), nullptr);
}

TEST(PortalPool, ThreadsTakingAndReturningKeepTheCount) {
  PoolOwner o(200);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&o] {
      std::vector<void*> held;
      for (int i = 0; i < 5000; ++i) {
        if (void* b = portal_mempool_alloc(o.p)) held.push_back(b);
        // A thread keeps at most 41 blocks for a moment, so four threads need no more than 164 of
        // the 200. Every third step also gives one back, which mixes taking and returning across
        // the threads.
        if (held.size() > 40 || (i % 3 == 0 && !held.empty())) {
          portal_mempool_release(o.p, held.back());
          held.pop_back();
        }
      }
      for (void* b : held) portal_mempool_release(o.p, b);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(o.p->used, 0u);
  // A right count could still hide a damaged free list, so the pool is emptied as well: 200
  // different addresses mean that no block was lost or queued twice.
  std::set<void*> got;
  while (void* b = portal_mempool_alloc(o.p)) got.insert(b);
  EXPECT_EQ(got.size(), 200u);
}

}  // namespace
