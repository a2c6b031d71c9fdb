// The interface layer without a device: the string hash, the hash table, the
// alias rule, the /proc/net/dev line reader, the VLAN objects, the checks that
// refuse a request before it reaches the kernel, and the real ioctls in a
// private network namespace of a child process.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/network/netif_hash.h"
#include "core/network/netif_list.h"
#include "core/network/netif_objects.h"
#include "core/network/netif_sys.h"
#include "platform/rt/pal.h"
#include "tests/support/log_capture.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The text can be fetched once for each capture, so tests that look at it repeatedly keep it in a
// string.
std::string capturedOut() {
  fflush(stdout);
  return GetCapturedStdout();
}

// True when `out` is exactly one line of `module`'s frame from `op` with `text`.
bool isFrameLine(const std::string& out, const std::string& op, const std::string& module, const std::string& text) {
  // A frame looks like "[vlan_get 12]vlan assert failed: !!!text!!!\r\n". The number is the one
  // part that callers cannot predict, so head and tail are compared exactly and the number just by
  // its digits.
  const std::string head = "[" + op + " ";
  const std::string tail = "]" + module + " assert failed: !!!" + text + "!!!\r\n";
  // The size test leaves room for at least one digit and keeps the subtraction below from wrapping
  // around on short output.
  if (out.size() <= head.size() + tail.size() || out.compare(0, head.size(), head) != 0) return false;
  if (out.compare(out.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string line = out.substr(head.size(), out.size() - head.size() - tail.size());
  // Two frames in a row fail here, because the end of the first would lie between head and tail
  // and is not made of digits.
  return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
}

// The output cut after each "\r\n", the separator kept.
std::vector<std::string> splitLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find("\r\n", at);
    // Text after the last separator becomes a piece of its own, so "a\r\nb" gives "a\r\n" and "b".
    // The end lies beyond the start in either case, so the loop finishes.
    end = end == std::string::npos ? out.size() : end + 2;
    lines.push_back(out.substr(at, end - at));
    at = end;
  }
  return lines;
}

// ---- list rings ----

TEST(ListNode, AppendRemembersItsHeadAndRemovalUnlinks) {
  list_node head, a, b;
  // An initialised node points to itself, which stands for an empty list on a head and for "on no
  // list" on a member.
  list_init(&head);
  list_init(&a);
  list_init(&b);
  EXPECT_TRUE(list_empty(&head));
  EXPECT_TRUE(list_unlinked(&a));
  list_add_tail(&head, &a);
  list_add_tail(&head, &b);
  EXPECT_FALSE(list_empty(&head));
  EXPECT_EQ(a.head, &head);
  EXPECT_EQ(b.head, &head);
  // The ring is now head, a, b and back to head, so the newest node sits just before the head.
  EXPECT_EQ(head.next, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &head);
  EXPECT_EQ(head.prev, &b);
  list_del(&a);
  // Removal turns the node into a ring of its own again. That makes the second list_del(&a) below
  // harmless.
  EXPECT_TRUE(a.next == &a && a.prev == &a && a.head == &a);
  EXPECT_EQ(head.next, &b);
  EXPECT_EQ(b.prev, &head);
  list_del(&a);  // on no list: nothing happens
  list_del(&b);
  EXPECT_TRUE(list_empty(&head));
  EXPECT_EQ(head.prev, &head);
}

// ---- string hash ----

TEST(NetifHash, StringHashVectors) {
  struct Case {
    const char* text;
    uint32_t hash;
    uint32_t bucket;
  };
  // With 1024 buckets the bucket is the low ten bits of the hash: 0x7f88a513 ends in 0x113, which
  // is 275, and 0x8750974b ends in 0x34b, which is 843.
  const Case cases[] = {{"abc", 0x7f88a513, 275}, {"eth0", 0x8750974b, 843}, {"", 0x003ffffe, 0x003ffffe % 1024}};
  for (const Case& c : cases) {
    const uint32_t h = hlist_string_hash(c.text, strlen(c.text), 0);
    EXPECT_EQ(h, c.hash) << '"' << c.text << '"';
    EXPECT_EQ(h % 1024, c.bucket) << '"' << c.text << '"';
  }
}

