// VAP keys, the radio's VAP list and bridge lists, against nvram and the simulated
// chipset kept in a temporary folder (commands are the device test's).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/wlan/vap_fixture.h"

namespace {

using namespace vaptest;
namespace fs = std::filesystem;

// Googletest owns the environment once it is added, so it must not be deleted here. Namespace
// scope registers it before main runs the tests, so AP_NVRAM_DIR and AP_WLSIM_DIR point into the
// temporary folder before a fixture's SetUp first opens the chipset state.
const auto* const kStores = ::testing::AddGlobalTestEnvironment(new HostStores);

using VapKeys = VapTest;

// The SSID setter serves as the probe here, because the key it writes shows the prefix a name
// turned into: wl1.2 stays wl1.2, while eth2 becomes wl1. The last part calls the name check
// directly for the numbers it takes from the name.
TEST_F(VapKeys, NameCheckAndPrefix) {
  struct Case {
    const char* name;
    const char* key;      // the SSID key written, nullptr: refused
    const char* message;  // part of what is printed when refused
  };
  const Case cases[] = {
      {"wl1.2", "wl1.2_ssid", nullptr},
      {"wl0.15", "wl0.15_ssid", nullptr},
      {"eth1", "wl0_ssid", nullptr},
      {"eth2", "wl1_ssid", nullptr},
      {"eth3", nullptr, "wrong wl unit: 3"},
      {"eth0", nullptr, "wrong wl unit: 0"},
      {"wl0", nullptr, "wrong wl unit: 0"},
      {"ath0", nullptr, "wrong vap name: ath0"},
      {"eth", nullptr, "get ifname unit failed: ret = -1."},
      {"wl0.x", nullptr, "get ifname unit failed"},
      // Names that would split a list or a key.
      {"wl 0.1", nullptr, "wrong vap name: wl 0.1"},
      {"wl0.1=x", nullptr, "wrong vap name"},
      {"wl0.1234567890123", nullptr, "wrong vap name"},
      {nullptr, nullptr, "):(NULL != name && NULL != pwl_unit && NULL != pwl_subunit) failed: Invalid param\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // The text of all of nvram is kept, not just the SSID key, so a refused name that wrote under
    // some unexpected prefix is caught too.
    const std::string before = nvramAll();
    int ret = 0;
    const std::string out = printedBy([&] { ret = adWlanBssSsidSet(c.name, "office"); });
    if (c.key) {
      EXPECT_EQ(ret, 0);
      EXPECT_EQ(nv(c.key), "office");
      // The fixture renews the chipset and the interface map but has no nvram step, so a key left
      // here would still be there for the tests that run afterwards.
      nvSet(c.key, nullptr);
    } else {
      EXPECT_EQ(ret, -1);
      // The message may arrive on stdout or stderr, since the two are joined before the search.
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
      EXPECT_EQ(nvramAll(), before);
    }
  }
  // Starting from 7, which no name here contains, shows that both numbers come from the call. For
  // eth2 the unit is the plain number 2 and the sub-unit is -1, although its keys begin with wl1.
  // A unit from this check is therefore not the radio's key number when the name is a primary one.
  int unit = 7, sub = 7;
  EXPECT_EQ(adWlanBssNameCheck("wl1.3", &unit, &sub), 0);
  EXPECT_EQ(unit, 1);
  EXPECT_EQ(sub, 3);
  EXPECT_EQ(adWlanBssNameCheck("eth2", &unit, &sub), 0);
  EXPECT_EQ(unit, 2);
  EXPECT_EQ(sub, -1);
  EXPECT_EQ(adWlanBssNameCheck("wl1.3", nullptr, &sub), -1);
}

// Lambdas let setters and getters of different names share one loop. An accepted row checks the
// exact text stored and, where a getter is given, what reads back; a refused row compares all of
// nvram with the text taken before the call.
TEST_F(VapKeys, SettersWriteTheirKeyOrRefuseBeforeWriting) {
  struct Case {
    const char* what;
    std::function<int()> set;
    const char* key;
    const char* value;  // nullptr: refused, nothing written
    std::function<int()> get;
    // The getter's result need not equal the argument of the setter. Network type 1 stores
    // wl1_closed as 0 and reads back as 0, the stored flag itself, while WMM advertise 1 stores
    // its disable key as 0 and reads back as 1, turned round again.
    int got;
    const char* printed = nullptr;  // how the refusal's line ends
  };
  // These strings must be declared before the table and stay unchanged: one row keeps a pointer
  // into ssid32, and the lambdas hold references to both. The lengths sit on either side of the
  // longest SSID accepted.
  const std::string ssid32(32, 's'), ssid33(33, 's');
  // Switches are stored as 0 or 1 whatever number was given, so isolation 7 and wmf 2 both become
  // 1. Ranged values keep their number and are tried at both ends and one step outside: 0 and 128
  // against -1 and 129 for the limit, 0 and 3 against -1 and 4 for the capability.
  const Case cases[] = {
      {"ssid 32", [&] { return adWlanBssSsidSet("wl0.1", ssid32.c_str()); }, "wl0.1_ssid", ssid32.c_str(), nullptr, 0},
      {"ssid 33", [&] { return adWlanBssSsidSet("wl0.1", ssid33.c_str()); }, "wl0.1_ssid", nullptr, nullptr, 0,
       "): wrong ssid\n"},
      {"ssid empty", [] { return adWlanBssSsidSet("wl0.1", ""); }, "wl0.1_ssid", nullptr, nullptr, 0},
      {"ssid none", [] { return adWlanBssSsidSet("wl0.1", nullptr); }, "wl0.1_ssid", nullptr, nullptr, 0},
      // A bad value is refused before the name is looked at.
      {"ssid bad, bad name", [] { return adWlanBssSsidSet("ath0", ""); }, "wl0.1_ssid", nullptr, nullptr, 0},
      {"broadcast", [] { return adWlanBssNetworkTypeSet("eth2", 1); }, "wl1_closed", "0",
       [] { return adWlanBssNetworkTypeGet("eth2"); }, 0},
      {"hidden", [] { return adWlanBssNetworkTypeSet("eth2", 0); }, "wl1_closed", "1",
       [] { return adWlanBssNetworkTypeGet("eth2"); }, 1},
      {"isolation 7", [] { return adWlanBssApIoslationSet("wl1.1", 7); }, "wl1.1_ap_isolate", "1",
       [] { return adWlanBssApIsolationGet("wl1.1"); }, 1},
      {"isolation off", [] { return adWlanBssApIoslationSet("wl1.1", 0); }, "wl1.1_ap_isolate", "0",
       [] { return adWlanBssApIsolationGet("wl1.1"); }, 0},
      {"assoc 0", [] { return adWlanBssAssocLimitSet("wl0.2", 0); }, "wl0.2_ap_bss_maxassoc", "0",
       [] { return adWlanBssAssocLimitGet("wl0.2"); }, 0},
      {"assoc 128", [] { return adWlanBssAssocLimitSet("wl0.2", 128); }, "wl0.2_ap_bss_maxassoc", "128",
       [] { return adWlanBssAssocLimitGet("wl0.2"); }, 128},
      {"assoc -1", [] { return adWlanBssAssocLimitSet("wl0.2", -1); }, "wl0.2_ap_bss_maxassoc", nullptr, nullptr, 0,
       "): max assoc limit: -1 out of range."},  // no line end
      {"assoc 129", [] { return adWlanBssAssocLimitSet("wl0.2", 129); }, "wl0.2_ap_bss_maxassoc", nullptr, nullptr, 0,
       "): max assoc limit: 129 out of range."},
      {"wmm advertised", [] { return adWlanBssWmmAdvertiseSet("wl0.3", 1); }, "wl0.3_wme_bss_disable", "0",
       [] { return adWlanBssWmmAdvertiseGet("wl0.3"); }, 1},
      {"wmm not advertised", [] { return adWlanBssWmmAdvertiseSet("wl0.3", 0); }, "wl0.3_wme_bss_disable", "1",
       [] { return adWlanBssWmmAdvertiseGet("wl0.3"); }, 0},
      {"wmf 2", [] { return adWlanBssWmfEnableSet("eth1", 2); }, "wl0_wmf_bss_enable", "1",
       [] { return adWlanBssWmfEnableGet("eth1"); }, 1},
      {"cap 0", [] { return adWlanBssCapRequiredSet("wl1.4", 0); }, "wl1.4_bss_opmode_cap_reqd", "0",
       [] { return adWlanBssCapRequiredGet("wl1.4"); }, 0},
      {"cap 3", [] { return adWlanBssCapRequiredSet("wl1.4", 3); }, "wl1.4_bss_opmode_cap_reqd", "3",
       [] { return adWlanBssCapRequiredGet("wl1.4"); }, 3},
      {"cap 4", [] { return adWlanBssCapRequiredSet("wl1.4", 4); }, "wl1.4_bss_opmode_cap_reqd", nullptr, nullptr, 0,
       "): wrong cap value: 4\n"},
      {"cap -1", [] { return adWlanBssCapRequiredSet("wl1.4", -1); }, "wl1.4_bss_opmode_cap_reqd", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each row, because accepted rows leave their keys behind: wl1_closed, for
    // instance, is first 0 and then 1.
    const std::string before = nvramAll();
    int ret = 0;
    const std::string out = printedBy([&] { ret = c.set(); });
    if (!c.value) {
      EXPECT_EQ(ret, -1);
      EXPECT_EQ(nvramAll(), before);
      if (c.printed) {
        const std::string tail = c.printed;
        // Just the end of the output is fixed, so the text in front of it may change freely. The
        // length test must come first: for 3 characters of output and a tail of 14, the
        // subtraction would wrap to a huge position and compare would throw.
        EXPECT_TRUE(out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0)
            << out;
      }
      continue;
    }
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(nv(c.key), c.value);
    if (c.get) {
      EXPECT_EQ(c.get(), c.got);
    }
  }
}

// The integer getters tell a bad name, -1, from a key that is missing or holds no number, which
// reads as 0. The SSID getter gives nullptr for both a bad name and a missing key, so its caller
// can't tell them apart.
TEST_F(VapKeys, GettersOfMissingKeysAndBadNames) {
  EXPECT_EQ(adWlanBssAssocLimitGet("wl1.7"), 0);
  EXPECT_EQ(adWlanBssEnableGet("wl1.7"), 0);
  // A missing wme_bss_disable reads as 0: advertised.
  EXPECT_EQ(adWlanBssWmmAdvertiseGet("wl1.7"), 1);
  EXPECT_EQ(adWlanBssSsidGet("wl1.7"), nullptr);
  nvSet("wl1.7_ap_bss_maxassoc", "abc");
  EXPECT_EQ(adWlanBssAssocLimitGet("wl1.7"), 0);
  // The names fail at different steps: ath0 is refused as a name, while eth3 and wl0 are refused
  // for their unit number.
  for (const char* bad : {"ath0", "eth3", "wl0"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(adWlanBssEnableGet(bad), -1);
    EXPECT_EQ(adWlanBssCapRequiredGet(bad), -1);
    EXPECT_EQ(adWlanBssWmmAdvertiseGet(bad), -1);
    EXPECT_EQ(adWlanBssSsidGet(bad), nullptr);
  }
  // Written straight to nvram under the radio's prefix, so the getter's mapping from eth2 to wl1
  // is tested without help from the setter.
  nvSet("wl1_ssid", "lobby");
  ASSERT_NE(adWlanBssSsidGet("eth2"), nullptr);
  EXPECT_STREQ(adWlanBssSsidGet("eth2"), "lobby");
  EXPECT_EQ(adWlanBssInit(), 0);
}

// The steps form one history: each starts from the list its predecessor left, so inserting or
// moving a row changes what the later ones expect.
TEST_F(VapKeys, EnableKeepsTheRadiosVapList) {
  struct Step {
    const char* name;
    int on;
    const char* vifs0;  // wl0_vifs afterwards, nullptr: missing
    int result;
  };
  const Step steps[] = {
      {"wl0.1", 1, "wl0.1", 0},               // a missing list takes the name alone
      {"wl0.2", 1, "wl0.1 wl0.2", 0},
      {"wl0.2", 1, "wl0.1 wl0.2", 0},         // already listed: unchanged
      {"wl0.2", 0, "wl0.1", 0},
      {"wl0.3", 0, "wl0.1", 0},               // not listed: unchanged
      {"wl0.1", 0, "", 0},
      {"eth1", 1, "", 0},                     // a radio's own name never enters it
      {"wl0.3", 1, " wl0.3", 0},              // an empty list: its text, a blank, the name
      {"wl0.4", 1, " wl0.3 wl0.4", 0},
      {"wl0.3", 0, "wl0.4", 0},               // a rebuilt list has single blanks
      {"wl0.4", 0, "", 0},
  };
  // The list has to be missing, not empty, for the first step: appending to an empty text would
  // give a blank before wl0.1.
  nvSet("wl0_vifs", nullptr);
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.name) + (s.on ? " on" : " off"));
    EXPECT_EQ(adWlanBssEnableSet(s.name, s.on), s.result);
    EXPECT_EQ(nv("wl0_vifs"), s.vifs0);
  }
  // The eth1 step left the list alone, yet the radio's own keys must show it switched on. wl0.1
  // was last touched by the step that switched it off, so its flag is 0.
  EXPECT_EQ(nv("wl0_bss_enabled"), "1");
  EXPECT_EQ(nv("wl0_radio"), "1");
  EXPECT_EQ(nv("wl0_mode"), "ap");
  EXPECT_EQ(nv("wl0.1_bss_enabled"), "0");

  // Whole names: wl0.1 is not wl0.10.
  nvSet("wl0_vifs", "wl0.10 wl0.11");
  // A plain substring search would find wl0.1 inside wl0.10 and skip the append here; in the
  // removal below it would damage both longer names.
  EXPECT_EQ(adWlanBssEnableSet("wl0.1", 1), 0);
  EXPECT_EQ(nv("wl0_vifs"), "wl0.10 wl0.11 wl0.1");
  EXPECT_EQ(adWlanBssEnableSet("wl0.1", 0), 0);
  EXPECT_EQ(nv("wl0_vifs"), "wl0.10 wl0.11");
  // Disabling with no list writes the empty text; the other radio's list is apart.
  nvSet("wl1_vifs", nullptr);
  // The missing list becomes an existing, empty one even though there was nothing to remove.
  EXPECT_EQ(adWlanBssEnableSet("wl1.2", 0), 0);
  EXPECT_EQ(nv("wl1_vifs"), "");
  EXPECT_EQ(nv("wl0_vifs"), "wl0.10 wl0.11");
  // Off writes bss_enabled alone.
  EXPECT_EQ(nv("wl1.2_radio"), "<unset>");
  EXPECT_EQ(nv("wl1.2_bss_enabled"), "0");

  // A full list: the name is not added (never half a name) and the call fails
  // before its first write: no VAP is left enabled outside the list.
  std::string full;
  // The first name takes 6 characters and each later one 7 with its blank. The loop stops at 97,
  // since 104 would pass 99, which leaves the 14 names wl0.20 to wl0.33.
  for (int i = 0; full.size() + 7 <= 99; ++i) full += (full.empty() ? "" : " ") + std::string("wl0.") + std::to_string(20 + i);
  nvSet("wl0_vifs", full.c_str());
  const std::string before = nvramAll();
  // Even this shorter name needs a blank and 5 characters, and 97 + 6 = 103 is past the 99 used
  // above.
  EXPECT_EQ(adWlanBssEnableSet("wl0.9", 1), -1);
  EXPECT_EQ(nvramAll(), before);
  EXPECT_EQ(nv("wl0.9_bss_enabled"), "<unset>");
  // Switching off needs no room: it still works on the full list.
  EXPECT_EQ(adWlanBssEnableSet("wl0.20", 0), 0);
  // The first 7 characters are wl0.20 and its blank, so what remains must start at wl0.21 with its
  // other blanks unchanged.
  EXPECT_EQ(nv("wl0_vifs"), full.substr(7));
  EXPECT_EQ(nv("wl0.20_bss_enabled"), "0");
}

// Op 1 adds a name to a bridge's list and op 2 takes it out, both without failing when there is
// nothing to change. The VLAN id picks the key: 10 gives lan10_ifnames, while 0 gives lan_ifnames
// with no number. Unlike the radio's VAP list, a missing list here gains a blank before its first
// name.
TEST_F(VapKeys, BridgeMembership) {
  struct Step {
    const char* name;
    int vid;
    int op;
    int result;
    const char* listKey;
    const char* list;  // afterwards
  };
  const Step steps[] = {
      {"wl0.1", 10, 1, 0, "lan10_ifnames", " wl0.1"},
      {"wl0.1", 10, 1, 0, "lan10_ifnames", " wl0.1"},
      {"wl1.1", 10, 1, 0, "lan10_ifnames", " wl0.1 wl1.1"},
      {"wl0.1", 10, 2, 0, "lan10_ifnames", " wl1.1"},
      {"wl1.1", 10, 2, 0, "lan10_ifnames", ""},
      {"wl0.1", 0, 1, 0, "lan_ifnames", "eth0 wl0.1"},
      {"wl0.1", 0, 2, 0, "lan_ifnames", " eth0"},  // each kept word with a blank before it
      {"wl0.10", 4094, 1, 0, "lan4094_ifnames", " wl0.10"},
      // Whole names: a list holding wl0.10 takes wl0.1, and losing wl0.1 keeps wl0.10.
      {"wl0.1", 4094, 1, 0, "lan4094_ifnames", " wl0.10 wl0.1"},
      {"wl0.1", 4094, 2, 0, "lan4094_ifnames", " wl0.10"},
      {"wl0.1", 4094, 2, 0, "lan4094_ifnames", " wl0.10"},
  };
  // A list that already holds another port shows that adding and removing a VAP keeps its
  // neighbours.
  nvSet("lan_ifnames", "eth0");
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.name) + " vid " + std::to_string(s.vid) + " op " + std::to_string(s.op));
    EXPECT_EQ(adWlanBssSyncVlan(s.name, s.vid, s.op), s.result);
    EXPECT_EQ(nv(s.listKey), s.list);
  }
  // The bridge name comes from the id, br plus the number, and outlives its members: lan10_ifnames
  // ended up empty, but lan10_ifname is still there.
  EXPECT_EQ(nv("lan10_ifname"), "br10");
  EXPECT_EQ(nv("lan4094_ifname"), "br4094");
  EXPECT_EQ(nv("lan_ifname"), "br0");

  struct Bad {
    const char* name;
    int vid;
    int op;
    const char* message;
    // Tells the two kinds of refusal apart. Bad parameters stop the call before any write, whereas
    // an unknown op is noticed after the bridge name is stored, so lan5_ifname is br5 while its
    // member list stays unset.
    bool bridgeWritten;
  };
  const Bad bad[] = {
      {"wl0.1", 4095, 1, "Invalid param", false},
      {"wl0.1", -1, 1, "Invalid param", false},
      {nullptr, 5, 1, "Invalid param", false},
      {"wl0.1 wl0.2", 5, 1, "Invalid param", false},
      {"wl0.1", 5, 3, "Invalid op type: 3", true},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.message);
    // Cleared in each round so that a bridge name found afterwards was written by this row's call.
    nvSet("lan5_ifname", nullptr);
    nvSet("lan4095_ifname", nullptr);
    int ret = 0;
    const std::string out = printedBy([&] { ret = adWlanBssSyncVlan(b.name, b.vid, b.op); });
    EXPECT_EQ(ret, -1);
    EXPECT_NE(out.find(b.message), std::string::npos) << out;
    EXPECT_EQ(nv("lan5_ifname"), b.bridgeWritten ? "br5" : "<unset>");
    EXPECT_EQ(nv("lan5_ifnames"), "<unset>");
    EXPECT_EQ(nv("lan4095_ifname"), "<unset>");
  }

  // A list without room for one more name is left whole.
  std::string full(250, 'x');
  // One word of 250 characters; a blank and wl0.1 would bring it to 256. The call must fail rather
  // than cut the name or drop the old text.
  nvSet("lan7_ifnames", full.c_str());
  EXPECT_EQ(adWlanBssSyncVlan("wl0.1", 7, 1), -1);
  EXPECT_EQ(nv("lan7_ifnames"), full);
}

