// The Ethernet-port module without a device: the store, the speed and duplex
// rules of the port commands, user-port numbering by profile, the displays,
// the producer's lines, and every refusal (the adapter cannot reach a chip
// here, so an apply that gets as far as the chip fails and stores nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/network/switch.h"
#include "core/network/switch_handlers.h"
#include "core/network/switch_priv.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "platform/switchsim/regstore.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A profile of `ports` Ethernet ports while it lives.
struct ProfilePorts : testutil::ScopedProfile {
  // The count is written as given, so tests can also pass 0 or 3 to see how an unsupported number
  // is treated.
  explicit ProfilePorts(int ports) : ScopedProfile("port_number=" + std::to_string(ports) + "\n") {}
};

class SwitchStore : public ::testing::Test {
 protected:
  // The store outlives a test, and TearDown runs even after a failed ASSERT, so the next test
  // starts without records from this one.
  void TearDown() override { ucSwitchResetForTest(); }
};

// Sets every value as a signed int. A name left out stays unset, which is how a case gives a
// handler no user port at all.
imi_param_t params(std::initializer_list<std::pair<const char*, int32_t>> ints) {
  imi_param_t p;
  imi_param_clear(&p);
  for (const auto& [name, v] : ints) imi_param_set_int(&p, name, v);
  return p;
}

// The getter takes the port from the record it is handed and fills in the rest, so port has to be
// set before the call.
SwitchPortCfg stored(uint8_t port) {
  SwitchPortCfg c{};
  c.port = port;
  EXPECT_EQ(ucSwitchGetPortConfig(&c), 0);
  return c;
}

// Compares field by field, so padding bytes inside the structure have no say.
bool same(const SwitchPortCfg& a, const SwitchPortCfg& b) {
  return a.port == b.port && a.portState == b.portState && a.flowCtrl == b.flowCtrl && a.ngMode == b.ngMode;
}

// The Part's speed and duplex rules, one row per (command, value, mode before).
TEST(SwitchRules, SpeedAndDuplexOfThePortCommands) {
  struct Case {
    const char* field;
    int value;
    uint32_t from, to;
  };
  // Modes 1 and 2 are 10 half and full, 3 and 4 are 100 half and full, 5 is 1000 full and 0 is
  // auto. Speed 1 from mode 3 keeps the half and gives 1; from 4, 5 or 0 there is no half to keep
  // and it gives 2.
  const Case cases[] = {
      // duplex 0: full at the current speed; auto and 1000 stay.
      {"duplex", 0, 0, 0}, {"duplex", 0, 1, 2}, {"duplex", 0, 2, 2}, {"duplex", 0, 3, 4},
      {"duplex", 0, 4, 4}, {"duplex", 0, 5, 5},
      // duplex 1: half at the current speed.
      {"duplex", 1, 0, 0}, {"duplex", 1, 1, 1}, {"duplex", 1, 2, 1}, {"duplex", 1, 3, 3},
      {"duplex", 1, 4, 3}, {"duplex", 1, 5, 5},
      // speed: 10 and 100 keep a half duplex, else full.
      {"speed", 0, 4, 0}, {"speed", 0, 0, 0},
      {"speed", 1, 0, 2}, {"speed", 1, 1, 1}, {"speed", 1, 3, 1}, {"speed", 1, 4, 2}, {"speed", 1, 5, 2},
      {"speed", 2, 0, 4}, {"speed", 2, 1, 3}, {"speed", 2, 2, 4}, {"speed", 2, 3, 3}, {"speed", 2, 5, 4},
      {"speed", 3, 0, 5}, {"speed", 3, 3, 5},
      // another speed changes nothing
      {"speed", 4, 3, 3}, {"speed", -1, 1, 1}, {"speed", 99, 0, 0},
  };
  for (const Case& c : cases) {
    // 77 is no mode, so an output left untouched cannot pass for a result.
    uint32_t got = 77;
    // The two rules report bad input differently: the duplex one returns false, the speed one has
    // no failure and hands back the mode it was given.
    if (std::string(c.field) == "duplex")
      ASSERT_TRUE(switchNgModeWithDuplex(c.from, c.value, &got));
    else
      got = switchNgModeWithSpeed(c.from, c.value);
    EXPECT_EQ(got, c.to) << c.field << " " << c.value << " from " << c.from;
  }
  uint32_t out = 77;
  // The output is not reset between the values, so it still being 77 after each shows that a
  // refusal writes nothing.
  for (int bad : {-1, 2, 1000}) {
    EXPECT_FALSE(switchNgModeWithDuplex(4, bad, &out)) << bad;
    EXPECT_EQ(out, 77u);
  }
}