TEST(NetifHash, EveryTailLengthAndHighBytesAreHashed) {
  // Bytes above 0x7f count as unsigned, and every byte of the tail changes the hash.
  const unsigned char hi[] = {0xff, 0xfe, 0x80, 0x81, 0x82, 0x83, 0x84};
  for (size_t len = 1; len <= sizeof hi; ++len) {
    unsigned char other[sizeof hi];
    memcpy(other, hi, sizeof hi);
    // The last hashed byte is changed in its lowest bit and the bytes before it stay equal, so a
    // length whose final byte was left out would give two equal hashes.
    other[len - 1] ^= 1;
    EXPECT_NE(hlist_string_hash(hi, len, 0), hlist_string_hash(other, len, 0)) << len;
  }
  // The third argument is a start value that takes part in the result.
  EXPECT_NE(hlist_string_hash("abc", 3, 0), hlist_string_hash("abc", 3, 1));
}

// ---- hash table, with a small record keyed by a name ----

struct Rec {
  char key[8];
  int id;
  // The link is part of the record, so a record must stay at its address for as long as the table
  // holds it.
  hlist_node node;
};

// This must agree with keyHash for equal names; otherwise a lookup would search another bucket
// than the one the record was put in.
uint32_t recHash(const void* o) {
  const auto* r = static_cast<const Rec*>(o);
  return hlist_string_hash(r->key, strlen(r->key), 0);
}
uint32_t keyHash(const void* k) { return hlist_string_hash(k, strlen(static_cast<const char*>(k)), 0); }
// The table expects nonzero for a match, the reverse of what strcmp returns.
int recCmp(const void* o, const void* k) { return strcmp(static_cast<const Rec*>(o)->key, static_cast<const char*>(k)) == 0; }
hlist_node* recNode(void* o) { return &static_cast<Rec*>(o)->node; }
// The inverse of recNode: subtracting the offset of node from the link's address gives the start
// of the record around it.
void* recObj(hlist_node* n) { return reinterpret_cast<char*>(n) - offsetof(Rec, node); }

struct HashTable : testing::Test {
  // Few buckets, so records of different keys share chains.
  hlist_hash* t = hlist_hash_new(recHash, keyHash, recCmp, recNode, recObj, 4);
  // The full size is set up front, because growing the vector later would move records whose nodes
  // are linked.
  std::vector<Rec> recs = std::vector<Rec>(8);
  void SetUp() override {
    ASSERT_NE(t, nullptr);
    // The repeated keys are intended: eth0 has ids 0, 2 and 6, br1 has 1 and 4. An id equals its
    // place in the list, so a lookup tells which duplicate it found.
    const char* keys[] = {"eth0", "br1", "eth0", "wl0.1", "br1", "lo", "eth0", "x"};
    for (int i = 0; i < 8; ++i) {
      recs[i] = Rec{};
      strcpy(recs[i].key, keys[i]);
      recs[i].id = i;
      ASSERT_EQ(hlist_hash_add(t, &recs[i]), 0);
    }
  }
  // This runs before the fixture's members are destroyed, so the nodes are still alive when the
  // table unlinks them.
  void TearDown() override { hlist_hash_free(t); }
  int idOf(const char* key) {
    auto* r = static_cast<Rec*>(hlist_hash_get(t, key));
    // Ids start at 0, so -1 stands for a key that was not found.
    return r ? r->id : -1;
  }
};

TEST_F(HashTable, DuplicatesFindTheNewestThenTheOlderOnes) {
  EXPECT_EQ(t->count, 8u);
  // The lookups uncover one duplicate after another: 6, then 2, then 0. Removing the eth0 records
  // must not disturb br1, which may share their chain.
  EXPECT_EQ(idOf("eth0"), 6);
  ASSERT_EQ(hlist_hash_remove(t, &recs[6]), 0);
  EXPECT_EQ(idOf("eth0"), 2);
  ASSERT_EQ(hlist_hash_remove(t, &recs[2]), 0);
  EXPECT_EQ(idOf("eth0"), 0);
  EXPECT_EQ(idOf("br1"), 4);
  EXPECT_EQ(idOf("absent"), -1);
  EXPECT_EQ(t->count, 6u);
}

TEST_F(HashTable, RemovedNodeIsClearedAndRefusedAgain) {
  ASSERT_EQ(hlist_hash_remove(t, &recs[3]), 0);
  // The null pointers are how the table later knows that the record is in no bucket, both when it
  // refuses a second removal and when it accepts the record again.
  EXPECT_EQ(recs[3].node.next, nullptr);
  EXPECT_EQ(recs[3].node.pprev, nullptr);
  CaptureStdout();
  EXPECT_EQ(hlist_hash_remove(t, &recs[3]), -1);
  EXPECT_TRUE(isFrameLine(capturedOut(), "hlist_hash_remove", "hlist_hash", "unhashed object"));
  // Adding a linked node again would loop its bucket.
  CaptureStdout();
  EXPECT_EQ(hlist_hash_add(t, &recs[0]), -1);
  EXPECT_TRUE(isFrameLine(capturedOut(), "hlist_hash_add", "hlist_hash", "hashed object"));
  // Of 8 records one was removed, and the two refused calls must not have changed the count.
  EXPECT_EQ(t->count, 7u);
  ASSERT_EQ(hlist_hash_add(t, &recs[3]), 0);
  EXPECT_EQ(idOf("wl0.1"), 3);
}

