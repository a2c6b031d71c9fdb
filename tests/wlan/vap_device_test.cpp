// VAPs inside a device: a VAP enabled and brought up through a radio restart, the
// commands of BSS up and down, MAC restriction with stations, client kick.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/rt/eval.h"
#include "tests/wlan/vap_fixture.h"

namespace {

using namespace vaptest;

// Each line is one command the device ran, in order. Tests note the number of lines, act, and then
// compare only what was added after that mark.
const char* const kCommandsLog = "/tmp/log/commands.log";

// The kernel's up flag of an interface of the device; nullopt when there is none.
std::optional<bool> linkUp(const char* name) {
  // The socket carries no traffic; SIOCGIFFLAGS just needs a descriptor to be called on.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  ifreq ifr{};
  snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name);
  const int rc = ioctl(fd, SIOCGIFFLAGS, &ifr);
  // Closing before rc is tested releases the descriptor on the failing path too.
  close(fd);
  if (rc != 0) return std::nullopt;
  return (ifr.ifr_flags & IFF_UP) != 0;
}

// The commands the device ran since `from` lines of its record.
std::vector<std::string> commandsSince(size_t from) {
  // The min keeps the start inside the vector if the record is shorter than the mark; the result
  // is then empty.
  auto all = readLines(kCommandsLog);
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

// The copy is a snapshot taken inside simEdit. Later driver changes do not show in it, so call
// this again after each action to be checked.
wlsim::Vap vapState(int unit, int index) {
  wlsim::Vap copy{};
  simEdit([&](wlsim::State& s) { copy = s.radio[unit].vap[index]; });
  return copy;
}

class VapDevice : public VapTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so outside the device no test here
    // goes on to run its commands.
    ASSERT_EQ(ap_in_device(), 1) << "run through the device launcher";
    VapTest::SetUp();
    setVerbose(0);
  }
};

