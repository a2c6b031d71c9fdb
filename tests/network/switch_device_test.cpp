// The Ethernet-port names inside a device, against the simulated chip: the
// port commands' registers, the live link of eth0's wire, the trunk's page
// 0x32, the web and controller replies, and user-port numbering on a
// two-port profile. The test process is core (IMI process 2).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/network/switch.h"
#include "core/network/switch_priv.h"
#include "platform/rt/profile.h"
#include "platform/switchsim/regstore.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

using namespace switchsim;

namespace {

// A web trunk set returns this once its values pass the range check, even when the chip then
// refuses the write; the outcome is in the reply's errCode. Values out of range give -1 and an
// empty reply instead.
constexpr int kWebApplied = 17893;

// A failed read is recorded with EXPECT and does not stop the test, so the caller goes on with
// what v holds, 0 unless regRead wrote to it.
uint64_t reg(int page, int r, int width) {
  uint64_t v = 0;
  EXPECT_EQ(regRead(page, r, width, &v), 0);
  return v;
}
// Every port has its own PHY page, kPagePhyBase plus the switch port number, and the tests compare
// the two bytes of register 0 on it.
uint64_t phy(int port) { return reg(kPagePhyBase + port, 0, 2); }

// One call of `name` with int parameters; its prints joined by "|".
std::string call(const char* name, std::initializer_list<std::pair<const char*, int32_t>> ints, int* rc = nullptr,
                 bool asUint = false) {
  imi_param_t p;
  imi_param_clear(&p);
  // asUint picks the setter for the whole call, so one call cannot mix signed and unsigned
  // parameters. The trunk sets send their enable unsigned, while the console's trunk-mode goes
  // signed.
  for (const auto& [n, v] : ints) asUint ? imi_param_set_uint(&p, n, uint32_t(v)) : imi_param_set_int(&p, n, v);
  int result = 0;
  std::string out = wltest::callCaptured(name, &p, &result);
  if (rc) *rc = result;
  return out;
}

// The row of user port 1 in "show interface gigabitEthernet 1/0/1 status".
std::string portRow(int userPort = 1) {
  // The header's last column ends in six dashes and a line end, 8 characters, so the row starts at
  // at + 8; the 9 taken from the length are those 8 and the closing "|" of the capture. Output of
  // another shape comes back whole, so a failed comparison shows it.
  const std::string out = call("imi_cli_showPortStatus", {{"userPort", userPort}});
  const size_t at = out.find("------\r\n");
  if (at == std::string::npos || out.back() != '|') return out;
  return out.substr(at + 8, out.size() - at - 9);
}

// Moves the far end of eth0's wire, which lies in another network namespace, so eth0 itself stays
// configured and loses only its carrier. The kernel reports the change a moment later: wait on
// carrier() before reading a status.
bool lanLink(bool up) {
  const std::string cmd =
      std::string("nsenter --net=/tmp/.apdev/lan.netns ip link set lan0 ") + (up ? "up" : "down") + " 2>&1";
  return std::system(cmd.c_str()) == 0;
}
bool carrier() { return testutil::readFile("/sys/class/net/eth0/carrier") == "1\n"; }


// The process is set up once for the suite, while SetUp brings profile, chip registers, stored
// records and wire back to a known state before every test, so the tests do not depend on their
// order.
class SwitchDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(wltest::startImi([] { swSwitchInit(); }), 0);
  }
  void SetUp() override {
    // The profile comes first, because ucSwitchInit makes one record per port of the profile in
    // force.
    unsetenv("AP_PROFILE");
    profileReload();
    ASSERT_EQ(resetStore(), 0);
    ASSERT_EQ(ucSwitchInit(), 0);
    // A test that stopped while the wire was down would leave it so; raising it here keeps that
    // from spreading to the next test.
    ASSERT_TRUE(lanLink(true));
    ASSERT_TRUE(testutil::waitFor(carrier)) << "eth0 has no carrier";
  }
};