int removeEach(void* obj, void* arg) {
  auto* self = static_cast<HashTable*>(arg);
  hlist_hash_remove(self->t, obj);
  // The added 100 marks the visit: id 0 becomes 100, so a record that was skipped stays below 100.
  // The id plays no part in the hash, so it may change at this point.
  static_cast<Rec*>(obj)->id += 100;
  return 0;
}

TEST_F(HashTable, WalkCallbackMayRemoveItsObject) {
  // Removal sets the node's next to null, so the walk has to fetch the following node before it
  // calls back. Otherwise it would end after the first record of each chain.
  hlist_hash_for_each(t, removeEach, this);
  EXPECT_EQ(t->count, 0u);
  for (const Rec& r : recs) EXPECT_GE(r.id, 100) << r.key;  // each visited once
  EXPECT_EQ(idOf("eth0"), -1);
}

TEST_F(HashTable, FreeUnlinksEveryObject) {
  hlist_hash_free(t);
  // TearDown frees t again; a null table is accepted silently, while the old pointer would be
  // freed twice.
  t = nullptr;
  // The records belong to the vector and outlive the table, which just clears their links.
  for (const Rec& r : recs) EXPECT_EQ(r.node.pprev, nullptr) << r.id;
}

TEST(HashTableChecks, MissingArgumentsAreRefusedWithTheirLine) {
  struct Case {
    hlist_hash_obj_func o;
    hlist_hash_key_func k;
    hlist_hash_cmp_func c;
    hlist_hash_get_node_func n;
    hlist_hash_get_obj_func b;
    uint32_t buckets;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, keyHash, recCmp, recNode, recObj, 4, "no hlist_hash_obj_func"},
      {recHash, nullptr, recCmp, recNode, recObj, 4, "no hlist_hash_key_func"},
      {recHash, keyHash, nullptr, recNode, recObj, 4, "no hlist_hash_cmp_func"},
      {recHash, keyHash, recCmp, nullptr, recObj, 4, "no hlist_hash_get_node_func"},
      {recHash, keyHash, recCmp, recNode, nullptr, 4, "no hlist_hash_get_obj_func"},
      {nullptr, nullptr, nullptr, nullptr, nullptr, 4, "no hlist_hash_obj_func"},
      {recHash, keyHash, recCmp, recNode, recObj, 0, "no valid buckets"},
  };
  // The frame check accepts a single line, so the row with five null functions also shows that
  // creation stops at the first missing one.
  for (const Case& c : cases) {
    CaptureStdout();
    EXPECT_EQ(hlist_hash_new(c.o, c.k, c.c, c.n, c.b, c.buckets), nullptr);
    EXPECT_TRUE(isFrameLine(capturedOut(), "hlist_hash_new", "hlist_hash", c.text)) << c.text;
  }
  Rec r{};
  CaptureStdout();
  EXPECT_EQ(hlist_hash_add(nullptr, &r), -1);
  EXPECT_EQ(hlist_hash_get(nullptr, "x"), nullptr);
  hlist_hash_for_each(nullptr, removeEach, nullptr);
  hlist_hash_free(nullptr);
  const std::vector<std::string> lines = splitLines(capturedOut());
  // Four calls give three lines, since freeing a null table prints nothing.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(isFrameLine(lines[0], "hlist_hash_add", "hlist_hash", "no head parameter"));
  EXPECT_TRUE(isFrameLine(lines[1], "hlist_hash_get", "hlist_hash", "no head parameter"));
  EXPECT_TRUE(isFrameLine(lines[2], "hlist_hash_for_each", "hlist_hash", "no head parameter"));
}

// ---- alias rule: the Part's examples and edge cases, as an independent table ----

