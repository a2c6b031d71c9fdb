// MAC addresses of the VAP interfaces, the MAC block list, band steering and the
// daemon restarts inside a device.
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/wlan/radio_test_util.h"

namespace {

using namespace wlantest;
using Strings = std::vector<std::string>;

// The address `ip` shows for an interface.
std::string linkAddress(const std::string& ifname) {
  // Each failure returns a text that can't be mistaken for an address, so a failed comparison
  // shows what went wrong.
  FILE* f = ap_popen(("ip -br link show dev " + ifname).c_str());
  if (!f) return "<no ip>";
  char line[256] = {};
  const bool got = fgets(line, sizeof line, f) != nullptr;
  // Closed before the result is looked at, so the early return doesn't leak the pipe.
  ap_pclose(f);
  if (!got) return "<no link>";
  // "wl0.1@xwl0.1  UP  02:11:22:89:44:57 <...>": the third word.
  char name[64], state[32], addr[32];
  // The widths are one less than the buffers, leaving room for the terminating zero. With fewer
  // than three words the raw line is returned, so it appears in the test's message.
  if (sscanf(line, "%63s %31s %31s", name, state, addr) != 3) return line;
  return addr;
}

using MacDevice = RadioDevice;

// Only an interface that is listed, enabled and has an address gets changed: of the three, that is
// wl0.1. Its expected address starts with 02, the base's 00 with the locally administered bit set.
TEST_F(MacDevice, EnabledVapInterfacesTakeTheirDerivedAddresses) {
  nvSet("wl0_ifname", "eth1");
  nvSet("wl1_ifname", "eth2");
  const uint8_t base[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Has to come before wl0.3_hwaddr is removed below, so that no address stored by this call is
  // left for wl0.3.
  ASSERT_EQ(adWlanSetMac(base), 0);
  nvSet("wl0_vifs", "wl0.1 wl0.2 wl0.3");
  nvSet("wl0.1_bss_enabled", "1");
  nvSet("wl0.2_bss_enabled", "0");
  nvSet("wl0.3_bss_enabled", "1");
  nvSet("wl0.3_hwaddr", nullptr);  // no address: skipped
  const std::string before2 = linkAddress("wl0.2");
  const std::string before3 = linkAddress("wl0.3");
  // If the interface were missing, both readings would be "<no link>" and the "unchanged" check
  // below would pass without proving anything.
  ASSERT_NE(before2, "<no link>");

  mark();
  EXPECT_EQ(adWlanVifsHwaddrSet("eth1"), 0);
  EXPECT_EQ(commandsSinceMark(), Strings{});  // a socket request, no command
  EXPECT_EQ(linkAddress("wl0.1"), "02:11:22:89:44:57");
  EXPECT_EQ(linkAddress("wl0.2"), before2);
  EXPECT_EQ(linkAddress("wl0.3"), before3);

  struct Case {
    const char* what;
    const char* name;
    const char* hwaddr;
    // -1 when the request fails before it reaches the kernel, 0 once it has been made, even if the
    // kernel refuses it.
    int result;
  };
  // Linux interface names hold at most 15 characters plus the terminating zero, and
  // "wl0.4567890123456" has 17. In 03:11:22:89:44:51 the lowest bit of the first byte is set,
  // which marks a multicast address.
  const Case cases[] = {
      {"no address", "wl0.4", nullptr, -1},
      {"not an address", "wl0.4", "02:11:22", -1},
      {"name too long for the kernel", "wl0.4567890123456", "02:11:22:89:44:51", -1},
      // The kernel's refusal is not the caller's failure.
      {"no such interface", "wl0.9", "02:11:22:89:44:51", 0},
      {"multicast refused by the kernel", "wl0.4", "03:11:22:89:44:51", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read afresh for each case, since no case, whatever its result, may alter wl0.4.
    const std::string before = linkAddress("wl0.4");
    nvSet(std::string(c.name) + "_hwaddr", c.hwaddr);
    EXPECT_EQ(wl_vif_hwaddr_set(c.name), c.result);
    EXPECT_EQ(linkAddress("wl0.4"), before);
  }
  EXPECT_EQ(wl_vif_hwaddr_set(nullptr), -1);
  // eth9 is not the name of either radio set above, so there is no interface list to work on.
  EXPECT_EQ(adWlanVifsHwaddrSet("eth9"), -1);
}

TEST_F(MacDevice, BlockListCommandsReachTheDriver) {
  // Reads the list from the simulated driver's state, so the test sees the effect of the commands
  // and not just their text.
  auto blocked = [] {
    Strings out;
    simRead([&](const wlsim::State& s) {
      for (uint32_t i = 0; i < s.nBlock; ++i) out.push_back(wlsim::macText(s.block[i]));
    });
    return out;
  };
  EXPECT_EQ(adWlanMacBlockAdd("00:11:22:33:44:55"), 0);
  EXPECT_EQ(adWlanMacBlockAdd("66-77-88-99-AA-BB"), 0);
  // The driver shows the dashed upper-case address with colons and in lower case, while the
  // command log below keeps it as it was typed.
  EXPECT_EQ(blocked(), (Strings{"00:11:22:33:44:55", "66:77:88:99:aa:bb"}));
  EXPECT_EQ(adWlanMacBlockDel("00:11:22:33:44:55"), 0);
  EXPECT_EQ(blocked(), Strings{"66:77:88:99:aa:bb"});
  EXPECT_EQ(adWlanMacBlockAdd("bad; reboot"), -1);
  EXPECT_EQ(adWlanMacBlockFlush(), 0);
  EXPECT_EQ(blocked(), Strings{});
  // Five calls but four commands: the malformed address is turned down before a command is run.
  EXPECT_EQ(commandsSinceMark(),
            (Strings{"wl macblocklist add 00:11:22:33:44:55", "wl macblocklist add 66-77-88-99-AA-BB",
                     "wl macblocklist del 00:11:22:33:44:55", "wl macblocklist clear"}));
}

// Switches treat any non-zero value as on, and numbers outside their range return -1 without
// running a command. Driver state carries over from case to case, so the order of the table
// decides the final values.
TEST_F(MacDevice, BandSteeringSwitchesAndValues) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    Strings commands;
  };
  const Case cases[] = {
      {"enable 5", [] { return adWlanBandSteerEnable(5); }, 0,
       {"wl probresp_sw 1", "wl -i eth2 probresp_sw 1", "wl bs_enable 1"}},
      {"disable", [] { return adWlanBandSteerEnable(0); }, 0,
       {"wl probresp_sw 0", "wl -i eth2 probresp_sw 0", "wl bs_enable 0"}},
      {"enable -1", [] { return adWlanBandSteerEnable(-1); }, 0,
       {"wl probresp_sw 1", "wl -i eth2 probresp_sw 1", "wl bs_enable 1"}},
      {"threshold 2", [] { return adWlanBandSteerThreshold(2); }, 0, {"wl bs_threshold 2"}},
      {"threshold 40", [] { return adWlanBandSteerThreshold(40); }, 0, {"wl bs_threshold 40"}},
      {"threshold 41", [] { return adWlanBandSteerThreshold(41); }, -1, {}},
      {"gap 8", [] { return adWlanBandSteerGap(8); }, 0, {"wl bs_gap 8"}},
      {"gap 9", [] { return adWlanBandSteerGap(9); }, -1, {}},
      {"max reject 0", [] { return adWlanBandSteerMaxReject(0); }, 0, {"wl bs_maxreject 0"}},
      {"max reject 101", [] { return adWlanBandSteerMaxReject(101); }, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the view of earlier commands, so each case is compared with its own commands alone.
    mark();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(commandsSinceMark(), c.commands);
  }
  // The last accepted call of each kind must still hold: "enable -1" leaves 1, and the refused 41
  // and 9 leave the threshold at 40 and the gap at 8. Both radios must have been switched.
  simRead([](const wlsim::State& s) {
    EXPECT_EQ(s.bsEnable, 1);
    EXPECT_EQ(s.radio[0].probrespSw, 1);
    EXPECT_EQ(s.radio[1].probrespSw, 1);
    EXPECT_EQ(s.bsThreshold, 40);
    EXPECT_EQ(s.bsGap, 8);
    EXPECT_EQ(s.bsMaxReject, 0);
  });
}

TEST_F(MacDevice, DaemonRestartsKillAndStartInOrder) {
  // Signal 0 delivers nothing and only tests whether the process exists. The pid > 0 check comes
  // first because kill() takes zero and negative values as process groups.
  auto running = [](const char* name) {
    bool alive = false;
    simRead([&](const wlsim::State& s) {
      for (const wlsim::Daemon& d : s.daemons)
        if (strcmp(d.name, name) == 0) alive = d.pid > 0 && kill(d.pid, 0) == 0;
    });
    return alive;
  };
  // Nothing to kill yet: the result says so, the daemon starts anyway.
  EXPECT_NE(adWlanAcsdRestart(), 0);
  EXPECT_TRUE(running("acsd"));
  // The daemon started by the first restart is now there to be killed, so the same call succeeds.
  EXPECT_EQ(adWlanAcsdRestart(), 0);
  EXPECT_EQ(commandsSinceMark(), (Strings{"killall acsd", "acsd", "killall acsd", "acsd"}));

  mark();
  // Same pattern with two daemons: nothing to kill the first time, both present the second. eapd
  // is started before nas, and the command list below fixes that order.
  EXPECT_NE(adWlanNasRestart(), 0);
  EXPECT_EQ(adWlanNasRestart(), 0);
  EXPECT_TRUE(running("nas"));
  EXPECT_TRUE(running("eapd"));
  EXPECT_EQ(commandsSinceMark(), (Strings{"killall nas", "killall eapd", "eapd", "nas", "killall nas", "killall eapd",
                                          "eapd", "nas"}));
}

}  // namespace
