// WMM and band steering at the console of a device running core and the CLI
// server: the lines typed in the radio and configuration modes, their show
// texts, the running configuration's order, and the round trip through save
// and a real reboot, after which the chipset holds the values again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/cli/device_fixture.h"
#include "tests/support/test_util.h"

namespace {

using clitest::Device;
using clitest::Telnet;
using testing::HasSubstr;

// After a reboot this process's mappings are of the old boot: ask the tools.
std::string nvramGet(const std::string& key) {
  std::string v = testutil::runCommand("nvram get " + key + " 2>/dev/null");
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

std::string wlsimShow() { return testutil::runCommand("wlsim show 2>&1"); }

// The lines of one interface's block of `wlsim show`.
std::string wlsimBlock(const std::string& all, const std::string& ifname) {
  const size_t at = all.find("ifname=" + ifname + "\n");
  if (at == std::string::npos) return "";
  return all.substr(at, all.find("\n\n", at) - at + 1);
}

const char* const kRadio0Block =
    "\r\ninterface dot11radio 1/0/1\r\n"
    "no wmm uapsd\r\n"
    "wmm no-ack\r\n"
    "wmm ap-edca best-effort cw cwmin 15 cwmax 127\r\n"
    "wmm sta-edca voice txoplimit 2000\r\n"
    "#\r\n"
    "interface dot11radio 1/1/1\r\n"
    "#\r\n";

TEST(QosConsole, TypedSavedAndRebootedTheSettingsComeBackAndReachTheChipset) {
  unlink("/mnt/rwfs/data/conf/config.mz");
  Device device;
  ASSERT_TRUE(device.start());
  {
    Telnet t;
    t.run("enable");
    t.run("configure terminal");
    t.run("interface dot11radio 1/0/1");
    // A value beyond the field is refused by the grammar; nothing changes.
    EXPECT_EQ(t.run("wmm ap-edca voice aifs 65536"), "% Invalid input\r\n");
    EXPECT_EQ(t.run("bandsteer threshold 41"), "% Invalid input\r\n");
  }
  const std::string text = clitest::expectRoundTrip(device, [](Telnet& t) {
    t.run("interface dot11radio 1/0/1");
    EXPECT_EQ(t.prompt(), "ap(config-if)#");
    for (const char* line : {"wmm ap-edca best-effort cw cwmin 15 cwmax 127", "wmm sta-edca voice txoplimit 2000",
                             "no wmm uapsd", "wmm no-ack"})
      EXPECT_EQ(t.run(line), "") << line;
    EXPECT_EQ(t.run("bandsteer enable"), "");
    EXPECT_EQ(t.run("bandsteer gap 6"), "");
  });
  EXPECT_THAT(text, HasSubstr(kRadio0Block));
  EXPECT_THAT(text, HasSubstr("\r\n#\r\nbandsteer enable\r\nbandsteer gap 6\r\n#\r\n"));
  // Producers of one priority run newest first: band steering registers after WMM.
  EXPECT_LT(text.find("bandsteer enable"), text.find("interface dot11radio 1/0/1\r\nno wmm"));

  // The replayed values are in the chipset of the new boot.
  EXPECT_EQ(nvramGet("wl0_wme_ap_be"), "15 127 3 0 0 off off");
  EXPECT_EQ(nvramGet("wl0_wme_sta_vo"), "3 7 2 2000 2000 off off");
  EXPECT_EQ(nvramGet("wl0_wme_apsd"), "off");
  EXPECT_EQ(nvramGet("wl0_wme_no_ack"), "on");
  EXPECT_EQ(nvramGet("wl0_wme"), "on");
  const std::string all = wlsimShow();
  const std::string eth1 = wlsimBlock(all, "eth1");
  SCOPED_TRACE(all);
  EXPECT_THAT(eth1, HasSubstr("\nwme=on\nwme_apsd=off\nwme_no_ack=on\n"));
  EXPECT_THAT(eth1, HasSubstr("\nwme_ap_be=15 127 3 0 0 off off\n"));
  EXPECT_THAT(eth1, HasSubstr("\nwme_sta_vo=3 7 2 2000 2000 off off\n"));
  EXPECT_THAT(all, HasSubstr("\nbs_enable=1\nbs_threshold=20\nbs_gap=6\nbs_maxreject=10\n"));

  Telnet t;
  t.run("enable");
  const std::string wmm = t.run("show wmm radio 0");
  EXPECT_THAT(wmm, HasSubstr("\r\nWi-Fi Multimedia(WMM): Enabled\r\n"));
  EXPECT_THAT(wmm, HasSubstr("\r\nData 2(Best Effort) \t3    \t15      \t127     \t0         \r\n"));
  EXPECT_THAT(wmm, HasSubstr("\r\nData 0(Voice)       \t2    \t3       \t7       \t2000      \r\n"));
  EXPECT_THAT(wmm, HasSubstr("\r\nNo Acknowledgement:\t\t\t\tEnabled\r\n"
                             "Unscheduled Automatic Power Save Delivery:\tDisabled\r\n"));
  EXPECT_EQ(t.run("show bandsteer"),
            "status: enable\nconnection threshold: 20\ndifference threshold: 6\nmax reject: 10\n\n");
}

}  // namespace