TEST(NetifAlias, Cases) {
  struct Case {
    const char* ifname;
    const char* alias;  // null: no alias (-1)
  };
  // Only eth numbers are raised by one, so eth0.5 gives port 1 with suffix 5, while br1 keeps its
  // 1. In the last row 4000000000 becomes 4000000001, which does not fit a signed 32-bit number;
  // the alias then reaches 31 characters right after the dash.
  const Case cases[] = {
      {"eth0", "gigabitEthernet 1/0/1"},   {"eth1", "gigabitEthernet 1/0/2"},
      {"eth0.5", "gigabitEthernet 1/0/1-5"}, {"eth0.4094", "gigabitEthernet 1/0/1-4094"},
      {"br1", "Vlan-interface1"},           {"br5", "Vlan-interface5"},
      {"bridge0", "Vlan-interface0"},       {"br0", "Vlan-interface0"},
      {"wl0.1", "WLAN-BSS0-1"},             {"wl1.3", "WLAN-BSS1-3"},
      {"wl0", "WLAN-BSS0"},                 {"wlan0", "WLAN-CLIENT0"},
      {"wifi0", "WLAN-Radio0"},             {"ath2", "WLAN-BSS2"},
      {"lo", "Loopback0"},                  {"vlan2.7", "Ethernet2-7"},
      {"ifb0", nullptr},                    {"vlan2", nullptr},
      {"tap0", nullptr},                    {"", nullptr},
      // No number where one is expected: it stays 0.
      {"eth", "gigabitEthernet 1/0/1"},     {"eth.5", "gigabitEthernet 1/0/1-0"},
      {"ethx.5", "gigabitEthernet 1/0/1-0"}, {"br", "Vlan-interface0"},
      {"eth3.", "gigabitEthernet 1/0/4-0"}, {"lo.3", "Loopback0-0"},
      // Long results are cut at 31 characters.
      {"eth4000000000.4000000000", "gigabitEthernet 1/0/4000000001-"},
  };
  for (const Case& c : cases) {
    char alias[32];
    // The buffer holds no zero byte beforehand, so the end of the string has to be written by the
    // call itself, also when a long alias is cut.
    memset(alias, 'Z', sizeof alias);
    CaptureStdout();
    // No parent interface name is passed. Among these names just vlan2 asks for one, so it fails
    // with a message, while vlan2.7 carries both numbers itself.
    const int rc = netif_ifname_to_alias(c.ifname, alias, nullptr);
    const std::string out = capturedOut();
    if (c.alias == nullptr) {
      EXPECT_EQ(rc, -1) << c.ifname;
    } else {
      EXPECT_EQ(rc, 0) << c.ifname;
      EXPECT_STREQ(alias, c.alias) << c.ifname;
    }
    // The other names without an alias fail silently; the message ends in a lone carriage return.
    EXPECT_EQ(out, strcmp(c.ifname, "vlan2") == 0 ? "!!!Need parent interface ifname!!!\r" : "") << c.ifname;
  }
}

// ---- /proc/net/dev lines ----

