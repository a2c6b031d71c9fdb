// The interface CLI's handlers inside a fresh device: one table of refused
// inputs, each printing its line and changing nothing (records, kernel, chip),
// then the lists, masks and sizes that pass and what they reach.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/adapters/flash/partition.h"
#include "core/network/netif_cli.h"
#include "core/network/netif_objects.h"
#include "core/network/netif_ops.h"
#include "core/network/netif_sys.h"
#include "core/system/sys_manage.h"
#include "platform/imi/imi.h"
#include "tests/network/netif_ops_testing.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace netiftest;

namespace {

// Brings the device up once for the whole test program, before the first test. The tests therefore
// share its records, kernel interfaces and chip, and each has to undo what it adds.
class Device : public testing::Environment {
 public:
  void SetUp() override {
    nm_init();
    swSysManageLoadMac();
    // Only one stdout capture can be open at a time, so this one must be closed before a test's
    // call() opens its own.
    CaptureStdout();  // the start's own lines
    swNetifInit();
    GetCapturedStdout();
  }
};
// Registered during static initialisation, before the tests run. The test framework takes
// ownership and deletes the object, so nothing here may.
const testing::Environment* const kDevice = testing::AddGlobalTestEnvironment(new Device);

using Params = std::vector<std::pair<const char*, std::string>>;

// The handler's return code and all it printed. Both are needed, since many refusals share -1 and
// differ only in their line.
struct Call {
  int rc;
  std::string out;
};

// One handler call with text parameters (and "size" as a number when given).
Call call(imi_handler_t h, const Params& texts, const uint32_t* size = nullptr) {
  // Each call starts from a cleared parameter set, so a name left out of texts is truly absent for
  // the handler. The setter is expected to take every text, over-long ones included, which leaves
  // the refusal to the handler.
  imi_param_t p;
  imi_param_clear(&p);
  for (const auto& [name, value] : texts) EXPECT_EQ(imi_param_set_str(&p, name, value.c_str()), 0) << name;
  // A null size leaves the parameter out, which is not the same as passing 0: the MTU handler
  // treats an absent size as 1500.
  if (size) imi_param_set_uint(&p, "size", *size);
  CaptureStdout();
  // The handler has to finish before the captured text is fetched, because fetching it also ends
  // the capture.
  const int rc = h(nullptr, &p);
  return {rc, GetCapturedStdout()};
}

// Makes a comma list of n consecutive ids: items(100, 3) is "100,101,102".
std::string items(int first, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(first + i);
  return s;
}

TEST(NetifCli, RefusedInputsPrintTheirLineAndChangeNothing) {
  // Made first so that a missing VLAN 10 cannot be the reason a row with a bad port, mask or MTU
  // is refused.
  ASSERT_EQ(swNetif_vlan_vlan_add(10, nullptr), 0);
  // Exactly as long as the limit, which is already too long. Being all digits, it breaks no other
  // rule of the list syntax. The over-long address likewise starts with a good one, so its line
  // must be the length check's and not the conversion's.
  const std::string tooLongList(NETIF_CLI_VLANLIST_LEN, '1');
  const std::string tooLongPort(NETIF_CLI_PORT_LEN, '1');
  const std::string tooLongAddr = "10.0.0.1" + std::string(NETIF_CLI_ADDR_LEN, ' ');
  // The nearest values outside the accepted range; 45 and 1500 pass the check in the next test.
  // They are named variables because the rows keep pointers to them.
  const uint32_t mtu44 = 44, mtu1501 = 1501;
  struct Row {
    const char* what;
    imi_handler_t h;
    Params params;
    const char* line;
    const uint32_t* size = nullptr;
  };
  // The expected lines fix the order of the checks: list syntax, number of items, id range, then
  // number of VLANs after merging. "1-10,5-17" merges into 1-17, so it counts 17 and not 23. The
  // MTU is checked before the list, but the list before the port. A mask of -5 is read as
  // unsigned, 4294967296 - 5 = 4294967291. All ones is refused in dotted form, though "32" passes
  // in the next test.
  const Row rows[] = {
      {"empty list", imi_cli_netif_vlan, {{"vlan-list", ""}}, "invalid parameter vlan-list"},
      {"absent list", imi_cli_netif_vlan, {}, "invalid parameter vlan-list"},
      {"leading comma", imi_cli_netif_vlan, {{"vlan-list", ",1"}}, "invalid parameter vlan-list"},
      {"trailing comma", imi_cli_netif_vlan, {{"vlan-list", "1,"}}, "invalid parameter vlan-list"},
      {"two commas", imi_cli_netif_vlan, {{"vlan-list", "1,,2"}}, "invalid parameter vlan-list"},
      {"dash after dash", imi_cli_netif_vlan, {{"vlan-list", "1--2"}}, "invalid parameter vlan-list"},
      {"a letter", imi_cli_netif_vlan, {{"vlan-list", "1a"}}, "invalid parameter vlan-list"},
      {"a blank", imi_cli_netif_vlan, {{"vlan-list", "1 2"}}, "invalid parameter vlan-list"},
      {"over-long list", imi_cli_netif_vlan, {{"vlan-list", tooLongList}}, "invalid parameter vlan-list"},
      {"sixteen items", imi_cli_netif_vlan, {{"vlan-list", items(100, 16)}}, "convert vlan-list to vlan range failed"},
      {"4095", imi_cli_netif_vlan, {{"vlan-list", "4095"}}, "invalid vlan range"},
      {"huge id", imi_cli_netif_vlan, {{"vlan-list", "99999999999"}}, "invalid vlan range"},
      {"range backwards", imi_cli_netif_vlan, {{"vlan-list", "9-3"}}, "invalid vlan range"},
      {"20 VLANs", imi_cli_netif_vlan, {{"vlan-list", "100-119"}}, "invalid vlan count"},
      {"17 after merging", imi_cli_netif_vlan, {{"vlan-list", "1-10,5-17"}}, "invalid vlan count"},
      {"delete: bad list", imi_cli_netif_novlan, {{"vlan-list", "10,"}}, "invalid parameter vlan-list"},
      {"port: empty", imi_cli_netif_vlan_port_gigabitEthernet, {{"vlan-list", "10"}}, "no parameter PORT"},
      {"port: over-long", imi_cli_netif_vlan_port_gigabitEthernet, {{"vlan-list", "10"}, {"PORT", tooLongPort}},
       "invalid parameter PORT"},
      {"port: bad list first", imi_cli_netif_vlan_no_port_gigabitEthernet, {{"vlan-list", ",10"}},
       "invalid parameter vlan-list"},
      {"link: empty", imi_cli_netif_vlan_link_fastEthernet, {{"vlan-list", "10"}, {"PORT", ""}}, "no parameter PORT"},
      {"fastEthernet: no such port", imi_cli_netif_vlan_port_fastEthernet, {{"vlan-list", "10"}, {"PORT", "1/0/1"}},
       "port 1/0/1 to vlan10 failed"},
      {"mask 33", imi_cli_netif_vlanif_ip, {{"vlan-list", "10"}, {"ip-address", "10.1.1.1"}, {"mask", "33"}},
       "mask length too big, 33"},
      {"mask -5", imi_cli_netif_vlanif_ip, {{"vlan-list", "10"}, {"ip-address", "10.1.1.1"}, {"mask", "-5"}},
       "mask length too big, 4294967291"},
      {"mask of eleven digits", imi_cli_netif_vlanif_ip,
       {{"vlan-list", "10"}, {"ip-address", "10.1.1.1"}, {"mask", "00000000024"}},
       "convert 00000000024 to decimal number failed"},
      {"dotted all-ones mask", imi_cli_netif_vlanif_ip,
       {{"vlan-list", "10"}, {"ip-address", "10.1.1.1"}, {"mask", "255.255.255.255"}},
       "convert 255.255.255.255 to inet failed"},
      {"bad address", imi_cli_netif_vlanif_ip, {{"vlan-list", "10"}, {"ip-address", "10.1.1.256"}, {"mask", "24"}},
       "convert 10.1.1.256 to inet failed"},
      {"over-long address", imi_cli_netif_vlanif_ip,
       {{"vlan-list", "10"}, {"ip-address", tooLongAddr}, {"mask", "24"}}, "invalid parameter ip-address"},
      {"over-long mask", imi_cli_netif_vlanif_noip,
       {{"vlan-list", "10"}, {"ip-address", "10.1.1.1"}, {"mask", std::string(NETIF_CLI_ADDR_LEN, '2')}},
       "invalid parameter mask"},
      {"address, bad list", imi_cli_netif_vlanif_ip, {{"vlan-list", "1-2-"}, {"ip-address", "10.1.1.1"}, {"mask", "24"}},
       "invalid parameter vlan-list"},
      {"address on a VLAN without bridge", imi_cli_netif_vlanif_ip,
       {{"vlan-list", "11"}, {"ip-address", "10.1.1.1"}, {"mask", "24"}},
       "swNetif_vlanif_add_addrv4 failed, 11, 0x0a010101, 24"},
      {"MTU 44", imi_cli_netif_vlanif_mtu, {{"vlan-list", "10"}}, "no valid mtu, 44", &mtu44},
      {"MTU 1501", imi_cli_netif_vlanif_mtu, {{"vlan-list", "10"}}, "no valid mtu, 1501", &mtu1501},
      {"MTU before the list", imi_cli_netif_vlanif_mtu, {{"vlan-list", ","}}, "no valid mtu, 44", &mtu44},
      {"shutdown: 4095", imi_cli_netif_vlanif_shutdown, {{"vlan-list", "4095"}}, "invalid vlan range"},
      {"dhcp: count", imi_cli_netif_vlanif_dhcpc, {{"vlan-list", "1-17"}}, "invalid vlan count"},
      {"display: bad list", imi_cli_netif_vlan_display, {{"vlan-list", "1,,2"}}, "invalid parameter vlan-list"},
      {"display: over-long", imi_cli_netif_vlanif_display, {{"vlan-list", tooLongList}},
       "invalid parameter vlan-list"},
  };
  // Taken once, after VLAN 10 exists, and compared after every row, so the first row to fail is
  // the one that changed something.
  const std::string before = fullState();
  for (const Row& r : rows) {
    const Call c = call(r.h, r.params, r.size);
    EXPECT_EQ(c.rc, -1) << r.what;
    // Matching starts at the closing bracket, so whatever prefix is printed before it is not
    // compared.
    EXPECT_TRUE(contains(c.out, std::string("]netif cli assert failed: !!!") + r.line + "!!!\r\n"))
        << r.what << ": " << c.out;
    EXPECT_EQ(fullState(), before) << r.what;
  }
  // Sixteen items: the splitter says why.
  EXPECT_TRUE(contains(call(imi_cli_netif_vlan, {{"vlan-list", items(100, 16)}}).out,
                       "!!!substr count bigger than maxNum!!!"));
  // The next test expects VLAN 1 to be the only one at its start.
  swNetif_vlan_vlan_del(10, nullptr);
}

// Callback for the walk over the VLANs; arg is the vector that receives the names. Returning 0
// lets the walk go on.
int collectVid(Vlan* v, void* arg) {
  static_cast<std::vector<std::string>*>(arg)->push_back(v->name);
  return 0;
}
// Keeps the order of the walk, which the comparisons below rely on.
std::vector<std::string> vlanNames() {
  std::vector<std::string> names;
  vlan_foreach(collectVid, &names);
  return names;
}

// One long sequence in which each step builds on the state left by those before it, so steps
// cannot be moved freely. Creating and deleting VLANs or bridges acts on the whole list, while
// ports, addresses, MTU and shutdown act on its first VLAN only.
TEST(NetifCli, ListsActOnEveryOrTheFirstVlan) {
  // 1-3,5: VLAN 1 exists; 2, 3 and 5 are made in that order.
  EXPECT_EQ(call(imi_cli_netif_vlan, {{"vlan-list", "1-3,5"}}).rc, 0);
  EXPECT_EQ(vlanNames(), (std::vector<std::string>{"VLAN0001", "VLAN0002", "VLAN0003", "VLAN0005"}));
  // Read while VLAN 2 still exists. Without members or linkers both fields print N/A.
  EXPECT_EQ(swNetifVlanText(2), "------------\r\nDescription:        VLAN0002\r\n"
                                "Members:            N/A\r\nLinkers:            N/A\r\n");
  EXPECT_EQ(call(imi_cli_netif_novlan, {{"vlan-list", "2-3,5"}}).rc, 0);
  EXPECT_EQ(vlanNames(), std::vector<std::string>{"VLAN0001"});

  // Fifteen items pass; the id 0 reaches the operations.
  EXPECT_EQ(call(imi_cli_netif_vlan, {{"vlan-list", "0," + items(101, 14)}}).rc, 0);
  // VLAN 1 plus the fifteen listed: 0 and 101 to 114.
  EXPECT_EQ(vlanNames().size(), 16u);
  EXPECT_NE(vlan_get(0), nullptr);
  EXPECT_EQ(call(imi_cli_netif_novlan, {{"vlan-list", "0," + items(101, 14)}}).rc, 0);
  EXPECT_EQ(vlanNames().size(), 1u);

  // 5,1-6 merges into 1-6: its first VLAN is 1.
  const uint32_t mtu = 1400;
  // VLANs 2 to 6 do not exist at this point. The call still succeeds because only the first one is
  // touched.
  EXPECT_EQ(call(imi_cli_netif_vlanif_mtu, {{"vlan-list", "5,1-6"}}, &mtu).rc, 0);
  EXPECT_EQ(sysfs("br1", "mtu"), "1400");
  EXPECT_EQ(call(imi_cli_netif_vlanif_nomtu, {{"vlan-list", "1"}}).rc, 0);
  EXPECT_EQ(sysfs("br1", "mtu"), "1500");

  // Ports, then the bridge; 10,20 reaches br10 only.
  ASSERT_EQ(call(imi_cli_netif_vlan, {{"vlan-list", "10,20"}}).rc, 0);
  EXPECT_EQ(call(imi_cli_netif_vlan_port_gigabitEthernet, {{"vlan-list", "10,20"}, {"PORT", "1/0/1"}}).rc, 0);
  // Port 1/0/1 is eth0, and its membership in VLAN 10 shows up as the kernel interface eth0.10.
  // The missing eth0.20 proves that the second VLAN was not reached.
  EXPECT_EQ(sys_chk_name_from_procnetdev("eth0.10"), 1);
  EXPECT_EQ(sys_chk_name_from_procnetdev("eth0.20"), 0);
  ASSERT_EQ(call(imi_cli_netif_vlanif, {{"vlan-list", "10,20"}}).rc, 0);
  // The port joined before the bridge existed, so creating the bridge has to attach the members
  // already there.
  EXPECT_EQ(masterOf("eth0.10"), "br10");
  EXPECT_EQ(sys_chk_name_from_procnetdev("br20"), 1);
  struct Mask {
    const char* text;
    uint32_t prefix;
  };
  for (const Mask& m : {Mask{"24", 24}, Mask{"255.255.255.0", 24}, Mask{"255.0.255.0", 8}, Mask{"abc", 0},
                        Mask{"32", 32}, Mask{"16xyz", 16}}) {
    // The same texts serve to add and to remove, so both handlers must turn the mask into the same
    // prefix. The address is gone again before the next mask is tried.
    const Params add = {{"vlan-list", "10,20"}, {"ip-address", "10.10.0.1"}, {"mask", m.text}};
    ASSERT_EQ(call(imi_cli_netif_vlanif_ip, add).rc, 0) << m.text;
    EXPECT_TRUE(contains(swNetifVlanifText(10), "IPv4 address:       10.10.0.1/" + std::to_string(m.prefix) + "\r\n"))
        << m.text;
    EXPECT_FALSE(contains(swNetifVlanifText(20), "IPv4 address:")) << m.text;
    EXPECT_EQ(call(imi_cli_netif_vlanif_noip, add).rc, 0) << m.text;
    EXPECT_FALSE(contains(swNetifVlanifText(10), "IPv4 address:")) << m.text;
  }
  // MTU: 45 passes the check (the kernel's bridge then refuses it); absent is 1500.
  const uint32_t mtu45 = 45, mtu1500 = 1500;
  Call c = call(imi_cli_netif_vlanif_mtu, {{"vlan-list", "10"}}, &mtu45);
  EXPECT_FALSE(contains(c.out, "no valid mtu")) << c.out;
  EXPECT_TRUE(contains(c.out, "!!!set vlan-interface10 mtu 45 failed!!!")) << c.out;
  EXPECT_EQ(call(imi_cli_netif_vlanif_mtu, {{"vlan-list", "10"}}, &mtu1500).rc, 0);
  // Moves the MTU off 1500 first, so that the call without a size below has a visible change to
  // make.
  EXPECT_EQ(call(imi_cli_netif_vlanif_mtu, {{"vlan-list", "10"}}, &mtu).rc, 0);
  EXPECT_EQ(sysfs("br10", "mtu"), "1400");
  EXPECT_EQ(call(imi_cli_netif_vlanif_mtu, {{"vlan-list", "10"}}).rc, 0);
  EXPECT_EQ(sysfs("br10", "mtu"), "1500");
  EXPECT_EQ(call(imi_cli_netif_vlanif_shutdown, {{"vlan-list", "10,20"}}).rc, 0);
  // br10 is down while br20 stays up: shutdown too stops after the first VLAN of the list.
  EXPECT_EQ(sys_if_is_up("br10"), 0);
  EXPECT_EQ(sys_if_is_up("br20"), 1);
  EXPECT_EQ(call(imi_cli_netif_vlanif_noshutdown, {{"vlan-list", "10"}}).rc, 0);
  EXPECT_EQ(call(imi_cli_netif_vlanif_dhcpc, {{"vlan-list", "10"}}).rc, 0);
  EXPECT_EQ(vlan_get(10)->vlanif->dhcpc, 1);
  EXPECT_EQ(call(imi_cli_netif_vlanif_nodhcpc, {{"vlan-list", "10"}}).rc, 0);
  EXPECT_EQ(vlan_get(10)->vlanif->dhcpc, 0);

  // Links by the port's alias: gigabitEthernet 1/0/2 is eth1 here when present.
  if (netif_get_by_alias("gigabitEthernet 1/0/2") != nullptr) {
    EXPECT_EQ(call(imi_cli_netif_vlan_link_gigabitEthernet, {{"vlan-list", "20"}, {"PORT", "1/0/2"}}).rc, 0);
    // A link puts the port's own interface into the bridge, not a per-VLAN one like eth0.10. It is
    // undone on the next line, so the cleanup finds VLAN 20 without it.
    EXPECT_EQ(masterOf(netif_get_by_alias("gigabitEthernet 1/0/2")->ifname), "br20");
    EXPECT_EQ(call(imi_cli_netif_vlan_no_link_gigabitEthernet, {{"vlan-list", "20"}, {"PORT", "1/0/2"}}).rc, 0);
  }

  // The displays: empty lists show all, lists show theirs; the listing has no list.
  EXPECT_EQ(call(imi_cli_netif_vlanif_display, {}).rc, 0);
  // VLAN 2 was deleted above, so a listed VLAN that does not exist is no error for the display.
  EXPECT_EQ(call(imi_cli_netif_vlan_display, {{"vlan-list", "1-2"}}).rc, 0);
  EXPECT_EQ(call(imi_cli_netif_show_all, {}).rc, 0);

  // The delete refuses a VLAN with its port (-2 from the operation) but drops the chip's VLAN.
  c = call(imi_cli_netif_novlan, {{"vlan-list", "10"}});
  // The handler returns -1 for any failed operation; the operation's own -2 appears only in the
  // printed line.
  EXPECT_EQ(c.rc, -1);
  EXPECT_TRUE(contains(c.out, "!!!delete vlan10 failed, -2!!!")) << c.out;
  EXPECT_NE(vlan_get(10), nullptr);
  // Starts as 1 so that the 0 expected below must have been written by the read.
  uint32_t entry = 1;
  switchsim::vlanRead(10, &entry);
  EXPECT_EQ(entry, 0u);
  // The port has to leave before the VLAN can be deleted, or the delete is refused as above. The
  // bridges go next and the VLANs last, this time for both ids of the list.
  EXPECT_EQ(call(imi_cli_netif_vlan_no_port_gigabitEthernet, {{"vlan-list", "10"}, {"PORT", "1/0/1"}}).rc, 0);
  EXPECT_EQ(call(imi_cli_netif_novlanif, {{"vlan-list", "10,20"}}).rc, 0);
  EXPECT_EQ(call(imi_cli_netif_novlan, {{"vlan-list", "10,20"}}).rc, 0);
  EXPECT_EQ(sys_chk_name_from_procnetdev("eth0.10"), 0);
  EXPECT_EQ(sys_chk_name_from_procnetdev("br10"), 0);
  EXPECT_EQ(vlan_get(10), nullptr);
}

}  // namespace
