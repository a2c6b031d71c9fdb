// Access control on the host: the normalisation as a table of worked cases and
// against an address-set oracle, the kernel sequences of each store change as
// the module's stand-in reads them, event 44 (after the mutex is released),
// the CLI handlers' edge cases and the controller's JSON.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/notify_events.h"
#include "core/access/access_ctrl.h"
#include "core/access/access_start.h"
#include "platform/portalkmod/kmod_state.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "tests/portal/portal_test_util.h"
#include "tests/support/imi_self.h"
#include "tests/support/log_capture.h"

namespace {

// Runs the module's start once for the process. The Store fixture then empties and restarts the
// store itself before each of its tests.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new imiself::Env([] { swAccessCtrlInit(); }, "acl-host"));

using Item = std::pair<std::string, uint32_t>;  // dotted, prefix

AccessCtrlItem item(const char* dotted, uint32_t prefix) { return {IpStr2Int(dotted), prefix}; }

// inet_ntoa returns a static buffer that the next call overwrites; returning a std::string copies
// the text out in time.
std::string dotted(uint32_t host) {
  in_addr a{htonl(host)};
  return inet_ntoa(a);
}

// Takes the group by value because the normalisation works in place and returns the new count;
// items from that count on are leftovers and must not be read. The set makes the comparison
// independent of the order of the result.
std::set<Item> normalised(std::vector<AccessCtrlItem> in) {
  const uint32_t n = accessCtrlNormaliseGroup(in.data(), static_cast<uint32_t>(in.size()));
  std::set<Item> out;
  for (uint32_t i = 0; i < n; ++i) out.insert({dotted(in[i].ip & accessCtrlMask(in[i].prefix)), in[i].prefix});
  return out;
}

TEST(AccessCtrlNormalise, WorkedCases) {
  struct Case {
    const char* what;
    std::vector<AccessCtrlItem> in;
    std::set<Item> out;
  };
  std::vector<AccessCtrlItem> sixteen;
  for (uint32_t i = 0; i < 16; ++i) sixteen.push_back({IpStr2Int("10.2.0.0") + (i << 8), 24});
  const Case cases[] = {
      {"host bits masked", {item("192.168.1.77", 24)}, {{"192.168.1.0", 24}}},
      {"contained item dropped", {item("10.1.0.0", 16), item("10.1.2.0", 24)}, {{"10.1.0.0", 16}}},
      {"contained item first", {item("10.1.2.0", 24), item("10.1.0.0", 16)}, {{"10.1.0.0", 16}}},
      {"equal items kept once", {item("10.1.2.0", 24), item("10.1.2.0", 24)}, {{"10.1.2.0", 24}}},
      {"everything wins", {item("10.0.0.0", 8), item("0.0.0.0", 0), item("1.2.3.0", 24)}, {{"0.0.0.0", 0}}},
      {"siblings merge", {item("10.0.0.0", 24), item("10.0.1.0", 24)}, {{"10.0.0.0", 23}}},
      {"neighbours of different parents stay",
       {item("10.0.1.0", 24), item("10.0.2.0", 24)},
       {{"10.0.1.0", 24}, {"10.0.2.0", 24}}},
      {"containment then merge",
       {item("10.0.0.0", 25), item("10.0.0.128", 25), item("10.0.0.0", 26)},
       {{"10.0.0.0", 24}}},
      {"sixteen /24 merge over four passes", sixteen, {{"10.2.0.0", 20}}},
      {"host routes", {item("10.0.0.4", 32), item("10.0.0.5", 32), item("10.0.0.7", 32)},
       {{"10.0.0.4", 31}, {"10.0.0.7", 32}}},
      {"empty group", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(normalised(c.in), c.out) << c.what;
}

TEST(AccessCtrlNormalise, KernelPayloadInNetworkOrder) {
  AccessCtrlEntry e{};
  std::strcpy(e.name, "lab");
  e.mode = 1;
  e.subnetCount = 1;
  e.subnets[0] = item("192.168.1.77", 24);
  e.exceptCount = 2;
  e.exceptSubnets[0] = item("10.0.0.0", 24);
  e.exceptSubnets[1] = item("10.0.1.0", 24);
  const AccessCtrlEntry k = accessCtrlKernelEntry(e);
  const auto* b = reinterpret_cast<const uint8_t*>(&k);
  // Checks the raw bytes, since the module reads the record by position. An item is four bytes of
  // address and four of mask. The exceptions begin 132 bytes after the subnets: 16 items of 8
  // bytes, and 4 bytes more.
  EXPECT_EQ(std::vector<uint8_t>(b + 44, b + 52), (std::vector<uint8_t>{0xc0, 0xa8, 0x01, 0x00, 0xff, 0xff, 0xff, 0x00}));
  EXPECT_EQ(k.mode, 1);
  EXPECT_EQ(k.subnetCount, 1u);
  EXPECT_EQ(k.exceptCount, 1u);
  EXPECT_EQ(std::vector<uint8_t>(b + 176, b + 184), (std::vector<uint8_t>{10, 0, 0, 0, 0xff, 0xff, 0xfe, 0x00}));
}

// Random groups inside 10.0.0.0/22: the addresses covered stay the same, no
// item contains another, and no two could merge.
TEST(AccessCtrlNormalise, MatchesTheAddressSetOracle) {
  // The fixed seed makes the same groups on each run, so a round number in a failure message can
  // be reproduced.
  std::mt19937 rng(36);
  const uint32_t base = IpStr2Int("10.0.0.0");
  // Marks each address of each item in a set of 1024 bits, the size of a /22, counted from
  // 10.0.0.0. An item reaching outside that range makes set throw, so a result that grew too wide
  // fails as well.
  const auto cover = [&](const AccessCtrlItem* items, uint32_t n) {
    std::bitset<1024> s;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t m = accessCtrlMask(items[i].prefix), lo = items[i].ip & m, hi = lo | ~m;
      for (uint32_t a = lo; a <= hi; ++a) s.set(a - base);
    }
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<AccessCtrlItem> in(1 + rng() % 16);
    for (AccessCtrlItem& it : in) {
      // Gives prefixes from 22 to 32. None is shorter than the /22 itself, so after masking every
      // item stays within the 1024 addresses.
      it.prefix = 22 + rng() % 11;
      it.ip = (base + rng() % 1024) & accessCtrlMask(it.prefix);
    }
    // The normalisation overwrites its input, so the original group is kept to compare the
    // addresses covered.
    std::vector<AccessCtrlItem> out = in;
    const uint32_t n = accessCtrlNormaliseGroup(out.data(), static_cast<uint32_t>(out.size()));
    ASSERT_EQ(cover(in.data(), static_cast<uint32_t>(in.size())), cover(out.data(), n)) << "round " << round;
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const AccessCtrlItem &a = out[i], &b = out[j];
        const uint32_t m = accessCtrlMask(b.prefix);
        // Item a lies inside b when its prefix is at least as long and both agree under b's mask.
        // Equal items meet this too, so a duplicate left in the result is caught here.
        ASSERT_FALSE(a.prefix >= b.prefix && (a.ip & m) == (b.ip & m)) << "round " << round << ": contained";
        // Two items of one length can merge when their addresses differ in the last prefix bit
        // alone; for /24 that bit is 1 << 8, or 256. The test for a prefix above 0 comes first
        // because a shift by 32 is undefined.
        ASSERT_FALSE(a.prefix == b.prefix && a.prefix > 0 && (a.ip ^ b.ip) == (1u << (32 - a.prefix)))
            << "round " << round << ": mergeable";
      }
  }
}

// Event 44 as the SSID module gets it; the handler also proves that the
// store's mutex is free by asking the store from another thread.
std::vector<AccessCtrlNotify> gNotes;
// Once false it stays false, because each event combines its answer with the value before.
// TearDown checks it after every Store test.
bool gStoreFreeInNotify = true;
void onNote(void* payload, int len) {
  ASSERT_EQ(len, static_cast<int>(sizeof(AccessCtrlNotify)));
  gNotes.push_back(*static_cast<AccessCtrlNotify*>(payload));
  // The question has to come from another thread: the notifying thread itself could pass a
  // recursive mutex it already holds, and the test would prove nothing.
  auto other = std::async(std::launch::async, [] { return swAccessCtrlEntryNameIsValid("x"); });
  gStoreFreeInNotify = gStoreFreeInNotify && other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

class Store : public ::testing::Test {
 protected:
  // Deinit and init give each test an empty store. The handler is registered again each time, and
  // this must not make one event arrive twice, as the tests count the notes. Frames and logs are
  // emptied last so that those of the restart are not counted.
  void SetUp() override {
    ASSERT_TRUE(tap_.ready());
    ucAccessCtrlDeinit();
    ASSERT_EQ(ucAccessCtrlInit(), 0);
    notify_reg(NOTIFY_ACCESS_CTRL_CHANGE, onNote, 10);
    gNotes.clear();
    tap_.take();
    logs_.clear();
  }
  void TearDown() override { EXPECT_TRUE(gStoreFreeInNotify); }

  // The record starts zeroed and the copy stops one byte short, so a long name is cut and still
  // terminated. The loop does not check the end of the subnet array, so callers must stay within
  // its size.
  static AccessCtrlEntry entry(const char* name, std::vector<AccessCtrlItem> subnets = {}) {
    AccessCtrlEntry e{};
    std::strncpy(e.name, name, sizeof e.name - 1);
    for (const AccessCtrlItem& it : subnets) e.subnets[e.subnetCount++] = it;
    return e;
  }
  // The frames since the last call, applied to the stand-in's state; their types.
  std::vector<uint16_t> sent() {
    std::vector<uint16_t> types;
    for (const portaltest::Frame& f : tap_.take()) {
      std::vector<uint8_t> frame(16 + f.payload.size());
      const uint32_t len = static_cast<uint32_t>(frame.size());
      std::memcpy(frame.data(), &len, 4);
      std::memcpy(frame.data() + 4, &f.type, 2);
      std::copy(f.payload.begin(), f.payload.end(), frame.begin() + 16);
      const uint64_t refusedBefore = kmod_.refused;
      pkmApplyFrame(kmod_, frame.data(), frame.size(), frame.size());
      EXPECT_EQ(kmod_.refused, refusedBefore) << "the stand-in refused type " << f.type;
      types.push_back(f.type);
    }
    return types;
  }

  portaltest::KernelTap tap_;
  testutil::LogCapture logs_;
  PkmState kmod_;
};

using Types = std::vector<uint16_t>;

// The frame types, as these tests show them: 31 adds an entry, 32 deletes one, 33 changes one in
// place, 36 binds an SSID to an entry and 37 unbinds it.
TEST_F(Store, AddModifyAndTheStandInsCopy) {
  AccessCtrlEntry e = entry("lab", {item("192.168.1.77", 24)});
  ASSERT_EQ(swAccessCtrlEntryAdd(&e), 0);
  EXPECT_EQ(sent(), Types{31});
  ASSERT_EQ(kmod_.aclEntries.count("lab"), 1u);
  EXPECT_EQ(kmod_.aclEntries["lab"].subnets, (std::vector<std::pair<uint32_t, uint32_t>>{{htonl(0xc0a80100), htonl(0xffffff00)}}));

  AccessCtrlEntry got{};
  std::strcpy(got.name, "lab");
  ASSERT_EQ(swAccessCtrlGetEntryByName(&got), 0);
  EXPECT_EQ(got.subnets[0].ip, IpStr2Int("192.168.1.0")) << "stored masked";

  got.mode = 1;
  // The second argument is the name the entry has now, the record carries the name it shall have.
  // They are equal here, so one frame 33 is enough and no SSID has to be told.
  ASSERT_EQ(swAccessCtrlEntryMod(&got, "lab"), 0);
  EXPECT_EQ(sent(), Types{33});
  EXPECT_EQ(kmod_.aclEntries["lab"].mode, 1);
  EXPECT_TRUE(gNotes.empty()) << "no event 44 without a rename";
  EXPECT_EQ(logs_.ids(), (std::vector<uint32_t>{kLogAccessCtrlEntryAdd}));
}

TEST_F(Store, RenameRepointsEveryBoundSsid) {
  AccessCtrlEntry e = entry("old");
  ASSERT_EQ(swAccessCtrlEntryAdd(&e), 0);
  ASSERT_EQ(swAccessCtrl_addRule("guest", "wl0.1", "old"), 0);
  ASSERT_EQ(swAccessCtrl_addRule("staff", "wl1.1", "old"), 0);
  sent();
  logs_.clear();
  std::strcpy(e.name, "new");
  ASSERT_EQ(swAccessCtrlEntryMod(&e, "old"), 0);
  // The module gets a rename as a delete of "old" and an add of "new", followed by an unbind and a
  // bind for each of the two SSIDs. The new entry has to exist before the first bind refers to it.
  EXPECT_EQ(sent(), (Types{32, 31, 37, 36, 37, 36}));
  ASSERT_EQ(gNotes.size(), 1u);
  EXPECT_EQ(gNotes[0].op, ACCESS_CTRL_NOTIFY_RENAMED);
  EXPECT_STREQ(gNotes[0].name, "old");
  EXPECT_STREQ(gNotes[0].newName, "new");
  EXPECT_EQ(kmod_.aclEntries.count("old"), 0u);
  EXPECT_EQ(kmod_.bindings[std::make_pair(std::string("staff"), std::string("wl1.1"))], "new");
  // One log for each SSID that was bound again. The store writes none for the rename of the entry
  // itself.
  EXPECT_EQ(logs_.ids(), (std::vector<uint32_t>{kLogAccessCtrlRuleSet, kLogAccessCtrlRuleSet}));
}

TEST_F(Store, DeleteUnbindsAndTellsTheSsids) {
  AccessCtrlEntry a = entry("a"), b = entry("b");
  ASSERT_EQ(swAccessCtrlEntryAdd(&a), 0);
  ASSERT_EQ(swAccessCtrlEntryAdd(&b), 0);
  ASSERT_EQ(swAccessCtrl_addRule("guest", "wl0.1", "a"), 0);
  ASSERT_EQ(swAccessCtrl_addRule("staff", "wl0.2", "b"), 0);
  sent();
  logs_.clear();
  ASSERT_EQ(swAccessCtrlEntryDel("a"), 0);
  // The entry goes first and then the one binding that used it. "staff" is bound to "b" and gets
  // no frame.
  EXPECT_EQ(sent(), (Types{32, 37}));
  ASSERT_EQ(gNotes.size(), 1u);
  EXPECT_EQ(gNotes[0].op, ACCESS_CTRL_NOTIFY_DELETED);
  EXPECT_STREQ(gNotes[0].name, "a");
  EXPECT_EQ(logs_.ids(), (std::vector<uint32_t>{kLogAccessCtrlRuleDel, kLogAccessCtrlEntryDel}));
  EXPECT_EQ(ucAccessCtrl_isSsidInRuleTbl("guest", "wl0.1"), 0);
  EXPECT_EQ(ucAccessCtrl_isSsidInRuleTbl("staff", "wl0.2"), 1);
  AccessCtrlStore all{};
  ASSERT_EQ(swAccessCtrlGetAllEntries(&all), 0);
  EXPECT_EQ(all.count, 1u);
  EXPECT_STREQ(all.entry[0].name, "b") << "later entries move down";
  // A second delete finds no entry and fails without raising the event again, so the count of
  // notes stays at 1.
  EXPECT_EQ(swAccessCtrlEntryDel("a"), -1);
  EXPECT_EQ(gNotes.size(), 1u);
}

TEST_F(Store, RefusalsSendNothingAndChangeNothing) {
  for (int i = 0; i < 16; ++i) {
    AccessCtrlEntry e = entry(("e" + std::to_string(i)).c_str());
    ASSERT_EQ(swAccessCtrlEntryAdd(&e), 0);
  }
  sent();
  // The operations are lambdas without captures, so they convert to plain function pointers and
  // each builds its own entry. The store is full with e0 to e15 when they run.
  struct Case {
    const char* what;
    int (*op)();
  };
  const Case cases[] = {
      {"17th entry", [] { AccessCtrlEntry e = entry("e16"); return swAccessCtrlEntryAdd(&e); }},
      {"17 subnets",
       [] {
         AccessCtrlEntry e = entry("e0");
         // Just the count is out of range; the array is not filled past its end. The store must
         // refuse on the count before it reads any item.
         e.subnetCount = 17;
         return swAccessCtrlEntryMod(&e, "e0");
       }},
      {"mode 2", [] { AccessCtrlEntry e = entry("e0"); e.mode = 2; return swAccessCtrlEntryMod(&e, "e0"); }},
      {"prefix 33",
       [] { AccessCtrlEntry e = entry("e0", {{1, 33}}); return swAccessCtrlEntryMod(&e, "e0"); }},
      {"rename onto a name in use", [] { AccessCtrlEntry e = entry("e1"); return swAccessCtrlEntryMod(&e, "e0"); }},
      {"unknown entry", [] { AccessCtrlEntry e = entry("zz"); return swAccessCtrlEntryMod(&e, "zz"); }},
      {"empty name", [] { AccessCtrlEntry e = entry(""); return swAccessCtrlEntryMod(&e, "e0"); }},
      {"line break in a name", [] { AccessCtrlEntry e = entry("a\nb"); return swAccessCtrlEntryMod(&e, "e0"); }},
      {"old name of 33", [] { AccessCtrlEntry e = entry("e0"); return swAccessCtrlEntryMod(&e, std::string(33, 'x').c_str()); }},
      {"rule for an unknown entry", [] { return swAccessCtrl_addRule("s", "wl0.1", "zz"); }},
      {"rule with an interface of 17", [] { return swAccessCtrl_addRule("s", "wl0.1234567890123", "e0"); }},
      {"rule with an SSID of 33", [] { return swAccessCtrl_addRule(std::string(33, 's').c_str(), "wl0.1", "e0"); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.op(), -1) << c.what;
    // Also empties the tap, so a frame sent by one refused case is reported at that case and not
    // at the next.
    EXPECT_EQ(sent(), Types{}) << c.what;
  }
  EXPECT_TRUE(gNotes.empty());
  AccessCtrlStore all{};
  ASSERT_EQ(swAccessCtrlGetAllEntries(&all), 0);
  EXPECT_EQ(all.count, 16u);
  // The entry most cases tried to change still has its name, its place and no subnets, so a
  // refusal does not leave half a change behind.
  EXPECT_STREQ(all.entry[0].name, "e0");
  EXPECT_EQ(all.entry[0].subnetCount, 0u);
}

// A full rule table still lets a bound SSID move to another entry; only a new pair is refused.
TEST_F(Store, RebindNeedsNoFreeSlot) {
  AccessCtrlEntry a = entry("a"), b = entry("b");
  ASSERT_EQ(swAccessCtrlEntryAdd(&a), 0);
  ASSERT_EQ(swAccessCtrlEntryAdd(&b), 0);
  // Sixteen SSIDs fill the rule table. A rule is found by SSID and interface together, so the same
  // interface can appear in all of them.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(swAccessCtrl_addRule(("s" + std::to_string(i)).c_str(), "wl0.1", "a"), 0);
  sent();
  // The pair s3 and wl0.1 already has a rule, which is reused: the module sees an unbind and a
  // bind. The new SSID s16 needs a slot of its own and has to wait until s0 is removed.
  EXPECT_EQ(swAccessCtrl_addRule("s3", "wl0.1", "b"), 0);
  EXPECT_EQ(sent(), (Types{37, 36}));
  EXPECT_EQ(kmod_.bindings[std::make_pair(std::string("s3"), std::string("wl0.1"))], "b");
  EXPECT_EQ(swAccessCtrl_addRule("s16", "wl0.1", "a"), -1);
  EXPECT_EQ(sent(), Types{});
  ASSERT_EQ(swAccessCtrl_delRule("s0", "wl0.1"), 0);
  EXPECT_EQ(sent(), Types{37});
  EXPECT_EQ(swAccessCtrl_delRule("s0", "wl0.1"), 0) << "deleting a missing rule is no failure";
  EXPECT_EQ(sent(), Types{});
  EXPECT_EQ(swAccessCtrl_addRule("s16", "wl0.1", "a"), 0);
  EXPECT_EQ(sent(), Types{36});
}

TEST_F(Store, ClearAllDeletesEveryEntryAtTheModule) {
  AccessCtrlEntry a = entry("a"), b = entry("b");
  ASSERT_EQ(swAccessCtrlEntryAdd(&a), 0);
  ASSERT_EQ(swAccessCtrlEntryAdd(&b), 0);
  sent();
  ASSERT_EQ(swAccessCtrlClearAll(), 0);
  // One delete frame for each entry. No SSID is bound here, so no unbind frames follow.
  EXPECT_EQ(sent(), (Types{32, 32}));
  EXPECT_TRUE(kmod_.aclEntries.empty());
  EXPECT_EQ(swAccessCtrlEntryNameIsValid("a"), -1);
  // The name can be used again at once, which shows that clearing left no trace of it in the
  // store.
  AccessCtrlEntry again = entry("a");
  EXPECT_EQ(swAccessCtrlEntryAdd(&again), 0);
}

// ---- The names: CLI, producer, controller and the SSID events.

imiself::Params named(const std::string& name) { return imiself::Params().s("accessCtrlName", name); }
// The handlers expect the address in network order, carried in a signed 32-bit parameter, hence
// the htonl and the cast.
imiself::Params subnet(const std::string& name, const char* ip, int mask) {
  return named(name).i("ip", static_cast<int32_t>(htonl(IpStr2Int(ip)))).i("mask", mask);
}
// Asks for the producer's lines. Each print ends in '|' here, so counting that character counts
// the configuration lines.
std::string config() {
  auto [rc, out] = imiself::call("imi_accessCtrl_config_get", imiself::Params().i("config_type", 1));
  EXPECT_EQ(rc, 1);
  return out;
}

TEST_F(Store, CliEdgeCases) {
  EXPECT_EQ(imiself::call("imi_cli_accessCtrl", named("lab")).first, 0);
  EXPECT_EQ(config(), "access-ctrl lab|") << "a new entry blocks and prints one line";
  EXPECT_EQ(imiself::call("imi_cli_accessCtrl", named("lab")), (std::pair<int, std::string>{-1, "lab has been already created\n|"}));
  EXPECT_EQ(imiself::call("imi_cli_accessCtrl", named(std::string(33, 'n'))).first, -1);

  EXPECT_EQ(imiself::call("imi_cli_accessCtrlSubnet", subnet("lab", "10.1.2.3", 8)).first, 0);
  EXPECT_EQ(imiself::call("imi_cli_accessCtrlSubnet", subnet("lab", "10.1.2.3", 33)).first, -1);
  EXPECT_EQ(config(), "access-ctrl lab|access-ctrl lab subnet 10.0.0.0 8|");
  EXPECT_EQ(imiself::call("imi_cli_noAccessCtrlSubnet", subnet("lab", "172.16.0.1", 12)),
            (std::pair<int, std::string>{-1, "item not found 172.16.0.0 12\n|The items are:\n|\t 10.  0.  0.  0/ 8\n|"}));
  EXPECT_EQ(imiself::call("imi_cli_noAccessCtrlSubnet", subnet("lab", "10.9.9.9", 8)).first, 0);
  EXPECT_EQ(imiself::call("imi_cli_noAccessCtrlSubnet", subnet("lab", "10.9.9.9", 8)).first, -1) << "empty group";

  for (int i = 0; i < 16; ++i) {
    const std::string net = "10." + std::to_string(i) + ".0.0";
    ASSERT_EQ(imiself::call("imi_cli_accessCtrlSubnet", subnet("lab", net.c_str(), 16)).first, 0);
  }
  EXPECT_EQ(imiself::call("imi_cli_accessCtrlSubnet", subnet("lab", "10.99.0.0", 16)).first, -1) << "17th subnet";
  for (int i = 0; i < 16; ++i) {
    const std::string net = "10." + std::to_string(i) + ".1.0";
    ASSERT_EQ(imiself::call("imi_cli_accessCtrlExceptSubnet", subnet("lab", net.c_str(), 24)).first, 0);
  }
  // Drops the frames of the preparations, so the single type 33 below belongs to the valid mode
  // and shows that mode 2 sent nothing.
  tap_.take();
  EXPECT_EQ(imiself::call("imi_cli_accessCtrlMode", named("lab").i("mode", 1)).first, 0);
  EXPECT_EQ(imiself::call("imi_cli_accessCtrlMode", named("lab").i("mode", 2)).first, -1);
  EXPECT_EQ(tap_.types(), Types{33});

  EXPECT_EQ(imiself::call("imi_cli_accessCtrlMode", named("nope").i("mode", 1)),
            (std::pair<int, std::string>{-1, "Could not found nope\n|Access control entries name:\n|\tlab\n|"}));
  EXPECT_EQ(imiself::call("imi_cli_accessCtrlRename", named("lab").s("newName", std::string(33, 'r'))).first, -1);
  EXPECT_EQ(imiself::call("imi_cli_accessCtrlRename", named("lab").s("newName", "two words")).first, 0);
  const std::string text = config();
  // Takes the text up to the second '|', the first two lines. The name has a space and is
  // therefore printed in quotes, so that the command line reads it back as one word.
  EXPECT_EQ(text.substr(0, text.find('|', text.find('|') + 1) + 1), "access-ctrl \"two words\"|access-ctrl \"two words\" mode allow|");
  // One line for the entry, one for its mode, 16 subnets and 16 exceptions make 34.
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 34);
  EXPECT_EQ(imiself::call("imi_cli_noAccessCtrl", named("two words")).first, 0);
  EXPECT_EQ(imiself::call("imi_cli_showAccessCtrlEntries").second, "");
  EXPECT_EQ(imiself::call("imi_cli_helpAccessCtrlEntryName").second, "There are no accessCtrl entries now.\n|");
}

// Builds the payload the SSID module would send. The names are copied without a length check and
// must fit their fields; an interface name that filled its field would have no terminator.
WlanSsidEvent ssidEvent(uint32_t type, const char* ssid, const char* ifName, const char* acl, const char* old = "") {
  WlanSsidEvent ev{};
  ev.type = type;
  ev.radioID = 0x21;
  std::strcpy(ev.essid, ssid);
  std::strcpy(ev.oldEssid, old);
  std::strncpy(ev.bssif, ifName, sizeof ev.bssif);
  std::strcpy(ev.accessCtrlName, acl);
  return ev;
}

TEST_F(Store, SsidEventsKeepTheRulesInStep) {
  AccessCtrlEntry e = entry("lab");
  ASSERT_EQ(swAccessCtrlEntryAdd(&e), 0);
  // Takes the event by value, so the handlers get the address of a record that lives until the
  // call returns and belongs to no other step.
  const auto raise = [](int event, WlanSsidEvent ev) { notify_call(event, &ev, static_cast<int>(sizeof ev)); };
  raise(NOTIFY_WLAN_SSID_ACCESS_CTRL, ssidEvent(NOTIFY_WLAN_SSID_ACCESS_CTRL_ENABLE, "a", "wl0.1", "lab"));
  raise(NOTIFY_WLAN_SSID_ACCESS_CTRL, ssidEvent(NOTIFY_WLAN_SSID_ACCESS_CTRL_ENABLE, "b", "wl0.2", "lab"));
  EXPECT_EQ(imiself::call("imi_cli_showAccessCtrlSSID").second,
            "SSID:\ta\tAccess Ctrl:\tlab\r\n|SSID:\tb\tAccess Ctrl:\tlab\r\n|");
  // Enabling with the entry name "None" removes the rule of "a", just as a disable would, and
  // leaves that of "b".
  raise(NOTIFY_WLAN_SSID_ACCESS_CTRL, ssidEvent(NOTIFY_WLAN_SSID_ACCESS_CTRL_ENABLE, "a", "wl0.1", "None"));
  EXPECT_EQ(imiself::call("imi_cli_showAccessCtrlSSID").second, "SSID:\tb\tAccess Ctrl:\tlab\r\n|");
  // The SSID module's event 41 carries no entry name: the rule keeps its own.
  raise(NOTIFY_WLAN_SSID, ssidEvent(NOTIFY_WLAN_SSID_CHANGE, "b2", "wl0.2", "", "b"));
  EXPECT_EQ(imiself::call("imi_cli_showAccessCtrlSSID").second, "SSID:\tb2\tAccess Ctrl:\tlab\r\n|");
  // The add event names an entry but makes no rule: once b2 is deleted the list is empty and "c"
  // does not appear. A rule comes from the access control event.
  raise(NOTIFY_WLAN_SSID, ssidEvent(NOTIFY_WLAN_SSID_ADD, "c", "wl0.3", "lab"));
  raise(NOTIFY_WLAN_SSID, ssidEvent(NOTIFY_WLAN_SSID_DELETE, "b2", "wl0.2", ""));
  EXPECT_EQ(imiself::call("imi_cli_showAccessCtrlSSID").second, "");
  raise(NOTIFY_WLAN_SSID_ACCESS_CTRL, ssidEvent(NOTIFY_WLAN_SSID_ACCESS_CTRL_ENABLE, "a", "wl0.1", "lab"));
  raise(NOTIFY_WLAN_SSID_ACCESS_CTRL, ssidEvent(NOTIFY_WLAN_SSID_ACCESS_CTRL_DISABLE, "a", "wl0.1", ""));
  EXPECT_EQ(ucAccessCtrl_isSsidInRuleTbl("a", "wl0.1"), 0);
}

// Sends the text as a jumbo parameter, since a full entry is longer than an ordinary string
// parameter may be.
std::pair<int, std::string> controller(const std::string& json) {
  imiself::Params p;
  imi_param_set_jumbo_str(&p.p, "accessCtrl_entry", json.c_str());
  return imiself::call("imi_keltocs_accessCtrl_entry", p);
}

std::string subnetsJson(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string("{\"ipAddr\":\"10.") + std::to_string(i) + ".0.0\",\"ipMask\":16}";
  return s + "]";
}

TEST_F(Store, ControllerJson) {
  const std::string full = R"({"operation":1,"ruleName":"cs","mode":"allow","subnets":)" + subnetsJson(16) +
                           R"(,"exceptSubnets":)" + subnetsJson(16) + "}";
  // Guards the test itself: if the text fitted an ordinary string, the call would succeed without
  // using the jumbo road.
  ASSERT_GT(full.size(), IMI_STR_MAX) << "the whole entry needs a jumbo text";
  EXPECT_EQ(controller(full), (std::pair<int, std::string>{0, ""}));
  EXPECT_EQ(tap_.types(), Types{31});
  struct Case {
    const char* what;
    std::string json;
  };
  // Each row breaks one rule. The operation must be a number and the mode is compared with its
  // case, so "1" in quotes and "Allow" are both refused. Changing and deleting find their entry by
  // oldRuleName, not by ruleName.
  const Case refused[] = {
      {"not JSON", "{"},
      {"operation 4", R"({"operation":4,"ruleName":"x","mode":"block"})"},
      {"operation as text", R"({"operation":"1","ruleName":"x","mode":"block"})"},
      {"mode Allow", R"({"operation":1,"ruleName":"x","mode":"Allow"})"},
      {"17 subnets", R"({"operation":1,"ruleName":"x","mode":"block","subnets":)" + subnetsJson(17) + "}"},
      {"bad dotted address", R"({"operation":1,"ruleName":"x","mode":"block","subnets":[{"ipAddr":"10.0.0","ipMask":8}]})"},
      {"mask 33", R"({"operation":1,"ruleName":"x","mode":"block","subnets":[{"ipAddr":"10.0.0.0","ipMask":33}]})"},
      {"name of 33", R"({"operation":1,"ruleName":")" + std::string(33, 'n') + R"(","mode":"block"})"},
      {"name with a line break", R"({"operation":1,"ruleName":"a\nb","mode":"block"})"},
      {"duplicate", R"({"operation":1,"ruleName":"cs","mode":"block"})"},
      {"modify without oldRuleName", R"({"operation":3,"ruleName":"cs","mode":"block"})"},
      {"delete of an unknown entry", R"({"operation":2,"oldRuleName":"zz"})"},
  };
  // Drops the log of the successful add, so the empty list after the loop covers the refused texts
  // alone.
  logs_.clear();
  for (const Case& c : refused) EXPECT_EQ(controller(c.json), (std::pair<int, std::string>{-1, ""})) << c.what;
  EXPECT_EQ(tap_.types(), Types{});
  EXPECT_TRUE(logs_.ids().empty());

  // Operation 3 with a different ruleName renames. No SSID is bound to the entry, so no bind
  // frames follow the delete and the add.
  EXPECT_EQ(controller(R"({"operation":3,"ruleName":"cs2","mode":"block","oldRuleName":"cs"})").first, 0);
  EXPECT_EQ(tap_.types(), (Types{32, 31})) << "a rename is a delete and an add at the module";
  // The controller's road logs the change of the entry, which swAccessCtrlEntryMod does not do
  // when a test calls it directly.
  EXPECT_EQ(logs_.ids(), (std::vector<uint32_t>{kLogAccessCtrlEntryMod}));
  EXPECT_EQ(controller(R"({"operation":2,"oldRuleName":"cs2"})").first, 0);
  EXPECT_EQ(tap_.types(), Types{32});
}

}  // namespace