TEST(ProcNetDev, LineNames) {
  // A name of 31 characters is the longest that is taken; one of 32 makes the reader skip the
  // line. The strings are declared ahead of the table because a row keeps a pointer into n31.
  const std::string n31(31, 'a'), n32(32, 'a');
  struct Case {
    std::string line;
    const char* name;  // null: skipped
  };
  const Case cases[] = {
      {"    lo:  123 4 0 0\n", "lo"},
      {"  eth0: 0 0 0 0 0 0 0 0 0\n", "eth0"},
      {"\t\v\f\r eth0.5:1 2\n", "eth0.5"},
      {"wl0.1:", "wl0.1"},
      {n31 + ": 1\n", n31.c_str()},
      {n32 + ": 1\n", nullptr},
      {"Inter-|   Receive                            |  Transmit\n", nullptr},
      {" face |bytes    packets errs drop fifo frame compressed multicast|bytes\n", nullptr},
      {"  eth0 1 2 3\n", nullptr},
      {"  eth0\n", nullptr},
      {"   : 1 2\n", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    char name[SYS_IFNAME_MAX] = "unchanged";
    const bool got = sys_procnetdev_line_name(c.line.c_str(), name);
    // For a skipped line just the result is checked, not what the buffer holds afterwards.
    EXPECT_EQ(got, c.name != nullptr) << c.line;
    if (c.name != nullptr) {
      EXPECT_STREQ(name, c.name) << c.line;
    }
  }
  char name[SYS_IFNAME_MAX];
  EXPECT_FALSE(sys_procnetdev_line_name(nullptr, name));
}

// ---- VLAN objects (no kernel) ----

struct VlanObjects : testing::Test {
  testutil::LogCapture logs;
  // VLANs live outside the fixture and would carry over into the next test. Their references are
  // cleared first because vlan_delete refuses a VLAN that is still in use; vlanif may also point
  // to an object on the stack of a test that has ended.
  void TearDown() override {
    for (uint32_t id = 0; id < VLAN_ID_COUNT; ++id) {
      if (Vlan* v = vlan_get(id)) {
        v->vlanif = nullptr;
        v->member_count = v->linker_count = 0;
        vlan_delete(id);
      }
    }
  }
};

TEST_F(VlanObjects, CreateNamesLogsAndIgnoresRepeats) {
  // 0 and 4094 are the lowest and highest ids accepted. The name pads the id to four digits, so 5
  // becomes VLAN0005.
  ASSERT_EQ(vlan_create(0), 0);
  ASSERT_EQ(vlan_create(5), 0);
  ASSERT_EQ(vlan_create(4094), 0);
  EXPECT_STREQ(vlan_get(0)->name, "VLAN0000");
  EXPECT_STREQ(vlan_get(5)->name, "VLAN0005");
  EXPECT_STREQ(vlan_get(4094)->name, "VLAN4094");
  Vlan* five = vlan_get(5);
  five->member_count = 0;
  logs.clear();
  EXPECT_EQ(vlan_create(5), 0);
  // The same pointer shows that a repeated create keeps the existing object, and the empty log
  // that it passes silently.
  EXPECT_EQ(vlan_get(5), five);
  EXPECT_TRUE(logs.ids().empty());
  EXPECT_EQ(vlan_check_existence(5), 1);
  EXPECT_EQ(vlan_check_existence(6), 0);

  ASSERT_EQ(vlan_create(7), 0);
  const auto entries = logs.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].logId, 0x60400003u);
  // The log text carries the plain id, without the zeros that pad the name.
  EXPECT_STREQ(entries[0].message, "Create Vlan 7.");
}

TEST_F(VlanObjects, IdsOf4095AndAboveAreRefused) {
  for (uint32_t id : {4095u, 4096u, 0xffffffffu}) {
    CaptureStdout();
    EXPECT_EQ(vlan_create(id), -1);
    EXPECT_EQ(vlan_delete(id), -1);
    EXPECT_EQ(vlan_get(id), nullptr);
    EXPECT_EQ(vlan_check_existence(id), 0);
    const std::vector<std::string> lines = splitLines(capturedOut());
    // The message prints the id as a signed number, so 0xffffffff appears as -1.
    const std::string text = "no valid vlan id, " + std::to_string(static_cast<int>(id));
    const char* ops[] = {"vlan_create", "vlan_delete", "vlan_get", "vlan_check_existence"};
    // Four calls, four lines: each function reports the bad id once under its own name.
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(isFrameLine(lines[i], ops[i], "vlan", text)) << lines[i];
  }
  EXPECT_TRUE(logs.ids().empty());
}

TEST_F(VlanObjects, DeleteKeepsReferencedVlans) {
  ASSERT_EQ(vlan_create(9), 0);
  Vlan* v = vlan_get(9);
  netif fakeBridge{};
  struct Ref {
    const char* what;
    // The setters capture nothing, so they fit a plain function pointer; the bridge is passed in
    // instead.
    void (*set)(Vlan*, netif*);
  };
  const Ref refs[] = {
      {"bridge", [](Vlan* x, netif* b) { x->vlanif = b; }},
      {"member", [](Vlan* x, netif*) { x->member_count = 1; }},
      {"linker", [](Vlan* x, netif*) { x->linker_count = 1; }},
  };
  for (const Ref& r : refs) {
    r.set(v, &fakeBridge);
    logs.clear();
    CaptureStdout();
    // Any one of the three references is enough to keep the VLAN. The result -2 tells this case
    // from -1 for an invalid id.
    EXPECT_EQ(vlan_delete(9), -2) << r.what;
    EXPECT_TRUE(isFrameLine(capturedOut(), "vlan_delete", "vlan", "VLAN0009 is being referenced")) << r.what;
    EXPECT_EQ(vlan_get(9), v) << r.what;
    EXPECT_TRUE(logs.ids().empty());
    // All references are taken back so that the next row tests its own alone, and so that the
    // delete after the loop succeeds.
    v->vlanif = nullptr;
    v->member_count = v->linker_count = 0;
  }
  EXPECT_EQ(vlan_delete(9), 0);
  EXPECT_EQ(vlan_get(9), nullptr);
  ASSERT_EQ(logs.ids(), std::vector<uint32_t>{0x60400004u});
  EXPECT_STREQ(logs.entries()[0].message, "Delete Vlan 9.");
  logs.clear();
  // Deleting a VLAN that does not exist counts as success but writes no log entry.
  EXPECT_EQ(vlan_delete(9), 0);  // no such VLAN
  EXPECT_TRUE(logs.ids().empty());
}

