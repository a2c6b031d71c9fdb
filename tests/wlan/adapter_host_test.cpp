// The adapter against the simulated chipset and nvram on the host (no device
// commands: the command runner refuses them here; the device test covers them).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/system/sys_debug.h"
#include "tests/wlan/table_rows.h"

namespace {

using namespace wlantest;
namespace fs = std::filesystem;

// Registered while the program's static objects are built, before the tests run; the variable
// exists so that the call can stand at namespace scope. gtest takes ownership of the environment
// and deletes it.
const auto* const kStores = ::testing::AddGlobalTestEnvironment(new HostStores);

// ---- Names and indexes -------------------------------------------------------

using Names = WlanTest;

TEST_F(Names, RadioAndVapNamesOfTheInitialMap) {
  struct Case {
    int id;
    const char* name;  // nullptr: none
  };
  // The high digit of a port is the band, 2 or 5, and the low digit must be 0: 0x21 and 0x51 have
  // a known band and still get no name.
  const Case radios[] = {{0x20, "eth1"}, {0x50, "eth2"}, {0x21, nullptr}, {0x30, nullptr},
                         {0x00, nullptr}, {0x51, nullptr}};
  for (const Case& c : radios) {
    const char* n = adWlanRadioIndexToName(c.id);
    // A null result is turned into a word first, since building a std::string from a null pointer
    // is undefined.
    EXPECT_EQ(n ? std::string(n) : "<none>", c.name ? c.name : "<none>") << std::hex << c.id;
  }
  // The upper byte is the radio port and the lower byte the VAP number: 0x5003 is VAP 3 on port
  // 0x50, so wl1.3. VAP 0 is the radio's own interface, hence eth2 for 0x5000. An upper byte that
  // is no valid port, such as 0x51, gives no name.
  const Case vaps[] = {{0x5003, "wl1.3"}, {0x5000, "eth2"}, {0x2000, "eth1"}, {0x20FF, "wl0.255"},
                       {0x2001, "wl0.1"}, {0x5103, nullptr}, {0x3001, nullptr}, {0x0001, nullptr}};
  for (const Case& c : vaps) {
    const char* n = adWlanVapIndexToName(c.id);
    EXPECT_EQ(n ? std::string(n) : "<none>", c.name ? c.name : "<none>") << std::hex << c.id;
  }
}

TEST_F(Names, VapNameBufferIsSharedBetweenCallsOfOneThreadOnly) {
  const char* first = adWlanVapIndexToName(0x2001);
  const char* second = adWlanVapIndexToName(0x5002);
  // Both calls return the same buffer, so the first name has been overwritten by the second. A
  // caller that needs two names has to copy the first.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "wl1.2");

  // Another thread's calls leave this thread's name alone.
  const char* mine = adWlanVapIndexToName(0x2001);
  std::string theirs;
  // The name is copied into a string inside the thread, because the thread's own buffer doesn't
  // outlive it. The join makes the copy complete before it is compared.
  std::thread([&] { theirs = adWlanVapIndexToName(0x5003); }).join();
  EXPECT_EQ(theirs, "wl1.3");
  EXPECT_STREQ(mine, "wl0.1");
}

TEST_F(Names, InterfaceMapFollowsTheReportedBands) {
  struct Case {
    const char* what;
    std::function<void(wlsim::State&)> board;
    int result;
    const char* name2g;
    const char* name5g;
    // Name of VAP 1 on the 5 GHz port. Its unit number has to follow the radio that serves the
    // band: with the bands swapped that is eth1, unit 0, so wl0.1.
    const char* vap5g1;
  };
  // A single radio fills the row of the band it reports and the other row keeps its initial name.
  // With just eth1 on 5 GHz both rows therefore read eth1; with just eth2 on 2.4 GHz both read
  // eth2. A band that is unknown or can't be read gives -1.
  const Case cases[] = {
      {"as built", [](wlsim::State&) {}, 0, "eth1", "eth2", "wl1.1"},
      {"bands swapped",
       [](wlsim::State& s) {
         s.radio[0].band = WLC_BAND_5G;
         s.radio[1].band = WLC_BAND_2G;
       },
       0, "eth2", "eth1", "wl0.1"},
      // One radio reporting 5 GHz: the 2.4 GHz row keeps its start value.
      {"only eth1, 5 GHz",
       [](wlsim::State& s) {
         s.radio[1].present = 0;
         s.radio[0].band = WLC_BAND_5G;
       },
       0, "eth1", "eth1", "wl0.1"},
      {"only eth2, 2.4 GHz",
       [](wlsim::State& s) {
         s.radio[0].present = 0;
         s.radio[1].band = WLC_BAND_2G;
       },
       0, "eth2", "eth2", "wl1.1"},
      {"unknown band", [](wlsim::State& s) { s.radio[1].band = 3; }, -1, "eth1", "eth2", "wl1.1"},
      {"band unreadable", [](wlsim::State& s) { s.failIoctls[0] = WLC_GET_BAND; }, -1, "eth1", "eth2", "wl1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The interface map belongs to the process and would carry over from the previous case. The
    // simulator and the map both go back to their initial state before the case changes the board.
    simEdit([](wlsim::State& s) { wlsim::initState(s); });
    adwlan::resetIfnameMap();
    simEdit(c.board);
    EXPECT_EQ(init_ifname_map(), c.result);
    EXPECT_STREQ(adWlanRadioIndexToName(0x20), c.name2g);
    EXPECT_STREQ(adWlanRadioIndexToName(0x50), c.name5g);
    EXPECT_STREQ(adWlanVapIndexToName(0x5001), c.vap5g1);
  }
}

TEST_F(Names, NameToRadioIndex) {
  // The lookup goes by the names held in nvram, so the test sets them itself. The result is the
  // band digit, 2 or 5, and not the port 0x20 or 0x50.
  nvSet("wl0_ifname", "eth1");
  nvSet("wl1_ifname", "eth2");
  EXPECT_EQ(adWlanNameToRadioIndex("eth1"), 2);
  EXPECT_EQ(adWlanNameToRadioIndex("eth2"), 5);
  EXPECT_EQ(adWlanNameToRadioIndex("eth3"), -1);
  EXPECT_EQ(adWlanNameToRadioIndex(nullptr), -1);
  // A missing key names no radio (its empty value would begin every name).
  nvSet("wl0_ifname", nullptr);
  EXPECT_EQ(adWlanNameToRadioIndex("eth1"), -1);
  EXPECT_EQ(adWlanNameToRadioIndex("eth2"), 5);
  nvSet("wl1_ifname", nullptr);
  EXPECT_EQ(adWlanNameToRadioIndex("eth2"), -1);
}

TEST_F(Names, NameToVapIndexAndNameCheck) {
  // A radio's own interface is VAP 0; for the others the number after the dot is the index, as
  // long as the chipset has such a VAP.
  EXPECT_EQ(adWlanNameToVapIndex("eth1"), 0);
  EXPECT_EQ(adWlanNameToVapIndex("wl1.3"), 3);
  EXPECT_EQ(adWlanNameToVapIndex("eth9"), -1);
  EXPECT_EQ(adWlanNameToVapIndex("wl0.15"), -1);  // no such VAP on this chipset
  EXPECT_EQ(adWlanNameToVapIndex(nullptr), -1);

  int unit = -1;
  EXPECT_EQ(adWlanRadioNameCheck("eth2", &unit), 0);
  EXPECT_EQ(unit, 1);
  EXPECT_EQ(adWlanRadioNameCheck("eth1", &unit), 0);
  EXPECT_EQ(unit, 0);
  // A marker to show that a failed check leaves the caller's unit alone; code that ignores the
  // result would go on with its old value.
  unit = 7;
  EXPECT_NE(adWlanRadioNameCheck("eth5", &unit), 0);
  EXPECT_EQ(unit, 7);
  EXPECT_EQ(adWlanRadioNameCheck(nullptr, &unit), -1);
  EXPECT_EQ(adWlanRadioNameCheck("eth1", nullptr), -1);
}

TEST_F(Names, VerboseLinesOnlyWhileTheSwitchIsOn) {
  setVerbose(1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(adWlanRadioIndexToName(0x30), nullptr);
  std::string err = ::testing::internal::GetCapturedStderr();
  // rfind with position 0 is a test for the beginning of the text. Only the two ends are compared,
  // so whatever is printed between the parentheses may change.
  EXPECT_EQ(err.rfind("<adwlan>[error]adWlanRadioIndexToName(", 0), 0u) << err;
  EXPECT_TRUE(err.ends_with("): band error\n")) << err;

  setVerbose(0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(adWlanRadioIndexToName(0x30), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Missing arguments are error lines of the verbose switch, never unconditional
// lines; the restart and interface operations skip them without a word.
TEST_F(Names, MissingArgumentsPrintOnlyWhileVerbose) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    const char* line;  // the error line's text, nullptr: silent
  };
  char code[8];
  int unit = 0;
  // Down has no result of its own and its lambda returns 0. Where a line is expected, the function
  // prints it itself; the calls with nullptr refuse without one even in verbose mode.
  const Case cases[] = {
      {"name check, no name", [&] { return adWlanRadioNameCheck(nullptr, &unit); }, -1, "NULL ifname"},
      {"name check, no unit", [] { return adWlanRadioNameCheck("eth1", nullptr); }, -1, "NULL ifname"},
      {"radio index", [] { return adWlanNameToRadioIndex(nullptr); }, -1, "wrong radio name"},
      {"vap index", [] { return adWlanNameToVapIndex(nullptr); }, -1, "wrong vap name"},
      {"country set, no code", [] { return adWlanCountrySet("eth1", nullptr); }, -1,
       "country set error: wrong parameter"},
      {"country set, no name", [] { return adWlanCountrySet(nullptr, "DE"); }, -1,
       "country set error: wrong parameter"},
      {"country set, three letters", [] { return adWlanCountrySet("eth1", "DEU"); }, -1,
       "country set error: wrong parameter"},
      {"country get, no buffer", [] { return adWlanCountryGet("eth1", nullptr, 8); }, -1,
       "country get error: wrong parameter"},
      {"country get, empty buffer", [&] { return adWlanCountryGet("eth1", code, 0); }, -1,
       "country get error: wrong parameter"},
      {"country get, no name", [&] { return adWlanCountryGet(nullptr, code, sizeof code); }, -1,
       "country get error: wrong parameter"},
      {"down", [] { adWlanDown(nullptr); return 0; }, 0, nullptr},
      {"up", [] { return adWlanUp(nullptr); }, -1, nullptr},
      {"start", [] { return adWlanstart(nullptr); }, -1, nullptr},
      {"interface up", [] { return adWlanRadioIfUp(nullptr); }, -1, nullptr},
      {"interface down", [] { return adWlanRadioIfDown(nullptr); }, -1, nullptr},
      {"cca threshold", [] { return adWlanSetCCAThreshold(nullptr); }, -1, nullptr},
  };
  // Each call is made twice, with the switch on and then off. The result has to be the same both
  // times; the switch may change what is printed and nothing else.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setVerbose(1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), c.result);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.line) {
      EXPECT_EQ(err.rfind("<adwlan>[error]", 0), 0u) << err;
      EXPECT_TRUE(err.ends_with(std::string("): ") + c.line + "\n")) << err;
      // One line break means one error line, so a refused argument isn't reported a second time by
      // another function on the way.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    setVerbose(0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

// ---- nvram flags -------------------------------------------------------------

using Flags = WlanTest;

TEST_F(Flags, RfTestFlag) {
  struct Case {
    const char* value;  // nullptr: missing
    int flag;
  };
  // The flag is set when the number at the start of the value is exactly 1: a leading blank or
  // trailing letters don't matter, while 2 and a number too large for an int count as off.
  const Case cases[] = {{nullptr, 0}, {"0", 0}, {"2", 0}, {"", 0}, {"x", 0},
                        {"1", 1},     {" 1", 1}, {"1x", 1}, {"99999999999999", 0}};
  for (const Case& c : cases) {
    nvSet("rftestflag", c.value);
    EXPECT_EQ(adWlanRfTestFlagGet(), c.flag) << (c.value ? c.value : "(missing)");
  }
}

TEST_F(Flags, RouterDisable) {
  // Any value other than 0 is stored as "1", so 7 reads back as 1. A missing key reads as 0.
  EXPECT_EQ(adWlanRouterDisableSet(7), 0);
  EXPECT_EQ(nv("router_disable"), "1");
  EXPECT_EQ(adWlanRouterDisableGet(), 1);
  EXPECT_EQ(adWlanRouterDisableSet(0), 0);
  EXPECT_EQ(nv("router_disable"), "0");
  EXPECT_EQ(adWlanRouterDisableGet(), 0);
  nvSet("router_disable", nullptr);
  EXPECT_EQ(adWlanRouterDisableGet(), 0);
}

TEST_F(Flags, KeyJoinRefusesWhatDoesNotFit) {
  char key[ADWLAN_KEY_LEN];
  EXPECT_STREQ(adWlanKeyJoin(key, "wl0_", "chanspec"), "wl0_chanspec");
  // The prefix takes 4 characters, so this key makes the joined text exactly ADWLAN_KEY_LEN long
  // and leaves no byte for the terminator. It is the shortest one that must be refused; nothing is
  // cut to fit.
  const std::string longKey(ADWLAN_KEY_LEN - 4, 'k');
  EXPECT_EQ(adWlanKeyJoin(key, "wl0_", longKey.c_str()), nullptr);
  EXPECT_EQ(adWlanKeyJoin(key, nullptr, "x"), nullptr);
}

// ---- Country -----------------------------------------------------------------

using Country = WlanTest;

TEST_F(Country, SetWritesTheDriverCodeAndRevision) {
  struct Case {
    const char* code;
    int result;
    const char* nvCode;  // expected wl1_country_code after the call
    const char* nvRev;
  };
  // The cases build on each other and must stay in this order: the refused codes expect CN with 55
  // because that was the last country accepted. The stored pair may differ from the code asked
  // for, as with DE, kept as EU with 79. Lower case and any length but two are refused.
  const Case cases[] = {
      {"DE", 0, "EU", "79"},  {"US", 0, "Q2", "79"},  {"AM", 0, "AM", "0"},
      {"JP", 0, "JP", "76"},  {"GE", 0, "GE", "0"},   {"CN", 0, "CN", "55"},
      // Refused: nothing written, the previous country stays.
      {"XX", -1, "CN", "55"}, {"cn", -1, "CN", "55"}, {"C", -1, "CN", "55"}, {"CNX", -1, "CN", "55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(adWlanCountrySet("eth2", c.code), c.result);
    EXPECT_EQ(nv("wl1_country_code"), c.nvCode);
    EXPECT_EQ(nv("wl1_country_rev"), c.nvRev);
  }
}

TEST_F(Country, SetRefusesBadArguments) {
  // Just a nonzero result is required for an unknown interface, unlike the -1 of a missing
  // argument.
  EXPECT_NE(adWlanCountrySet("eth7", "DE"), 0);
  EXPECT_EQ(adWlanCountrySet(nullptr, "DE"), -1);
  EXPECT_EQ(adWlanCountrySet("eth1", nullptr), -1);
}

TEST_F(Country, UnreadableUnitWritesNothing) {
  nvSet("wl0_country_code", "CN");
  nvSet("wl0_country_rev", "55");
  // With this request failing, the interface name can't be turned into a unit number, and without
  // the number there is no telling which wlN_ keys to use. Set and get therefore both have to stop
  // before they touch nvram or the caller's buffer.
  simEdit([](wlsim::State& s) { s.failIoctls[0] = WLC_GET_INSTANCE; });
  int unit = 9;
  EXPECT_LT(adWlanRadioNameCheck("eth1", &unit), 0);
  EXPECT_EQ(unit, 9);
  EXPECT_LT(adWlanCountrySet("eth1", "DE"), 0);
  char code[8] = "zz";
  EXPECT_LT(adWlanCountryGet("eth1", code, sizeof code), 0);
  EXPECT_STREQ(code, "zz");
  EXPECT_EQ(nv("wl0_country_code"), "CN");
  EXPECT_EQ(nv("wl0_country_rev"), "55");
}

TEST_F(Country, GetReportsWhatTheDriverUses) {
  struct Case {
    const char* what;
    const char* nvCode;  // nullptr: missing
    const char* nvRev;
    // What the simulated driver reports. When both nvram keys exist and the driver answers, its
    // pair replaces the one in nvram, and the country shown is worked out from the pair that
    // results.
    const char* simCode;  // the driver's code and revision in use
    int simRev;
    const char* shown;
    const char* nvCodeAfter;
    const char* nvRevAfter;
    bool iovarFails = false;
  };
  // Two pairs have names of their own: EU with 79 is shown as GB, and Q2 with 79 as US; with
  // another revision the code is shown as it is. The revision is reduced to 8 bits first, so 79 +
  // 256 = 335 becomes 79 and still gives GB. If either key is missing, the driver's answer isn't
  // adopted and nvram stays as it was.
  const Case cases[] = {
      {"EU 79 is GB", "EU", "79", "EU", 79, "GB", "EU", "79"},
      {"EU other revision", "EU", "5", "EU", 5, "EU", "EU", "5"},
      {"Q2 79 is US", "Q2", "79", "Q2", 79, "US", "Q2", "79"},
      {"Q2 other revision", "Q2", "78", "Q2", 78, "Q2", "Q2", "78"},
      {"driver overrides nvram", "EU", "79", "JP", 76, "JP", "JP", "76"},
      {"revision kept in 8 bits", "EU", "79", "EU", 79 + 256, "GB", "EU", "79"},
      {"no revision: nvram stands", "DE", nullptr, "EU", 79, "DE", "DE", "<unset>"},
      {"no code: nvram stands", nullptr, "79", "EU", 79, "", "<unset>", "79"},
      {"iovar fails: nvram stands", "EU", "79", "JP", 76, "GB", "EU", "79", true},
      {"iovar fails, other revision", "Q2", "5", "JP", 76, "Q2", "Q2", "5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nvSet("wl0_country_code", c.nvCode);
    nvSet("wl0_country_rev", c.nvRev);
    simEdit([&](wlsim::State& s) {
      snprintf(s.radio[0].countryCode, sizeof s.radio[0].countryCode, "%s", c.simCode);
      s.radio[0].countryInUse[0] = 0;
      s.radio[0].countryRev = c.simRev;
      // Written in each case, so a failure set up by one case is cleared for the next.
      s.failIoctls[0] = c.iovarFails ? WLC_GET_VAR : 0;
    });
    // Filled beforehand, so that the empty result of the case without a code can come only from
    // the call itself.
    char code[8] = "zzzzzzz";
    ASSERT_EQ(adWlanCountryGet("eth1", code, sizeof code), 0);
    EXPECT_STREQ(code, c.shown);
    EXPECT_EQ(nv("wl0_country_code"), c.nvCodeAfter);
    EXPECT_EQ(nv("wl0_country_rev"), c.nvRevAfter);
  }
}

TEST_F(Country, GetCutsToTheBufferAndChecksArguments) {
  nvSet("wl0_country_code", "EU");
  nvSet("wl0_country_rev", "79");
  simEdit([](wlsim::State& s) {
    snprintf(s.radio[0].countryCode, sizeof s.radio[0].countryCode, "EU");
    s.radio[0].countryRev = 79;
  });
  // Room for one letter and the terminator: GB is cut to "G" and the text still ends properly.
  char code[2];
  ASSERT_EQ(adWlanCountryGet("eth1", code, sizeof code), 0);
  EXPECT_STREQ(code, "G");
  EXPECT_EQ(adWlanCountryGet("eth1", nullptr, 8), -1);
  EXPECT_EQ(adWlanCountryGet("eth1", code, 0), -1);
  EXPECT_EQ(adWlanCountryGet(nullptr, code, sizeof code), -1);
  EXPECT_NE(adWlanCountryGet("wl0.99", code, sizeof code), 0);
}

// ---- Driver defaults ---------------------------------------------------------

class Defaults : public WlanTest {
 protected:
  // Runs the restore; gives what it printed on stdout.
  static std::string restore() {
    ::testing::internal::CaptureStdout();
    // The restore reports its progress on stdout; the capture lets a test compare that text in
    // full.
    adWlanDefaultsRestore();
    return ::testing::internal::GetCapturedStdout();
  }
};

// Every row of the code's tables, in order, against the rows as listed.
TEST_F(Defaults, TablesHoldEveryRowAsListed) {
  const std::vector<DefaultRow> listed = defaultRows();
  ASSERT_EQ(listed.size(), 155u);
  const auto rows = adWlanRouterDefaults();
  // One row more than listed: the table ends with a row whose name and value are null, which marks
  // the end for code that walks it.
  ASSERT_EQ(rows.size(), listed.size() + 1);
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + " " + listed[i].key);
    // Both pointers are checked with ASSERT before the comparisons, since comparing a null pointer
    // with a std::string is undefined.
    ASSERT_NE(rows[i].name, nullptr);
    ASSERT_NE(rows[i].value, nullptr);
    EXPECT_EQ(rows[i].name, listed[i].key);
    EXPECT_EQ(rows[i].value, listed[i].value);
    EXPECT_EQ(rows[i].flags, 0);
  }
  EXPECT_EQ(rows.back().name, nullptr);
  EXPECT_EQ(rows.back().value, nullptr);
  int wl = 0;
  for (const DefaultRow& d : listed) wl += d.key.starts_with("wl_") ? 1 : 0;
  EXPECT_EQ(wl, 127);  // the generic keys unset for each of the 256 units

  const std::vector<OverrideRow> overrides = overrideRows();
  ASSERT_EQ(overrides.size(), 6u);
  // The override table is built for the state of bit 0x100 in boardflags, so both states are
  // compared. Its six rows also end with a row without a name.
  for (bool bit : {false, true}) {
    SCOPED_TRACE(bit ? "bit 0x100 set" : "bit 0x100 clear");
    const auto o = adWlanRouterDefaultsOverride(bit);
    ASSERT_EQ(o.size(), overrides.size() + 1);
    for (size_t i = 0; i < overrides.size(); ++i) {
      ASSERT_NE(o[i].name, nullptr);
      ASSERT_NE(o[i].value, nullptr);
      EXPECT_EQ(o[i].name, overrides[i].key);
      EXPECT_EQ(o[i].value, overrides[i].value(bit)) << overrides[i].key;
      EXPECT_EQ(o[i].flags, 0);
    }
    EXPECT_EQ(o.back().name, nullptr);
  }
}

TEST_F(Defaults, WritesTheTableWithTheBoardOverrides) {
  struct Case {
    const char* boardflags;  // nullptr: missing
    const char* lanIfnames;
    const char* wanIfname;
    const char* lan1Ifnames;
  };
  // What counts is bit 0x100 and not the whole value: 0x110 has it, and so does 272 = 256 + 16,
  // while 0x10 doesn't. A missing or unreadable value is treated as if the bit were clear.
  const Case cases[] = {
      {nullptr, "eth0 eth2 eth3 eth4", "eth1", "wl0.1 wl0.2 wl0.3 wl1.1 wl1.2 wl1.3"},
      {"0x110", "", "eth0.1", "eth0.1"},
      {"272", "", "eth0.1", "eth0.1"},  // 0x110 written in decimal
      {"0x10", "eth0 eth2 eth3 eth4", "eth1", "wl0.1 wl0.2 wl0.3 wl1.1 wl1.2 wl1.3"},
      {"junk", "eth0 eth2 eth3 eth4", "eth1", "wl0.1 wl0.2 wl0.3 wl1.1 wl1.2 wl1.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boardflags ? c.boardflags : "(missing)");
    nvSet("boardflags", c.boardflags);
    restore();
    EXPECT_EQ(nv("lan_ifnames"), c.lanIfnames);
    EXPECT_EQ(nv("wan_ifname"), c.wanIfname);
    EXPECT_EQ(nv("wan_ifnames"), c.wanIfname);
    EXPECT_EQ(nv("lan1_ifnames"), c.lan1Ifnames);
    EXPECT_EQ(nv("lan_ifname"), "br0");
    EXPECT_EQ(nv("lan1_ifname"), "br1");
    // The case has no column for the bit; it is derived from the WAN name, which is eth0.1 exactly
    // in the cases where the bit is set.
    expectDefaultsWritten(std::string(c.wanIfname) == "eth0.1");
    EXPECT_EQ(nv("boardflags"), c.boardflags ? c.boardflags : "<unset>");
  }
}

TEST_F(Defaults, FixedKeysAndTheSecondBand) {
  restore();
  const std::pair<const char*, const char*> fixed[] = {
      {"router_disable", "1"}, {"os_name", "linux"}, {"os_version", "6.37.14.105"},
      {"os_date", "Jul 11 2017"}, {"wl_version", "6.37.14.105_e1.4.1 (r485445)"},
      {"is_modified", "0"}, {"ezc_version", "2"}, {"watchdog", "3000"},
      {"wl_nband", "2"}, {"wl1_nband", "1"}, {"wl_frag", "2346"}, {"nvram_version", "1"},
  };
  for (const auto& [key, value] : fixed) EXPECT_EQ(nv(key), value) << key;
  // Compared with each other and not with a number, because the value depends on the memory of the
  // machine that runs the test.
  EXPECT_EQ(nv("wl_txq_thresh"), nv("et_txq_thresh"));
}

TEST_F(Defaults, StaleDriverKeysAreGoneOthersStay) {
  // The restore clears units 0 to 255 and VAPs 0 to 15, so wl255.15 is the last one removed, while
  // wl0.16 and wl256 in the second list lie just outside and stay. The hardware address shows
  // another limit: it is removed for a unit (wl1) but kept for a VAP (wl0.1).
  const char* stale[] = {"wl0_frag",        "wl1_ssid",       "wl255_wme_ap_vo", "wl7_vifs",
                         "wl0.1_ssid",      "wl255.15_nas_dbg", "wl3.0_wpa_psk", "lan2_proto",
                         "lan255_stp",      "dhcp0_start",    "dhcp255_end",     "unbridged_ifnames",
                         "wl1_hwaddr",      "wl0_ifname",     "wl1.3_ifname"};
  for (const char* k : stale) nvSet(k, "old");
  const char* kept[] = {"et0macaddr", "pci/1/1/macaddr", "wl0.1_hwaddr", "rftestflag", "wl0.16_ssid",
                        "wl256_frag"};
  for (const char* k : kept) nvSet(k, "keep");
  nvSet("ure_disable", "0");

  restore();
  for (const char* k : stale) EXPECT_EQ(nv(k), "<unset>") << k;
  for (const char* k : kept) EXPECT_EQ(nv(k), "keep") << k;
  // Unset as a unit key, then written again from the table.
  EXPECT_EQ(nv("ure_disable"), "1");
}

TEST_F(Defaults, NvramVersionUpdate) {
  struct Case {
    const char* version;  // nullptr: missing
    const char* printed;
  };
  // The update message needs a stored version below 1. A missing key, the current version and a
  // higher one are passed over without it, and in all cases the key ends up as 1, so 5 is lowered
  // silently.
  const Case cases[] = {
      {"0", "Restoring defaults...NVRAM: Updating from 0 to 1\n"},
      {"-3", "Restoring defaults...NVRAM: Updating from -3 to 1\n"},
      {nullptr, "Restoring defaults..."},
      {"1", "Restoring defaults..."},
      {"5", "Restoring defaults..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version ? c.version : "(missing)");
    nvSet("nvram_version", c.version);
    EXPECT_EQ(restore(), c.printed);
    EXPECT_EQ(nv("nvram_version"), "1");
  }
}

TEST_F(Defaults, TxqThresholdFromMeminfo) {
  // The process id in the name keeps test runs at the same time from overwriting each other's
  // file.
  const fs::path file = fs::temp_directory_path() / ("wlan_meminfo." + std::to_string(getpid()));
  struct Case {
    const char* content;  // nullptr: no file
    int thresh;
  };
  const std::string longLine(300, 'x');
  // More than 32768 kB gives 1024, anything else 512, including a file that is missing, empty or
  // without a readable MemTotal. The line is found by its name, so a MemFree before it doesn't
  // count. A number too large to hold still counts as much memory, and -1 read as unsigned becomes
  // a huge value, so both give 1024.
  const Case cases[] = {
      {"MemTotal:\t\t  65536 kB\nMemFree: 1 kB\n", 1024},
      {"MemTotal:       32768 kB\n", 512},
      {"MemTotal:       32769 kB\n", 1024},
      {"MemTotal: 0 kB\n", 512},
      {"MemFree: 99999 kB\nMemTotal: 16384 kB\n", 512},
      {"MemFree: 99999 kB\n", 512},
      {"MemTotal: lots\n", 512},
      {"", 512},
      {nullptr, 512},
      {"MemTotal: 99999999999999999999 kB\n", 1024},
      {"MemTotal: -1 kB\n", 1024},  // taken as unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    // Removed first, so that the case without content really finds no file and not the one of the
    // previous case.
    fs::remove(file);
    if (c.content) std::ofstream(file) << c.content;
    EXPECT_EQ(adwlan::txqThresh(file.c_str()), c.thresh);
  }
  // A line of 300 characters stands before the one that matters. However the reader splits it, it
  // has to find MemTotal on the next line.
  std::ofstream(file) << longLine << "\nMemTotal: 65536 kB\n";
  EXPECT_EQ(adwlan::txqThresh(file.c_str()), 1024);
  fs::remove(file);
}

}  // namespace