// Configuration reads user port u from switch port u-1, displays from N-u.
TEST(SwitchRules, UserPortNumberingByProfile) {
  struct Case {
    int profilePorts;
    int userPort;
    int cliPort, showPort;  // -1: refused
  };
  // With two ports, user port 1 is configured on 1 - 1 = 0 but shown from 2 - 1 = 1, and user port
  // 2 the other way round. With one port both sums give 0, so the difference shows up only on a
  // two-port profile.
  const Case cases[] = {
      {1, 1, 0, 0},  {1, 0, -1, -1}, {1, 2, -1, -1}, {1, -1, -1, -1},
      {2, 1, 0, 1},  {2, 2, 1, 0},   {2, 0, -1, -1}, {2, 3, -1, -1},
      // Any count but 2 is one port.
      {0, 1, 0, 0},  {3, 2, -1, -1}, {3, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // A new profile per row, in force before the calls, because both conversions go by the port
    // count of the moment.
    ProfilePorts profile(c.profilePorts);
    CaptureStdout();
    EXPECT_EQ(cliPort2swPort(c.userPort), c.cliPort) << c.profilePorts << " ports, user " << c.userPort;
    EXPECT_EQ(showPort2swPort(c.userPort), c.showPort) << c.profilePorts << " ports, user " << c.userPort;
    const std::string out = GetCapturedStdout();
    const std::string line = "]cliUserPort is error: " + std::to_string(c.userPort) + ".\r\n";
    // Both conversions print into one capture, so the line must be present when the port is
    // refused and absent otherwise; which of the two printed it is not told apart.
    EXPECT_EQ(out.find(line) != std::string::npos, c.cliPort < 0) << out;
  }
}

TEST_F(SwitchStore, FactoryRecordsPerPortAndTrunkOff) {
  for (int ports : {1, 2}) {
    // The profile must be in place before ucSwitchInit, which makes the records for its port
    // count. The reset at the end of the round drops them before the count changes.
    ProfilePorts profile(ports);
    ASSERT_EQ(ucSwitchInit(), 0);
    for (int p = 0; p < ports; ++p) {
      const SwitchPortCfg c = stored(uint8_t(p));
      EXPECT_EQ(c.port, p);
      EXPECT_EQ(c.portState, 1u);
      EXPECT_EQ(c.flowCtrl, 1u);
      EXPECT_EQ(c.ngMode, 0u);
    }
    // Ports count from 0, so the port count itself is the first number outside: 1 on a one-port
    // profile, 2 on a two-port one.
    SwitchPortCfg beyond{};
    beyond.port = uint8_t(ports);
    CaptureStdout();
    EXPECT_EQ(ucSwitchGetPortConfig(&beyond), -1);
    EXPECT_NE(GetCapturedStdout().find("]Error params.\r\n"), std::string::npos);
    uint32_t enable = 9, mode = 9;
    ASSERT_EQ(swSwitchGetTrunk(&enable, &mode), 0);
    EXPECT_EQ(enable, 0u);
    EXPECT_EQ(mode, 0u);
    ucSwitchResetForTest();
  }
}

TEST_F(SwitchStore, WholeRecordsInAndOutAndRefusals) {
  ProfilePorts profile(2);
  ASSERT_EQ(ucSwitchInit(), 0);
  // Every field but the port differs from the factory record {1, 1, 1, 0}, so a field that was not
  // copied would show. The two-port profile is needed for port 1 to exist.
  const SwitchPortCfg one{1, 0, 0, SW_NG_100_HALF};
  ASSERT_EQ(ucSwitchSetPortConfig(&one), 0);
  EXPECT_TRUE(same(stored(1), one));
  EXPECT_TRUE(same(stored(0), SwitchPortCfg{0, 1, 1, 0})) << "the other port stays";
  // A second start refills the factory values.
  ASSERT_EQ(ucSwitchInit(), 0);
  EXPECT_TRUE(same(stored(1), SwitchPortCfg{1, 1, 1, 0}));

  // The first port past the end and the largest number the 8-bit field can hold.
  const SwitchPortCfg beyond{2, 0, 0, 0}, far{255, 0, 0, 0};
  // One capture takes the output of all seven refusals, so the checks below ask that each message
  // appears at least once, not which call printed it.
  CaptureStdout();
  EXPECT_EQ(ucSwitchSetPortConfig(nullptr), -1);
  EXPECT_EQ(ucSwitchGetPortConfig(nullptr), -1);
  EXPECT_EQ(ucSwitchSetPortConfig(&beyond), -1);
  EXPECT_EQ(ucSwitchSetPortConfig(&far), -1);
  EXPECT_EQ(swSwitchGetPortConfig(nullptr), -1);
  EXPECT_EQ(swSwitchSetPortConfig(&beyond), -1);
  EXPECT_EQ(swSwitchGetTrunk(nullptr, nullptr), -1);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("]Error params.\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("]portId is error.\r\n"), std::string::npos) << out;
}

TEST_F(SwitchStore, StartFailuresAreReported) {
  struct Case {
    void (*inject)(int);
    const char* line;
  };
  const Case cases[] = {{pal_test_fail_next_mutexes, "]ucSwitch_mutex create failed.\r\n"},
                        {pal_test_fail_next_allocs, "]malloc failed.\r\n"}};
  for (const Case& c : cases) {
    ucSwitchResetForTest();
    // Makes the next single mutex or allocation fail, so ucSwitchInit meets the failure at its
    // first such call.
    c.inject(1);
    CaptureStdout();
    EXPECT_EQ(ucSwitchInit(), -1) << c.line;
    EXPECT_NE(GetCapturedStdout().find(c.line), std::string::npos) << c.line;
    // Clears what is left of the injected failure, so that it cannot hit an unrelated allocation
    // later.
    c.inject(0);
    SwitchPortCfg c0{};
    // After a failed start the getter must answer -1 and not read a half-made store. Its own
    // message is captured just to keep it out of the test output.
    CaptureStdout();
    EXPECT_EQ(ucSwitchGetPortConfig(&c0), -1) << "no store after " << c.line;
    GetCapturedStdout();
  }
  // A failed start must not stand in the way of a later one: after a reset the same call succeeds.
  ucSwitchResetForTest();
  ASSERT_EQ(ucSwitchInit(), 0);
}

// Outside a device the chip does not answer: an apply that reaches the
// adapter fails and leaves the store as it was.
TEST_F(SwitchStore, NothingIsStoredUnlessTheChipTookIt) {
  ASSERT_EQ(ucSwitchInit(), 0);
  CaptureStdout();
  // Modes 3 and 99 lie outside 0 to 2, while mode 2 is valid and fails at the chip. The result is
  // -1 for all three, so the printed lines show that both kinds of failure were met.
  EXPECT_EQ(swSwitchSetTrunk(1, 3), -1);
  EXPECT_EQ(swSwitchSetTrunk(0, 99), -1);
  EXPECT_EQ(swSwitchSetTrunk(1, 2), -1);
  // Differs from the factory record in the port state, 0 for 1, and so has to go to the chip.
  const SwitchPortCfg down{0, 0, 1, 0};
  EXPECT_EQ(swSwitchSetPortConfig(&down), -1);
  SwitchPortState st{};
  EXPECT_EQ(swSwitchGetPortState(&st), -1);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("]Trunk mode error.\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("]Set trunk failed.\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("]Set adapter port config failed.\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("]Get port state failed.\r\n"), std::string::npos) << out;
  uint32_t enable = 9, mode = 9;
  ASSERT_EQ(swSwitchGetTrunk(&enable, &mode), 0);
  EXPECT_EQ(enable, 0u);
  EXPECT_EQ(mode, 0u);
  EXPECT_TRUE(same(stored(0), SwitchPortCfg{0, 1, 1, 0}));
  // An unchanged record needs no chip and is stored.
  const SwitchPortCfg same0{0, 1, 1, 0};
  // Equal to the stored record in every field, which is why this set succeeds where the one before
  // failed.
  EXPECT_EQ(swSwitchSetPortConfig(&same0), 0);
}

TEST(SwitchText, StatusTable) {
  const std::string head =
      "Port    Link    Speed(Mbps)    Duplex\r\n"
      "----    ----    -----------    ------\r\n";
  struct Case {
    SwitchPortState st;
    const char* row;
  };
  // Within a state come port, state, speed, duplex and flow control. Speeds 0, 1 and 2 are 10, 100
  // and 1000, and another number is shown as Unknown. State 1 is up; 0 and 2 both read Down and
  // leave out speed and duplex.
  const Case cases[] = {
      {{0, 1, 2, 1, 0}, "   1      Up           1000      FULL\r\n"},
      {{0, 1, 1, 0, 0}, "   1      Up            100      HALF\r\n"},
      {{0, 1, 0, 1, 0}, "   1      Up             10      FULL\r\n"},
      {{0, 1, 3, 1, 0}, "   1      Up        Unknown      FULL\r\n"},
      {{0, 2, -1, -1, 0}, "   1    Down\r\n"},
      {{0, 0, -1, -1, 0}, "   1    Down\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(switchStatusText({{1, c.st}}), head + c.row);
  // The number in a row is the first of the pair, not the switch port in the state: user port 1 is
  // shown here from switch port 1 and user port 2 from switch port 0.
  EXPECT_EQ(switchStatusText({{1, {1, 2, -1, -1, 0}}, {2, {0, 1, 2, 1, 0}}}),
            head + "   1    Down\r\n   2      Up           1000      FULL\r\n");
}

TEST(SwitchText, TrunkDisplayAndRunningConfigLines) {
  struct Case {
    uint32_t enable, mode;
    const char* shown;
    std::vector<std::string> lines;
  };
  // The display shows the mode even while the trunk is off, but the saved lines are then empty. An
  // enable of 7 counts as on: both functions take a value other than 0 as enabled.
  const Case cases[] = {
      {0, 0, "\r\n Trunk Enable:       Disabled\r\n Trunk Mode:         MAC_DA_SA\r\n\r\n", {}},
      // A mode set while the trunk is off is not saved.
      {0, 2, "\r\n Trunk Enable:       Disabled\r\n Trunk Mode:         MAC_SA\r\n\r\n", {}},
      {1, 0, "\r\n Trunk Enable:       Enabled\r\n Trunk Mode:         MAC_DA_SA\r\n\r\n",
       {"trunk enable", "trunk mode mac_da_sa"}},
      {1, 1, "\r\n Trunk Enable:       Enabled\r\n Trunk Mode:         MAC_DA\r\n\r\n",
       {"trunk enable", "trunk mode mac_da"}},
      {7, 2, "\r\n Trunk Enable:       Enabled\r\n Trunk Mode:         MAC_SA\r\n\r\n",
       {"trunk enable", "trunk mode mac_sa"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(switchTrunkText(c.enable, c.mode), c.shown) << c.enable << "/" << c.mode;
    EXPECT_EQ(switchTrunkConfigLines(c.enable, c.mode), c.lines) << c.enable << "/" << c.mode;
  }
}

// What each handler refuses, and that a refusal changes nothing.
TEST_F(SwitchStore, HandlersRefuseBadValues) {
  // No profile is set here, so the one-port default applies and user port 2 is out of range.
  ASSERT_EQ(ucSwitchInit(), 0);
  testutil::LogCapture logs;
  struct Case {
    const char* what;
    int (*handler)(imi_conn_env*, imi_param_t*);
    imi_param_t p;
    const char* line;
  };
  // Builds unsigned parameters for the web and controller handlers, whose names for the same two
  // values differ.
  auto uints = [](uint32_t a, uint32_t b, const char* na, const char* nb) {
    imi_param_t p;
    imi_param_clear(&p);
    imi_param_set_uint(&p, na, a);
    imi_param_set_uint(&p, nb, b);
    return p;
  };
  // The port checks and the value checks are both met: a bad user port is named in the message, a
  // missing one is reported as 0. The producer rows have an empty line, which is found in whatever
  // was printed, so those two rows check the result alone.
  Case cases[] = {
      {"duplex user port 0", imi_cli_duplex, params({{"userPort", 0}, {"duplex", 0}}), "]cliUserPort is error: 0.\r\n"},
      {"speed user port 2", imi_cli_speed, params({{"userPort", 2}, {"speed", 2}}), "]cliUserPort is error: 2.\r\n"},
      {"no duplex without port", imi_cli_noDuplex, params({}), "]cliUserPort is error: 0.\r\n"},
      {"show user port 2", imi_cli_showPortStatus, params({{"userPort", 2}}), "]cliUserPort is error: 2.\r\n"},
      {"duplex 2", imi_cli_duplex, params({{"userPort", 1}, {"duplex", 2}}), "]Error duplex: 2\r\n"},
      {"trunk mode 3", imi_cli_trunkMode, params({{"trunk-mode", 3}}), "]Error trunk mode: 3\r\n"},
      {"trunk mode -1", imi_cli_trunkMode, params({{"trunk-mode", -1}}), "]Error trunk mode: -1\r\n"},
      {"web enable 2", imi_http_switchTrunkSet, uints(2, 0, "trunk-enable", "trunk-mode"), "]parameters error.\r\n"},
      {"web mode 3", imi_http_switchTrunkSet, uints(1, 3, "trunk-enable", "trunk-mode"), "]parameters error.\r\n"},
      {"web mode missing", imi_http_switchTrunkSet, params({{"trunk-enable", 1}}), "]parameters error.\r\n"},
      {"controller enable 2", imi_keltocs_switchTrunkSet, uints(2, 0, "trunkEnable", "trunkMode"),
       "]parameters error.\r\n"},
      {"controller mode 3", imi_keltocs_switchTrunkSet, uints(0, 3, "trunkEnable", "trunkMode"),
       "]parameters error.\r\n"},
      {"producer type 0", imi_cli_switch_config_get, params({{"config_type", 0}}), ""},
      {"producer type 6", imi_cli_switch_config_get, params({{"config_type", 6}}), ""},
  };
  for (Case& c : cases) {
    CaptureStdout();
    EXPECT_EQ(c.handler(nullptr, &c.p), -1) << c.what;
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << out;
  }
  EXPECT_TRUE(logs.ids().empty()) << "a refused controller set logs nothing";
  // Checked after the whole table, so one look at port 0 and the trunk covers every refusal above.
  EXPECT_TRUE(same(stored(0), SwitchPortCfg{0, 1, 1, 0}));
  uint32_t enable = 9, mode = 9;
  ASSERT_EQ(swSwitchGetTrunk(&enable, &mode), 0);
  EXPECT_EQ(enable + mode, 0u);

  // A value in range that the chip cannot take: the failure's log, -1.
  imi_param_t ok = uints(1, 2, "trunkEnable", "trunkMode");
  CaptureStdout();
  // Passes the range check and fails at the chip, so unlike the refusals it leaves a log record.
  // That the list holds this id alone confirms the earlier rows added none.
  EXPECT_EQ(imi_keltocs_switchTrunkSet(nullptr, &ok), -1);
  GetCapturedStdout();
  EXPECT_EQ(logs.ids(), std::vector<uint32_t>{0x21610002});
  // The producer answers its own pass, with no line while the trunk is off.
  imi_param_t one = params({{"config_type", 1}});
  EXPECT_EQ(imi_cli_switch_config_get(nullptr, &one), 0);
}

// The simulated chip's status of switch port 0 follows a wire (a carrier
// file here, eth0's in a device) until a port is seeded.
TEST(SwitchChipWire, PortZeroLinksWithTheCarrierWhilePowered) {
  using namespace switchsim;
  // mkdtemp writes the name it chose over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/switchwire.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, carrierFile = dir + "/carrier";
  // Both paths are set before the first call on the store, so registers and carrier come from this
  // test's own directory.
  setenv("AP_SWITCH_STORE", (dir + "/regs").c_str(), 1);
  setenv("AP_SWITCH_CARRIER", carrierFile.c_str(), 1);
  struct Case {
    const char* carrier;  // nullptr: no file (a link that is down)
    uint64_t phy;
    uint64_t link, speed, duplex;  // as read
  };
  // Link and duplex are read as bits, and port 0 is bit 0; speed uses the codes 0, 1 and 2 for 10,
  // 100 and 1000. With 0x2100 and a carrier this gives link 1, speed 1, duplex 1. Powered down,
  // without a file or with an empty one, all three read 0.
  const Case cases[] = {
      {"1\n", 0x1000, 1, 2, 1},  // auto-negotiation: 1000 full
      {"1\n", 0x2100, 1, 1, 1}, {"1\n", 0x2000, 1, 1, 0}, {"1\n", 0x0100, 1, 0, 1},
      {"1\n", 0x0000, 1, 0, 0}, {"1\n", 0x0140, 1, 2, 1},
      {"1\n", 0x1800, 0, 0, 0},  // powered down
      {"0\n", 0x1000, 0, 0, 0},  {nullptr, 0x1000, 0, 0, 0}, {"", 0x1000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(resetStore(), 0);
    // The file of the row before would still be there; the row without a file needs it gone.
    unlink(carrierFile.c_str());
    if (c.carrier) testutil::writeFile(carrierFile, c.carrier);
    ASSERT_EQ(regWrite(kPagePhyBase, 0, c.phy, 2), 0);
    uint64_t link = 9, speed = 9, duplex = 9;
    ASSERT_EQ(regRead(kPageStatus, kRegLink, 2, &link), 0);
    ASSERT_EQ(regRead(kPageStatus, kRegSpeed, 4, &speed), 0);
    ASSERT_EQ(regRead(kPageStatus, kRegDuplex, 2, &duplex), 0);
    const std::string what = std::string(c.carrier ? c.carrier : "none") + " phy " + std::to_string(c.phy);
    EXPECT_EQ(link, c.link) << what;
    EXPECT_EQ(speed, c.speed) << what;
    EXPECT_EQ(duplex, c.duplex) << what;
    std::vector<Reg> regs;
    ASSERT_EQ(dumpRegs(&regs), 0);
    // The dump has to agree with the single read: one link register of value 1 when the port is
    // up, and none of that value when it is down.
    EXPECT_EQ(std::count(regs.begin(), regs.end(), Reg{kPageStatus, kRegLink, 1}), int(c.link)) << what;
  }
  // A seeded port keeps its value whatever the wire says; a reset gives it back.
  testutil::writeFile(carrierFile, "1\n");
  ASSERT_EQ(resetStore(), 0);
  // The wire is up at this point, so a 0 can come only from the seed.
  ASSERT_EQ(seedLink(0, false), 0);
  uint64_t v = 9;
  ASSERT_EQ(regRead(kPageStatus, kRegLink, 2, &v), 0);
  EXPECT_EQ(v, 0u);
  ASSERT_EQ(resetStore(), 0);
  // Only the speed register is written, yet the link stops following the wire as well and reads 0
  // although the carrier is there. After a reset the same read gives 1.
  ASSERT_EQ(regWrite(kPageStatus, kRegSpeed, 0, 4), 0);  // by hand: every port seeded
  ASSERT_EQ(regRead(kPageStatus, kRegLink, 2, &v), 0);
  EXPECT_EQ(v, 0u);
  ASSERT_EQ(resetStore(), 0);
  ASSERT_EQ(regRead(kPageStatus, kRegLink, 2, &v), 0);
  EXPECT_EQ(v, 1u);
  unsetenv("AP_SWITCH_CARRIER");
  unsetenv("AP_SWITCH_STORE");
  std::filesystem::remove_all(dir);
}

}  // namespace
