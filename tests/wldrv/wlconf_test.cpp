// `wlconf` takes a radio's nvram settings into the driver, on the host with
// private nvram and chipset folders.
#include "platform/rt/nvram.h"
#include "tests/wldrv/wlsim_fixture.h"

namespace {

// Fixture that gives each test its own nvram next to the simulated chipset, and runs wlconf and
// the tool as function calls whose exit codes and output the tests can check.
class Wlconf : public WlsimTest {
 protected:
  void SetUp() override {
    WlsimTest::SetUp();
    setenv("AP_NVRAM_DIR", dir_.c_str(), 1);
    // Detaching after the variable is set makes the next nvram access use this test's folder
    // rather than one attached before.
    nvram_detach();
  }
  void TearDown() override {
    // Teardown mirrors SetUp: nvram lets go of the folder before the variable goes and the base
    // class cleans up.
    nvram_detach();
    unsetenv("AP_NVRAM_DIR");
    WlsimTest::TearDown();
  }
  // A failed ASSERT leaves just this helper; the test is marked as failed but carries on with its
  // next line.
  void set(const char* k, const char* v) { ASSERT_EQ(nvram_set(k, v), 0) << k; }
  std::string nv(const char* k) {
    const char* v = nvram_get(k);
    return v ? v : "(none)";
  }
  int wlconf(wlsim::Args a) { return run(wlsim::wlconfMain, std::move(a)); }
  // The bitwise or does not stop at a failure as || would at a success, so all three commands run,
  // and the result is 0 only when each of them returned 0.
  int cycle(const std::string& ifname) {
    return wlconf({ifname, "down"}) | wlconf({ifname, "up"}) | wlconf({ifname, "start"});
  }
  std::string show(wlsim::Args a) {
    std::string out;
    EXPECT_EQ(tool(a, &out), 0);
    return out;
  }
  // Matches a whole line, either the first or one after a newline. So "up=1" is not found inside
  // "wlconf_up=1" or "up=10", and "refused=" matches only when nothing was refused.
  static bool has(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
  }
};

// Three BSSs are enabled and reachable: the radio's own, wl0.1 with a passphrase and wl0.2 with a
// RADIUS server. A fourth, wl0.3, is fully set but missing from wl0_vifs, so it must stay off.
TEST_F(Wlconf, UpAndStartTakeTheRadioAndItsVaps) {
  set("wl0_radio", "1");
  set("wl0_chanspec", "6l");
  set("wl0_bw_cap", "3");
  set("wl0_country_code", "EU");
  set("wl0_country_rev", "79");
  set("wl0_ssid", "main");
  set("wl0_bss_enabled", "1");
  set("wl0_akm", "");
  set("wl0_wep", "disabled");
  set("wl0_vifs", "wl0.1 wl0.2");
  set("wl0.1_ssid", "staff");
  set("wl0.1_bss_enabled", "1");
  set("wl0.1_akm", "psk2");
  set("wl0.1_crypto", "aes");
  set("wl0.1_wpa_psk", "staff-passphrase-1");
  set("wl0.1_wep", "disabled");
  set("wl0.1_closed", "1");
  set("wl0.2_ssid", "radius");
  set("wl0.2_bss_enabled", "1");
  set("wl0.2_akm", "wpa2");
  set("wl0.2_radius_ipaddr", "10.0.0.5");
  set("wl0.2_radius_port", "1645");
  set("wl0.2_radius_key", "radius-shared-secret");
  set("wl0.3_ssid", "not listed");
  set("wl0.3_bss_enabled", "1");
  // What the defaults restore leaves: the names the driver must give back.
  nvram_unset("wl0_ifname");
  nvram_unset("wl0_hwaddr");
  nvram_unset("wl0.1_ifname");

  ASSERT_EQ(cycle("eth1"), 0);

  std::string radio = show({"radio", "eth1"});
  EXPECT_TRUE(has(radio, "up=1")) << radio;
  EXPECT_TRUE(has(radio, "channel=6")) << radio;
  // "6l" makes channel 6 the lower half of a 40 MHz pair, so the centre is 6 + 2 = 8, which is the
  // low byte of 0x1808.
  EXPECT_NE(radio.find("chanspec=6l 0x1808"), std::string::npos) << radio;
  EXPECT_TRUE(has(radio, "country=EU/79"));
  // Counts the main BSS, wl0.1 and wl0.2; the unlisted wl0.3 does not add to it.
  EXPECT_TRUE(has(radio, "up_bss=3"));
  std::string v0 = show({"vap", "eth1"}), v1 = show({"vap", "wl0.1", "--secrets"}),
              v2 = show({"vap", "wl0.2", "--secrets"}), v3 = show({"vap", "wl0.3"});
  EXPECT_TRUE(has(v0, "ssid=main") && has(v0, "up=1")) << v0;
  EXPECT_TRUE(has(v1, "ssid=staff") && has(v1, "akm=psk2") && has(v1, "crypto=aes") &&
              has(v1, "wpa_psk=staff-passphrase-1") && has(v1, "closed=1") && has(v1, "up=1"))
      << v1;
  EXPECT_TRUE(has(v2, "akm=wpa2") && has(v2, "radius_ipaddr=10.0.0.5") && has(v2, "radius_port=1645") &&
              has(v2, "radius_key=radius-shared-secret"))
      << v2;
  // The enable flag in nvram is 1, yet the driver shows 0: the list decides which VAPs are read,
  // not the keys that happen to exist.
  EXPECT_TRUE(has(v3, "bss_enabled=0") && has(v3, "up=0")) << "not in wl0_vifs: " << v3;

  // wlconf also writes back to nvram. The interface names and the hardware address unset above
  // must return, and wl0.2, which never had a name, must get one.
  EXPECT_EQ(nv("wl0_ifname"), "eth1");
  EXPECT_EQ(nv("wl0_hwaddr"), "02:00:5e:10:00:01");
  EXPECT_EQ(nv("wl0.1_ifname"), "wl0.1");
  EXPECT_EQ(nv("wl0.2_ifname"), "wl0.2");
  EXPECT_EQ(nv("wl0.3_ifname"), "(none)");
  EXPECT_EQ(nv("wl1_ifname"), "(none)") << "only the radio named";

  // The log names the channel and the SSIDs to help with tracing, but the passphrase and the
  // RADIUS key used above must not appear in it.
  std::string l = log();
  EXPECT_NE(l.find("wlconf eth1 up: chanspec 6l"), std::string::npos) << l;
  EXPECT_NE(l.find("ssid \"staff\""), std::string::npos) << l;
  EXPECT_EQ(l.find("staff-passphrase-1"), std::string::npos) << "a secret in the log";
  EXPECT_EQ(l.find("radius-shared-secret"), std::string::npos) << "a secret in the log";
}

TEST_F(Wlconf, DownStopsTheRadioAndItsStations) {
  set("wl1_bss_enabled", "1");
  ASSERT_EQ(cycle("eth2"), 0);
  // The station is added while the BSS is up, so the zero count after down shows that down removed
  // it.
  ASSERT_EQ(tool({"sta", "add", "eth2", "02:00:00:00:00:01"}), 0);
  ASSERT_EQ(wlconf({"eth2", "down"}), 0);
  // Starts at a value the driver does not report, so a call that succeeds without filling in the
  // reply cannot pass for "down".
  int up = -1;
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_UP, &up, 4), 0);
  EXPECT_EQ(up, 0);
  EXPECT_TRUE(has(show({"vap", "eth2"}), "stations=0"));
  // Start without up brings no BSS up.
  ASSERT_EQ(wlconf({"eth2", "start"}), 0);
  // wl1_bss_enabled is still 1 here, so it is the radio being down that keeps the BSS from coming
  // up.
  EXPECT_TRUE(has(show({"radio", "eth2"}), "up_bss=0"));
}

