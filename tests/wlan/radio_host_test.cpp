// Radio settings against the simulated chipset and nvram kept in a temporary
// folder (the scan parse, status and MAC tests link into the same program).
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/wlan/radio_test_util.h"

namespace {

using namespace wlantest;
namespace fs = std::filesystem;

// Registered during static initialisation, before main runs the tests, so its set-up comes ahead
// of every test linked into this program. googletest takes ownership of the object and deletes it,
// which is why nothing here does.
const auto* const kStores = ::testing::AddGlobalTestEnvironment(new HostStores);

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct SetCase {
  const char* what;
  std::function<int()> call;
  KeyValues keys;
};

// Cases run in order on the same nvram with no reset between them, so a key left by one case is
// still there in the next. A new case should expect a value other than the one already left, as
// 6l, 6u, 0 and 11 do for wl0_chanspec.
void runSetCases(const std::vector<SetCase>& cases) {
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), 0);
    for (const auto& [k, v] : c.keys) EXPECT_EQ(nv(k), v) << k;
  }
}

using RadioSettings = WlanTest;

// Mode and width codes turn into combinations of keys. Modes 4 and 10 differ in gmode alone, while
// 2 and 9 write the same three values and cannot be told apart afterwards. Widths 4 and 6 share
// the bw_cap of 3 and 5 and differ only in obss_coex being 1.
TEST_F(RadioSettings, SettersWriteTheDriverKeysOfTheRadiosUnit) {
  const WmmEdcaParam apBe{3, 15, 63, 0}, staVo{2, 3, 7, 1504};
  // The setters for radio, frame burst and airtime fairness take values other than 0 and 1 as on,
  // hence 5, -3 and 9 with an expected 1. The side picks the channel suffix: 1 gives l, 2 gives u
  // and 3 gives /80, while 0 and 7 leave the plain number.
  runSetCases({
      {"radio on", [] { return adWlanRadioEnableSet("eth1", 5); }, {{"wl0_radio", "1"}}},
      {"radio off", [] { return adWlanRadioEnableSet("eth2", 0); }, {{"wl1_radio", "0"}}},
      {"channel 36, side 3", [] { return adWlanRadioChannelSet("eth2", 36, 3); }, {{"wl1_chanspec", "36/80"}}},
      {"channel 6, side 1", [] { return adWlanRadioChannelSet("eth1", 6, 1); }, {{"wl0_chanspec", "6l"}}},
      {"channel 6, side 2", [] { return adWlanRadioChannelSet("eth1", 6, 2); }, {{"wl0_chanspec", "6u"}}},
      {"channel 0, side 0", [] { return adWlanRadioChannelSet("eth1", 0, 0); }, {{"wl0_chanspec", "0"}}},
      {"channel 11, side 7", [] { return adWlanRadioChannelSet("eth1", 11, 7); }, {{"wl0_chanspec", "11"}}},
      {"mode 2", [] { return adWlanRadioModeSet("eth1", 2); },
       {{"wl0_nmode", "1"}, {"wl0_gmode", "0"}, {"wl0_bss_opmode_cap_reqd", "2"}}},
      {"mode 3", [] { return adWlanRadioModeSet("eth1", 3); },
       {{"wl0_nmode", "0"}, {"wl0_gmode", "1"}, {"wl0_bss_opmode_cap_reqd", "0"}}},
      {"mode 4", [] { return adWlanRadioModeSet("eth1", 4); },
       {{"wl0_nmode", "1"}, {"wl0_gmode", "1"}, {"wl0_bss_opmode_cap_reqd", "0"}}},
      {"mode 8", [] { return adWlanRadioModeSet("eth2", 8); },
       {{"wl1_nmode", "1"}, {"wl1_gmode", "0"}, {"wl1_bss_opmode_cap_reqd", "3"}}},
      {"mode 9", [] { return adWlanRadioModeSet("eth2", 9); },
       {{"wl1_nmode", "1"}, {"wl1_gmode", "0"}, {"wl1_bss_opmode_cap_reqd", "2"}}},
      {"mode 10", [] { return adWlanRadioModeSet("eth2", 10); },
       {{"wl1_nmode", "1"}, {"wl1_gmode", "0"}, {"wl1_bss_opmode_cap_reqd", "0"}}},
      {"width 2", [] { return adWlanRadioChannelWidthSet("eth1", 2); }, {{"wl0_bw_cap", "1"}, {"wl0_obss_coex", "0"}}},
      {"width 3", [] { return adWlanRadioChannelWidthSet("eth1", 3); }, {{"wl0_bw_cap", "3"}, {"wl0_obss_coex", "0"}}},
      {"width 4", [] { return adWlanRadioChannelWidthSet("eth1", 4); }, {{"wl0_bw_cap", "3"}, {"wl0_obss_coex", "1"}}},
      {"width 5", [] { return adWlanRadioChannelWidthSet("eth2", 5); }, {{"wl1_bw_cap", "7"}, {"wl1_obss_coex", "0"}}},
      {"width 6", [] { return adWlanRadioChannelWidthSet("eth2", 6); }, {{"wl1_bw_cap", "7"}, {"wl1_obss_coex", "1"}}},
      {"frag 2346", [] { return adWlanRadioFragThresholdSet("eth1", 2346); }, {{"wl0_frag", "2346"}}},
      {"frag 256", [] { return adWlanRadioFragThresholdSet("eth1", 256); }, {{"wl0_frag", "256"}}},
      {"rts 2347", [] { return adWlanRadioRtsThresholdSet("eth1", 2347); }, {{"wl0_rts", "2347"}}},
      {"rts 1", [] { return adWlanRadioRtsThresholdSet("eth2", 1); }, {{"wl1_rts", "1"}}},
      {"dtim 255", [] { return adWlanRadioDtimIntervalSet("eth1", 255); }, {{"wl0_dtim", "255"}}},
      {"dtim 1", [] { return adWlanRadioDtimIntervalSet("eth1", 1); }, {{"wl0_dtim", "1"}}},
      {"beacon 40", [] { return adWlanRadioBeaconIntervalSet("eth1", 40); }, {{"wl0_bcn", "40"}}},
      {"beacon 1000", [] { return adWlanRadioBeaconIntervalSet("eth1", 1000); }, {{"wl0_bcn", "1000"}}},
      {"stations 128", [] { return adWlanRadioAssocLimitSet("eth2", 128); }, {{"wl1_maxassoc", "128"}}},
      {"stations 1", [] { return adWlanRadioAssocLimitSet("eth2", 1); }, {{"wl1_maxassoc", "1"}}},
      {"frame burst", [] { return adWlanRadioFrameBurstSet("eth1", -3); }, {{"wl0_frameburst", "1"}}},
      {"WMM off", [] { return adWlanRadioWmmEnableSet("eth1", 0); }, {{"wl0_wme", "off"}}},
      {"WMM on", [] { return adWlanRadioWmmEnableSet("eth1", 1); }, {{"wl0_wme", "on"}}},
      {"WMM auto", [] { return adWlanRadioWmmEnableSet("eth1", 2); }, {{"wl0_wme", "auto"}}},
      {"U-APSD on", [] { return adWlanRadioUapsdEnableSet("eth1", 1); }, {{"wl0_wme_apsd", "on"}}},
      {"no-ack off", [] { return adWlanRadioNoackEnableSet("eth1", 0); }, {{"wl0_wme_no_ack", "off"}}},
      {"EDCA AP best effort", [&] { return adWlanRadioEDCAParamSet("eth1", 0, 0, &apBe); },
       {{"wl0_wme_ap_be", "15 63 3 0 0 off off"}}},
      {"EDCA station voice", [&] { return adWlanRadioEDCAParamSet("eth2", 1, 3, &staVo); },
       {{"wl1_wme_sta_vo", "3 7 2 1504 1504 off off"}}},
      {"airtime fairness", [] { return adWlanRadioATFSet("eth1", 9); }, {{"wl0_atf", "1"}, {"wl0_nar", "1"}}},
      {"beamforming off", [] { return adWlanRadioTXBFSet("eth2", 0); },
       {{"wl1_txbf_bfr_cap", "0"}, {"wl1_txbf_bfe_cap", "0"}, {"wl1_txbf_imp", "0"}}},
  });
}