using VapDriver = VapTest;

// A result of 1 needs both the radio and the BSS up. A failed query also gives 0, so a caller
// can't tell it from a BSS that is down except by the printed line, and a null name prints nothing
// on stdout.
TEST_F(VapDriver, BssIsUpAsTheDriverSays) {
  struct Case {
    const char* name;
    bool radioUp, bssUp;
    int result;
    const char* printed;  // on stdout
  };
  const Case cases[] = {
      {"wl0.2", true, true, 1, ""},
      {"wl0.2", true, false, 0, ""},
      {"wl0.2", false, true, 0, ""},  // a BSS is down while its radio is
      {"eth2", true, true, 1, ""},
      {"wl0.12", true, true, 0, "wl0.12 WLC_GET_VAR failed\n"},  // no such VAP
      {nullptr, true, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    simEdit([&](wlsim::State& s) {
      // The flags go to all radios and VAPs, so in the rows for wl0.12 and the null name
      // everything is up and the 0 can come from the name alone.
      for (wlsim::Radio& r : s.radio) {
        r.up = c.radioUp;
        for (wlsim::Vap& v : r.vap) v.up = c.bssUp;
      }
    });
    int ret = -5;
    ::testing::internal::CaptureStdout();
    // The stdout text is compared whole, not searched, so with the adapter's debug lines on, a BSS
    // that is merely down must still print nothing there.
    ret = adWlanBssIsUp(c.name);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(ret, c.result);
  }
}

TEST_F(VapDriver, DestroyRefusals) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "NULL ifname"},
      {"wl0.12", "ifname: wl0.12 isn't setup"},
      {"eth1", "Primary vap:eth1 should not destroy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    int ret = 0;
    const std::string out = printedBy([&] { ret = adWlanBssDestroy(c.name); });
    // Any nonzero code counts as a refusal; the three cases are told apart by their messages.
    EXPECT_NE(ret, 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  EXPECT_EQ(adWlanBssProbSupSet(nullptr, 1), -1);
  // A missing limit sends nothing and is no failure.
  EXPECT_EQ(adWlanBssBandWidth("wl0.1", nullptr, "0"), 0);
  // A null name is not a failure here, unlike in the probsup call above, which gives -1 for it.
  EXPECT_EQ(adWlanBssBandWidth(nullptr, "0", "0"), 0);
}

}  // namespace
