// The MAC block list and the RSSI filter at the console of a device running
// core and the CLI server, with a controller's threshold set through imicall:
// saved, a real reboot, the same running configuration byte for byte and the
// chipset holding the list and both filters again. Then the filter's own
// thread disconnects a weak station.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/cli/device_fixture.h"
#include "tests/support/test_util.h"

namespace {

using clitest::Device;
using clitest::Telnet;
using testing::HasSubstr;

// After a reboot this process's mappings are of the old boot: ask the tools.
std::string wlsim(const std::string& args) { return testutil::runCommand("wlsim " + args + " 2>&1"); }

std::string fifteen(const char* value) {
  std::string s = value;
  for (int i = 1; i < 15; ++i) s += std::string(",") + value;
  return s;
}

TEST(MacBlockRssiConsole, SavedAndRebootedTheListAndFiltersComeBackAndTheThreadKicks) {
  unlink("/mnt/rwfs/data/conf/config.mz");
  Device device;
  ASSERT_TRUE(device.start());
  {
    Telnet t;
    t.run("enable");
    t.run("configure terminal");
    EXPECT_EQ(t.run("mac-block mac 02:00:00:00:00:0g"), "Invalid mac format\n");
    t.run("interface dot11radio 1/1/1");
    // Typed thresholds keep -95..0 once the boot replay is done.
    EXPECT_EQ(t.run("rssi-filter threshold -96"), " Invalid threshold.\r\n");
    EXPECT_EQ(t.run("rssi-filter threshold 1"), "% Invalid input\r\n");
  }
  const std::string text = clitest::expectRoundTrip(device, [](Telnet& t) {
    for (const char* mac : {"02:00:00:00:00:0c", "02:00:00:00:00:0a", "02:00:00:00:00:0b"})
      EXPECT_EQ(t.run(std::string("mac-block mac ") + mac), "") << mac;
    t.run("interface dot11radio 1/1/1");
    EXPECT_EQ(t.run("rssi-filter enable"), "");
    EXPECT_EQ(t.run("rssi-filter threshold -72"), "");
    t.run("exit");
    const std::string out = testutil::runCommand(
        "imicall imi_keltocs_rssiFilterSet uint:radioId=0 uint:enable=1 int:threshold=-150 2>&1");
    EXPECT_THAT(out, HasSubstr("result: 0\n"));
  });
  EXPECT_THAT(text, HasSubstr("\r\nmac-block mac 02:00:00:00:00:0c\r\nmac-block mac 02:00:00:00:00:0a\r\n"
                              "mac-block mac 02:00:00:00:00:0b\r\n#\r\n"));
  EXPECT_THAT(text, HasSubstr("\r\ninterface dot11radio 1/0/1\r\nrssi-filter enable\r\nrssi-filter threshold -150\r\n"
                              "#\r\ninterface dot11radio 1/1/1\r\nrssi-filter enable\r\nrssi-filter threshold -72\r\n"
                              "#\r\n"));

  // The new boot's chipset got the list and both filters from the replay.
  const std::string all = wlsim("show");
  SCOPED_TRACE(all);
  EXPECT_THAT(all, HasSubstr("\nmacblocklist=02:00:00:00:00:0c 02:00:00:00:00:0a 02:00:00:00:00:0b\n"));
  EXPECT_THAT(wlsim("radio eth1"), HasSubstr("\nfilt_rx_mgmt_rssi=1\nfilt_rx_mgmt_rssi_thresh=" + fifteen("-150") + "\n"));
  EXPECT_THAT(wlsim("radio eth2"), HasSubstr("\nfilt_rx_mgmt_rssi=1\nfilt_rx_mgmt_rssi_thresh=" + fifteen("-72") + "\n"));
  {
    Telnet t;
    t.run("enable");
    EXPECT_EQ(t.run("show mac-block"), "% Invalid input\r\n") << "a word of the configuration mode";
    t.run("configure terminal");
    EXPECT_EQ(t.run("show mac-block"),
              "Total macblock list:\n02-00-00-00-00-0c\n02-00-00-00-00-0a\n02-00-00-00-00-0b\n");
    EXPECT_THAT(t.run("show rssi-filter"), HasSubstr(" interface:          1/1/1\r\n RSSI Filter:        Enabled\r\n"
                                                     " threshold:          -72\r\n"));
  }

  // The thread: a station at -80 under -72 on a 5 GHz SSID leaves within about 15 s.
  {
    Telnet t;
    t.run("enable");
    t.run("configure terminal");
    t.run("ssid weak dot11radio 1/1/1");
    EXPECT_EQ(t.run("status enable"), "");
  }
  std::string bssif;
  for (const char* candidate : {"wl1.1", "eth2", "wl1.2"})
    if (wlsim(std::string("vap ") + candidate).find("\nssid=weak\n") != std::string::npos) bssif = candidate;
  ASSERT_FALSE(bssif.empty()) << wlsim("show");
  ASSERT_EQ(system(("wlsim sta add " + bssif + " 02:00:00:00:77:01 rssi=-80,-80,0,0 >/dev/null").c_str()), 0);
  ASSERT_EQ(system(("wlsim sta add " + bssif + " 02:00:00:00:77:02 rssi=-60,-60,0,0 >/dev/null").c_str()), 0);
  // Five cycles of 3 s; the limit only guards against a hang.
  bool gone = false;
  for (int i = 0; i < 240 && !gone; ++i) {
    gone = wlsim("vap " + bssif).find("02:00:00:00:77:01") == std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(gone);
  EXPECT_THAT(wlsim("vap " + bssif), HasSubstr("02:00:00:00:77:02")) << "the strong station stays";
  EXPECT_THAT(testutil::readFile("/tmp/log/commands.log"),
              HasSubstr("wl -i " + bssif + " deauthenticate 02:00:00:00:77:01\n"));
}

}  // namespace