// The console road of one port, command by command: the PHY register the
// chip holds, the stored mode, and the status row the user sees.
TEST_F(SwitchDevice, PortCommandsReachThePhyAndTheStatus) {
  ASSERT_EQ(swSwitchEnablePorts(), 0);
  // One command and the state expected after it. The steps share one port and build on each other,
  // so moving or dropping a row changes what the later rows must hold.
  struct Step {
    const char* name;
    const char* param;
    int value;
    uint64_t phy;
    uint32_t ngMode, portState, flowCtrl;
    const char* row;
  };
  // Traced from mode 0: speed 2 finds no half duplex to keep and gives 4, 100 full, register
  // 0x2100; duplex 1 makes it 3 and takes off 0x0100; speed 1 keeps the half and gives 1. At 1000
  // a duplex command changes nothing, nor does the unknown speed 9, yet both answer 0. Shutdown
  // adds 0x0800 and leaves the mode, so noShutdown returns to 100 half.
  const Step steps[] = {
      {"imi_cli_showPortStatus", nullptr, 0, 0x1000, 0, 1, 1, "   1      Up           1000      FULL\r\n"},
      {"imi_cli_speed", "speed", 2, 0x2100, 4, 1, 1, "   1      Up            100      FULL\r\n"},
      {"imi_cli_duplex", "duplex", 1, 0x2000, 3, 1, 1, "   1      Up            100      HALF\r\n"},
      {"imi_cli_speed", "speed", 1, 0x0000, 1, 1, 1, "   1      Up             10      HALF\r\n"},
      {"imi_cli_noDuplex", nullptr, 0, 0x0100, 2, 1, 1, "   1      Up             10      FULL\r\n"},
      {"imi_cli_speed", "speed", 3, 0x0140, 5, 1, 1, "   1      Up           1000      FULL\r\n"},
      {"imi_cli_duplex", "duplex", 1, 0x0140, 5, 1, 1, "   1      Up           1000      FULL\r\n"},
      {"imi_cli_speed", "speed", 9, 0x0140, 5, 1, 1, "   1      Up           1000      FULL\r\n"},
      {"imi_cli_noSpeed", nullptr, 0, 0x1000, 0, 1, 1, "   1      Up           1000      FULL\r\n"},
      {"imi_cli_speed", "speed", 2, 0x2100, 4, 1, 1, "   1      Up            100      FULL\r\n"},
      {"imi_cli_duplex", "duplex", 1, 0x2000, 3, 1, 1, "   1      Up            100      HALF\r\n"},
      {"imi_cli_noFlowControl", nullptr, 0, 0x2000, 3, 1, 0, "   1      Up            100      HALF\r\n"},
      {"imi_cli_flowControl", nullptr, 0, 0x2000, 3, 1, 1, "   1      Up            100      HALF\r\n"},
      {"imi_cli_shutdown", nullptr, 0, 0x2800, 3, 0, 1, "   1    Down\r\n"},
      {"imi_cli_noShutdown", nullptr, 0, 0x2000, 3, 1, 1, "   1      Up            100      HALF\r\n"},
  };
  for (const Step& s : steps) {
    int rc = -1;
    if (s.param)
      call(s.name, {{"userPort", 1}, {s.param, s.value}}, &rc);
    else
      call(s.name, {{"userPort", 1}}, &rc);
    EXPECT_EQ(rc, 0) << s.name;
    EXPECT_EQ(phy(0), s.phy) << s.name << " " << s.value;
    // The zeroed record doubles as the request: its port field, 0, is switch port 0, which is user
    // port 1 on a one-port profile.
    SwitchPortCfg c{};
    ASSERT_EQ(swSwitchGetPortConfig(&c), 0);
    EXPECT_EQ(c.ngMode, s.ngMode) << s.name << " " << s.value;
    EXPECT_EQ(c.portState, s.portState) << s.name;
    EXPECT_EQ(c.flowCtrl, s.flowCtrl) << s.name;
    EXPECT_EQ(portRow(), s.row) << s.name << " " << s.value;
  }
  // The blank line and the table are two separate prints, hence the "|" between them.
  EXPECT_EQ(call("imi_cli_showAllPortStatus", {}),
            "\r\n|Port    Link    Speed(Mbps)    Duplex\r\n----    ----    -----------    ------\r\n"
            "   1      Up            100      HALF\r\n|");

  // Unplugged on the LAN side, then back.
  ASSERT_TRUE(lanLink(false));
  ASSERT_TRUE(testutil::waitFor([] { return !carrier(); }));
  EXPECT_EQ(portRow(), "   1    Down\r\n");
  // The live state is apart from the stored record: without a link, speed and duplex are -1 and
  // flow control reads 0, although the record still has it on. The settings survive, so the row
  // returns to 100 half with the wire.
  SwitchPortState st{};
  ASSERT_EQ(swSwitchGetPortState(&st), 0);
  EXPECT_EQ(st.state, 2u);
  EXPECT_EQ(st.speed, -1);
  EXPECT_EQ(st.duplex, -1);
  EXPECT_EQ(st.flowCtrl, 0u);
  ASSERT_TRUE(lanLink(true));
  ASSERT_TRUE(testutil::waitFor(carrier));
  EXPECT_EQ(portRow(), "   1      Up            100      HALF\r\n");
}