int deleteIt(Vlan* v, void* arg) {
  auto* seen = static_cast<std::vector<std::string>*>(arg);
  // The name is copied before the delete, because the VLAN is gone afterwards.
  seen->push_back(v->name);
  // Skipping the four letters of "VLAN" leaves the padded id; atoi reads it as decimal, so "0030"
  // gives 30.
  return vlan_delete(static_cast<uint32_t>(atoi(v->name + 4)));
}

TEST_F(VlanObjects, WalksInCreationOrderAndMayDelete) {
  // The ids are deliberately out of numeric order, so a walk sorted by id would give another
  // sequence than 30, 4094, 0.
  for (uint32_t id : {30u, 2u, 4094u, 0u}) ASSERT_EQ(vlan_create(id), 0);
  std::vector<std::string> seen;
  EXPECT_EQ(vlan_forone(2, deleteIt, &seen), 0);
  EXPECT_EQ(vlan_forone(2, deleteIt, &seen), 0);  // gone: no call
  EXPECT_EQ(seen, (std::vector<std::string>{"VLAN0002"}));
  seen.clear();
  // Each callback deletes the VLAN it was given, so the walk must have found the next one
  // beforehand.
  EXPECT_EQ(vlan_foreach(deleteIt, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"VLAN0030", "VLAN4094", "VLAN0000"}));
  for (uint32_t id : {30u, 4094u, 0u}) EXPECT_EQ(vlan_get(id), nullptr);
  CaptureStdout();
  EXPECT_EQ(vlan_forone(4095, deleteIt, &seen), -1);
  EXPECT_TRUE(isFrameLine(capturedOut(), "vlan_forone", "vlan", "no valid vlan id, 4095"));
}

TEST_F(VlanObjects, FailedAllocationMakesNothing) {
  // One allocation fails, the one for the VLAN itself. The id must stay free, and no creation may
  // be logged.
  pal_test_fail_next_allocs(1);
  CaptureStdout();
  EXPECT_EQ(vlan_create(11), -1);
  EXPECT_TRUE(isFrameLine(capturedOut(), "vlan_create", "vlan", "malloc Vlan failed"));
  pal_test_fail_next_allocs(0);
  EXPECT_EQ(vlan_get(11), nullptr);
  EXPECT_TRUE(logs.ids().empty());
}

// ---- requests refused before the kernel ----

