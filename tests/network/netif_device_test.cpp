// The interface layer inside a fresh device: the objects made at start against
// /proc/net/dev, and every kernel request checked with iproute2 and
// /sys/class/net; the VLAN link through the switch chip's wiring into the LAN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/network/netif_objects.h"
#include "core/network/netif_sys.h"
#include "platform/rt/pal.h"
#include "platform/switchsim/vlanwire.h"
#include "tests/support/test_util.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testutil::readFile;
using testutil::runCommand;

namespace {

// Reading also ends the capture, so each call needs a CaptureStdout of its own before it.
std::string capturedOut() {
  fflush(stdout);
  return GetCapturedStdout();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Sysfs ends its values with a newline; it is cut off so that callers can compare with plain text
// or build a command from the value.
std::string sysfs(const std::string& ifname, const std::string& attr) {
  std::string v = readFile("/sys/class/net/" + ifname + "/" + attr);
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

// The names of /proc/net/dev, read here without the layer's reader.
std::vector<std::string> procNetDevNames() {
  std::istringstream in(readFile("/proc/net/dev"));
  std::vector<std::string> names;
  std::string line;
  for (int i = 0; std::getline(in, line); ++i) {
    const size_t colon = line.find(':');
    // The first two lines of /proc/net/dev are column headings, and a line without a colon holds
    // no interface.
    if (i < 2 || colon == std::string::npos) continue;
    // Names are padded with blanks on the left, so the name runs from the first other character up
    // to the colon.
    const size_t start = line.find_first_not_of(' ');
    names.push_back(line.substr(start, colon - start));
  }
  return names;
}

// Interfaces of every kind the start must pick up, made before it runs.
class Device : public testing::Environment {
 public:
  // The interfaces must exist before netif_start_init, which makes its objects from those the
  // kernel lists. sys_init comes ahead of it because the start also brings links up through the
  // kernel. A failed assertion leaves the remaining steps undone.
  void SetUp() override {
    // The commands are chained with &&, so one failure makes the whole status nonzero.
    ASSERT_EQ(system("ip link add nva type veth peer name nvb && ip tuntap add dev ntap0 mode tap && "
                     "ip link add nifb0 type ifb"),
              0);
    ASSERT_EQ(sys_init(), 0);
    ASSERT_EQ(netif_start_init(), 0);
  }
};
// Registered while statics are initialised, so it is in place before the tests run. GoogleTest
// takes ownership of the object and deletes it.
const testing::Environment* const kDevice = testing::AddGlobalTestEnvironment(new Device);

// Just pointers are stored; the objects still belong to the layer, and a pointer is stale once its
// object is removed.
int collect(netif* nif, void* arg) {
  static_cast<std::vector<netif*>*>(arg)->push_back(nif);
  return 0;
}
// The walk goes in order of creation. Tests depend on that when they compare objects by index with
// the kernel's list, or take back() as the newest.
std::vector<netif*> allObjects() {
  std::vector<netif*> all;
  netif_foreach(collect, &all);
  return all;
}

// Runs first: later tests add and remove objects of their own.
TEST(NetifStart, ObjectsEqualProcNetDevAndAllAreUp) {
  const std::vector<std::string> names = procNetDevNames();
  for (const char* want : {"lo", "eth0", "nva", "nvb", "ntap0", "nifb0"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  }
  const std::vector<netif*> objs = allObjects();
  // This must stop the test on a mismatch, since the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(objs.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    EXPECT_EQ(objs[i]->ifname, n);
    // With one object for each name, both tables have to lead back to the very object the walk
    // gave.
    EXPECT_EQ(netif_get_by_ifname(n.c_str()), objs[i]) << n;
    EXPECT_EQ(netif_get_by_alias(objs[i]->alias), objs[i]) << n;
    // The object's mtu is expected to be 1500 for lo too, although Linux gives loopback a larger
    // default.
    EXPECT_EQ(objs[i]->mtu, 1500u);
    EXPECT_EQ(objs[i]->vlan, nullptr);
    EXPECT_TRUE(list_empty(&objs[i]->addr_list));
    // The flags file holds a hexadecimal number whose lowest bit is IFF_UP: 0x1003 & 1 is 1. This
    // checks the kernel's own state beside the layer's answer.
    EXPECT_EQ(std::stoul(sysfs(n, "flags"), nullptr, 16) & 1, 1u) << n << " is not up";
    EXPECT_EQ(sys_if_is_up(n.c_str()), 1) << n;
  }
  struct Alias {
    const char* ifname;
    const char* alias;
  };
  // Ethernet ports count from 1 in the alias, so eth0 becomes port 1 and eth1 port 2. Names that
  // no alias rule covers, such as nva and xeth1, keep the interface name as alias.
  for (const Alias& a : {Alias{"eth0", "gigabitEthernet 1/0/1"}, Alias{"lo", "Loopback0"}, Alias{"nva", "nva"},
                         Alias{"ntap0", "ntap0"}, Alias{"nifb0", "nifb0"}, Alias{"eth1", "gigabitEthernet 1/0/2"},
                         Alias{"wl0.1", "WLAN-BSS0-1"}, Alias{"xeth1", "xeth1"}}) {
    ASSERT_NE(netif_get_by_ifname(a.ifname), nullptr) << a.ifname;
    EXPECT_STREQ(netif_get_by_ifname(a.ifname)->alias, a.alias);
    EXPECT_EQ(netif_check_existence_by_alias(a.alias), 1);
  }
  EXPECT_EQ(netif_check_existence_by_alias("gigabitEthernet 1/0/9"), 0);
}

TEST(NetifObjects, CreateOnlyListedNamesAndNewestWins) {
  const size_t before = allObjects().size();
  CaptureStdout();
  // A name the kernel does not list makes no object, yet the result is 0 and nothing is printed. A
  // caller that needs the object has to look it up afterwards.
  EXPECT_EQ(netif_create("nosuch0"), 0);
  EXPECT_EQ(capturedOut(), "");
  EXPECT_EQ(allObjects().size(), before);
  EXPECT_EQ(netif_get_by_ifname("nosuch0"), nullptr);

  netif* old = netif_get_by_ifname("nvb");
  ASSERT_NE(old, nullptr);
  CaptureStdout();
  // Creating a listed name again does not fail or replace the old object: a second one is added,
  // and lookups by name and by alias find the newer.
  ASSERT_EQ(netif_create("nvb"), 0);
  EXPECT_EQ(capturedOut(), "ifname: nvb\r\n!!!Convert ifname to alias failed, copy ifname!!!\ralias: nvb\r\n");
  netif* fresh = netif_get_by_ifname("nvb");
  ASSERT_NE(fresh, old);
  EXPECT_EQ(netif_get_by_alias("nvb"), fresh);
  EXPECT_EQ(allObjects().back(), fresh);

  // Its addresses go with it.
  auto* ip = static_cast<Ip_settings*>(pal_calloc(1, sizeof(Ip_settings), "netif"));
  ASSERT_NE(ip, nullptr);
  list_init(&ip->node);
  // From here the address record belongs to the interface object, so the test does not free it
  // after netif_remove.
  list_add_tail(&fresh->addr_list, &ip->node);
  EXPECT_EQ(netif_remove("nvb"), 0);
  // Removing the newest object uncovers the older one of the same name in both tables.
  EXPECT_EQ(netif_get_by_ifname("nvb"), old);
  EXPECT_EQ(netif_get_by_alias("nvb"), old);
  EXPECT_EQ(allObjects().size(), before);

  // The single failed allocation hits the object itself. The failure inside the callback has to
  // come back through netif_create as -1, and the older nvb must stay reachable.
  pal_test_fail_next_allocs(1);
  CaptureStdout();
  EXPECT_EQ(netif_create("nvb"), -1);
  const std::string noMemory = capturedOut();
  // The setting is cleared again so that no later allocation fails by accident.
  pal_test_fail_next_allocs(0);
  EXPECT_TRUE(contains(noMemory, "[_ifname_cb_func ") &&
              contains(noMemory, "]netif assert failed: !!!malloc netif failed!!!\r\n"))
      << noMemory;
  EXPECT_EQ(netif_get_by_ifname("nvb"), old);

  // An unknown alias is not an error, in line with creating an unknown name; a null argument is,
  // and gives -1.
  EXPECT_EQ(netif_remove("no such alias"), 0);
  EXPECT_EQ(allObjects().size(), before);
  CaptureStdout();
  EXPECT_EQ(netif_remove(nullptr), -1);
  EXPECT_EQ(netif_create(nullptr), -1);
  const std::string out = capturedOut();
  EXPECT_TRUE(contains(out, "]netif assert failed: !!!no parameter alias!!!\r\n")) << out;
  EXPECT_TRUE(contains(out, "]netif assert failed: !!!no parameter ifname!!!\r\n")) << out;
}

TEST(NetifObjects, RemoveRefusesAnObjectTheNameTableDoesNotGive) {
  // Two objects of nva; the newer one moved to another alias, so the alias
  // finds the older one while the name finds the newer.
  netif* old = netif_get_by_ifname("nva");
  ASSERT_EQ(netif_create("nva"), 0);
  netif* fresh = netif_get_by_ifname("nva");
  ASSERT_NE(fresh, old);
  // The bucket is worked out from the alias, so the object must leave the table before its alias
  // changes. Changed in place, it would sit in a bucket that its new alias need not lead to.
  ASSERT_EQ(hlist_hash_remove(l_alias_hash, fresh), 0);
  strcpy(fresh->alias, "moved");
  ASSERT_EQ(hlist_hash_add(l_alias_hash, fresh), 0);
  const size_t count = allObjects().size();
  CaptureStdout();
  // The alias "nva" gives the older object and its interface name gives the newer one. Removal
  // stops at that mismatch and leaves both tables and the walk as they were.
  EXPECT_EQ(netif_remove("nva"), -1);
  const std::string out = capturedOut();
  EXPECT_TRUE(contains(out, "[netif_remove ") && contains(out, "]netif assert failed: !!!hash confict!!!\r\n")) << out;
  EXPECT_EQ(netif_get_by_alias("nva"), old);
  EXPECT_EQ(allObjects().size(), count);
  // Under "moved" both lookups give the newer object, so it can go. That leaves nva with its first
  // object for the tests that follow.
  EXPECT_EQ(netif_remove("moved"), 0);
  EXPECT_EQ(netif_get_by_ifname("nva"), old);
}

TEST(NetifObjects, BridgeAndBrShareTheirAlias) {
  // The kernel links come first, because netif_create makes an object just for a name found in
  // /proc/net/dev.
  ASSERT_EQ(sys_br_add("bridge0"), 0);
  ASSERT_EQ(sys_br_add("br0"), 0);
  ASSERT_EQ(netif_create("bridge0"), 0);
  ASSERT_EQ(netif_create("br0"), 0);
  netif* bridge0 = netif_get_by_ifname("bridge0");
  EXPECT_STREQ(bridge0->alias, "Vlan-interface0");
  EXPECT_STREQ(netif_get_by_ifname("br0")->alias, "Vlan-interface0");
  EXPECT_EQ(netif_get_by_alias("Vlan-interface0"), netif_get_by_ifname("br0"));
  // The shared alias gives the newest object, so the first removal takes br0 and the second takes
  // bridge0.
  EXPECT_EQ(netif_remove("Vlan-interface0"), 0);
  EXPECT_EQ(netif_get_by_ifname("br0"), nullptr);
  EXPECT_EQ(netif_get_by_alias("Vlan-interface0"), bridge0);
  EXPECT_EQ(netif_remove("Vlan-interface0"), 0);
  EXPECT_EQ(netif_check_existence_by_alias("Vlan-interface0"), 0);
  EXPECT_EQ(sys_br_del("bridge0"), 0);
  EXPECT_EQ(sys_br_del("br0"), 0);
}

int removeOwnBridge(netif* nif, void* arg) {
  if (strncmp(nif->ifname, "br", 2) == 0) {
    // The name is copied before the removal, so nothing is read from nif afterwards.
    static_cast<std::vector<std::string>*>(arg)->push_back(nif->ifname);
    netif_remove(nif->alias);
  }
  return 0;
}

TEST(NetifObjects, WalkCallbackMayRemoveItsObject) {
  for (const char* br : {"br8", "br9"}) {
    ASSERT_EQ(sys_br_add(br), 0);
    ASSERT_EQ(netif_create(br), 0);
  }
  // Counted after both bridges were added, so the walk should leave exactly two objects fewer.
  const size_t count = allObjects().size();
  std::vector<std::string> removed;
  EXPECT_EQ(netif_foreach(removeOwnBridge, &removed), 0);
  // Both names in creation order show that removing br8 did not make the walk skip br9, its next
  // neighbour.
  EXPECT_EQ(removed, (std::vector<std::string>{"br8", "br9"}));
  EXPECT_EQ(allObjects().size(), count - 2);
  EXPECT_EQ(netif_get_by_ifname("br8"), nullptr);
  // netif_remove drops the layer's object and leaves the kernel link, so the bridges are deleted
  // separately.
  for (const char* br : {"br8", "br9"}) EXPECT_EQ(sys_br_del(br), 0);
}

TEST(SysKernel, ProcNetDevWalks) {
  EXPECT_EQ(sys_chk_name_from_procnetdev("nva"), 1);
  // The whole name has to match: neither a prefix of nva nor a longer name that begins with it
  // counts.
  EXPECT_EQ(sys_chk_name_from_procnetdev("nv"), 0);
  EXPECT_EQ(sys_chk_name_from_procnetdev("nvaa"), 0);
  std::vector<std::string> seen;
  // The value 7 tells the two walks apart. The full walk visits each name and still returns 0,
  // while the walk for one name hands the callback's result back. The lambda captures nothing, so
  // it can be passed as a plain function pointer.
  auto keep = [](const char* n, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(n);
    return 7;
  };
  EXPECT_EQ(sys_ifname_foreach(keep, &seen), 0);
  EXPECT_EQ(seen, procNetDevNames());
  seen.clear();
  EXPECT_EQ(sys_ifname_forone("nifb0", keep, &seen), 7);
  EXPECT_EQ(seen, std::vector<std::string>{"nifb0"});
  // A name that is not listed gives 0 without a call, which looks the same as a callback that
  // returned 0.
  EXPECT_EQ(sys_ifname_forone("nosuch0", keep, &seen), 0);
  EXPECT_EQ(seen.size(), 1u);
}

TEST(SysKernel, BridgesAndPorts) {
  ASSERT_EQ(sys_br_add("nbr7"), 0);
  EXPECT_TRUE(contains(runCommand("ip -d link show nbr7"), " bridge ")) << runCommand("ip -d link show nbr7");
  ASSERT_EQ(sys_br_addif("nbr7", "nva"), 0);
  const std::string ports = runCommand("bridge link");
  // iproute2 shows a veth end as name@peer, hence nva@nvb.
  EXPECT_TRUE(contains(ports, "nva@nvb") && contains(ports, "master nbr7")) << ports;
  EXPECT_EQ(runCommand("basename $(readlink /sys/class/net/nva/master)"), "nbr7\n");
  EXPECT_EQ(sys_br_delif("nbr7", "nva"), 0);
  EXPECT_FALSE(contains(runCommand("bridge link"), "master nbr7"));

  CaptureStdout();
  // The missing port is caught when its interface index is looked up, so the message names the
  // interface.
  EXPECT_EQ(sys_br_addif("nbr7", "nosuch0"), -1);
  const std::string out = capturedOut();
  EXPECT_TRUE(contains(out, "[sys_br_addif ") && contains(out, "!!!get nosuch0 ifindex failed!!!\r\n")) << out;
  EXPECT_EQ(sys_br_del("nbr7"), 0);
  EXPECT_EQ(sys_chk_name_from_procnetdev("nbr7"), 0);
  EXPECT_LT(sys_br_del("nbr7"), 0);
}

TEST(SysKernel, FlagsMtuAndMac) {
  ASSERT_EQ(sys_if_down("nva"), 0);
  EXPECT_EQ(sys_if_is_up("nva"), 0);
  // The comma matters: ",UP" matches the UP flag in the list between angle brackets, but neither
  // LOWER_UP nor the later "state UP".
  EXPECT_FALSE(contains(runCommand("ip -o link show nva"), ",UP")) << runCommand("ip -o link show nva");
  ASSERT_EQ(sys_if_up("nva"), 0);
  EXPECT_EQ(sys_if_is_up("nva"), 1);
  EXPECT_TRUE(contains(runCommand("ip -o link show nva"), ",UP"));

  ASSERT_EQ(sys_if_set_mtu("nva", 1400), 0);
  EXPECT_EQ(sysfs("nva", "mtu"), "1400");
  EXPECT_EQ(sys_if_get_mtu("nva"), 1400);
  EXPECT_TRUE(contains(runCommand("ip -d link show nva"), "mtu 1400"));
  EXPECT_LT(sys_if_set_mtu("nva", 10), 0);  // below what Ethernet takes
  // A refused MTU must leave the previous one in force.
  EXPECT_EQ(sys_if_get_mtu("nva"), 1400);
  ASSERT_EQ(sys_if_set_mtu("nva", 1500), 0);

  // The first byte 0x02 marks a locally administered unicast address; the kernel refuses a
  // multicast one for an Ethernet link.
  const unsigned char mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(sys_if_set_mac("nva", mac, 6), 0);
  EXPECT_EQ(sysfs("nva", "address"), "02:11:22:33:44:55");
  unsigned char got[6] = {};
  ASSERT_EQ(sys_if_get_mac("nva", got, 6), 0);
  EXPECT_EQ(memcmp(got, mac, 6), 0);

  struct Failed {
    int rc;
    int want;
    const char* line;
  };
  CaptureStdout();
  // The four calls run while the table is being filled, between the start and the end of the
  // capture. The state and MTU readers answer 0 for an interface they cannot query, so 0 can also
  // mean a failed request; the MAC calls give -1.
  const Failed failed[] = {
      {sys_if_is_up("nosuch0"), 0, "!!!SIOCGIFFLAGS nosuch0 failed, ret = -1!!!\r\n"},
      {sys_if_get_mtu("nosuch0"), 0, "!!!SIOCGIFMTU nosuch0 failed, ret = -1!!!\r\n"},
      {sys_if_set_mac("nosuch0", mac, 6), -1, "!!!SIOCSIFHWADDR nosuch0 failed, ret = -1!!!\r\n"},
      {sys_if_get_mac("nosuch0", got, 6), -1, ""},
  };
  const std::string out = capturedOut();
  for (const Failed& f : failed) {
    EXPECT_EQ(f.rc, f.want) << f.line;
    EXPECT_TRUE(contains(out, f.line)) << out;
  }
}

TEST(SysKernel, Addresses) {
  const uint32_t a254 = 0xc0a84dfe;  // 192.168.77.254
  // The broadcast address is filled in by the call: with 24 prefix bits the last byte becomes 255.
  ASSERT_EQ(sys_if_add_addrv4("nva", a254, 24), 0);
  EXPECT_TRUE(contains(runCommand("ip -4 addr show dev nva"), "inet 192.168.77.254/24 brd 192.168.77.255 "))
      << runCommand("ip -4 addr show dev nva");
  EXPECT_EQ(sys_if_add_addrv4("nva", a254, 24), 0);  // held already: replaced
  uint32_t got = 0;
  EXPECT_EQ(sys_if_get_addrv4("nva", &got), 0);
  EXPECT_EQ(got, a254);

  // A prefix of 32 leaves no host bits, so the broadcast address equals the address itself.
  ASSERT_EQ(sys_if_add_addrv4("nva", 0x0a010203, 32), 0);
  EXPECT_TRUE(contains(runCommand("ip -4 addr show dev nva"), "inet 10.1.2.3/32 brd 10.1.2.3 "));

  CaptureStdout();
  EXPECT_EQ(sys_if_del_addrv4("nva", 0xc0a84e01, 24), -1);  // not held
  EXPECT_EQ(sys_if_add_addrv4("nosuch0", a254, 24), -1);
  const std::string out = capturedOut();
  // The refusal comes from the kernel's answer here, and the exact error number is left open.
  EXPECT_TRUE(contains(out, "[sys_if_del_addrv4 ") && contains(out, "!!!nl_wait_for_ack failed, ret = -")) << out;
  EXPECT_TRUE(contains(out, "[sys_if_add_addrv4 ") && contains(out, "!!!get nosuch0 ifindex failed!!!\r\n")) << out;

  // The kernel matches a removal by the address, whatever the prefix.
  EXPECT_EQ(sys_if_del_addrv4("nva", a254, 16), 0);
  EXPECT_EQ(sys_if_del_addrv4("nva", 0x0a010203, 32), 0);
  EXPECT_FALSE(contains(runCommand("ip -4 addr show dev nva"), "inet "));

  // A start value other than 0 shows that the call itself writes 0 when the interface has no IPv4
  // address.
  got = 5;
  EXPECT_NE(sys_if_get_addrv4("nvb", &got), 0);
  EXPECT_EQ(got, 0u);
}

// The LAN side's port whose peer is `ifname` of the device, or "".
std::string lanPortOf(const std::string& ifname, const std::string& bridge) {
  // For a veth end, iflink is the interface index of its peer, here one in the LAN's network
  // namespace.
  const std::string peer = sysfs(ifname, "iflink");
  // Each line of ip -o starts with "index: name: ", so splitting at ": " puts the index in $1 and
  // the name in $2. No port with that index under the bridge gives empty output.
  return runCommand("nsenter --net=/tmp/.apdev/lan.netns ip -o link show master " + bridge +
                    " | awk -F': ' '$1 == " + peer + " {print $2}'");
}

TEST(SysKernel, VlanLinkIsAPortOfItsLanSegment) {
  CaptureStdout();
  // Checked ahead of the skip below, since refusing id 0 does not need the VLAN wiring.
  EXPECT_EQ(sys_vlan_add("eth0", 0), -1);
  const std::string out = capturedOut();
  EXPECT_TRUE(contains(out, "[sys_vlan_add ") && contains(out, "!!!no valid vlan id!!!\r\n")) << out;
  if (!switchsim::vlanWireAvailable()) GTEST_SKIP() << "the switch chip's VLAN wiring is not built";

  ASSERT_EQ(sys_vlan_add("eth0", 5), 0);
  EXPECT_EQ(sys_chk_name_from_procnetdev("eth0.5"), 1);
  EXPECT_NE(lanPortOf("eth0.5", "lanbr5"), "");
  ASSERT_EQ(sys_vlan_add("eth0", 4094), 0);
  EXPECT_NE(lanPortOf("eth0.4094", "lanbr4094"), "");
  // Each VLAN must reach its own segment: the port of 4094 may not show up in the bridge of 5.
  EXPECT_EQ(lanPortOf("eth0.4094", "lanbr5"), "");

  EXPECT_EQ(sys_vlan_del("eth0.5"), 0);
  EXPECT_EQ(sys_vlan_del("eth0.4094"), 0);
  EXPECT_EQ(sys_chk_name_from_procnetdev("eth0.5"), 0);
  EXPECT_NE(sys_vlan_del("eth0.5"), 0);
}

}  // namespace