// A chip that refuses writes: the port handlers still answer 0, nothing is stored.
TEST_F(SwitchDevice, RefusedApplyStoresNothing) {
  ASSERT_EQ(setWriteFault(true), 0);
  int rc = -1;
  // The result cannot tell a refused write from an accepted one here, so the test looks at the
  // record and the register: mode 0 and not 4, port state 1 and not 0, register still 0x1000.
  call("imi_cli_speed", {{"userPort", 1}, {"speed", 2}}, &rc);
  EXPECT_EQ(rc, 0);
  call("imi_cli_shutdown", {{"userPort", 1}}, &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(setWriteFault(false), 0);
  SwitchPortCfg c{};
  ASSERT_EQ(swSwitchGetPortConfig(&c), 0);
  EXPECT_EQ(c.ngMode, 0u);
  EXPECT_EQ(c.portState, 1u);
  EXPECT_EQ(phy(0), 0x1000u);
}

// Runs the trunk setting through console, web and controller in turn, each starting from what the
// last one left. In the control register 0x08 is the enable and the low bits are the mode: 0x0a is
// on with mode 2, 0x09 on with mode 1. The member register stays at 3 throughout.
TEST_F(SwitchDevice, TrunkCommandsWebAndController) {
  // Capturing starts before the first command because the list of ids is compared whole at the
  // end, which also proves that the console and web sets log nothing.
  testutil::LogCapture logs;
  struct Step {
    const char* name;
    const char* param;
    int value;
    uint64_t ctrl, members;
    const char* lines;  // the producer's prints
  };
  const Step steps[] = {
      {"imi_cli_trunkEnable", "trunk-enable", 1, 0x08, 3, "trunk enable|trunk mode mac_da_sa|"},
      {"imi_cli_trunkMode", "trunk-mode", 2, 0x0a, 3, "trunk enable|trunk mode mac_sa|"},
      {"imi_cli_trunkEnable", "trunk-enable", 0, 0x02, 3, ""},
      // Off: the mode is stored, the chip keeps the trunk off, nothing is saved.
      {"imi_cli_trunkMode", "trunk-mode", 1, 0x02, 3, ""},
      {"imi_cli_trunkEnable", "trunk-enable", 1, 0x09, 3, "trunk enable|trunk mode mac_da|"},
  };
  for (const Step& s : steps) {
    int rc = -1;
    call(s.name, {{s.param, s.value}}, &rc, std::string(s.param) == "trunk-enable");
    EXPECT_EQ(rc, 0) << s.name << " " << s.value;
    EXPECT_EQ(reg(0x32, 0x00, 1), s.ctrl) << s.name << " " << s.value;
    EXPECT_EQ(reg(0x32, 0x10, 2), s.members) << s.name << " " << s.value;
    EXPECT_EQ(call("imi_cli_switch_config_get", {{"config_type", 1}}, &rc), s.lines) << s.name << " " << s.value;
    EXPECT_EQ(rc, 0);
  }
  EXPECT_EQ(call("imi_cli_showTrunk", {}), "\r\n Trunk Enable:       Enabled\r\n Trunk Mode:         MAC_DA\r\n\r\n|");

  int rc = 0;
  const std::string reply = call("imi_http_switchTrunkSet", {{"trunk-enable", 1}, {"trunk-mode", 2}}, &rc, true);
  EXPECT_EQ(rc, kWebApplied);
  EXPECT_EQ(reply, "{\n\t\"errCode\":\t0,\n\t\"success\":\ttrue,\n\t\"data\":\t{\n\t\t\"trunkEnable\":\ttrue,\n"
                   "\t\t\"trunkMode\":\t2\n\t}\n}|");
  EXPECT_EQ(reg(0x32, 0x00, 1), 0x0au);
  // The get answers with the same text as the set before it, but its result is 0 and not
  // kWebApplied.
  EXPECT_EQ(call("imi_http_switchTrunkGet", {}, &rc), reply);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(call("imi_http_switchTrunkSet", {{"trunk-enable", 2}, {"trunk-mode", 0}}, &rc, true), "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(call("imi_http_portNumGet", {}, &rc),
            "{\n\t\"errCode\":\t0,\n\t\"success\":\ttrue,\n\t\"data\":\t{\n\t\t\"num\":\t1\n\t}\n}|");

  // The controller: a set logs what it did, a failed one its own record.
  EXPECT_EQ(call("imi_keltocs_switchTrunkSet", {{"trunkEnable", 0}, {"trunkMode", 1}}, &rc, true), "");
  EXPECT_EQ(rc, 0);
  // Switching off clears 0x08 and leaves the old mode bits, so 0x0a becomes 0x02 although the new
  // mode is 1. The new mode is found in the store alone, as the last line checks.
  EXPECT_EQ(reg(0x32, 0x00, 1), 0x02u);
  ASSERT_EQ(setWriteFault(true), 0);
  call("imi_keltocs_switchTrunkSet", {{"trunkEnable", 1}, {"trunkMode", 0}}, &rc, true);
  EXPECT_EQ(rc, -1);
  const std::string failed = call("imi_http_switchTrunkSet", {{"trunk-enable", 1}, {"trunk-mode", 0}}, &rc, true);
  EXPECT_EQ(rc, kWebApplied);
  EXPECT_NE(failed.find("\"errCode\":\t-1,\n\t\"success\":\tfalse"), std::string::npos) << failed;
  ASSERT_EQ(setWriteFault(false), 0);
  EXPECT_EQ(logs.ids(), (std::vector<uint32_t>{0x61610001, 0x21610002}));
  // Both start at 9, which is no valid value, so a getter that left them alone would be noticed.
  uint32_t enable = 9, mode = 9;
  ASSERT_EQ(swSwitchGetTrunk(&enable, &mode), 0);
  EXPECT_EQ(enable, 0u) << "the failed sets stored nothing";
  EXPECT_EQ(mode, 1u);
}

// Two ports: user port 1 is configured on switch port 0 but shown from switch
// port 1; VLAN entries hold both ports and the CPU.
TEST_F(SwitchDevice, TwoPortProfileNumbering) {
  // Held by pointer so that the profile can be ended in the middle of the test.
  auto twoPorts = std::make_unique<testutil::ScopedProfile>("port_number=2\n");
  // SetUp built the store for the default profile; it is dropped and made again so that there is a
  // record for switch port 1 too.
  ucSwitchResetForTest();
  ASSERT_EQ(ucSwitchInit(), 0);
  // Switch port 1 has no wire in the simulation, so its link, speed code 1 (100) and half duplex
  // are seeded. Switch port 0 goes on following eth0.
  ASSERT_EQ(seedLink(1, true), 0);
  ASSERT_EQ(seedSpeed(1, 1), 0);
  ASSERT_EQ(seedDuplex(1, false), 0);
  ASSERT_EQ(swSwitchEnablePorts(), 0);

  EXPECT_EQ(portRow(1), "   1      Up            100      HALF\r\n") << "switch port 1";
  EXPECT_EQ(portRow(2), "   2      Up           1000      FULL\r\n") << "switch port 0, eth0's wire";
  int rc = -1;
  call("imi_cli_shutdown", {{"userPort", 1}}, &rc);
  EXPECT_EQ(rc, 0);
  // A command for user port u goes to switch port u - 1, a display reads 2 - u. Shutting user port
  // 1 therefore writes switch port 0 and turns row 2 to Down, while row 1 still shows the seeded
  // port.
  EXPECT_EQ(phy(0), 0x1800u) << "user port 1 is shut on switch port 0";
  EXPECT_EQ(phy(1), 0x1000u);
  EXPECT_EQ(portRow(1), "   1      Up            100      HALF\r\n");
  EXPECT_EQ(portRow(2), "   2    Down\r\n");
  call("imi_cli_speed", {{"userPort", 2}, {"speed", 2}}, &rc);
  EXPECT_EQ(phy(1), 0x2100u);
  EXPECT_NE(call("imi_http_portNumGet", {}).find("\"num\":\t2\n"), std::string::npos);

  uint32_t entry = 0;
  ASSERT_EQ(swSwitchAddVlan(10), 0);
  ASSERT_EQ(vlanRead(10, &entry), 0);
  // 35 is 3 for the two ports plus 32 for the CPU. Deleting the VLAN takes off the 32 and leaves
  // the 3.
  EXPECT_EQ(entry, 35u);
  ASSERT_EQ(swSwitchDelVlan(10), 0);
  ASSERT_EQ(vlanRead(10, &entry), 0);
  EXPECT_EQ(entry, 3u);

  twoPorts.reset();
  // No new ucSwitchInit comes before this: the VLAN code goes by the profile at the time of the
  // call, so the entry is now 1 plus 32.
  ASSERT_EQ(swSwitchAddVlan(20), 0);
  ASSERT_EQ(vlanRead(20, &entry), 0);
  EXPECT_EQ(entry, 33u);
  ucSwitchResetForTest();
}

}  // namespace
