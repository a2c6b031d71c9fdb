// The interface operations inside a fresh device: the start's VLAN 1, the
// composites the SSID module bridges through (on veths named like SSID
// interfaces), event 46 of the management bridge, the Part's edge cases and
// the shows, each checked against the kernel with iproute2 and /sys and
// against the simulated chip's VLAN table.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/notify_events.h"
#include "common/syslog_entry.h"
#include "core/adapters/flash/partition.h"
#include "core/network/netif_objects.h"
#include "core/network/netif_ops.h"
#include "core/network/netif_sys.h"
#include "core/system/sys_manage.h"
#include "platform/rt/notify.h"
#include "platform/switchsim/regstore.h"
#include "tests/network/netif_ops_testing.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace netiftest;

namespace {

// Log records of the start, read off the device's queue before any sink.
std::vector<uint32_t> gStartLogIds;

// Brings the device up once, before any test of the binary runs. The tests share the VLAN records,
// kernel interfaces and chip entries it leaves, so they delete the VLANs they create and give back
// VLAN 1 with no linker.
class Device : public testing::Environment {
 public:
  // A failed ASSERT in here keeps googletest from running any test, while a failed EXPECT only
  // marks the run as failed. Steps that the later ones depend on therefore use ASSERT.
  void SetUp() override {
    // SSID interfaces: the device's own when it has them, else veths of that name.
    ASSERT_EQ(system("for i in 1 2 3; do [ -e /sys/class/net/wl0.$i ] || "
                     "ip link add wl0.$i type veth peer name xwl0.$i || exit 1; done"),
              0);
    // core has the partition table read before the system module loads the MAC.
    ASSERT_EQ(nm_init(), 0);
    // Has to come before swNetifInit, because the first test expects eth0.1 and br1 to carry this
    // MAC right after the start.
    ASSERT_EQ(swSysManageLoadMac(), 0) << "no device MAC in flash";
    // IPC_CREAT makes the queue if nothing has made it yet, so the reads below work in either
    // case.
    const int q = msgget(SYSLOG_QUEUE_KEY, IPC_CREAT | 0660);
    ASSERT_GE(q, 0);
    SyslogQueueMsg m{};
    // Drops records older than the start, so that gStartLogIds holds only what was queued from
    // swNetifInit on. Type 0 takes messages of any type, and IPC_NOWAIT makes msgrcv return -1 on
    // an empty queue instead of blocking, which ends the loop.
    while (msgrcv(q, &m, sizeof m.body, 0, IPC_NOWAIT) >= 0) {
    }
    CaptureStdout();
    // An EXPECT, since an ASSERT would leave SetUp with stdout still captured and the start's
    // output unseen.
    EXPECT_EQ(swNetifInit(), 0);
    const std::string out = GetCapturedStdout();
    for (const char* line : {"[netif]sys init ok ...\r\n", "[netif]netif start init ok ...\r\n",
                             "[netif]vlan start init ok ...\r\n", "[netif]ucNetif start init ok ...\r\n"}) {
      EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    // Each step would report itself as, for example, "!!!sys_init failed!!!". These are looked for
    // separately, so a step that reports a failure is caught even when swNetifInit returns 0.
    for (const char* step : {"sys_init", "netif_start_init", "vlan_start_init", "ucNetif_init"}) {
      EXPECT_EQ(out.find(std::string("!!!") + step + " failed!!!"), std::string::npos) << out;
    }
    while (msgrcv(q, &m, sizeof m.body, 0, IPC_NOWAIT) >= 0) gStartLogIds.push_back(m.body.logId);
  }
};
// Initialised before main, so the environment is registered by the time the tests run. googletest
// takes ownership of the object; nothing here may delete it.
const testing::Environment* const kDevice = testing::AddGlobalTestEnvironment(new Device);

uint32_t chipVlan(int vid) {
  // Starts from a value that no test expects, so a read that left it untouched cannot pass for an
  // empty entry, 0.
  uint32_t entry = 0xdeadbeef;
  EXPECT_EQ(switchsim::vlanRead(vid, &entry), 0);
  return entry;
}

// Payloads of event 46 since the last clear.
std::mutex gEventsMu;
std::vector<uint32_t> gEvents;
// The ASSERT returns from this callback alone: a payload of another length fails the test and is
// not recorded.
void onMngIpChange(void* payload, int len) {
  ASSERT_EQ(len, 4);
  uint32_t a = 0;
  // Copied bytewise because a void pointer promises no alignment. There is no byte swap: the tests
  // compare the result with numbers such as 0x0a010001 for 10.1.0.1.
  memcpy(&a, payload, sizeof a);
  std::lock_guard lock(gEventsMu);
  gEvents.push_back(a);
}
// Reads and clears under one lock, so no event is lost between the two. It does not wait, so
// callers rely on the callback having run by the time the operation returns.
std::vector<uint32_t> takeEvents() {
  std::lock_guard lock(gEventsMu);
  return std::exchange(gEvents, {});
}

int countNamed(netif* nif, void* arg) {
  auto* a = static_cast<std::pair<const char*, int>*>(arg);
  if (strcmp(nif->ifname, a->first) == 0) ++a->second;
  return 0;
}
// Counts over all objects, because a lookup by name returns a single one and could not reveal a
// duplicate.
int objectsNamed(const char* ifname) {
  std::pair<const char*, int> a{ifname, 0};
  netif_foreach(countNamed, &a);
  return a.second;
}

// Runs first: the start's records and the log queue as the start left them.
TEST(NetifStart, VlanOneWithItsPortAndBridgeCarryTheDeviceMac) {
  unsigned char mac[6] = {};
  swSysGetDefaultMac(mac);
  ASSERT_EQ(swSysMacIsValid(mac), 1);
  // The kernel writes addresses in /sys in lower case with colons; the show texts use dashes
  // instead.
  const std::string macText = macColons(mac);
  EXPECT_EQ(masterOf("eth0.1"), "br1");
  for (const char* ifname : {"eth0.1", "br1"}) {
    EXPECT_EQ(sysfs(ifname, "address"), macText) << ifname;
    EXPECT_EQ(sys_if_is_up(ifname), 1) << ifname;
  }
  Vlan* v = vlan_get(1);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->vlanif, nullptr);
  EXPECT_STREQ(v->vlanif->ifname, "br1");
  EXPECT_EQ(v->member_count, 1u);
  EXPECT_EQ(chipVlan(1), 0u) << "VLAN 1 has no chip entry of its own";
  // Searched anywhere in the list, so other records of the start and their order do not matter.
  for (uint32_t id : {0x70400001u, 0x60400003u}) {
    EXPECT_NE(std::find(gStartLogIds.begin(), gStartLogIds.end(), id), gStartLogIds.end()) << std::hex << id;
  }
}

// Follows SSID interfaces through the three composites: add builds what the VLAN lacks and links
// the interface, change moves it to another VLAN, and del unlinks it. The last two also remove the
// VLAN left behind once it has no linker.
TEST(NetifBridging, SsidInterfaceMovesAndStaysWithoutTearDown) {
  // Made before the first operation, since the ids checked at the end come from the whole test.
  testutil::LogCapture logs;
  ASSERT_EQ(swNetif_vlan_vlan_add(20, "wl0.1"), 0);
  EXPECT_EQ(masterOf("wl0.1"), "br20");
  EXPECT_EQ(masterOf("eth0.20"), "br20");
  // 33 is 32 + 1, so bits 0 and 5 are set. VLAN 5 reads the same value in a later test.
  EXPECT_EQ(chipVlan(20), 33u) << "members 33, no untagged port";

  // The new id comes first, the old one second. wl0.1 was the only linker of VLAN 20, so moving it
  // takes br20, eth0.20, the record and the chip entry away.
  swNetif_vlan_vlan_change(30, 20, "wl0.1");
  EXPECT_EQ(sys_chk_name_from_procnetdev("br20"), 0);
  EXPECT_EQ(sys_chk_name_from_procnetdev("eth0.20"), 0);
  EXPECT_EQ(vlan_get(20), nullptr);
  EXPECT_EQ(chipVlan(20), 0u);
  EXPECT_EQ(masterOf("wl0.1"), "br30");
  EXPECT_EQ(masterOf("eth0.30"), "br30");

  // An SSID apply calls change with equal ids: bridge and address stay, and a
  // lost enslavement comes back.
  ASSERT_EQ(swNetif_vlanif_add_addrv4(30, 0x0a1e0001, 24), 0);
  // The kernel gives an index when an interface is created, so an equal ifindex later proves that
  // br30 was kept, not deleted and made again under the same name.
  const std::string index = sysfs("br30", "ifindex");
  // Takes the port out at the kernel level only, so the record still says linked while the bridge
  // has lost it. That is the state the change with equal ids must repair.
  ASSERT_EQ(sys_br_delif("br30", "wl0.1"), 0);
  EXPECT_EQ(swNetif_vlan_vlan_change(30, 30, "wl0.1"), 0);
  EXPECT_EQ(sysfs("br30", "ifindex"), index);
  EXPECT_EQ(masterOf("wl0.1"), "br30");
  EXPECT_TRUE(contains(testutil::runCommand("ip -4 addr show dev br30"), "inet 10.30.0.1/24"));
  // With nothing left to repair the call still succeeds, so it can be repeated freely.
  EXPECT_EQ(swNetif_vlan_vlan_change(30, 30, "wl0.1"), 0);

  // Relinking makes no second object of the name.
  EXPECT_EQ(swNetif_vlan_vlan_add(30, "wl0.1"), -1);
  EXPECT_EQ(objectsNamed("wl0.1"), 1);

  // Another interface still linked: the delete only unlinks.
  ASSERT_EQ(swNetif_vlan_vlan_add(30, "wl0.2"), 0);
  // Two linkers become one here, so br30 stays. The second delete brings the count to zero and
  // takes bridge, port, record and chip entry with it.
  swNetif_vlan_vlan_del(30, "wl0.1");
  EXPECT_EQ(masterOf("wl0.1"), "");
  EXPECT_EQ(masterOf("wl0.2"), "br30");
  EXPECT_EQ(vlan_get(30)->linker_count, 1u);
  swNetif_vlan_vlan_del(30, "wl0.2");
  EXPECT_EQ(sys_chk_name_from_procnetdev("br30"), 0);
  EXPECT_EQ(sys_chk_name_from_procnetdev("eth0.30"), 0);
  EXPECT_EQ(vlan_get(30), nullptr);
  EXPECT_EQ(chipVlan(30), 0u);

  // VLAN 1 is never torn down.
  ASSERT_EQ(swNetif_vlan_vlan_add(1, "wl0.3"), 0);
  EXPECT_EQ(masterOf("wl0.3"), "br1");
  swNetif_vlan_vlan_del(1, "wl0.3");
  EXPECT_EQ(masterOf("wl0.3"), "");
  ASSERT_EQ(swNetif_vlan_vlan_add(1, "wl0.3"), 0);
  // Leaving VLAN 1 by a change empties it as well, but unlike VLAN 20 above it keeps its bridge
  // and port.
  swNetif_vlan_vlan_change(21, 1, "wl0.3");
  EXPECT_EQ(masterOf("wl0.3"), "br21");
  EXPECT_EQ(masterOf("eth0.1"), "br1");
  swNetif_vlan_vlan_del(21, "wl0.3");
  EXPECT_EQ(vlan_get(21), nullptr);
  EXPECT_EQ(masterOf("eth0.1"), "br1");
  EXPECT_EQ(vlan_get(1)->linker_count, 0u);

  // No VLAN to leave: the change adds nothing.
  CaptureStdout();
  EXPECT_EQ(swNetif_vlan_vlan_del(77, nullptr), -1);
  EXPECT_EQ(swNetif_vlan_vlan_change(78, 77, "wl0.3"), -1);
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(contains(out, "swNetif_vlan_vlan_del:get the pvlan ==NULL,vlanid=77!!!\r\n")) << out;
  EXPECT_TRUE(contains(out, "swNetif_vlan_vlan_change:get the pvlan ==NULL,vlanid_old=77!!!\r\n")) << out;
  EXPECT_EQ(vlan_get(78), nullptr);

  const std::vector<uint32_t> ids = logs.ids();
  for (uint32_t id : {0x60400003u, 0x60400004u, 0x60400009u, 0x6040000au, 0x60400008u}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << std::hex << id;
  }
}

TEST(NetifAddresses, Event46FollowsTheManagementBridgesPrimaryAddress) {
  ASSERT_EQ(notify_reg(NOTIFY_MNG_IP_CHANGE, onMngIpChange, 10), 0);
  testutil::LogCapture logs;
  // Discards whatever arrived since the registration, so that the first step starts from an empty
  // list.
  takeEvents();
  const uint32_t a1 = 0x0a010001, a2 = 0x0a010002;  // 10.1.0.1, 10.1.0.2
  struct Step {
    const char* what;
    int (*op)(uint32_t, uint32_t, uint32_t);
    uint32_t addr;
    std::vector<uint32_t> events;
  };
  // The rows build on each other and cannot be reordered: br1 holds a1, then a1 and a2, then a2,
  // then nothing. Removing a1 makes a2 the primary, so the event carries a2; removing a2 leaves no
  // primary, and no event is raised. Linux can drop secondary addresses along with their primary,
  // so the third row also needs a2 to survive.
  const Step steps[] = {
      {"first address", swNetif_vlanif_add_addrv4, a1, {a1}},
      {"a second in the subnet", swNetif_vlanif_add_addrv4, a2, {}},
      {"removing the primary", swNetif_vlanif_del_addrv4, a1, {a2}},
      {"removing the last", swNetif_vlanif_del_addrv4, a2, {}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.op(1, s.addr, 24), 0) << s.what;
    EXPECT_EQ(takeEvents(), s.events) << s.what;
  }
  // Kernel and record are checked separately, as an address could be left in one of them alone.
  EXPECT_FALSE(contains(testutil::runCommand("ip -4 addr show dev br1"), "inet "));
  EXPECT_TRUE(list_empty(&vlan_get(1)->vlanif->addr_list));

  // Other bridges raise nothing.
  ASSERT_EQ(swNetif_vlan_vlan_add(5, nullptr), 0);
  EXPECT_EQ(swNetif_vlanif_add_addrv4(5, 0x0a050001, 24), 0);
  EXPECT_EQ(takeEvents(), std::vector<uint32_t>{});
  const std::vector<SyslogEntry> entries = logs.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_STREQ(entries.front().message, "Set vlan interface br1,ip 10.1.0.1 successfully.");

  // By bridge name: an equal address and prefix is found, another prefix not.
  EXPECT_EQ(swNetif_netif_IP_check("br5", 0x0a050001, 24), -1);
  EXPECT_EQ(swNetif_netif_IP_check("br5", 0x0a050001, 16), 0);
  EXPECT_EQ(swNetif_netif_IP_add("br5", 0x0a060001, 16), 0);
  EXPECT_EQ(swNetif_netif_IP_check("br5", 0x0a060001, 24), 0);
  EXPECT_EQ(swNetif_netif_IP_check("br5", 0x0a060001, 16), -1);
  EXPECT_EQ(swNetif_netif_IP_del("br5", 0x0a060001, 16), 0);
  EXPECT_EQ(swNetif_netif_IP_check("br5", 0x0a060001, 16), 0);
  // Here -1 does not mean found: the name is no bridge name. A caller cannot tell the two cases
  // apart by the return value.
  EXPECT_EQ(swNetif_netif_IP_check("eth0", 0x0a050001, 24), -1);
  // Having br5 somewhere in the name is not enough; it must start with br.
  EXPECT_EQ(swNetif_netif_IP_add("xbr5", 0x0a070001, 24), -1);
  uint32_t primary = 0;
  EXPECT_EQ(swNetif_netif_get_addrv4("br5", &primary), 0);
  EXPECT_EQ(primary, 0x0a050001u);

  CaptureStdout();
  EXPECT_EQ(swNetif_netif_IP_check("br6", 0x0a050001, 24), -1);
  EXPECT_EQ(swNetif_vlanif_del_addrv4(5, 0x0a090001, 24), -1);  // not held
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(contains(out, "]swNetif assert failed: !!!no vlan6!!!\r\n")) << out;
  EXPECT_TRUE(contains(out, "]swNetif assert failed: !!!sys_if_del_addrv4 failed!!!\r\n")) << out;

  // VLAN 5 was built without an SSID interface and has no linker, so a delete with a null name
  // tears it down.
  swNetif_vlan_vlan_del(5, nullptr);
  EXPECT_EQ(vlan_get(5), nullptr);
}

// The Part's edge cases of single operations, and what they print.
TEST(NetifOperations, EdgeCases) {
  ASSERT_EQ(swNetif_vlan_vlan_add(5, nullptr), 0);
  // Held for the whole test. The record stays at this address until the last delete of VLAN 5, so
  // v5 must not be read after that.
  Vlan* v5 = vlan_get(5);
  ASSERT_NE(v5, nullptr);

  // A port that exists already, and vid 0, change nothing.
  const std::string before = fullState();
  EXPECT_EQ(swNetif_vlan_port(5, NETIF_VLAN_PORT_ALIAS), 0);
  EXPECT_EQ(swNetif_vlan_create(0), 0);
  EXPECT_EQ(swNetif_vlan_port(0, NETIF_VLAN_PORT_ALIAS), 0);
  EXPECT_EQ(swNetif_vlan_delete(0), 0);
  EXPECT_EQ(fullState(), before);
  EXPECT_EQ(v5->member_count, 1u);

  // Linked anywhere, the same VLAN included: refused.
  ASSERT_EQ(swNetif_vlan_link(5, "WLAN-BSS0-1"), 0);
  // The link was made by alias: WLAN-BSS0-1 is the kernel's wl0.1. The by_ifname variant below
  // takes the kernel name and meets the same refusal.
  EXPECT_EQ(masterOf("wl0.1"), "br5");
  CaptureStdout();
  EXPECT_EQ(swNetif_vlan_link(5, "WLAN-BSS0-1"), -1);
  EXPECT_EQ(swNetif_vlan_link(1, "WLAN-BSS0-1"), -1);
  EXPECT_EQ(swNetif_vlan_link_by_ifname(1, "wl0.1"), -1);
  EXPECT_EQ(swNetif_vlan_link(5, "no such alias"), -1);
  std::string out = GetCapturedStdout();
  // Three of the four calls reach an interface that is linked already; the fourth fails earlier,
  // at the alias lookup.
  EXPECT_EQ(count(out, "]swNetif assert failed: !!!interface has link to other vlan!!!\r\n"), 3) << out;
  EXPECT_TRUE(contains(out, "!!!no interface no such alias!!!")) << out;
  EXPECT_EQ(swNetif_vlan_nolink(5, "WLAN-BSS0-1"), 0);
  EXPECT_EQ(masterOf("wl0.1"), "");
  EXPECT_EQ(swNetif_vlan_nolink(5, "WLAN-BSS0-1"), 0);  // not linked: nothing

  // Bridge settings on a VLAN without a bridge: 0 and nothing; without a VLAN: -1.
  ASSERT_EQ(swNetif_vlan_create(6), 0);
  const std::string without = fullState();
  // Starts after VLAN 6 is created, so that record is not in the ids compared below.
  testutil::LogCapture logs;
  // The braced list is evaluated in full, left to right, before the loop body runs, so all five
  // calls are done by the first check.
  for (int rc : {swNetif_vlanif_dhcpc(6, 1), swNetif_vlanif_mtu(6, 1400), swNetif_vlanif_shutdown(6),
                 swNetif_vlanif_noshutdown(6), swNetif_vlanif_remove(6)}) {
    EXPECT_EQ(rc, 0);
  }
  EXPECT_EQ(fullState(), without);
  EXPECT_TRUE(logs.ids().empty());  // no state change logged
  CaptureStdout();
  for (int rc : {swNetif_vlanif_dhcpc(7, 1), swNetif_vlanif_mtu(7, 1400), swNetif_vlanif_shutdown(7),
                 swNetif_vlanif_noshutdown(7), swNetif_vlanif_add_addrv4(6, 1, 24), swNetif_vlan_port(7, "x"),
                 swNetif_vlan_create(4095), swNetif_vlan_delete(4095)}) {
    EXPECT_EQ(rc, -1);
  }
  out = GetCapturedStdout();
  // Five of the eight calls name VLAN 7. The address call fails on VLAN 6 for want of a bridge,
  // and the two with 4095 fail on the id, one above the highest usable VLAN id.
  EXPECT_EQ(count(out, "]swNetif assert failed: !!!no vlan7!!!\r\n"), 5) << out;
  EXPECT_TRUE(contains(out, "!!!no vlan-interface6!!!")) << out;
  EXPECT_EQ(count(out, "!!!no valid vlan id - 4095!!!"), 2) << out;
  EXPECT_EQ(swNetif_vlan_delete(6), 0);

  // The bridge's own settings reach the kernel.
  EXPECT_EQ(swNetif_vlanif_shutdown(5), 0);
  EXPECT_EQ(sys_if_is_up("br5"), 0);
  EXPECT_EQ(swNetif_vlanif_noshutdown(5), 0);
  EXPECT_EQ(sys_if_is_up("br5"), 1);
  EXPECT_EQ(swNetif_vlanif_mtu(5, 1400), 0);
  EXPECT_EQ(sysfs("br5", "mtu"), "1400");
  // 0x101 has the low byte 1 and turns the flag on. 0x100 has the low byte 0 and turns it off,
  // although the number is not zero.
  EXPECT_EQ(swNetif_vlanif_dhcpc(5, 0x101), 0);
  EXPECT_EQ(v5->vlanif->dhcpc, 1);
  EXPECT_EQ(swNetif_vlanif_dhcpc(5, 0x100), 0);  // the low byte decides
  EXPECT_EQ(v5->vlanif->dhcpc, 0);
  // Compares the whole list in order, so a missing, extra or swapped record fails. The span
  // includes the deletion of VLAN 6 and the refused calls.
  EXPECT_EQ(logs.ids(), (std::vector<uint32_t>{0x60400004, 0x50400010, 0x5040000f, 0x6040000d, 0x6040000e}));

  // The record stays while its bridge does, but the chip's VLAN goes.
  ASSERT_EQ(chipVlan(5), 33u);
  CaptureStdout();
  // -2 is distinct from the -1 of an invalid id, so a caller can tell a VLAN still in use from a
  // wrong one.
  EXPECT_EQ(swNetif_vlan_delete(5), -2);
  out = GetCapturedStdout();
  EXPECT_TRUE(contains(out, "!!!VLAN0005 is being referenced!!!")) << out;
  EXPECT_EQ(vlan_get(5), v5);
  EXPECT_EQ(chipVlan(5), 0u);

  // Removing the bridge keeps the members recorded; the port goes with noport.
  EXPECT_EQ(swNetif_vlanif_remove(5), 0);
  // The eth0.5 port has left the bridge but still exists and still counts as a member, so a new
  // bridge could not be assumed to start without members.
  EXPECT_EQ(v5->member_count, 1u);
  EXPECT_EQ(masterOf("eth0.5"), "");
  // noport is given the name with the VLAN id at its end, where port took the plain alias.
  EXPECT_EQ(swNetif_vlan_noport(5, "gigabitEthernet 1/0/1-5"), 0);
  EXPECT_EQ(sys_chk_name_from_procnetdev("eth0.5"), 0);
  EXPECT_EQ(netif_get_by_ifname("eth0.5"), nullptr);
  // With bridge and port gone nothing refers to the VLAN, so the delete that returned -2 now
  // succeeds.
  EXPECT_EQ(swNetif_vlan_delete(5), 0);
}

TEST(NetifShow, LayoutsByteForByte) {
  // Two linkers, two addresses with different prefixes and an MTU other than the usual 1500 make
  // the repeated lines and the values visible in the texts.
  ASSERT_EQ(swNetif_vlan_vlan_add(40, "wl0.2"), 0);
  ASSERT_EQ(swNetif_vlan_link(40, "WLAN-BSS0-3"), 0);
  ASSERT_EQ(swNetif_vlanif_add_addrv4(40, 0xc0a82801, 24), 0);
  ASSERT_EQ(swNetif_vlanif_add_addrv4(40, 0x0a280001, 16), 0);
  ASSERT_EQ(swNetif_vlanif_mtu(40, 1400), 0);
  unsigned char mac[6] = {};
  swSysGetDefaultMac(mac);
  // Six pairs of digits and five dashes are 17 characters, plus the terminating null.
  char hw[18];
  snprintf(hw, sizeof hw, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);

  // Values start after 20 characters, and a second linker is indented by as many spaces under an
  // empty label.
  EXPECT_EQ(swNetifVlanText(40),
            "------------\r\n"
            "Description:        VLAN0040\r\n"
            "Members:            gigabitEthernet 1/0/1\r\n"
            "Linkers:            WLAN-BSS0-2\r\n"
            "                    WLAN-BSS0-3\r\n");
  EXPECT_EQ(swNetifVlanifText(40), std::string("------------\r\n"
                                               "Description:        Vlan-interface40\r\n"
                                               "Device:             br40\r\n"
                                               "State:              UP\r\n"
                                               "MTU:                1400\r\n"
                                               "HWaddr:             ") +
                                       hw +
                                       "\r\n"
                                       "IPv4 address:       192.168.40.1/24\r\n"
                                       "IPv4 address:       10.40.0.1/16\r\n");
  // This text also lists the device's other interfaces, so only its beginning and the entry of
  // br40 are checked.
  const std::string all = swNetifNetifText();
  EXPECT_TRUE(contains(all, "interface-name: Vlan-interface40\r\ndevice-name: br40\r\n")) << all;
  EXPECT_TRUE(all.starts_with("interface-name: Loopback0\r\ndevice-name: lo\r\n")) << all;
  // Every VLAN, in creation order; VLAN 1 first, with no linker.
  EXPECT_TRUE(swNetifVlanText(NETIF_SHOW_ALL)
                  .starts_with("------------\r\nDescription:        VLAN0001\r\n"
                               "Members:            gigabitEthernet 1/0/1\r\nLinkers:            N/A\r\n"));
  EXPECT_TRUE(contains(swNetifVlanifText(NETIF_SHOW_ALL), "Device:             br1\r\n"));
  // No VLAN, or one without a bridge: nothing.
  EXPECT_EQ(swNetifVlanText(41), "");
  EXPECT_EQ(swNetifVlanifText(41), "");
  EXPECT_EQ(swNetifVlanifText(5000), "");
  ASSERT_EQ(swNetif_vlan_create(42), 0);
  EXPECT_EQ(swNetifVlanifText(42), "");
  // A record alone still has a text, with N/A for both lists, whereas the bridge text of the same
  // VLAN is empty.
  EXPECT_EQ(swNetifVlanText(42), "------------\r\nDescription:        VLAN0042\r\n"
                                  "Members:            N/A\r\nLinkers:            N/A\r\n");
  EXPECT_EQ(swNetif_vlan_delete(42), 0);

  // Has to come before the delete: with WLAN-BSS0-3 still linked, the delete would only unlink
  // wl0.2 and VLAN 40 would remain.
  EXPECT_EQ(swNetif_vlan_nolink(40, "WLAN-BSS0-3"), 0);
  swNetif_vlan_vlan_del(40, "wl0.2");
  EXPECT_EQ(vlan_get(40), nullptr);
}

}  // namespace