// The chipset runs what core's chanspec library accepts as a valid channel of
// the radio's band, and nothing else: a refused text leaves the radio down.
TEST_F(Wlconf, ChanspecFromNvram) {
  // In the hex value the low byte is the centre channel, and the next three bits give the place of
  // the primary channel in the block. 36/80 and 48/80 share centre 42 (0x2a), but 36 is at place 0
  // and 48 at place 3, hence 0xe02a and 0xe32a.
  struct Case {
    const char* ifname;
    const char* bwCap;
    const char* chanspec;
    const char* shown;  // nullptr: refused
  } cases[] = {
      {"eth2", "7", "36/80", "chanspec=36/80 0xe02a"},
      {"eth2", "7", "48/80", "chanspec=48/80 0xe32a"},
      {"eth2", "7", "5g36/80", "chanspec=36/80 0xe02a"},
      {"eth2", "7", "36/160", "chanspec=36/160 0xe832"},
      {"eth2", "7", "0", "chanspec=36/80 0xe02a"},  // automatic: widest the radio allows
      {"eth2", "3", "0", "chanspec=36l 0xd826"},
      {"eth2", "1", "149", "chanspec=149 0xd095"},
      {"eth2", "3", "36/40", "chanspec=36l 0xd826"},
      {"eth1", "1", "11", "chanspec=11 0x100b"},
      {"eth1", "3", "6u", "chanspec=6u 0x1904"},
      {"eth1", "3", "6/40l", "chanspec=6l 0x1808"},
      {"eth1", "1", "rubbish", nullptr},
      {"eth1", "3", "14l", nullptr},
      {"eth1", "3", "13l", nullptr},
      {"eth1", "3", "6/40", nullptr},
      {"eth1", "1", "36", nullptr},  // a 5 GHz channel on the 2.4 GHz radio
      {"eth2", "3", "165l", nullptr},
      {"eth2", "3", "144l", nullptr},
      {"eth2", "1", "165", nullptr},  // well formed, but no valid channel
      {"eth2", "1", "6", nullptr},
      {"eth2", "7", "36/60", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ifname) + " " + c.chanspec);
    // nvram counts radios from 0 and interface names from 1, so "eth1" gives '1' - '1' = 0 and the
    // prefix wl0.
    const std::string u = std::to_string(c.ifname[3] - '1');
    set(("wl" + u + "_bw_cap").c_str(), c.bwCap);
    set(("wl" + u + "_chanspec").c_str(), c.chanspec);
    // Just `up` is run, so the radio may still be on the previous case's channel. A refused
    // chanspec therefore has to take a running radio down, and a good one has to bring it back.
    EXPECT_EQ(wlconf({c.ifname, "up"}), c.shown ? 0 : 1);
    std::string radio = show({"radio", c.ifname});
    if (c.shown) {
      EXPECT_NE(radio.find(c.shown), std::string::npos) << radio;
      // The empty refusal line shows that an accepted chanspec also clears what an earlier case
      // left there.
      EXPECT_TRUE(has(radio, "up=1") && has(radio, "refused=")) << radio;
    } else {
      EXPECT_TRUE(has(radio, "chanspec=invalid 0x0000") && has(radio, "up=0")) << radio;
      EXPECT_TRUE(has(radio, "refused=wl" + u + "_chanspec=\"" + c.chanspec + "\"")) << radio;
    }
  }
  EXPECT_NE(log().find("; refused wl0_chanspec=\"rubbish\""), std::string::npos) << log();
}

