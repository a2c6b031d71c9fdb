// Radio settings inside a device: a whole restart of a radio, the commands it
// runs and what the simulated radio then reports.
#include <string>
#include <vector>

#include "common/chanspec.h"
#include "tests/wlan/radio_test_util.h"

namespace {

using namespace wlantest;
using Strings = std::vector<std::string>;

using RadioRestart = RadioDevice;

// The radio module's order: down, country and settings, WMM, up, start.
void applyRadio(const char* name, int channel, int side, int mode, int width) {
  // None of the setters runs a command, as the command lists below show. What they write reaches
  // the radio when it comes up, so they belong between adWlanDown and adWlanUp.
  adWlanDown(name);
  EXPECT_EQ(adWlanCountrySet(name, "DE"), 0);
  EXPECT_EQ(adWlanRadioEnableSet(name, 1), 0);
  EXPECT_EQ(adWlanRadioChannelSet(name, channel, side), 0);
  EXPECT_EQ(adWlanRadioModeSet(name, mode), 0);
  EXPECT_EQ(adWlanRadioChannelWidthSet(name, width), 0);
  EXPECT_EQ(adWlanRadioFragThresholdSet(name, 2346), 0);
  EXPECT_EQ(adWlanRadioRtsThresholdSet(name, 2347), 0);
  EXPECT_EQ(adWlanRadioDtimIntervalSet(name, 1), 0);
  EXPECT_EQ(adWlanRadioBeaconIntervalSet(name, 100), 0);
  EXPECT_EQ(adWlanRadioAssocLimitSet(name, 64), 0);
  EXPECT_EQ(adWlanRadioWmmEnableSet(name, 1), 0);
  EXPECT_EQ(adWlanRadioUapsdEnableSet(name, 1), 0);
  EXPECT_EQ(adWlanRadioNoackEnableSet(name, 0), 0);
  // The index is the access category, in the order be, bk, vi, vo of the keys. The first field
  // ends up third in the key and the last is written twice: {1, 7, 15, 3008} becomes 7 15 1 3008
  // 3008 off off.
  const WmmEdcaParam ap[4] = {{3, 15, 63, 0}, {7, 15, 1023, 0}, {1, 7, 15, 3008}, {2, 3, 7, 1504}};
  const WmmEdcaParam sta[4] = {{3, 15, 1023, 0}, {7, 15, 1023, 0}, {2, 7, 15, 3008}, {2, 3, 7, 1504}};
  for (int ac = 0; ac < 4; ++ac) EXPECT_EQ(adWlanRadioEDCAParamSet(name, WLAN_WMM_TYPE_AP, ac, &ap[ac]), 0);
  for (int ac = 0; ac < 4; ++ac) EXPECT_EQ(adWlanRadioEDCAParamSet(name, WLAN_WMM_TYPE_STA, ac, &sta[ac]), 0);
  EXPECT_EQ(adWlanUp(name), 0);
  EXPECT_EQ(adWlanstart(name), 0);
}

TEST_F(RadioRestart, RestartTakesTheSettingsAndTheRadioReportsThem) {
  nvSet("wl1_bss_enabled", "1");
  nvSet("wl0_bss_enabled", "1");

  applyRadio("eth2", 36, 3, 10, 5);
  // The list is compared whole, so an extra command from one of the setters would fail here as
  // well.
  EXPECT_EQ(commandsSinceMark(), (Strings{"wlconf eth2 down", "wlconf eth2 up 2>/dev/null", "wlconf eth2 start"}));
  const std::pair<const char*, const char*> keys[] = {
      {"wl1_radio", "1"},         {"wl1_chanspec", "36/80"},
      {"wl1_nmode", "1"},         {"wl1_gmode", "0"},
      {"wl1_bss_opmode_cap_reqd", "0"},
      {"wl1_bw_cap", "7"},        {"wl1_obss_coex", "0"},
      {"wl1_frag", "2346"},       {"wl1_rts", "2347"},
      {"wl1_dtim", "1"},          {"wl1_bcn", "100"},
      {"wl1_maxassoc", "64"},     {"wl1_wme", "on"},
      {"wl1_wme_apsd", "on"},     {"wl1_wme_no_ack", "off"},
      {"wl1_wme_ap_be", "15 63 3 0 0 off off"},
      {"wl1_wme_ap_bk", "15 1023 7 0 0 off off"},
      {"wl1_wme_ap_vi", "7 15 1 3008 3008 off off"},
      {"wl1_wme_ap_vo", "3 7 2 1504 1504 off off"},
      {"wl1_wme_sta_be", "15 1023 3 0 0 off off"},
      {"wl1_wme_sta_bk", "15 1023 7 0 0 off off"},
      {"wl1_wme_sta_vi", "7 15 2 3008 3008 off off"},
      {"wl1_wme_sta_vo", "3 7 2 1504 1504 off off"},
  };
  for (const auto& [k, v] : keys) EXPECT_EQ(nv(k), v) << k;

  // The transmit power acts on the running radio.
  mark();
  EXPECT_EQ(adWlanPowerOffsetSet("eth2", 2), 0);
  // No command may appear, because the offset goes to the driver directly.
  EXPECT_EQ(commandsSinceMark(), Strings{});

  // Looks at the simulated radio and not at nvram, so it shows that the settings took effect.
  // Offset 2 arrives as 8, in quarter dB.
  simRead([](const wlsim::State& s) {
    const wlsim::Radio& r = s.radio[1];
    EXPECT_EQ(r.up, 1);
    EXPECT_EQ(wlsim::chanspecCtlChannel(r.chanspec), 36);
    EXPECT_EQ(r.chanspec & WL_CHANSPEC_BW_MASK, WL_CHANSPEC_BW_80);
    EXPECT_EQ(r.bwCap, 7);
    EXPECT_EQ(r.qtxpower, 8);
  });
  WlanRadioStatus st{};
  ASSERT_EQ(adWlanRadioGetStatus("eth2", &st), 0);
  EXPECT_EQ(st.up, 1);
  EXPECT_EQ(st.channel, 36);
  // 5000 + 5 * 36 MHz. On the 2.4 GHz band below, channel 6 is 2407 + 5 * 6 = 2437.
  EXPECT_EQ(st.frequency, 5180);
  EXPECT_EQ(st.width, 5);
  EXPECT_GT(st.rate, 0u);

  mark();
  applyRadio("eth1", 6, 0, 4, 2);
  EXPECT_EQ(commandsSinceMark(), (Strings{"wlconf eth1 down", "wlconf eth1 up 2>/dev/null", "wlconf eth1 start"}));
  ASSERT_EQ(adWlanRadioGetStatus("eth1", &st), 0);
  EXPECT_EQ(st.channel, 6);
  EXPECT_EQ(st.frequency, 2437);
  EXPECT_EQ(st.width, 2);

  // Radio off at the next restart: down, no channel.
  adWlanDown("eth1");
  // Set while the radio is down, so the next up finds it switched off. The status call still
  // succeeds for such a radio and reports zeros in place of the last channel.
  ASSERT_EQ(adWlanRadioEnableSet("eth1", 0), 0);
  adWlanUp("eth1");
  adWlanstart("eth1");
  ASSERT_EQ(adWlanRadioGetStatus("eth1", &st), 0);
  EXPECT_EQ(st.up, 0);
  EXPECT_EQ(st.channel, 0);
  EXPECT_EQ(st.frequency, 0);
}

TEST_F(RadioRestart, TurboQamSwitchesTheRunningRadio) {
  struct Case {
    int enable;
    const char* command;
    int features;
  };
  // Only 1 switches the feature on; 2 is accepted but sends 0. The expected states alternate, so
  // each case has to change what the one before it left.
  const Case cases[] = {{1, "wl -i eth1 vht_features 1", 1}, {0, "wl -i eth1 vht_features 0", 0},
                        {1, "wl -i eth1 vht_features 1", 1}, {2, "wl -i eth1 vht_features 0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enable);
    mark();
    EXPECT_EQ(adWlanTurboQAMSet("eth1", c.enable), 0);
    EXPECT_EQ(commandsSinceMark(), Strings{c.command});
    simRead([&](const wlsim::State& s) { EXPECT_EQ(s.radio[0].vhtFeatures, c.features); });
  }
  mark();
  EXPECT_EQ(adWlanTurboQAMSet("eth9", 1), -1);
  // An unknown radio is turned down before any command runs.
  EXPECT_EQ(commandsSinceMark(), Strings{});
}

}  // namespace