TEST_F(VapDevice, EnabledVapComesUpWithItsSsidAndSecurity) {
  struct Case {
    const char* what;
    const char* radio;
    const char* vap;
    int unit, index;
    // The lambdas join their calls with a bitwise or: both calls run even if one fails, and the
    // result is 0 only when both returned 0.
    std::function<int(const char*)> security;
    std::function<void(const wlsim::VapConfig&)> check;
  };
  // The cases build on each other, because nothing resets the radios between them. Mode 2 with
  // cipher 3 becomes "psk2" and "aes", while mode 3 with cipher 1 becomes "wpa wpa2" and
  // "tkip+aes". The third case restarts eth1 again, which tests that wl0.2 from the first case
  // survives.
  const Case cases[] = {
      {"WPA2-PSK", "eth1", "wl0.2", 0, 2,
       [](const char* n) { return adWlanSecurityAuthSet(n, 1) | adWlanSecurityWpaPskSet(n, 2, 3, "office-pass", 3600); },
       [](const wlsim::VapConfig& c) {
         EXPECT_STREQ(c.akm, "psk2");
         EXPECT_STREQ(c.crypto, "aes");
         EXPECT_STREQ(c.wpaPsk, "office-pass");
         EXPECT_STREQ(c.wep, "disabled");
         EXPECT_EQ(c.gtkRekey, 3600);
       }},
      {"WPA with RADIUS", "eth2", "wl1.1", 1, 1,
       [](const char* n) {
         return adWlanSecurityAuthSet(n, 1) | adWlanSecurityWpaSet(n, 3, 1, "192.168.0.10", 0, "radius-secret", 0);
       },
       [](const wlsim::VapConfig& c) {
         EXPECT_STREQ(c.akm, "wpa wpa2");
         EXPECT_STREQ(c.crypto, "tkip+aes");
         EXPECT_STREQ(c.radiusIp, "192.168.0.10");
         // The port was passed as 0, which is replaced by 1812, the standard RADIUS authentication
         // port.
         EXPECT_EQ(c.radiusPort, 1812);
         EXPECT_STREQ(c.radiusKey, "radius-secret");
       }},
      {"WEP", "eth1", "wl0.3", 0, 3,
       [](const char* n) { return adWlanSecurityAuthSet(n, 2) | adWlanSecurityWepSet(n, 1, 2, "0123456789"); },
       [](const wlsim::VapConfig& c) {
         EXPECT_STREQ(c.akm, "");
         EXPECT_STREQ(c.wep, "enabled");
         EXPECT_EQ(c.auth, 1);
         EXPECT_EQ(c.keyIndex, 2);
         // Key indexes count from 1 and the array from 0, so key 2 is found in keys[1].
         EXPECT_STREQ(c.keys[1], "0123456789");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ssid = std::string("ssid-") + c.vap;
    // The restart sequence of an SSID change.
    adWlanDown(c.radio);
    adWlanBssDown(c.vap);
    // The settings are made while the radio is down and are checked only after adWlanUp and
    // adWlanstart, when the driver has to show them.
    EXPECT_EQ(adWlanBssEnableSet(c.vap, 1), 0);
    EXPECT_EQ(adWlanBssSsidSet(c.vap, ssid.c_str()), 0);
    EXPECT_EQ(c.security(c.vap), 0);
    EXPECT_EQ(adWlanUp(c.radio), 0);
    adWlanBssUp(c.vap);
    EXPECT_EQ(adWlanBssSyncVlan(c.vap, 0, 1), 0);
    EXPECT_EQ(adWlanstart(c.radio), 0);

    const std::string vifs = nv(std::string("wl") + std::to_string(c.unit) + "_vifs");
    // The spaces added around both texts force a whole-word match; without them wl0.1 would also
    // be found inside wl0.12.
    EXPECT_NE((" " + vifs + " ").find(std::string(" ") + c.vap + " "), std::string::npos) << vifs;
    const wlsim::Vap v = vapState(c.unit, c.index);
    EXPECT_EQ(v.up, 1);
    EXPECT_EQ(v.cfg.enabled, 1);
    EXPECT_STREQ(v.cfg.ssid, ssid.c_str());
    c.check(v.cfg);
    // The state is asked for in three places: the simulated driver, the adapter's own query and
    // the kernel's interface flag. A VAP counts as up only if they agree.
    EXPECT_EQ(adWlanBssIsUp(c.vap), 1);
    EXPECT_EQ(linkUp(c.vap), std::optional<bool>(true));
  }
  // Each radio restart kept the VAPs enabled before it.
  EXPECT_EQ(vapState(0, 2).up, 1);
  EXPECT_EQ(vapState(1, 1).up, 1);
  // The names stand in the order in which the cases enabled them, each with a space before it, and
  // wl0.2 is not repeated after the second eth1 restart. Adding or reordering cases changes this
  // text.
  EXPECT_EQ(nv("lan_ifnames"), " wl0.2 wl1.1 wl0.3");
}

TEST_F(VapDevice, BssDownAndUpActAtOnce) {
  // The VAP has to be enabled and its radio restarted first, so that there is a running BSS to
  // take down.
  adWlanDown("eth1");
  ASSERT_EQ(adWlanBssEnableSet("wl0.1", 1), 0);
  ASSERT_EQ(adWlanUp("eth1"), 0);
  ASSERT_EQ(adWlanstart("eth1"), 0);

  size_t mark = readLines(kCommandsLog).size();
  adWlanBssDown("wl0.1");
  // Comparing whole vectors fixes the order, BSS first and interface second, and also fails on any
  // extra command.
  EXPECT_EQ(commandsSince(mark), (std::vector<std::string>{"wl -i wl0.1 bss down", "ifconfig wl0.1 down"}));
  EXPECT_EQ(adWlanBssIsUp("wl0.1"), 0);
  EXPECT_EQ(linkUp("wl0.1"), std::optional<bool>(false));

  mark = readLines(kCommandsLog).size();
  adWlanBssUp("wl0.1");
  EXPECT_EQ(commandsSince(mark), (std::vector<std::string>{"wl -i wl0.1 bss up", "ifconfig wl0.1 up"}));
  EXPECT_EQ(adWlanBssIsUp("wl0.1"), 1);
  EXPECT_EQ(linkUp("wl0.1"), std::optional<bool>(true));

  mark = readLines(kCommandsLog).size();
  // A null name must leave the record as it was, so not even a partial command may run.
  adWlanBssDown(nullptr);
  adWlanBssUp(nullptr);
  EXPECT_TRUE(commandsSince(mark).empty());
}

TEST_F(VapDevice, LiveCommandsOfAVap) {
  associate(0, 1, {});
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    std::vector<std::string> commands;
    std::function<void(const wlsim::Vap&)> check;
  };
  // The cases share one VAP and run in order: the limits set first are cleared by the second case,
  // and destroy comes last because it leaves the VAP down and disabled. A bandwidth of "fast"
  // still reaches the driver, and the -1 comes from the command's failure. Flag 2 for probe
  // suppression is sent as 0, so it does not count as on.
  const Case cases[] = {
      {"bandwidth", [] { return adWlanBssBandWidth("wl0.1", "1000", "2000"); }, 0,
       {"wl -i wl0.1 bandwidth 1000 2000"},
       [](const wlsim::Vap& v) {
         EXPECT_EQ(v.bwUp, 1000u);
         EXPECT_EQ(v.bwDown, 2000u);
       }},
      {"bandwidth off", [] { return adWlanBssBandWidth("wl0.1", "0", "0"); }, 0, {"wl -i wl0.1 bandwidth 0 0"},
       [](const wlsim::Vap& v) { EXPECT_EQ(v.bwUp, 0u); }},
      {"bandwidth refused by the driver", [] { return adWlanBssBandWidth("wl0.1", "fast", "1"); }, -1,
       {"wl -i wl0.1 bandwidth fast 1"}, [](const wlsim::Vap&) {}},
      {"probe suppression on", [] { return adWlanBssProbSupSet("wl0.1", 1); }, 0, {"wl -i wl0.1 probsup 1"},
       [](const wlsim::Vap& v) { EXPECT_EQ(v.probsup, 1); }},
      {"probe suppression, flag 2", [] { return adWlanBssProbSupSet("wl0.1", 2); }, 0, {"wl -i wl0.1 probsup 0"},
       [](const wlsim::Vap& v) { EXPECT_EQ(v.probsup, 0); }},
      {"destroy", [] { return adWlanBssDestroy("wl0.1"); }, 0, {"wl -i wl0.1 ap_bss destroy"},
       [](const wlsim::Vap& v) {
         EXPECT_EQ(v.up, 0);
         EXPECT_EQ(v.cfg.enabled, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t mark = readLines(kCommandsLog).size();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(commandsSince(mark), c.commands);
    c.check(vapState(0, 1));
  }
}

class Restriction : public VapDevice {
 protected:
  void SetUp() override {
    // The station list read fails for a VAP without an interface key, and listed() depends on that
    // read.
    VapDevice::SetUp();
    nvSet("wl0.1_ifname", "wl0.1");
  }
  // A and B are the associated stations; C is never associated, so it stands for an address that
  // is only on a list.
  static constexpr const char* A = "00:11:22:33:44:0a";
  static constexpr const char* B = "00:11:22:33:44:0b";
  static constexpr const char* C = "00:11:22:33:44:0c";

  // Stations A and B on wl0.1; the driver in `mode` with `list`.
  void begin(int mode, const std::vector<const char*>& list) {
    associate(0, 1, {station(A), station(B)});
    simEdit([&](wlsim::State& s) {
      wlsim::Vap& v = s.radio[0].vap[1];
      v.macmode = mode;
      v.nMac = static_cast<uint32_t>(list.size());
      for (size_t i = 0; i < list.size(); ++i) str2ether(list[i], v.maclist[i]);
    });
  }
  // The addresses in the station list the adapter reads.
  std::vector<std::string> listed() {
    std::vector<MssidStaRecord> rows(ADWLAN_ASSOC_MAX);
    uint32_t n = 0;
    EXPECT_EQ(adWlanStationListGet("wl0.1", &n, rows), 0);
    std::vector<std::string> out;
    char text[18];
    for (uint32_t i = 0; i < n; ++i) out.push_back(ether2str(rows[i].mac, text, 0));
    return out;
  }
  static std::string deauth(const char* mac) { return std::string("wl -i wl0.1 deauthenticate ") + mac; }
};

TEST_F(Restriction, ModeDeauthenticatesWhatItRefuses) {
  struct Case {
    int mode;
    std::vector<std::string> commands;
    int driverMode;
    std::vector<std::string> left;
  };
  // The list holds only A while A and B are associated. Deny therefore drops A and leaves B, allow
  // drops B and leaves A, and off drops nobody. Mode 5 reaches the driver as 2, which is also what
  // the read returns.
  const Case cases[] = {
      {1, {"wl -i wl0.1 macmode 1", deauth(A)}, 1, {B}},   // deny the listed A
      {2, {"wl -i wl0.1 macmode 2", deauth(B)}, 2, {A}},   // allow only the listed A
      {0, {"wl -i wl0.1 macmode 0"}, 0, {A, B}},
      {5, {"wl -i wl0.1 macmode 2", deauth(B)}, 2, {A}},   // any other mode is allow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    begin(0, {A});
    const size_t mark = readLines(kCommandsLog).size();
    EXPECT_EQ(adWlanMacRestrictModeSet("wl0.1", c.mode), 0);
    // The macmode command has to come first, so the new mode is already in force when the refused
    // station is dropped.
    EXPECT_EQ(commandsSince(mark), c.commands);
    EXPECT_EQ(adWlanMacRestrictModeGet("wl0.1"), c.driverMode);
    EXPECT_EQ(listed(), c.left);
    EXPECT_EQ(stationsOf(0, 1), c.left);
  }
}

TEST_F(Restriction, ListFollowsTheDriversMode) {
  struct Case {
    const char* what;
    int mode;
    std::vector<const char*> list;
    std::vector<std::string> left;
  };
  // Setting a list applies the mode the driver already has to every associated station. With
  // allow, an empty list drops both A and B; with deny it drops neither. Listing C changes nothing
  // for the stations, since C is not associated.
  const Case cases[] = {
      {"allow, empty list", 2, {}, {}},
      {"deny, empty list", 1, {}, {A, B}},
      {"deny B", 1, {B, C}, {A}},
      {"allow B", 2, {B, C}, {B}},
      {"off", 0, {B}, {A, B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The driver starts with A on its list, so the checks below also show that the new list
    // replaces the old one and is not added to it.
    begin(c.mode, {A});
    std::vector<WlMacAddr> macs;
    for (const char* m : c.list) macs.push_back(mac(m));
    EXPECT_EQ(adWlanMacRestrictListSet("wl0.1", macs), 0);
    EXPECT_EQ(listed(), c.left);
    const wlsim::Vap v = vapState(0, 1);
    ASSERT_EQ(v.nMac, c.list.size());
    // The driver must hold the addresses in the order given, not just the same set.
    for (size_t i = 0; i < c.list.size(); ++i) EXPECT_EQ(wlsim::macText(v.maclist[i]), c.list[i]);
  }
}

TEST_F(Restriction, SingleAddressAndKick) {
  struct Case {
    const char* what;
    int mode;
    const char* address;  // nullptr: clear the list
    std::vector<std::string> commands;
    std::vector<std::string> left;
  };
  // Only the address passed in is judged, unlike when a whole list is set: allowing A leaves B
  // associated although B is not listed. Deny deauthenticates the address if it is associated.
  // Allow deauthenticates it if it is not, so C gets the command while A and B stay.
  const Case cases[] = {
      {"clear", 1, nullptr, {"wl -i wl0.1 mac none"}, {A, B}},
      {"deny an associated one", 1, A, {std::string("wl -i wl0.1 mac ") + A, deauth(A)}, {B}},
      {"deny one not associated", 1, C, {std::string("wl -i wl0.1 mac ") + C}, {A, B}},
      {"allow an associated one", 2, A, {std::string("wl -i wl0.1 mac ") + A}, {A, B}},
      {"allow one not associated", 2, C, {std::string("wl -i wl0.1 mac ") + C, deauth(C)}, {A, B}},
      {"off", 0, A, {std::string("wl -i wl0.1 mac ") + A}, {A, B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    begin(c.mode, {});
    const size_t mark = readLines(kCommandsLog).size();
    EXPECT_EQ(adWlanMacRestrictMacSet("wl0.1", c.address), 0);
    EXPECT_EQ(commandsSince(mark), c.commands);
    EXPECT_EQ(listed(), c.left);
  }
  // Clearing never reads the stations: it works while that read fails.
  begin(1, {A});
  simEdit([](wlsim::State& s) { s.failIoctls[0] = WLC_GET_ASSOCLIST; });
  EXPECT_EQ(adWlanMacRestrictMacSet("wl0.1", nullptr), 0);
  EXPECT_EQ(vapState(0, 1).nMac, 0u);
  // The failure has to be lifted here, because listed() at the end reads the same station list.
  simEdit([](wlsim::State& s) { s.failIoctls[0] = 0; });

  // With mode 0 and an empty list, the restriction plays no part in what the kick does.
  begin(0, {});
  const size_t mark = readLines(kCommandsLog).size();
  EXPECT_EQ(adWlanBssKickClient("wl0.1", B), 0);
  EXPECT_EQ(commandsSince(mark), std::vector<std::string>{deauth(B)});
  // The kick drops the named station only; A stays associated.
  EXPECT_EQ(listed(), std::vector<std::string>{A});
}

}  // namespace
