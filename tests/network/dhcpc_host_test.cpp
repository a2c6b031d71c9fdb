// The DHCP client's table operations and lease-message parsing, on a table
// and messages of the test's own (no shared memory, no device).
#include <gtest/gtest.h>

#include <cstring>

#include "core/network/dhcpc.h"

using namespace dhcpcipc;

namespace {

// The table starts zeroed, which is its empty state, and belongs to one test, so slot numbers can
// be predicted.
struct Table {
  DhcpIntf e[kEntries]{};
  void take(uint32_t vid, const char* name) { swDhcpcSetData(e, vid, name, DHCPC_OP_TAKE, nullptr); }
  int count(int32_t vid) const {
    int n = 0;
    for (const auto& x : e) n += x.vid == vid;
    return n;
  }
};

TEST(DhcpcTable, TakeReadStoreCheckClear) {
  Table t;
  t.take(1, "br1");
  t.take(10, "br10");
  t.take(1, "br1");  // the vid's entry is met first: nothing new
  EXPECT_EQ(t.count(1), 1);
  // The second take of vid 1 used no slot, so br10 sits directly behind br1.
  EXPECT_STREQ(t.e[1].intfname, "br10");

  // The address, mask and gateway come from words 1 to 3, in host order: 0xc0a80032 is
  // 192.168.0.50.
  uint32_t lease[4] = {1, 0xc0a80032, 0xffffff00, 0xc0a80001};
  // A take with data fills the entry the vid already has.
  swDhcpcSetData(t.e, 10, "br10", DHCPC_OP_TAKE, lease);
  uint8_t ok = 1;
  swDhcpcSetData(t.e, 10, "br10", DHCPC_OP_CHECK, &ok);
  DhcpIntf got{};
  swDhcpcSetData(t.e, 10, "br10", DHCPC_OP_READ, &got);
  EXPECT_EQ(got.ip, 0xc0a80032u);
  EXPECT_EQ(got.mask, 0xffffff00u);
  EXPECT_EQ(got.gateway, 0xc0a80001u);
  EXPECT_EQ(got.ipChk, 1);
  EXPECT_EQ(t.e[0].ipChk, 0) << "the verdict goes only to entries of that name";

  // The first bit set acts: clear wins over take.
  swDhcpcSetData(t.e, 10, "br10", DHCPC_OP_CLEAR | DHCPC_OP_TAKE, nullptr);
  EXPECT_EQ(t.count(10), 0);
  EXPECT_EQ(t.count(1), 1);
}

TEST(DhcpcTable, AFreedSlotBeforeTheVidsEntryIsTakenAgain) {
  Table t;
  t.take(5, "br5");
  t.take(6, "br6");
  swDhcpcSetData(t.e, 5, "br5", DHCPC_OP_CLEAR, nullptr);
  t.take(6, "br6");  // slot 0 is free and met before br6's entry
  EXPECT_EQ(t.count(6), 2);
  DhcpIntf got{};
  // The number marks the older entry in slot 1, so the read below shows which of the two
  // duplicates it returned.
  t.e[1].pid = 42;
  swDhcpcSetData(t.e, 6, "br6", DHCPC_OP_READ, &got);
  EXPECT_EQ(got.pid, 42) << "the last entry of the vid wins";
}

TEST(DhcpcTable, FullTableAndBadArgumentsChangeNothing) {
  Table t;
  for (uint32_t v = 1; v <= kEntries; ++v) t.take(v, "brX");
  // A copy of the full table. Vid 1 has an entry in it, so a clear that got past the null checks
  // would show in the comparison.
  const Table before = t;
  t.take(99, "br99");
  t.take(4095, "br4095");
  swDhcpcSetData(t.e, 1, nullptr, DHCPC_OP_CLEAR, nullptr);
  swDhcpcSetData(nullptr, 1, "br1", DHCPC_OP_CLEAR, nullptr);
  swDhcpcSetData(t.e, 1, "br1", DHCPC_OP_READ, nullptr);
  EXPECT_EQ(memcmp(&before, &t, sizeof t), 0);
}

DhcpcIpMsg msg(const char* name, uint32_t ip, uint32_t mask, uint8_t op = kOpLease) {
  DhcpcIpMsg m{};
  m.ip = ip;
  m.mask = mask;
  m.op = op;
  // strnlen caps the copy at the field, so a name that fills it is left without a terminator.
  memcpy(m.name, name, strnlen(name, sizeof m.name));
  return m;
}

TEST(DhcpcMessage, NamesMasksAndPrefixes) {
  struct Case {
    const char* name;
    uint32_t mask;
    bool ok;
    uint32_t vid, wantMask, prefix;
  } cases[] = {
      {"br1", 0, true, 1, 0xffffff00, 24},  // no mask: /24
      {"br4094", 0xffff0000, true, 4094, 0xffff0000, 16},
      {"br0", 0xffffffff, true, 0, 0xffffffff, 32},
      {"br4095", 0, false},
      {"eth0", 0, false},
      {"br", 0, false},
      {"br1x", 0, false},
      {"br-1", 0, false},
      {"br 1", 0, false},
      {"br00000000000000000001", 0, true, 1, 0xffffff00, 24},
      {"br99999999999999999999", 0, false},
  };
  // After "br" come digits alone, with a value up to 4094. Leading zeros do not matter, and twenty
  // nines, more than 64 bits can hold, must be refused and not wrap round to a small vid.
  for (const auto& c : cases) {
    const DhcpcIpMsg m = msg(c.name, 0x0a000005, c.mask);
    DhcpcLease l{};
    ASSERT_EQ(dhcpcParseMsg(&m, sizeof m, &l), c.ok) << c.name;
    // The refused rows leave their expected values at zero, and those say nothing about the lease.
    if (!c.ok) continue;
    EXPECT_EQ(l.vid, c.vid) << c.name;
    EXPECT_EQ(l.mask, c.wantMask) << c.name;
    EXPECT_EQ(l.prefix, c.prefix) << c.name;
  }
}

TEST(DhcpcMessage, ANameFillingItsFieldAndShortMessages) {
  DhcpcIpMsg m = msg("br1", 1, 0);
  // The digits run to the last byte of the field, so a parser that looked for a terminator would
  // read past it.
  memset(m.name, '7', sizeof m.name);  // no terminator at all
  m.name[0] = 'b', m.name[1] = 'r';
  DhcpcLease l{};
  EXPECT_FALSE(dhcpcParseMsg(&m, sizeof m, &l));
  const DhcpcIpMsg ok = msg("br1", 1, 0);
  // One byte short of the whole message is already too short.
  EXPECT_FALSE(dhcpcParseMsg(&ok, sizeof ok - 1, &l));
  EXPECT_FALSE(dhcpcParseMsg(nullptr, sizeof ok, &l));
}

}  // namespace
