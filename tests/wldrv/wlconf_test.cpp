// `wlconf` takes a radio's nvram settings into the driver, on the host with
// private nvram and chipset folders.
#include "platform/rt/nvram.h"
#include "tests/wldrv/wlsim_fixture.h"

namespace {

class Wlconf : public WlsimTest {
 protected:
  void SetUp() override {
    WlsimTest::SetUp();
    setenv("AP_NVRAM_DIR", dir_.c_str(), 1);
    nvram_detach();
  }
  void TearDown() override {
    nvram_detach();
    unsetenv("AP_NVRAM_DIR");
    WlsimTest::TearDown();
  }
  void set(const char* k, const char* v) { ASSERT_EQ(nvram_set(k, v), 0) << k; }
  std::string nv(const char* k) {
    const char* v = nvram_get(k);
    return v ? v : "(none)";
  }
  int wlconf(wlsim::Args a) { return run(wlsim::wlconfMain, std::move(a)); }
  int cycle(const std::string& ifname) {
    return wlconf({ifname, "down"}) | wlconf({ifname, "up"}) | wlconf({ifname, "start"});
  }
  std::string show(wlsim::Args a) {
    std::string out;
    EXPECT_EQ(tool(a, &out), 0);
    return out;
  }
  static bool has(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
  }
};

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
  EXPECT_NE(radio.find("chanspec=6l 0x1808"), std::string::npos) << radio;
  EXPECT_TRUE(has(radio, "country=EU/79"));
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
  EXPECT_TRUE(has(v3, "enabled=0") && has(v3, "up=0")) << "not in wl0_vifs: " << v3;

  EXPECT_EQ(nv("wl0_ifname"), "eth1");
  EXPECT_EQ(nv("wl0_hwaddr"), "02:00:5e:10:00:01");
  EXPECT_EQ(nv("wl0.1_ifname"), "wl0.1");
  EXPECT_EQ(nv("wl0.2_ifname"), "wl0.2");
  EXPECT_EQ(nv("wl0.3_ifname"), "(none)");
  EXPECT_EQ(nv("wl1_ifname"), "(none)") << "only the radio named";

  std::string l = log();
  EXPECT_NE(l.find("wlconf eth1 up: chanspec 6l"), std::string::npos) << l;
  EXPECT_NE(l.find("ssid \"staff\""), std::string::npos) << l;
  EXPECT_EQ(l.find("staff-passphrase-1"), std::string::npos) << "a secret in the log";
  EXPECT_EQ(l.find("radius-shared-secret"), std::string::npos) << "a secret in the log";
}

TEST_F(Wlconf, DownStopsTheRadioAndItsStations) {
  set("wl1_bss_enabled", "1");
  ASSERT_EQ(cycle("eth2"), 0);
  ASSERT_EQ(tool({"sta", "add", "eth2", "02:00:00:00:00:01"}), 0);
  ASSERT_EQ(wlconf({"eth2", "down"}), 0);
  int up = -1;
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_UP, &up, 4), 0);
  EXPECT_EQ(up, 0);
  EXPECT_TRUE(has(show({"vap", "eth2"}), "stations=0"));
  // Start without up brings no BSS up.
  ASSERT_EQ(wlconf({"eth2", "start"}), 0);
  EXPECT_TRUE(has(show({"radio", "eth2"}), "up_bss=0"));
}

TEST_F(Wlconf, ChanspecFromNvram) {
  struct Case {
    const char* ifname;
    const char* bwCap;
    const char* chanspec;
    const char* shown;
  } cases[] = {
      {"eth2", "7", "36/80", "chanspec=36/80 0xe02a"},
      {"eth2", "7", "48/80", "chanspec=48/80 0xe32a"},
      {"eth2", "7", "0", "chanspec=36/80 0xe02a"},  // automatic: widest the radio allows
      {"eth2", "3", "0", "chanspec=36l 0xd826"},
      {"eth2", "1", "149", "chanspec=149 0xd095"},
      {"eth1", "1", "11", "chanspec=11 0x100b"},
      {"eth1", "3", "6u", "chanspec=6u 0x1904"},
      {"eth1", "1", "rubbish", "chanspec=1 0x1001"},  // unusable: automatic, and said so
  };
  for (const Case& c : cases) {
    int u = c.ifname[3] - '1';
    set(("wl" + std::to_string(u) + "_bw_cap").c_str(), c.bwCap);
    set(("wl" + std::to_string(u) + "_chanspec").c_str(), c.chanspec);
    ASSERT_EQ(wlconf({c.ifname, "up"}), 0);
    EXPECT_NE(show({"radio", c.ifname}).find(c.shown), std::string::npos) << c.chanspec;
  }
  EXPECT_NE(log().find("(nvram \"rubbish\" unusable)"), std::string::npos);
}

TEST_F(Wlconf, RadioOffAndBadArguments) {
  set("wl0_radio", "0");
  set("wl0_bss_enabled", "1");
  ASSERT_EQ(cycle("eth1"), 0);
  std::string radio = show({"radio", "eth1"});
  EXPECT_TRUE(has(radio, "up=0") && has(radio, "up_bss=0")) << radio;

  for (const wlsim::Args& a : {wlsim::Args{"wl0.1", "up"}, wlsim::Args{"eth3", "up"}, wlsim::Args{"eth1", "sideways"},
                               wlsim::Args{"eth1"}, wlsim::Args{}})
    EXPECT_EQ(wlconf(a), 1) << wlsim::joinArgs(a);
  ASSERT_EQ(tool({"radios", "2"}), 0);
  EXPECT_EQ(wlconf({"eth2", "up"}), 1) << "no second radio";
}

TEST_F(Wlconf, LongAndOddValuesAreCut) {
  set("wl1_bss_enabled", "1");
  set("wl1_ssid", std::string(40, 's').c_str());
  set("wl1_radius_ipaddr", std::string(200, '1').c_str());
  set("wl1_maxassoc", "many");
  ASSERT_EQ(cycle("eth2"), 0);
  std::string v = show({"vap", "eth2"});
  EXPECT_TRUE(has(v, "ssid=" + std::string(32, 's'))) << v;
  EXPECT_TRUE(has(v, "radius_ipaddr=" + std::string(63, '1'))) << v;
  EXPECT_TRUE(has(show({"radio", "eth2"}), "maxassoc=128"));
}

}  // namespace