TEST(SysChecks, RefusedRequestsPrintTheirLine) {
  sys_close();  // requests that need the socket find it closed
  // Interface names are limited to 16 bytes with the terminator, and the names given to the VLAN
  // requests to 24. So 16 and 24 characters are the shortest that no longer fit.
  const std::string n15(15, 'a'), n16(16, 'a'), n23(23, 'a'), n24(24, 'a');
  const unsigned char mac[6] = {2, 0, 0, 0, 0, 1};
  unsigned char buf[6];
  uint32_t addr = 7;
  struct Case {
    const char* op;
    // Names and buffers come in as parameters because a lambda that captured them could not become
    // a function pointer. Each row uses just what it needs.
    int (*call)(const std::string& n16, const std::string& n24, const unsigned char* mac, unsigned char* buf,
                uint32_t* addr);
    // The value for a refused request differs by function: most give -1, sys_if_get_mtu gives 0,
    // and sys_if_is_up gives 1. A result of 1 from the latter therefore does not prove that the
    // link is up.
    int rc;
    const char* text;
  };
  const Case cases[] = {
      {"sys_br_add", [](auto& n, auto&, auto, auto, auto) { return sys_br_add(n.c_str()); }, -1, "no valid ifname"},
      {"sys_br_add", [](auto&, auto&, auto, auto, auto) { return sys_br_add(nullptr); }, -1, "no valid ifname"},
      {"sys_br_del", [](auto& n, auto&, auto, auto, auto) { return sys_br_del(n.c_str()); }, -1, "no valid ifname"},
      {"sys_br_addif", [](auto& n, auto&, auto, auto, auto) { return sys_br_addif(n.c_str(), "eth0"); }, -1,
       "no valid bridge"},
      {"sys_br_addif", [](auto& n, auto&, auto, auto, auto) { return sys_br_addif("br1", n.c_str()); }, -1,
       "no valid ifname"},
      {"sys_br_delif", [](auto& n, auto&, auto, auto, auto) { return sys_br_delif("br1", n.c_str()); }, -1,
       "no valid ifname"},
      {"sys_vlan_add", [](auto&, auto& n, auto, auto, auto) { return sys_vlan_add(n.c_str(), 5); }, -1, "no ifname"},
      {"sys_vlan_add", [](auto&, auto&, auto, auto, auto) { return sys_vlan_add("eth0", 0); }, -1,
       "no valid vlan id"},
      {"sys_vlan_add", [](auto&, auto&, auto, auto, auto) { return sys_vlan_add("eth0", -3); }, -1,
       "no valid vlan id"},
      {"sys_vlan_del", [](auto&, auto& n, auto, auto, auto) { return sys_vlan_del(n.c_str()); }, -1, "no vlanname"},
      {"sys_if_up", [](auto& n, auto&, auto, auto, auto) { return sys_if_up(n.c_str()); }, -1, "no ifname"},
      {"sys_if_down", [](auto&, auto&, auto, auto, auto) { return sys_if_down(""); }, -1, "no ifname"},
      {"sys_if_is_up", [](auto& n, auto&, auto, auto, auto) { return sys_if_is_up(n.c_str()); }, 1, "no ifname"},
      {"sys_if_set_mtu", [](auto& n, auto&, auto, auto, auto) { return sys_if_set_mtu(n.c_str(), 1400); }, -1,
       "no ifname"},
      {"sys_if_get_mtu", [](auto& n, auto&, auto, auto, auto) { return sys_if_get_mtu(n.c_str()); }, 0,
       "no ifname"},
      {"sys_if_get_mac", [](auto& n, auto&, auto, auto b, auto) { return sys_if_get_mac(n.c_str(), b, 6); }, -1,
       "no ifname"},
      {"sys_if_get_mac", [](auto&, auto&, auto, auto, auto) { return sys_if_get_mac("eth0", nullptr, 6); }, -1,
       "no parameter mac"},
      {"sys_if_get_mac", [](auto&, auto&, auto, auto b, auto) { return sys_if_get_mac("eth0", b, 5); }, -1,
       "no valid parameter size, 5"},
      {"sys_if_set_mac", [](auto&, auto&, auto m, auto, auto) { return sys_if_set_mac("eth0", m, 7); }, -1,
       "no valid parameter size, 7"},
      {"sys_if_set_mac", [](auto& n, auto&, auto m, auto, auto) { return sys_if_set_mac(n.c_str(), m, 6); }, -1,
       "no ifname"},
      {"sys_if_add_addrv4", [](auto& n, auto&, auto, auto, auto) { return sys_if_add_addrv4(n.c_str(), 1, 24); },
       -1, "no parameter ifname"},
      {"sys_if_add_addrv4", [](auto&, auto&, auto, auto, auto) { return sys_if_add_addrv4("eth0", 1, 33); }, -1,
       "invalid parameter mask_len"},
      {"sys_if_del_addrv4", [](auto&, auto&, auto, auto, auto) { return sys_if_del_addrv4(nullptr, 1, 24); }, -1,
       "no parameter ifname"},
      {"sys_if_get_addrv4", [](auto& n, auto&, auto, auto, auto a) { return sys_if_get_addrv4(n.c_str(), a); }, -1,
       "no parameter ifname"},
      {"sys_if_get_addrv4", [](auto&, auto&, auto, auto, auto) { return sys_if_get_addrv4("lo", nullptr); }, -1,
       "no parameter addrv4"},
      {"sys_ifname_foreach", [](auto&, auto&, auto, auto, auto) { return sys_ifname_foreach(nullptr, nullptr); }, -1,
       "no valid func parameter"},
      {"sys_ifname_forone", [](auto&, auto&, auto, auto, auto) { return sys_ifname_forone("lo", nullptr, nullptr); },
       -1, "no valid func parameter"},
      {"sys_chk_name_from_procnetdev", [](auto&, auto&, auto, auto, auto) { return sys_chk_name_from_procnetdev(nullptr); },
       0, "no valid name"},
      // Names that fit, but no socket yet.
      {"sys_if_up", [](auto&, auto&, auto, auto, auto) { return sys_if_up("aaaaaaaaaaaaaaa"); }, -1,
       "socket ioctl is not initialized"},
      {"sys_vlan_add", [](auto&, auto&, auto, auto, auto) { return sys_vlan_add("aaaaaaaaaaaaaaaaaaaaaaa", 5); }, -1,
       "socket ioctl is not initialized"},
      {"sys_if_is_up", [](auto&, auto&, auto, auto, auto) { return sys_if_is_up("lo"); }, 1,
       "socket ioctl is not initialized"},
      {"sys_if_get_mtu", [](auto&, auto&, auto, auto, auto) { return sys_if_get_mtu("lo"); }, 0,
       "socket ioctl is not initialized"},
      {"sys_br_addif", [](auto&, auto&, auto, auto, auto) { return sys_br_addif("br1", "lo"); }, -1,
       "socket ioctl is not initialized"},
      {"sys_if_add_addrv4", [](auto&, auto&, auto, auto, auto) { return sys_if_add_addrv4("lo", 1, 24); }, -1,
       "get lo ifindex failed"},
  };
  // 15 and 23 characters are the longest that fit together with their terminator.
  ASSERT_EQ(n15.size() + 1, 16u);
  ASSERT_EQ(n23.size() + 1, 24u);
  for (const Case& c : cases) {
    CaptureStdout();
    const int rc = c.call(n16, n24, mac, buf, &addr);
    EXPECT_EQ(rc, c.rc) << c.op << " " << c.text;
    const std::string out = capturedOut();
    // Exactly one line is allowed for each call, so a request has to stop at its first failed
    // check.
    EXPECT_TRUE(isFrameLine(out, c.op, "sys", c.text)) << c.op << ": " << out;
  }
}

