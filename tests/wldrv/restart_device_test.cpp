// Inside a fresh device: a radio restart through the wireless adapter, then
// `wlsim show` holds every key the restart wrote, with the value nvram holds.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/adapters/wlan/adwlan.h"
#include "core/adapters/wlan/adwlan_priv.h"
#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"
#include "platform/wldrv/wlsim_state.h"

namespace {

using Section = std::map<std::string, std::string>;

// `wlsim show` (or another tool command) as sections of key=value lines, each
// named by its "ifname" line.
std::map<std::string, Section> sections(const std::string& cmd) {
  std::map<std::string, Section> out;
  FILE* f = ap_popen(cmd.c_str());
  // A command that cannot be started gives an empty map, so the caller's check that the interface
  // is present fails instead of the parsing.
  if (!f) return out;
  std::string text;
  char buf[4096];
  // The whole output is collected before any parsing, so a line split across two 4096-byte reads
  // is joined again.
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  ap_pclose(f);
  std::istringstream in(text);
  Section cur;
  // A block without an ifname line is dropped, and a later block with the same ifname replaces the
  // earlier one. Clearing cur keeps keys from leaking into the next interface.
  auto flush = [&] {
    if (cur.count("ifname")) out[cur["ifname"]] = cur;
    cur.clear();
  };
  for (std::string l; std::getline(in, l);) {
    // Splitting at the first '=' keeps later ones in the value: "ssid=a=b" gives key "ssid" and
    // value "a=b". When a key repeats within a block, its first value stays.
    size_t eq = l.find('=');
    if (l.empty()) flush();
    else if (eq != std::string::npos && !cur.count(l.substr(0, eq))) cur[l.substr(0, eq)] = l.substr(eq + 1);
  }
  // The last block need not be followed by a blank line, so it is stored here.
  flush();
  return out;
}

// Tells a key that was never written from one written as an empty string, which nvram can also
// hold.
std::string nv(const std::string& key) {
  const char* v = nvram_get(key.c_str());
  return v ? v : "<unset>";
}

// The parameter rows fill this struct by position, so a field added or moved here must be added or
// moved in both rows as well.
struct Restart {
  const char* radio;  // interface
  const char* vap;
  int channel, side, mode, width;
  // The two rows sit at opposite ends of the accepted ranges: frag 256 and 2346, rts 1 and 2347,
  // dtim 255 and 1, bcn 40 and 1000, maxassoc 1 and 128.
  int frag, rts, dtim, bcn, maxassoc;
  int frameburst, wmm, uapsd, noack, atf, txbf;
  // capReqd belongs to the VAP and is independent of the radio's value: the first row asks 3 of
  // the VAP while the radio is expected to show "2".
  int vapMaxassoc, wmmAdvertise, wmf, capReqd, broadcast, isolate;
  const char* wantOpmodeCap;  // the radio's, as the mode gives it
};

// The radio module's order, with a VAP change inside it.
void restart(const Restart& c) {
  adWlanDown(c.radio);
  adWlanBssDown(c.vap);
  // The setters are checked with EXPECT, so after a failing one the restart still runs to the up
  // and start calls and the test reports all failures together.
  EXPECT_EQ(adWlanCountrySet(c.radio, "DE"), 0);
  EXPECT_EQ(adWlanRadioEnableSet(c.radio, 1), 0);
  EXPECT_EQ(adWlanRadioChannelSet(c.radio, c.channel, c.side), 0);
  EXPECT_EQ(adWlanRadioModeSet(c.radio, c.mode), 0);
  EXPECT_EQ(adWlanRadioChannelWidthSet(c.radio, c.width), 0);
  EXPECT_EQ(adWlanRadioFragThresholdSet(c.radio, c.frag), 0);
  EXPECT_EQ(adWlanRadioRtsThresholdSet(c.radio, c.rts), 0);
  EXPECT_EQ(adWlanRadioDtimIntervalSet(c.radio, c.dtim), 0);
  EXPECT_EQ(adWlanRadioBeaconIntervalSet(c.radio, c.bcn), 0);
  EXPECT_EQ(adWlanRadioAssocLimitSet(c.radio, c.maxassoc), 0);
  EXPECT_EQ(adWlanRadioFrameBurstSet(c.radio, c.frameburst), 0);
  EXPECT_EQ(adWlanRadioWmmEnableSet(c.radio, c.wmm), 0);
  EXPECT_EQ(adWlanRadioUapsdEnableSet(c.radio, c.uapsd), 0);
  EXPECT_EQ(adWlanRadioNoackEnableSet(c.radio, c.noack), 0);
  // The row index is the access category number passed to the setter. The first three rows differ
  // between the two tables, so the AP and station keys carry different values.
  const WmmEdcaParam ap[4] = {{3, 15, 63, 0}, {7, 15, 1023, 0}, {1, 7, 15, 3008}, {2, 3, 7, 1504}};
  const WmmEdcaParam sta[4] = {{2, 31, 1023, 0}, {7, 15, 1023, 94}, {2, 7, 15, 3008}, {2, 3, 7, 1504}};
  for (int ac = 0; ac < 4; ++ac) EXPECT_EQ(adWlanRadioEDCAParamSet(c.radio, WLAN_WMM_TYPE_AP, ac, &ap[ac]), 0);
  for (int ac = 0; ac < 4; ++ac) EXPECT_EQ(adWlanRadioEDCAParamSet(c.radio, WLAN_WMM_TYPE_STA, ac, &sta[ac]), 0);
  EXPECT_EQ(adWlanRadioATFSet(c.radio, c.atf), 0);
  EXPECT_EQ(adWlanRadioTXBFSet(c.radio, c.txbf), 0);

  EXPECT_EQ(adWlanBssEnableSet(c.vap, 1), 0);
  // The space checks that the name survives nvram and the line-based output whole.
  EXPECT_EQ(adWlanBssSsidSet(c.vap, "guest net"), 0);
  EXPECT_EQ(adWlanBssNetworkTypeSet(c.vap, c.broadcast), 0);
  EXPECT_EQ(adWlanBssApIoslationSet(c.vap, c.isolate), 0);
  EXPECT_EQ(adWlanBssAssocLimitSet(c.vap, c.vapMaxassoc), 0);
  EXPECT_EQ(adWlanBssWmmAdvertiseSet(c.vap, c.wmmAdvertise), 0);
  EXPECT_EQ(adWlanBssWmfEnableSet(c.vap, c.wmf), 0);
  EXPECT_EQ(adWlanBssCapRequiredSet(c.vap, c.capReqd), 0);
  EXPECT_EQ(adWlanSecurityAuthSet(c.vap, 1), 0);
  EXPECT_EQ(adWlanSecurityNetworkAuthSet(c.vap, 0), 0);
  EXPECT_EQ(adWlanSecurityWpaPskSet(c.vap, 3, 1, "restart-secret-77", 3600), 0);

  adWlanUp(c.radio);
  adWlanBssUp(c.vap);
  adWlanstart(c.radio);
}

class RadioRestart : public ::testing::TestWithParam<Restart> {
 protected:
  void SetUp() override {
    // The restart writes nvram and driver state, so outside a device the test stops before
    // touching either; a fatal failure in SetUp also skips the test body.
    ASSERT_EQ(ap_in_device(), 1) << "run through the device launcher";
    // Both modes start from a fresh chipset state, so nothing the first restart left can satisfy
    // the checks of the second.
    ASSERT_TRUE(wlsim::withState(true, [](wlsim::State& s) { wlsim::initState(s); }));
    adwlan::resetIfnameMap();
  }
};

TEST_P(RadioRestart, ShowHoldsEveryKeyTheRestartWrote) {
  const Restart& c = GetParam();
  restart(c);
  int unit = -1;
  ASSERT_EQ(adWlanRadioNameCheck(c.radio, &unit), 0);
  // The adapter's unit number, not the interface number, forms the radio prefix: unit 0 gives
  // "wl0_", while the VAP wl0.1 gives "wl0.1_".
  const std::string rp = "wl" + std::to_string(unit) + "_", vp = std::string(c.vap) + "_";

  auto shown = sections("wlsim show");
  // Checked before the lookups below, because operator[] would silently create an empty section
  // for a missing interface.
  ASSERT_TRUE(shown.count(c.radio) && shown.count(c.vap)) << "radio or BSS missing from wlsim show";
  Section& radio = shown[c.radio];
  Section& vap = shown[c.vap];
  EXPECT_EQ(radio["up"], "1");
  EXPECT_EQ(radio["refused"], "");
  EXPECT_EQ(vap["up"], "1");
  // Compared with a fixed text because the loop below only proves that driver and nvram agree, not
  // that the mode led to the right value.
  EXPECT_EQ(radio["bss_opmode_cap_reqd"], c.wantOpmodeCap);

  // The keys of a radio restart, each as the adapter writes it.
  for (const char* key : {"radio", "nmode", "gmode", "bss_opmode_cap_reqd", "bw_cap", "obss_coex", "frag", "rts",
                          "dtim", "bcn", "maxassoc", "frameburst", "wme", "wme_apsd", "wme_no_ack", "wme_ap_be",
                          "wme_ap_bk", "wme_ap_vi", "wme_ap_vo", "wme_sta_be", "wme_sta_bk", "wme_sta_vi",
                          "wme_sta_vo", "atf", "nar", "txbf_bfr_cap", "txbf_bfe_cap", "txbf_imp"}) {
    ASSERT_NE(nv(rp + key), "<unset>") << key << " was not written";
    EXPECT_EQ(radio[key], nv(rp + key)) << key;
  }
  const std::string cs = radio["chanspec"];
  // The tool prints the channel text, a space and the hex value, as in "6l 0x1808"; nvram holds
  // just the text before the space.
  EXPECT_EQ(cs.substr(0, cs.find(' ')), nv(rp + "chanspec"));
  // The tool joins two nvram keys into one field, as in "EU/79".
  EXPECT_EQ(radio["country"], nv(rp + "country_code") + "/" + nv(rp + "country_rev"));

  // The keys of the BSS; its secrets only where asked for.
  for (const char* key : {"bss_enabled", "radio", "mode", "ssid", "closed", "ap_isolate", "ap_bss_maxassoc",
                          "wme_bss_disable", "wmf_bss_enable", "bss_opmode_cap_reqd", "auth", "auth_mode", "akm",
                          "crypto", "wep", "wpa_gtk_rekey"}) {
    ASSERT_NE(nv(vp + key), "<unset>") << key << " was not written";
    EXPECT_EQ(vap[key], nv(vp + key)) << key;
  }
  EXPECT_EQ(vap["wpa_psk"], "(hidden)");
  // The plain output masks the passphrase, so comparing its real text takes a second command with
  // --secrets.
  auto secrets = sections("wlsim vap " + std::string(c.vap) + " --secrets");
  EXPECT_EQ(secrets[c.vap]["wpa_psk"], nv(vp + "wpa_psk"));
}

// Modes 2 and 10 write the same nmode and gmode; only the required operating
// mode tells them apart. The other values differ from the defaults both ways.
INSTANTIATE_TEST_SUITE_P(
    Modes, RadioRestart,
    ::testing::Values(Restart{"eth1", "wl0.1", 6, 1, 2, 4, 256, 1, 255, 40, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 3, 0, 1, "2"},
                      Restart{"eth2", "wl1.2", 36, 3, 10, 6, 2346, 2347, 1, 1000, 128, 1, 2, 1, 0, 0, 1, 128, 1, 1, 0,
                              1, 0, "0"}),
    [](const ::testing::TestParamInfo<Restart>& i) { return "mode" + std::to_string(i.param.mode); });

}  // namespace