TEST_F(Wlconf, RadioOffAndBadArguments) {
  set("wl0_radio", "0");
  set("wl0_bss_enabled", "1");
  // A radio switched off in nvram is a valid setting, not an error: all three commands return 0
  // and the radio and its enabled BSS stay down.
  ASSERT_EQ(cycle("eth1"), 0);
  std::string radio = show({"radio", "eth1"});
  EXPECT_TRUE(has(radio, "up=0") && has(radio, "up_bss=0")) << radio;

  // A VAP name, a radio that does not exist, an unknown action, a missing action and no arguments
  // at all are refused with exit code 1.
  for (const wlsim::Args& a : {wlsim::Args{"wl0.1", "up"}, wlsim::Args{"eth3", "up"}, wlsim::Args{"eth1", "sideways"},
                               wlsim::Args{"eth1"}, wlsim::Args{}})
    EXPECT_EQ(wlconf(a), 1) << wlsim::joinArgs(a);
  ASSERT_EQ(tool({"radios", "2"}), 0);
  EXPECT_EQ(wlconf({"eth2", "up"}), 1) << "no second radio";
}

// Every key the adapter writes reaches the live state, at the ends of its range.
TEST_F(Wlconf, KeysAtTheEndsOfTheirRangeAreTaken) {
  // Holds std::string rather than char pointers because some values are built at run time, such as
  // the longest SSID of 32 characters.
  struct Case {
    const char* key;
    std::string value;
    std::string shown;  // line of `wlsim radio eth2` or `wlsim vap wl1.1 --secrets`
  } cases[] = {
      {"wl1_frag", "256", "frag=256"},
      {"wl1_frag", "2346", "frag=2346"},
      {"wl1_rts", "1", "rts=1"},
      {"wl1_rts", "2347", "rts=2347"},
      {"wl1_dtim", "255", "dtim=255"},
      {"wl1_bcn", "40", "bcn=40"},
      {"wl1_bcn", "1000", "bcn=1000"},
      {"wl1_maxassoc", "1", "maxassoc=1"},
      {"wl1_bss_opmode_cap_reqd", "3", "bss_opmode_cap_reqd=3"},
      {"wl1_obss_coex", "0", "obss_coex=0"},
      {"wl1_frameburst", "0", "frameburst=0"},
      {"wl1_wme", "off", "wme=off"},
      {"wl1_wme", "on", "wme=on"},
      {"wl1_wme_apsd", "off", "wme_apsd=off"},
      {"wl1_wme_no_ack", "on", "wme_no_ack=on"},
      {"wl1_wme_sta_vo", "3 7 2 1504 1504 off off", "wme_sta_vo=3 7 2 1504 1504 off off"},
      {"wl1_wme_ap_be", "65535 0 0 65535 65535 off off", "wme_ap_be=65535 0 0 65535 65535 off off"},
      {"wl1_atf", "1", "atf=1"},
      {"wl1_nar", "1", "nar=1"},
      {"wl1_txbf_bfr_cap", "0", "txbf_bfr_cap=0"},
      {"wl1_txbf_bfe_cap", "0", "txbf_bfe_cap=0"},
      {"wl1_txbf_imp", "0", "txbf_imp=0"},
      {"wl1_nmode", "0", "nmode=0"},
      {"wl1_gmode", "0", "gmode=0"},
      {"wl1.1_ap_bss_maxassoc", "0", "ap_bss_maxassoc=0"},
      {"wl1.1_wmf_bss_enable", "0", "wmf_bss_enable=0"},
      {"wl1.1_bss_opmode_cap_reqd", "3", "bss_opmode_cap_reqd=3"},
      {"wl1.1_ssid", std::string(32, 'x'), "ssid=" + std::string(32, 'x')},
      {"wl1.1_wpa_psk", "12345678", "wpa_psk=12345678"},
      {"wl1.1_radius_port", "65535", "radius_port=65535"},
      {"wl1.1_key", "4", "key=4"},
      {"wl1.1_key4", "0123456789abcdef0123456789", "key4=0123456789abcdef0123456789"},
      {"wl1.1_hwaddr", "02:11:22:33:44:55", "hwaddr=02:11:22:33:44:55"},
      {"wl1.1_akm", "psk psk2", "akm=psk psk2"},
  };
  set("wl1_vifs", "wl1.1");
  set("wl1.1_bss_enabled", "1");
  // Values are not put back between rows, so each `up` also takes those set by earlier rows again.
  // A row that leaves a bad value behind would make the following ones fail too.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    set(c.key, c.value.c_str());
    EXPECT_EQ(wlconf({"eth2", "up"}), 0);
    // A dot in the key marks a VAP key such as wl1.1_ssid, looked up in the VAP's output; the
    // others are looked up in the radio's. Secrets are asked for because the passphrase and key
    // rows compare real text.
    std::string seen = std::string(c.key).find('.') == std::string::npos ? show({"radio", "eth2"})
                                                                          : show({"vap", "wl1.1", "--secrets"});
    EXPECT_TRUE(has(seen, c.shown)) << seen;
  }
}