TEST_F(RadioSettings, EdcaKeysOfEveryCategoryAndSide) {
  // Indexed by the numeric codes, so the order matters: category 0 is be and 3 is vo, and below,
  // type 0 is ap and 1 is sta.
  const char* const ac[] = {"be", "bk", "vi", "vo"};
  const char* const side[] = {"ap", "sta"};
  for (int t = 0; t < 2; ++t) {
    for (int a = 0; a < 4; ++a) {
      // The fields get different values so that two swapped ones cannot pass. For t = 1 and a = 2
      // the set is {3, 8, 1023, 65535}, and wl0_wme_sta_vi must read 8 1023 3 65535 65535 off off.
      // 65535 also shows that the largest 16-bit value is printed without a sign. The casts are
      // needed because braces do not allow narrowing from int.
      const WmmEdcaParam p{static_cast<uint16_t>(a + 1), static_cast<uint16_t>(t + 7), 1023, 65535};
      ASSERT_EQ(adWlanRadioEDCAParamSet("eth1", t, a, &p), 0);
      EXPECT_EQ(nv(std::string("wl0_wme_") + side[t] + "_" + ac[a]),
                std::to_string(t + 7) + " 1023 " + std::to_string(a + 1) + " 65535 65535 off off");
    }
  }
}

TEST_F(RadioSettings, RefusedValuesAndNamesWriteNothing) {
  // A valid value set in advance, so that a refused call that cleared or overwrote the key would
  // be seen at the end.
  nvSet("wl0_frag", "2000");
  const WmmEdcaParam p{3, 15, 63, 0};
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  // Numeric limits are tried one step outside the values the setter test accepts: 256..2346 for
  // the fragment threshold, 1..2347 for RTS, 1..255 for DTIM, 40..1000 for the beacon interval and
  // 1..128 for stations. Moving a limit means changing both tables. The unknown radios come with
  // otherwise valid values, so that only the name can be the reason for the refusal.
  const Case cases[] = {
      {"frag 2347", [] { return adWlanRadioFragThresholdSet("eth1", 2347); }},
      {"frag 255", [] { return adWlanRadioFragThresholdSet("eth1", 255); }},
      {"rts 0", [] { return adWlanRadioRtsThresholdSet("eth1", 0); }},
      {"rts 2348", [] { return adWlanRadioRtsThresholdSet("eth1", 2348); }},
      {"dtim 0", [] { return adWlanRadioDtimIntervalSet("eth1", 0); }},
      {"dtim 256", [] { return adWlanRadioDtimIntervalSet("eth1", 256); }},
      {"beacon 39", [] { return adWlanRadioBeaconIntervalSet("eth1", 39); }},
      {"beacon 1001", [] { return adWlanRadioBeaconIntervalSet("eth1", 1001); }},
      {"stations 0", [] { return adWlanRadioAssocLimitSet("eth1", 0); }},
      {"stations 129", [] { return adWlanRadioAssocLimitSet("eth1", 129); }},
      {"mode 0 (b only)", [] { return adWlanRadioModeSet("eth1", 0); }},
      {"mode 1 (g only)", [] { return adWlanRadioModeSet("eth1", 1); }},
      {"mode 5 (a only)", [] { return adWlanRadioModeSet("eth2", 5); }},
      {"mode 7 (n/a)", [] { return adWlanRadioModeSet("eth2", 7); }},
      {"mode 11", [] { return adWlanRadioModeSet("eth2", 11); }},
      {"width 1", [] { return adWlanRadioChannelWidthSet("eth1", 1); }},
      {"width 7", [] { return adWlanRadioChannelWidthSet("eth1", 7); }},
      {"U-APSD 2", [] { return adWlanRadioUapsdEnableSet("eth1", 2); }},
      {"no-ack -1", [] { return adWlanRadioNoackEnableSet("eth1", -1); }},
      {"EDCA type 2", [&] { return adWlanRadioEDCAParamSet("eth1", 2, 0, &p); }},
      {"EDCA type -1", [&] { return adWlanRadioEDCAParamSet("eth1", -1, 0, &p); }},
      {"EDCA category 4", [&] { return adWlanRadioEDCAParamSet("eth1", 0, 4, &p); }},
      {"EDCA without set", [] { return adWlanRadioEDCAParamSet("eth1", 0, 0, nullptr); }},
      {"EDCA without name", [&] { return adWlanRadioEDCAParamSet(nullptr, 0, 0, &p); }},
      {"power offset 31", [] { return adWlanPowerOffsetSet("eth1", 31); }},
      {"power offset -1", [] { return adWlanPowerOffsetSet("eth1", -1); }},
      {"power offset, no name", [] { return adWlanPowerOffsetSet(nullptr, 4); }},
      // Unknown radios.
      {"radio, eth9", [] { return adWlanRadioEnableSet("eth9", 1); }},
      {"channel, eth9", [] { return adWlanRadioChannelSet("eth9", 6, 0); }},
      {"mode, no name", [] { return adWlanRadioModeSet(nullptr, 2); }},
      {"width, eth0", [] { return adWlanRadioChannelWidthSet("eth0", 2); }},
      {"frag, eth9", [] { return adWlanRadioFragThresholdSet("eth9", 300); }},
      {"beacon, eth9", [] { return adWlanRadioBeaconIntervalSet("eth9", 100); }},
      {"WMM, eth9", [] { return adWlanRadioWmmEnableSet("eth9", 1); }},
      {"EDCA, eth9", [&] { return adWlanRadioEDCAParamSet("eth9", 0, 0, &p); }},
      {"beamforming, no name", [] { return adWlanRadioTXBFSet(nullptr, 1); }},
      {"power offset, eth9", [] { return adWlanPowerOffsetSet("eth9", 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = nvSnapshot();
    ::testing::internal::CaptureStderr();
    // Any non-zero result counts as a refusal. Stderr is captured only to keep the messages of the
    // null-argument cases out of the test log.
    EXPECT_NE(c.call(), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(nvSnapshot(), before);
  }
  EXPECT_EQ(nv("wl0_frag"), "2000");
}

TEST_F(RadioSettings, MissingArgumentsAssertOnStderr) {
  ::testing::internal::CaptureStderr();
  // Verbose output is not switched on here: the message about a missing argument has to appear
  // without it.
  EXPECT_EQ(adWlanRadioEDCAParamSet("eth1", 0, 0, nullptr), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("(NULL != name && NULL != edca) failed: Invalid param\n\n"), std::string::npos) << err;
}

TEST_F(RadioSettings, GettersReadWhatTheSettersWrote) {
  struct Case {
    const char* what;
    std::function<int()> set;
    std::function<int()> get;
    int value;
  };
  // The getters do not always return the setter's code. Widths read back as 1, 2 or 3 for bw_cap
  // 1, 3 and 7, so 4 reads as 2 and its coexistence part is lost. Mode 9 reads as 2 since both
  // write the same three keys. WMM auto reads as -1, the result a missing key gives too. A channel
  // loses its suffix: 36/80 reads as 36.
  const Case cases[] = {
      {"mode 9 reads as 2", [] { return adWlanRadioModeSet("eth1", 9); }, [] { return adWlanRadioModeGet("eth1"); }, 2},
      {"mode 4", [] { return adWlanRadioModeSet("eth1", 4); }, [] { return adWlanRadioModeGet("eth1"); }, 4},
      {"mode 3", [] { return adWlanRadioModeSet("eth1", 3); }, [] { return adWlanRadioModeGet("eth1"); }, 3},
      {"mode 8", [] { return adWlanRadioModeSet("eth2", 8); }, [] { return adWlanRadioModeGet("eth2"); }, 8},
      {"mode 10", [] { return adWlanRadioModeSet("eth2", 10); }, [] { return adWlanRadioModeGet("eth2"); }, 10},
      {"width 4 reads as 40 MHz", [] { return adWlanRadioChannelWidthSet("eth1", 4); },
       [] { return adWlanRadioChannelWidthGet("eth1"); }, 2},
      {"width 2", [] { return adWlanRadioChannelWidthSet("eth1", 2); },
       [] { return adWlanRadioChannelWidthGet("eth1"); }, 1},
      {"width 6", [] { return adWlanRadioChannelWidthSet("eth2", 6); },
       [] { return adWlanRadioChannelWidthGet("eth2"); }, 3},
      {"channel 36/80", [] { return adWlanRadioChannelSet("eth2", 36, 3); },
       [] { return adWlanRadioChannelGet("eth2"); }, 36},
      {"channel 6l", [] { return adWlanRadioChannelSet("eth1", 6, 1); }, [] { return adWlanRadioChannelGet("eth1"); }, 6},
      {"WMM auto reads -1", [] { return adWlanRadioWmmEnableSet("eth1", 7); },
       [] { return adWlanRadioWmmEnableGet("eth1"); }, -1},
      {"WMM on", [] { return adWlanRadioWmmEnableSet("eth1", 1); }, [] { return adWlanRadioWmmEnableGet("eth1"); }, 1},
      {"WMM off", [] { return adWlanRadioWmmEnableSet("eth1", 0); }, [] { return adWlanRadioWmmEnableGet("eth1"); }, 0},
      // After "off": a write that did nothing would read 0.
      {"WMM 2 writes auto, reads -1", [] { return adWlanRadioWmmEnableSet("eth1", 2); },
       [] { return adWlanRadioWmmEnableGet("eth1"); }, -1},
      {"radio", [] { return adWlanRadioEnableSet("eth2", 1); }, [] { return adWlanRadioEnableGet("eth2"); }, 1},
      {"frag", [] { return adWlanRadioFragThresholdSet("eth1", 1500); },
       [] { return adWlanRadioFragThresholdGet("eth1"); }, 1500},
      {"rts", [] { return adWlanRadioRtsThresholdSet("eth1", 99); }, [] { return adWlanRadioRtsThresholdGet("eth1"); }, 99},
      {"dtim", [] { return adWlanRadioDtimIntervalSet("eth1", 3); }, [] { return adWlanRadioDtimIntervalGet("eth1"); }, 3},
      {"beacon", [] { return adWlanRadioBeaconIntervalSet("eth2", 200); },
       [] { return adWlanRadioBeaconIntervalGet("eth2"); }, 200},
      {"stations", [] { return adWlanRadioAssocLimitSet("eth2", 64); },
       [] { return adWlanRadioAssocLimitGet("eth2"); }, 64},
      {"frame burst", [] { return adWlanRadioFrameBurstSet("eth1", 0); },
       [] { return adWlanRadioFrameBurstGet("eth1"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stops the test if the write fails, as the getter would then read what an earlier case left.
    ASSERT_EQ(c.set(), 0);
    EXPECT_EQ(c.get(), c.value);
  }
}

TEST_F(RadioSettings, GettersOfMissingOrForeignValues) {
  struct Case {
    const char* what;
    KeyValues keys;  // value nullptr-like "<unset>" removes the key
    std::function<int()> get;
    int value;
  };
  // A missing or non-numeric threshold reads as 0, whereas an unknown radio gives -1. Mode and
  // width have to match a known combination: all three mode keys at 0, or bw_cap 2, fit none and
  // give -1. nmode counts as on when it is -1, so together with gmode 1 it reads as mode 4.
  const Case cases[] = {
      {"missing frag reads 0", {{"wl0_frag", "<unset>"}}, [] { return adWlanRadioFragThresholdGet("eth1"); }, 0},
      {"text frag reads 0", {{"wl0_frag", "abc"}}, [] { return adWlanRadioFragThresholdGet("eth1"); }, 0},
      {"unknown mode triple",
       {{"wl0_nmode", "0"}, {"wl0_gmode", "0"}, {"wl0_bss_opmode_cap_reqd", "0"}},
       [] { return adWlanRadioModeGet("eth1"); }, -1},
      {"nmode -1 counts as on",
       {{"wl0_nmode", "-1"}, {"wl0_gmode", "1"}, {"wl0_bss_opmode_cap_reqd", "0"}},
       [] { return adWlanRadioModeGet("eth1"); }, 4},
      {"bw_cap 2", {{"wl0_bw_cap", "2"}}, [] { return adWlanRadioChannelWidthGet("eth1"); }, -1},
      {"missing wme", {{"wl0_wme", "<unset>"}}, [] { return adWlanRadioWmmEnableGet("eth1"); }, -1},
      {"unknown radio", {}, [] { return adWlanRadioDtimIntervalGet("eth9"); }, -1},
      {"no name", {}, [] { return adWlanRadioChannelGet(nullptr); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [k, v] : c.keys) nvSet(k, v == "<unset>" ? nullptr : v.c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.get(), c.value);
    ::testing::internal::GetCapturedStderr();
  }
}

TEST_F(RadioSettings, VerboseLinesNameTheOperationAndTheValue) {
  struct Case {
    std::function<int()> call;
    const char* head;  // the last line begins with it (the name check may write one before)
    const char* tail;  // and ends with it
  };
  // The eth3 cases get as far as a unit number, 3, which is then refused, while eth9 already fails
  // in the name check. The two debug lines come from calls that succeed, so both kinds of output
  // are covered.
  const Case cases[] = {
      {[] { return adWlanRadioFragThresholdSet("eth1", 2347); }, "<adwlan>[error]adWlanRadioFragThresholdSet(",
       "): wrong fragment threshold: 2347\n"},
      {[] { return adWlanRadioBeaconIntervalSet("eth1", 39); }, "<adwlan>[error]adWlanRadioBeaconIntervalSet(",
       "): beacon interval out of range.\n"},
      {[] { return adWlanRadioAssocLimitSet("eth1", 129); }, "<adwlan>[error]adWlanRadioAssocLimitSet(",
       "): wrong max association limit: 129.\n"},
      {[] { return adWlanRadioFragThresholdSet("eth9", 300); }, "<adwlan>[error]adWlanRadioFragThresholdSet(",
       "): wrong ifname: -1\n"},
      {[] { return adWlanRadioBeaconIntervalSet("eth9", 100); }, "<adwlan>[error]adWlanRadioBeaconIntervalSet(",
       "): radio name check failed.\n"},
      {[] { return adWlanRadioEnableSet("eth9", 1); }, "<adwlan>[error]adWlanRadioEnableSet(",
       "):   radio name check failed.\n"},
      {[] { return adWlanRadioNoackEnableSet("eth1", 3); }, "<adwlan>[error]adWlanRadioNoackEnableSet(",
       "): invalid param, enable=3\n"},
      {[] { return adWlanRadioUapsdEnableSet("eth1", 1); }, "<adwlan>[debug]adWlanRadioUapsdEnableSet(",
       "): U-APSD set eth1 on\n"},
      {[] { return adWlanRadioChannelSet("eth2", 36, 3); }, "<adwlan>[debug]adWlanRadioChannelSet(",
       "): set channel: 36/80\n"},
      {[] { return adWlanRadioRtsThresholdSet("eth1", 0); }, "<adwlan>[error]adWlanRadioRtsThresholdSet(",
       "): wrong rts threshold: 0\n"},
      {[] { return adWlanRadioDtimIntervalSet("eth1", 256); }, "<adwlan>[error]adWlanRadioDtimIntervalSet(",
       "): wrong dtim interval: 256\n"},
      {[] { return adWlanRadioFrameBurstSet("eth9", 1); }, "<adwlan>[error]adWlanRadioFrameBurstSet(",
       "): radio name check failed.\n"},
      {[] { return adWlanBssApIoslationSet("eth3", 1); }, "<adwlan>[error]adWlanBssApIoslationSet(",
       "): wrong wl unit: 3\n"},
      {[] { return adWlanBssWmfEnableSet("eth3", 1); }, "<adwlan>[error]adWlanBssWmfEnableSet(",
       "): wrong wl unit: 3\n"},
      {[] { return adWlanSecurityAuthSet("eth3", 1); }, "<adwlan>[error]adWlanSecurityAuthSet(",
       "): wrong wl unit: 3\n"},
  };
  // Source lines printed by each operation: the lines of two operations never
  // meet, as they would if a shared helper printed its own line for both.
  std::map<std::string, std::set<int>> lines;
  setVerbose(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ::testing::internal::CaptureStderr();
    // The result is ignored because the table mixes refused calls with successful ones; the
    // printed line is what counts here.
    c.call();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Finds where the last line begins. The text ends with a newline, so the search starts one
    // character before it: in "a\nb\n", of size 4, it starts at index 2 and finds the newline at
    // 1, so the line begins at 2. With a single line nothing is found and the line begins at 0.
    const size_t last = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
    const size_t from = last == std::string::npos ? 0 : last + 1;
    EXPECT_EQ(err.compare(from, strlen(c.head), c.head), 0) << err;
    EXPECT_TRUE(err.ends_with(c.tail)) << err;
    // The head ends with the opening bracket and the source line number follows it; atoi stops at
    // the closing bracket. Operations with two cases, such as the fragment threshold, collect both
    // numbers in one set.
    lines[c.head].insert(atoi(err.c_str() + from + strlen(c.head)));
  }
  setVerbose(0);
  // Operations of one source file: radio settings, VAP keys, security.
  auto fileOf = [](const std::string& head) {
    return head.find("adWlanBss") != std::string::npos        ? 1
           : head.find("adWlanSecurity") != std::string::npos ? 2
                                                               : 0;
  };
  // Keyed by file and line, as the same line number in two source files is no clash.
  std::map<std::pair<int, int>, std::string> owner;
  for (const auto& [op, nums] : lines) {
    for (int n : nums) {
      // atoi gives 0 where no number was printed.
      EXPECT_GT(n, 0) << op;
      // emplace does not replace an entry that is already there, so fresh is false when another
      // operation owns the line, and it->second then names that one.
      const auto [it, fresh] = owner.emplace(std::make_pair(fileOf(op), n), op);
      EXPECT_TRUE(fresh) << "line " << n << " printed by " << op << " and " << it->second;
    }
  }
}

// ---- Live driver settings ----------------------------------------------------

TEST_F(RadioSettings, PowerOffsetReachesTheDriverInQuarterDb) {
  struct Case {
    const char* name;
    int offset;
    int unit;
    int32_t sent;
  };
  // The driver takes quarter dB, four for each step: 5 gives 20, and 30, the highest offset
  // accepted, gives 120. Offset 1 is the exception and is sent as 6, not 4.
  const Case cases[] = {{"eth1", 1, 0, 6}, {"eth1", 2, 0, 8}, {"eth2", 30, 1, 120}, {"eth2", 0, 1, 0},
                        {"eth1", 5, 0, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // Both radios are set to -1 first, otherwise offset 0 could pass on a 0 that was there
    // already.
    simEdit([](wlsim::State& s) { s.radio[0].qtxpower = s.radio[1].qtxpower = -1; });
    EXPECT_EQ(adWlanPowerOffsetSet(c.name, c.offset), 0);
    simRead([&](const wlsim::State& s) { EXPECT_EQ(s.radio[c.unit].qtxpower, c.sent); });
  }
  // The driver refusing the request is a failure.
  simEdit([](wlsim::State& s) { s.failIoctls[0] = WLC_SET_VAR; });
  // 3 is a valid offset and eth1 a known radio, so the failed driver call is what is left to cause
  // the -1.
  EXPECT_EQ(adWlanPowerOffsetSet("eth1", 3), -1);
}

TEST_F(RadioSettings, TurboQamNeedsTheProductToSupportIt) {
  // The object lives to the end of the test. The radio is a known one, so it is the product
  // setting that refuses the call, and the message names that setting.
  ScopedProfile profile("radio_support_turboqam=0\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(adWlanTurboQAMSet("eth1", 1), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("RADIO_SUPPORT_TURBOQAM failed: Turbo QAM isn't supported\n\n"), std::string::npos) << err;
}

TEST_F(RadioSettings, TurboQamRefusesUnknownRadios) {
  EXPECT_EQ(adWlanTurboQAMSet("eth9", 1), -1);
  EXPECT_EQ(adWlanTurboQAMSet(nullptr, 1), -1);
}

// ---- Repeater preparation ----------------------------------------------------

class WdsSet : public WlanTest {
 protected:
  // Puts the keys back to a known start: no repeater modes, two radios in the bridge list, and key
  // management lists that mix psk and wpa kinds. The refusal test also calls it between cases,
  // where a mode or list left by one case would decide the result of the next.
  void SetUp() override {
    WlanTest::SetUp();
    for (const char* k : {"wl_mode", "wl1_mode", "wl1_radio", "wl0.1_mode", "dpsta_ifnames", "wl_ure"})
      nvSet(k, nullptr);
    for (int v = 1; v < 16; ++v) nvSet("wl0." + std::to_string(v) + "_bss_enabled", nullptr);
    nvSet("wl0_ifname", "eth1");
    nvSet("wl1_ifname", "eth2");
    nvSet("lan_ifnames", "eth0 eth1 eth2");
    nvSet("wl_akm", "psk wpa psk2 wpa2");
    nvSet("wl0.1_akm", "wpa2");
    nvSet("wl_ure", "1");
  }
};

// VAP 1 joins the bridge list and becomes an open access point. The wpa kinds leave the key
// management lists while the psk kinds stay: psk wpa psk2 wpa2 becomes psk psk2, and wpa2 alone
// becomes an empty value, not a missing key.
TEST_F(WdsSet, PreparesTheSecondVapOfTheRadio) {
  EXPECT_EQ(adWlanRadioWdsSet("eth1"), 0);
  EXPECT_EQ(nv("lan_ifnames"), "eth0 eth1 eth2 wl0.1");
  EXPECT_EQ(nv("wl0.1_mode"), "ap");
  EXPECT_EQ(nv("dpsta_ifnames"), "");
  EXPECT_EQ(nv("wl_ure"), "0");
  EXPECT_EQ(nv("wl0_auth_mode"), "none");
  EXPECT_EQ(nv("wl0.1_auth_mode"), "none");
  EXPECT_EQ(nv("wl_akm"), "psk psk2");
  EXPECT_EQ(nv("wl0.1_akm"), "");
  // VAP 1 is the only one switched on. The others up to the chipset's count are switched off, and
  // numbers beyond it get no key.
  EXPECT_EQ(nv("wl0.1_bss_enabled"), "1");
  // The simulated chipset has 8 BSSs a radio ("mbss8").
  for (int v = 2; v < 8; ++v) EXPECT_EQ(nv("wl0." + std::to_string(v) + "_bss_enabled"), "0") << v;
  EXPECT_EQ(nv("wl0.8_bss_enabled"), "<unset>");

  // Again: the name is in the list already.
  EXPECT_EQ(adWlanRadioWdsSet("eth1"), 0);
  EXPECT_EQ(nv("lan_ifnames"), "eth0 eth1 eth2 wl0.1");
}

TEST_F(WdsSet, BssCountFollowsTheDriversCapabilities) {
  struct Case {
    int vaps;
    int bss;
  };
  // vaps goes into the simulated chipset and bss is the count the call is expected to derive from
  // it. With 4 the highest VAP is 3 and wl1.4 stays unset; with 16 the highest is 15.
  for (const Case c : {Case{4, 4}, Case{16, 16}}) {
    SCOPED_TRACE(c.vaps);
    simEdit([&](wlsim::State& s) { s.vapsPerRadio = c.vaps; });
    // SetUp clears these keys for radio 0 only. A key left by an earlier pass could otherwise
    // satisfy or break the checks below.
    for (int v = 1; v < 16; ++v) nvSet("wl1." + std::to_string(v) + "_bss_enabled", nullptr);
    EXPECT_EQ(adWlanRadioWdsSet("eth2"), 0);
    EXPECT_EQ(nv("wl1." + std::to_string(c.bss - 1) + "_bss_enabled"), "0");
    EXPECT_EQ(nv("wl1." + std::to_string(c.bss) + "_bss_enabled"), "<unset>");
  }
}

TEST_F(WdsSet, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    KeyValues keys;
    const char* name;
    int result;
  };
  // One character more than the longest list accepted, which is tried at the end of the test.
  const std::string longList(255, 'x');
  // Each case stops for one reason. The wl1_mode cases need wl1_radio at 1, since a radio that is
  // off does not count. Without wl0_ifname there is no interface to read the BSS count through. A
  // radio that is already a repeater counts as success with nothing to do, so the result is 0 and
  // still no key changes.
  const Case cases[] = {
      {"a VAP name", {}, "wl0.1", -1},
      {"unknown name", {}, "eth9", -1},
      {"no name", {}, nullptr, -1},
      {"other radio is a repeater", {{"wl1_mode", "psr"}, {"wl1_radio", "1"}}, "eth1", -1},
      {"other radio is a proxy station", {{"wl1_mode", "psta"}, {"wl1_radio", "1"}}, "eth1", -1},
      {"list too long", {{"lan_ifnames", longList}}, "eth1", -1},
      {"no interface for the capabilities", {{"wl0_ifname", "<unset>"}}, "eth1", -1},
      {"already a repeater", {{"wl_mode", "psr"}}, "eth1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (const auto& [k, v] : c.keys) nvSet(k, v == "<unset>" ? nullptr : v.c_str());
    // Taken after the case's own keys, so that the comparison sees the writes of the call alone.
    const std::string before = nvSnapshot();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(adWlanRadioWdsSet(c.name), c.result);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(nvSnapshot(), before);
  }
  // The other radio in repeater mode but switched off is no obstacle.
  SetUp();
  nvSet("wl1_mode", "psr");
  nvSet("wl1_radio", "0");
  EXPECT_EQ(adWlanRadioWdsSet("eth1"), 0);
  // 254 characters leave room for the name.
  SetUp();
  nvSet("lan_ifnames", std::string(254, 'y').c_str());
  EXPECT_EQ(adWlanRadioWdsSet("eth1"), 0);
  // The limit applies to the list before the name is added: 254 characters plus the six of a space
  // and wl0.1 make 260.
  EXPECT_EQ(nv("lan_ifnames"), std::string(254, 'y') + " wl0.1");
}

}  // namespace
