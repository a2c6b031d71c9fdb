// The MAC block list inside a fresh device, this process standing for core:
// the driver's list and the disconnects on every SSID interface (disabled ones
// too) in the command log, a station really leaving the simulated chipset, the
// CLI and controller names with their refusals, the show text and the producer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/network/netif_ops.h"
#include "core/wireless/macblock.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "tests/support/test_util.h"
#include "tests/wireless/macblock_rssi_support.h"
#include "tests/wireless/imi_capture.h"

namespace {

using blocktest::commandLog;
using blocktest::Strings;

// Keeps just the log lines that concern the block list, so exact comparisons hold whatever other
// commands the SSID interfaces run. A line holding both words appears once.
Strings blockCommands(size_t mark) { return blocktest::commandsSince(mark, {"macblocklist", "deauthenticate"}); }

struct Reply {
  int rc;
  std::string text;
};
// Runs one registered name. A null mac leaves the parameter out, which is a different case from an
// empty text, and a negative operation is left out too, so the default of -1 stands for a missing
// one. The text holds each print followed by "|".
Reply call(const char* name, const char* mac, int operation = -1) {
  imi_param_t p;
  imi_param_clear(&p);
  if (mac) imi_param_set_str(&p, "mac", mac);
  if (operation >= 0) imi_param_set_int(&p, "operation", operation);
  Reply r{};
  r.text = wltest::callCaptured(name, &p, &r.rc);
  return r;
}

// The chipset's own view of the list. The leading line feed in the search ties the key to the
// start of a line, and 14 is the length of that line feed, the key and the "=". "?" means no such
// line, so it cannot be mistaken for an empty list, which gives "".
std::string chipsetBlockList() {
  const std::string all = testutil::runCommand("wlsim show 2>&1");
  const size_t at = all.find("\nmacblocklist=");
  return at == std::string::npos ? "?" : all.substr(at + 14, all.find('\n', at + 1) - at - 14);
}

// Radio and name are set before the defaults are requested. EXPECT is used because ASSERT returns
// without a value and so cannot stand in a function that returns one.
MssidConfig ssid(uint8_t radioID, const char* name) {
  MssidConfig s{};
  s.radioID = radioID;
  snprintf(s.essid, sizeof s.essid, "%s", name);
  EXPECT_EQ(swMssidConfigSetDefault(&s), 0);
  return s;
}

class MacBlock : public ::testing::Test {
 protected:
  // Runs once for the suite because startImi may be called only once a process. The SSIDs made
  // here stay for all tests, which rely on their interface names.
  static void SetUpTestSuite() {
    setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);
    // The callback captures nothing, since it only writes the static initResult; the first test
    // then checks that value.
    ASSERT_EQ(wltest::startImi([] { initResult = swMacBlockInit(); }), 0);
    ASSERT_EQ(swRegionInit(), 0);
    ASSERT_EQ(swRadioModuleInit(), 0);
    ASSERT_EQ(swNetifInit(), 0);
    ASSERT_EQ(mssidModuleInit(), 0);
    // Two live SSIDs and two disabled ones, one of each on each radio.
    for (auto [radio, name, live] : {std::tuple{0x20, "blk-a", true}, std::tuple{0x20, "blk-off", false},
                                     std::tuple{0x50, "blk-b", true}, std::tuple{0x50, "blk-off5", false}}) {
      // Live and disabled SSIDs come in by different calls. The order fixes the interfaces: radio
      // 0x20 yields eth1 and wl0.1, radio 0x50 yields eth2 and wl1.1.
      MssidConfig s = ssid(static_cast<uint8_t>(radio), name);
      ASSERT_EQ(live ? swMssidAddConfig(&s) : swMssidCliAddConfig(&s), 0) << name;
    }
  }
  void SetUp() override {
    ASSERT_EQ(swMacBlockClear(), 0);
    // Taken after the clear, so that commands run by the clear do not count as the test's own.
    mark = commandLog().size();
  }
  size_t mark = 0;
  // -2 remains if the registration callback never runs, which the first test would then report.
  static inline int initResult = -2;
};

TEST_F(MacBlock, AnAddDisconnectsFromEverySsidAndReachesTheChipset) {
  EXPECT_EQ(initResult, 0);
  // One station on each radio: the first gets blocked, the second shows that the others are left
  // alone.
  ASSERT_EQ(system("wlsim sta add eth1 02:aa:00:00:00:01 >/dev/null && wlsim sta add eth2 02:aa:00:00:00:02 "
                   ">/dev/null"),
            0);
  // Upper case is read; the driver gets the colon form in lower case.
  EXPECT_EQ(call("imi_cli_macblock_set", "02:AA:00:00:00:01").rc, 0);
  const std::string m = "02:aa:00:00:00:01";
  // The order is part of the check: first the list entry, then one disconnect for each of the four
  // SSIDs. A station disconnected before it was listed could join again.
  EXPECT_EQ(blockCommands(mark), (Strings{"wl macblocklist add " + m, "wl -i eth1 deauthenticate " + m,
                                          "wl -i wl0.1 deauthenticate " + m, "wl -i eth2 deauthenticate " + m,
                                          "wl -i wl1.1 deauthenticate " + m}));
  const std::string eth1 = testutil::runCommand("wlsim vap eth1 2>&1");
  EXPECT_EQ(eth1.find("02:aa:00:00:00:01"), std::string::npos) << eth1;
  EXPECT_NE(testutil::runCommand("wlsim vap eth2 2>&1").find("02:aa:00:00:00:02"), std::string::npos)
      << "another station stays";
  EXPECT_EQ(chipsetBlockList(), m);

  // Listed already: 0, and nothing reaches the driver.
  mark = commandLog().size();
  // The dash form names the same address as the colon form, so this counts as a duplicate.
  EXPECT_EQ(call("imi_cli_macblock_set", "02-aa-00-00-00-01").rc, 0);
  EXPECT_EQ(blockCommands(mark), Strings{});
}