// A value outside its key's type or range is refused and said so; the driver
// keeps what it ran, and a refused secret is never shown.
TEST_F(Wlconf, ValuesOutOfRangeAreRefusedAndTheOldOnesKept) {
  set("wl1_vifs", "wl1.1");
  set("wl1.1_bss_enabled", "1");
  // Twice: the first `up` writes wl1_hwaddr, which the second takes as eth2's address.
  ASSERT_EQ(cycle("eth2"), 0);
  ASSERT_EQ(cycle("eth2"), 0);
  // All but the counters and the refusal itself must stay as they are.
  auto state = [&] {
    // Joins the radio, its VAP with secrets and the radio's own BSS into one text, so a refused
    // value that changes something elsewhere is noticed too.
    std::string all = show({"radio", "eth2"}) + show({"vap", "wl1.1", "--secrets"}) + show({"vap", "eth2"});
    std::string kept;
    std::istringstream in(all);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("refused=", 0) != 0 && l.rfind("wlconf_up=", 0) != 0) kept += l + "\n";
    return kept;
  };
  const std::string before = state();
  // Many rows lie one step outside a range: frag takes 256 to 2346, so 255 and 2347 are here.
  // Others break the form, such as "1 " with a trailing space, a multicast hardware address, one
  // with five bytes, or an EDCA line with a field too few or too many.
  struct Case {
    const char* key;
    std::string value;
  } cases[] = {
      {"wl1_radio", "2"},          {"wl1_frag", "255"},         {"wl1_frag", "2347"},
      {"wl1_rts", "0"},            {"wl1_rts", "2348"},         {"wl1_dtim", "0"},
      {"wl1_dtim", "256"},         {"wl1_bcn", "39"},           {"wl1_bcn", "1001"},
      {"wl1_maxassoc", "129"},     {"wl1_maxassoc", "many"},    {"wl1_bw_cap", "2"},
      {"wl1_obss_coex", "yes"},    {"wl1_nmode", "2"},          {"wl1_gmode", "-1"},
      {"wl1_bss_opmode_cap_reqd", "4"},                         {"wl1_frameburst", ""},
      {"wl1_wme", "maybe"},        {"wl1_wme_apsd", "1 "},      {"wl1_wme_ap_vi", "7 15 1 3008 off off"},
      {"wl1_wme_ap_vi", "7 15 1 3008 3000 off off"},            {"wl1_wme_sta_be", "15 1023 3 0 0 off off x"},
      {"wl1_wme_sta_be", "15 70000 3 0 0 off off"},             {"wl1_txbf_imp", "-1"},
      {"wl1_country_code", "XYZ"}, {"wl1_country_rev", "-3"},
      {"wl1.1_ssid", std::string(33, 's')},                     {"wl1.1_closed", "2"},
      {"wl1.1_ap_bss_maxassoc", "129"},                         {"wl1.1_bss_opmode_cap_reqd", "-1"},
      {"wl1.1_mode", "mesh"},      {"wl1.1_hwaddr", "01:00:5e:00:00:01"},
      {"wl1.1_hwaddr", "02:00:00:00:00"},                       {"wl1.1_auth", "3"},
      {"wl1.1_auth_mode", "wpa"},  {"wl1.1_akm", "psk psk3"},   {"wl1.1_crypto", "des"},
      {"wl1.1_wep", "on"},         {"wl1.1_radius_ipaddr", std::string(64, '1')},
      {"wl1.1_radius_port", "0"},  {"wl1.1_radius_port", "65536"},
      {"wl1.1_key", "5"},          {"wl1.1_wpa_gtk_rekey", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    const char* old = nvram_get(c.key);
    // Copied before the key is overwritten, since the pointer from nvram_get should not be relied
    // on after nvram changes.
    const std::string oldValue = old ? old : "";
    const bool had = old != nullptr;
    set(c.key, c.value.c_str());
    EXPECT_EQ(wlconf({"eth2", "up"}), 1);
    // Unlike a refused chanspec, which stops the radio, these refusals leave everything running,
    // including the radio itself.
    EXPECT_EQ(state(), before);
    EXPECT_NE(show({"radio", "eth2"}).find("refused=" + std::string(c.key) + "=\"" + c.value + "\""),
              std::string::npos);
    // An unset key must become unset again, not empty. An empty wl1_frameburst is itself one of
    // the refused values, so restoring it as "" would make the next `up` fail for the wrong
    // reason.
    if (had)
      set(c.key, oldValue.c_str());
    else
      nvram_unset(c.key);
  }

  // Secrets: refused without their text anywhere.
  for (const char* key : {"wl1.1_wpa_psk", "wl1.1_radius_key", "wl1.1_key1"}) {
    set(key, std::string(70, 'Q').c_str());
    EXPECT_EQ(wlconf({"eth2", "up"}), 1) << key;
    // The refusal still names the key, but puts "(hidden)" where other keys show the quoted value.
    EXPECT_TRUE(has(show({"radio", "eth2"}), "refused=" + std::string(key) + "=(hidden)")) << key;
    nvram_unset(key);
  }
  EXPECT_EQ(state(), before);
  // Searching for four letters of the 70 also catches a secret that was logged only in part.
  EXPECT_EQ(log().find("QQQQ"), std::string::npos) << "a secret in the log";
  ASSERT_EQ(wlconf({"eth2", "up"}), 0);
  EXPECT_TRUE(has(show({"radio", "eth2"}), "refused=")) << "a good restart clears the refusals";
}

}  // namespace