TEST(SysChecks, GetAddrWritesZeroOnFailure) {
  // The start value is not 0, so the zero found afterwards was written by the failed call.
  uint32_t addr = 0x01020304;
  EXPECT_NE(sys_if_get_addrv4("nosuchif0", &addr), 0);
  EXPECT_EQ(addr, 0u);
}

// ---- the real ioctls, in a private network namespace of a child ----

// Runs `body` in a child in a network namespace of its own; its exit status, or
// -1 when no namespace can be made here (the caller skips).
int inPrivateNetns(int (*body)()) {
  const pid_t pid = fork();
  // The child leaves through _exit, so it neither runs the exit handlers of the test program nor
  // prints output that was buffered before the fork.
  if (pid == 0) {
    // Only the child changes its namespace; the parent and its later tests stay where they are.
    // Status 99 is reserved for this failure, so body must not return it.
    if (unshare(CLONE_NEWNET) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  // A failed fork or wait, or a child ended by a signal, gives -2. That is kept apart from -1 so
  // that the caller fails instead of skipping.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 99 ? -1 : WEXITSTATUS(status);
}

// Has to differ from the step numbers that vlanIoctls returns and from the 99 of inPrivateNetns,
// and must fit an exit status of 8 bits.
constexpr int kNoVlanSupport = 98;

int vlanIoctls() {
  // A socket belongs to the network namespace it was opened in, so sys_init has to run here, after
  // the child got its own. Each nonzero result in this function names the step that failed.
  if (sys_init() != 0) return 1;
  // A new namespace holds no Ethernet port, so a bridge serves as the parent of the VLAN links.
  if (sys_br_add("nbr0") != 0 || sys_if_up("nbr0") != 0) return 2;
  // Cleared so that a leftover ENOPKG from an earlier call cannot be mistaken for missing VLAN
  // support.
  errno = 0;
  if (sys_vlan_add("nbr0", 5) != 0) return errno == ENOPKG ? kNoVlanSupport : 3;
  // The new link is named after its parent and the id, nbr0 and 5 giving nbr0.5.
  if (sys_chk_name_from_procnetdev("nbr0.5") != 1) return 4;
  if (sys_vlan_add("nbr0", 4094) != 0 || sys_chk_name_from_procnetdev("nbr0.4094") != 1) return 5;
  if (sys_vlan_del("nbr0.5") != 0 || sys_chk_name_from_procnetdev("nbr0.5") != 0) return 6;
  // nbr0 and nbr0.4094 are left in place, since they vanish with the namespace when the child
  // ends.
  return 0;
}

TEST(SysKernel, VlanLinksInAPrivateNamespace) {
  const int rc = inPrivateNetns(vlanIoctls);
  if (rc == -1) GTEST_SKIP() << "no network namespace can be made here";
  if (rc == kNoVlanSupport) GTEST_SKIP() << "this kernel has no 802.1Q links (SIOCSIFVLAN gives ENOPKG)";
  // Any other value fails the test, and the number printed is the failed step, or -2 when the
  // child did not exit normally.
  EXPECT_EQ(rc, 0);
}

}  // namespace