TEST_F(MacBlock, DeletesKeepOrderAndAlwaysReachTheDriver) {
  for (const char* m : {"02:00:00:00:00:0a", "02:00:00:00:00:0b", "02:00:00:00:00:0c"})
    ASSERT_EQ(call("imi_cli_macblock_set", m).rc, 0);
  mark = commandLog().size();
  EXPECT_EQ(call("imi_cli_macblock_unset", "02:00:00:00:00:99").rc, 0) << "not listed";
  EXPECT_EQ(call("imi_cli_macblock_unset", "02:00:00:00:00:0a").rc, 0);
  // The unlisted address ending in 99 is sent to the driver as well, so a delete does not depend
  // on what the store holds.
  EXPECT_EQ(blockCommands(mark),
            (Strings{"wl macblocklist del 02:00:00:00:00:99", "wl macblocklist del 02:00:00:00:00:0a"}))
      << "a delete disconnects nobody";
  // The heading and each address are separate prints. This text uses dashes, while the producer
  // below writes colons.
  EXPECT_EQ(call("imi_cli_macblock_show", nullptr).text,
            "Total macblock list:\n|02-00-00-00-00-0b\n|02-00-00-00-00-0c\n|");
  EXPECT_EQ(chipsetBlockList(), "02:00:00:00:00:0b 02:00:00:00:00:0c");
  int rc = -1;
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "config_type", 1);
  EXPECT_EQ(wltest::callCaptured("imi_cli_macblock_config_get", &p, &rc),
            "mac-block mac 02:00:00:00:00:0b|mac-block mac 02:00:00:00:00:0c|");
  EXPECT_EQ(rc, 1);
  imi_param_set_int(&p, "config_type", 6);
  EXPECT_EQ(wltest::callCaptured("imi_cli_macblock_config_get", &p, &rc), "");
  EXPECT_EQ(rc, -1);

  // The clear flushes the driver first, then the store; nobody is disconnected.
  mark = commandLog().size();
  EXPECT_EQ(call("imi_cli_macblock_clear", nullptr).rc, 0);
  EXPECT_EQ(blockCommands(mark), Strings{"wl macblocklist clear"});
  EXPECT_EQ(call("imi_cli_macblock_show", nullptr).text, "Total macblock list:\n|");
  EXPECT_EQ(chipsetBlockList(), "");
  imi_param_set_int(&p, "config_type", 1);
  EXPECT_EQ(wltest::callCaptured("imi_cli_macblock_config_get", &p, &rc), "") << "an empty list saves no line";
}

TEST_F(MacBlock, TextsThatAreNoAddressAndBadOperationsChangeNothing) {
  // Each text breaks one rule: empty, five octets, a digit that is not hex, seven octets, mixed
  // separators, single digits, then a stray space or line feed at an end.
  for (const char* bad : {"", "02:00:00:00:00", "02:00:00:00:00:0g", "02:00:00:00:00:01:02", "02:00-00:00:00:01",
                          "2:0:0:0:0:1", " 02:00:00:00:00:01", "02:00:00:00:00:01 ", "ff:ff:ff:ff:ff:ff\n"}) {
    EXPECT_EQ(call("imi_cli_macblock_set", bad).text, "Invalid mac format\n|") << bad;
    EXPECT_EQ(call("imi_cli_macblock_unset", bad).rc, -1) << bad;
    // Operation 0 is a valid one, so only the address can cause the refusal.
    EXPECT_EQ(call("imi_keltocs_macblock_set", bad, 0).rc, -1) << bad;
  }
  EXPECT_EQ(call("imi_cli_macblock_set", nullptr).text, "Invalid mac format\n|") << "no parameter";
  // The controller: 0 adds, 1 deletes, anything else is refused before any action.
  for (int op : {2, 7}) {
    // The address is valid here, so only the operation is at fault, and the empty text shows that
    // this refusal prints nothing.
    const Reply r = call("imi_keltocs_macblock_set", "02:00:00:00:00:21", op);
    EXPECT_EQ(r.rc, -1) << op;
    EXPECT_EQ(r.text, "") << op;
  }
  EXPECT_EQ(call("imi_keltocs_macblock_set", "02:00:00:00:00:21").rc, -1) << "no operation";
  // The mark dates from SetUp, so this one check covers all refusals above.
  EXPECT_EQ(blockCommands(mark), Strings{});
  EXPECT_EQ(call("imi_cli_macblock_show", nullptr).text, "Total macblock list:\n|");

  const Reply add = call("imi_keltocs_macblock_set", "02:00:00:00:00:21", 0);
  EXPECT_EQ(add.rc, 0);
  EXPECT_EQ(add.text, "");
  // One address is listed at this moment, so the empty answer does not come from an empty list.
  EXPECT_EQ(call("imi_keltocs_macblock_get", nullptr).text, "") << "answers nothing";
  EXPECT_EQ(call("imi_keltocs_macblock_set", "02:00:00:00:00:21", 1).rc, 0);
  EXPECT_EQ(call("imi_cli_macblock_show", nullptr).text, "Total macblock list:\n|");
  // The log now holds six matching lines: the add, four disconnects and the delete.
  EXPECT_EQ(blockCommands(mark).front(), "wl macblocklist add 02:00:00:00:00:21");
  EXPECT_EQ(blockCommands(mark).back(), "wl macblocklist del 02:00:00:00:00:21");
}

}  // namespace
