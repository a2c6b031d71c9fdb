// The RSSI filter inside a fresh device, this process standing for core: the
// thread's cycle run one at a time against the real station table with
// stations injected into the simulated chipset at chosen signals, the driver
// commands of each switch and threshold, the CLI and controller names, the
// show text and the producer.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/network/netif_ops.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "core/wireless/rssi_filter.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog_sink.h"
#include "tests/support/test_util.h"
#include "tests/wireless/macblock_rssi_support.h"
#include "tests/wireless/imi_capture.h"

namespace {

using blocktest::commandLog;
using blocktest::Strings;

// Guards gLogs: recordLog appends from whichever thread logs, takeLogs empties from the test's
// thread, and both hold this lock while they touch the vector.
std::mutex gMutex;
std::vector<std::pair<LogId, std::string>> gLogs;
// Installed as the syslog sink for the suite. It keeps the id and the text of an entry and drops
// the rest, so the tests compare exactly those two.
void recordLog(const SyslogEntry& e) {
  std::lock_guard lock(gMutex);
  gLogs.emplace_back(e.logId, e.message);
}
// Hands over what was logged since the previous call and leaves the list empty, both under one
// lock, so a message lands in one result and not in two. A caller that wants a clean start calls
// it and ignores the result.
std::vector<std::pair<LogId, std::string>> takeLogs() {
  std::lock_guard lock(gMutex);
  return std::exchange(gLogs, {});
}

// The mark is a size of the command log taken earlier. The first fragment is common to the switch
// command and the threshold commands, so both kinds show up here in the order they were sent;
// unrelated driver commands are left out.
Strings filterCommands(size_t mark) { return blocktest::commandsSince(mark, {"filt_rx_mgmt", "deauthenticate"}); }

// The sixteen commands expected when a filter goes on: the switch first, then one threshold
// command for each index 0 to 14. The value carries the index above the low 16 bits, and `low` is
// the threshold as four hex digits of two's complement: -95 is 65536 - 95 = 65441 = 0xffa1, so
// index 10 gives 0xaffa1.
Strings enableCommands(const std::string& ifname, const char* low) {
  Strings out{"wl -i " + ifname + " filt_rx_mgmt_rssi 1"};
  for (int i = 0; i < 15; ++i) {
    char v[32];
    snprintf(v, sizeof v, "0x%x%s", i, low);
    // Index 0 is written without its digit, 0xffa1 and not 0x0ffa1, because the commands are
    // compared as text and not as numbers.
    out.push_back("wl -i " + ifname + " filt_rx_mgmt_rssi_thresh " + (i == 0 ? std::string("0x") + low : v));
  }
  return out;
}

struct Reply {
  int rc;
  std::string text;
};
// Runs a handler by name with signed integer parameters and returns its code beside its captured
// text. A parameter left out of the list is really absent from the block, which is how the tests
// for a missing port or threshold are made.
Reply call(const char* name, const std::vector<std::pair<const char*, int32_t>>& ints = {}) {
  imi_param_t p;
  imi_param_clear(&p);
  for (const auto& [n, v] : ints) imi_param_set_int(&p, n, v);
  Reply r{};
  r.text = wltest::callCaptured(name, &p, &r.rc);
  return r;
}
// Separate from call() because this handler is given radioId and enable as unsigned parameters,
// with just the threshold signed.
Reply controller(uint32_t radio, uint32_t enable, int32_t threshold) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_uint(&p, "radioId", radio);
  imi_param_set_uint(&p, "enable", enable);
  imi_param_set_int(&p, "threshold", threshold);
  Reply r{};
  r.text = wltest::callCaptured("imi_keltocs_rssiFilterSet", &p, &r.rc);
  return r;
}

// The record is selected by the radio index, so that field has to be filled in before the read.
// EXPECT is used since a fatal ASSERT can't appear in a function that returns a value.
RssiFilterCfg stored(uint32_t radio) {
  RssiFilterCfg c{};
  c.radio = radio;
  EXPECT_EQ(swRssiFilterGetCfg(&c), 0);
  return c;
}

// Puts the same signal in the first two of the four rssi values and 0 in the others. Calling it
// again for a station already present gives that station a new signal, which the tests use to turn
// a weak station strong. A failed ASSERT ends this helper but not the test that called it.
void station(const std::string& ifname, const std::string& mac, int rssi) {
  const std::string cmd = "wlsim sta add " + ifname + " " + mac + " rssi=" + std::to_string(rssi) + "," +
                          std::to_string(rssi) + ",0,0 >/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}
void leave(const std::string& ifname, const std::string& mac) {
  ASSERT_EQ(system(("wlsim sta del " + ifname + " " + mac + " >/dev/null").c_str()), 0);
}
// Searches the simulator's listing as plain text, so the case of the letters matters: the tests
// pass the lower-case address they injected, although the driver command prints it in upper case.
bool associated(const std::string& ifname, const std::string& mac) {
  return testutil::runCommand("wlsim vap " + ifname + " 2>&1").find(mac) != std::string::npos;
}

// The modules are started once for the suite and keep their state between tests; SetUp brings back
// the factory settings, gives the test empty tables and removes leftover stations. Each cycle is
// an explicit call, so a test decides exactly how many have passed.
class RssiFilter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before any module starts, so that code reading the variable during start-up already
    // finds it.
    setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);
    // Installed ahead of the modules, so their start-up messages go to gLogs as well; SetUp throws
    // them away before a test looks.
    syslogSetSink(recordLog);
    // The store and the names, without the thread: the tests run the cycles.
    ASSERT_EQ(wltest::startImi([] { rssiFilterRegisterNames(); }), 0);
    ASSERT_EQ(ucRssiFilterInit(), 0);
    ASSERT_EQ(swRegionInit(), 0);
    ASSERT_EQ(swRadioModuleInit(), 0);
    ASSERT_EQ(swNetifInit(), 0);
    ASSERT_EQ(mssidModuleInit(), 0);
    // One SSID for each radio, addressed by port: 0x20 for 2.4 GHz and 0x50 for 5 GHz. The tests
    // meet the same radios as eth1 and eth2, and the filter's records know them as index 0 and 1.
    for (auto [radio, name] : {std::pair{0x20, "weak-2g"}, std::pair{0x50, "weak-5g"}}) {
      MssidConfig s{};
      s.radioID = static_cast<uint8_t>(radio);
      snprintf(s.essid, sizeof s.essid, "%s", name);
      ASSERT_EQ(swMssidConfigSetDefault(&s), 0);
      ASSERT_EQ(swMssidAddConfig(&s), 0) << name;
    }
  }
  // Takes the sink away before the process ends, so that a message logged during exit doesn't
  // reach gLogs after its destruction.
  static void TearDownTestSuite() { syslogSetSink(nullptr); }
  // The log and the mark are reset last, because the factory reset and the removal of stations may
  // log messages and send commands that don't belong to the test.
  void SetUp() override {
    ASSERT_EQ(ucRssiFilter_setFactory(), 0);
    counts = rssiFilterCountTableNew();
    ASSERT_TRUE(counts);
    // Room for the maximum number of stations on all radios together, since one cycle can read the
    // stations of both.
    sta = mssidStaTableNew(getRadioMaxSta() * getRadioNum());
    ASSERT_TRUE(sta);
    // No station of an earlier test stays associated.
    for (const char* ifname : {"eth1", "eth2"}) {
      // The whole listing is captured before the loop starts, so removing stations doesn't disturb
      // the lines still to be read. A station line is "sta=" followed by the address: 4 characters
      // are skipped and 17 taken, six pairs of digits and five colons.
      std::istringstream in(testutil::runCommand(std::string("wlsim vap ") + ifname));
      for (std::string l; std::getline(in, l);)
        if (l.rfind("sta=", 0) == 0) leave(ifname, l.substr(4, 17));
    }
    takeLogs();
    mark = commandLog().size();
  }
  // One pass of the filter. The result is the number of stations disconnected in that pass, or -1
  // when both filters are off.
  int cycle() { return rssiFilterCycle(counts.get(), sta.get()); }
  // Switches the filter of a radio on through the store. The initializer follows the record's
  // field order: enable, radio index, threshold.
  void on(uint32_t radio, int32_t threshold) {
    const RssiFilterCfg c{1, radio, threshold};
    ASSERT_EQ(swRssiFilterSetCfg(&c), 0);
  }
  // Weak cycles counted so far, per station. It has to survive from one cycle to the next within a
  // test, as a station is disconnected on the strength of several cycles; a new table for each
  // test keeps counts from leaking.
  RssiFilterCountPtr counts;
  // Working table that a cycle fills with the stations it reads.
  MssidTablePtr<MssidStaTable> sta;
  // Position in the command log from which filterCommands reads. Tests move it forward to leave
  // earlier commands out of a comparison.
  size_t mark = 0;
};

TEST_F(RssiFilter, AStationWeakForFiveCyclesIsDisconnectedInTheFifth) {
  on(0, -70);
  station("eth1", "02:ab:cd:00:00:01", -75);
  station("eth1", "02:ab:cd:00:00:02", -70);  // equal to the threshold: not weak
  mark = commandLog().size();
  // With the threshold at -70, the station at -75 gains one count per cycle and stands at 4 after
  // the loop, still associated. The table holding one entry shows that the station at exactly -70
  // was not added.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(cycle(), 0) << i;
    ASSERT_EQ(counts->num, 1u) << i;
    EXPECT_EQ(counts->rssiFilterCount[0].count, static_cast<uint32_t>(i));
  }
  EXPECT_TRUE(associated("eth1", "02:ab:cd:00:00:01"));
  // The fifth weak cycle reaches the limit: the count of disconnected stations is 1, one
  // deauthenticate is sent, and the entry leaves the table, so a station that returns starts from
  // nothing.
  EXPECT_EQ(cycle(), 1);
  EXPECT_EQ(filterCommands(mark), Strings{"wl -i eth1 deauthenticate 02:AB:CD:00:00:01"});
  EXPECT_FALSE(associated("eth1", "02:ab:cd:00:00:01"));
  EXPECT_EQ(counts->num, 0u);
  // Six cycles are one more than a disconnect needs, so a station wrongly counted at the threshold
  // would have been dropped by now.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cycle(), 0);
  EXPECT_EQ(counts->num, 0u) << "the station at the threshold is never counted";
  EXPECT_TRUE(associated("eth1", "02:ab:cd:00:00:02"));
}

TEST_F(RssiFilter, AStrongSampleOrAnAbsenceStartsTheCountAgain) {
  on(1, -70);
  const std::string strong = "02:ab:cd:00:00:11", away = "02:ab:cd:00:00:12";
  station("eth2", strong, -80);
  station("eth2", away, -80);
  // Both stations stand at 4, one weak cycle short of being disconnected.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(cycle(), 0);
  // One station is now above the threshold and the other is gone. A single cycle in this state
  // must remove both entries.
  station("eth2", strong, -60);
  leave("eth2", away);
  EXPECT_EQ(cycle(), 0);
  EXPECT_EQ(counts->num, 0u);
  station("eth2", strong, -80);
  station("eth2", away, -80);
  // Had the old count of 4 survived, the first of these cycles would have made it 5 and returned
  // 1. Four cycles returning 0 prove that counting began again.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(cycle(), 0) << "five more weak cycles are needed";
  EXPECT_TRUE(associated("eth2", strong));
  // Both stations reach five in the same cycle, so both are dropped and the result is 2.
  EXPECT_EQ(cycle(), 2);
  EXPECT_FALSE(associated("eth2", strong));
  EXPECT_FALSE(associated("eth2", away));
}

TEST_F(RssiFilter, FiltersOffReadNoStationAndSwitchingOneOffForgetsOnlyItsRadio) {
  station("eth1", "02:ab:cd:00:00:21", -90);
  station("eth2", "02:ab:cd:00:00:22", -90);
  // A marker value no real read would leave: if it is still there after the cycle, the station
  // table was not refilled.
  sta->count = 12345;
  EXPECT_EQ(cycle(), -1);
  EXPECT_EQ(sta->count, 12345u) << "no station read with both filters off";
  on(0, -70);
  on(1, -70);
  EXPECT_EQ(cycle(), 0);
  ASSERT_EQ(counts->num, 2u);
  // Radio 1 goes off while both stations stand at 1. The next cycle drops its entry and still
  // raises the one of radio 0 to 2.
  const RssiFilterCfg off{0, 1, -70};
  ASSERT_EQ(swRssiFilterSetCfg(&off), 0);
  EXPECT_EQ(cycle(), 0);
  ASSERT_EQ(counts->num, 1u);
  EXPECT_EQ(counts->rssiFilterCount[0].radio, 0u);
  EXPECT_EQ(counts->rssiFilterCount[0].count, 2u);
}

TEST_F(RssiFilter, SwitchAndThresholdSendTheDriverCommandsOnce) {
  // Port 0x50 is the 5 GHz radio, index 1.
  EXPECT_EQ(call("imi_cli_rssiFilterEnable", {{"radioPort", 0x50}, {"rssiFilter-enable", 1}}).rc, 0);
  // Switching on sends the factory threshold along with the switch: -95 is 0xffa1.
  EXPECT_EQ(filterCommands(mark), enableCommands("eth2", "ffa1"));
  EXPECT_EQ(takeLogs(), (std::vector<std::pair<LogId, std::string>>{{0x51410003, "Radio 1 enabled RssiFilter."}}));
  mark = commandLog().size();
  // The same request again succeeds but changes nothing, so it sends no command and writes no log
  // line.
  EXPECT_EQ(call("imi_cli_rssiFilterEnable", {{"radioPort", 0x50}, {"rssiFilter-enable", 1}}).rc, 0);
  EXPECT_EQ(filterCommands(mark), Strings{}) << "already on";
  EXPECT_TRUE(takeLogs().empty());

  // A new threshold on a filter that is on repeats the full sequence, switch included: -80 is
  // 0xffb0. The mark needn't move, since the repeated request before it sent nothing.
  EXPECT_EQ(call("imi_cli_rssiFilterThreshold", {{"radioPort", 0x50}, {"threshold", -80}}).rc, 0);
  EXPECT_EQ(filterCommands(mark), enableCommands("eth2", "ffb0"));
  EXPECT_EQ(takeLogs(),
            (std::vector<std::pair<LogId, std::string>>{{0x61410005, "Set RssiFilter parameters of radio 1 OK."}}));
  // Radio 0 has not been touched and still shows the factory values, which confirms that the
  // change stayed on its own radio.
  EXPECT_EQ(call("imi_cli_showRssiFilter").text,
            "\r\n| interface:          1/0/1\r\n| RSSI Filter:        Disabled\r\n| threshold:          -95\r\n|\r\n|"
            "\r\n| interface:          1/1/1\r\n| RSSI Filter:        Enabled\r\n| threshold:          -80\r\n|\r\n|");
  // Read back from the simulated chipset, to show that the fifteen encoded values are taken as -80
  // at each index. The line breaks around the searched text make it match a whole line and not
  // part of a longer one.
  const std::string chip = testutil::runCommand("wlsim radio eth2");
  EXPECT_NE(chip.find("\nfilt_rx_mgmt_rssi=1\n"), std::string::npos) << chip;
  EXPECT_NE(chip.find("\nfilt_rx_mgmt_rssi_thresh=-80,-80,-80,-80,-80,-80,-80,-80,-80,-80,-80,-80,-80,-80,-80\n"),
            std::string::npos)
      << chip;

  // Off: one command; the threshold of a filter that is off is sent again with the off switch.
  mark = commandLog().size();
  EXPECT_EQ(call("imi_cli_rssiFilterEnable", {{"radioPort", 0x50}, {"rssiFilter-enable", 0}}).rc, 0);
  EXPECT_EQ(call("imi_cli_rssiFilterThreshold", {{"radioPort", 0x50}, {"threshold", -60}}).rc, 0);
  EXPECT_EQ(filterCommands(mark), (Strings{"wl -i eth2 filt_rx_mgmt_rssi 0", "wl -i eth2 filt_rx_mgmt_rssi 0"}));
  EXPECT_NE(testutil::runCommand("wlsim radio eth2").find("\nfilt_rx_mgmt_rssi=0\n"), std::string::npos);
}

TEST_F(RssiFilter, RefusedValuesReachNeitherTheDriverNorTheStore) {
  // Each case has one bad or absent parameter. Port 0x120 is the one to watch: cut to a byte it
  // would become 0x20, a valid port, so the range has to be checked before the value is narrowed.
  // Threshold 1 lies just above the highest accepted value, 0.
  const struct {
    const char* name;
    const char* handler;
    std::vector<std::pair<const char*, int32_t>> params;
    const char* text;
  } cases[] = {
      {"port 0x51: radio index 2", "imi_cli_rssiFilterEnable", {{"radioPort", 0x51}, {"rssiFilter-enable", 1}},
       " Invalid radio index.\r\n|"},
      {"band 3", "imi_cli_rssiFilterThreshold", {{"radioPort", 0x30}, {"threshold", -70}},
       " Invalid radio index.\r\n|"},
      {"no port", "imi_cli_rssiFilterEnable", {{"rssiFilter-enable", 1}}, " Invalid radio index.\r\n|"},
      {"port beyond a byte", "imi_cli_rssiFilterEnable", {{"radioPort", 0x120}, {"rssiFilter-enable", 1}},
       " Invalid radio index.\r\n|"},
      {"threshold 1", "imi_cli_rssiFilterThreshold", {{"radioPort", 0x20}, {"threshold", 1}}, " Invalid threshold.\r\n|"},
      // Before the boot replay is done the replay's range holds (this process replays nothing).
      {"threshold -201", "imi_cli_rssiFilterThreshold", {{"radioPort", 0x20}, {"threshold", -201}},
       " Invalid threshold.\r\n|"},
      {"no threshold", "imi_cli_rssiFilterThreshold", {{"radioPort", 0x20}}, " Invalid threshold.\r\n|"},
  };
  for (const auto& c : cases) {
    const Reply r = call(c.handler, c.params);
    EXPECT_EQ(r.rc, -1) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
  // The factory value is already stored, so this succeeds without a command. Together with the
  // refused cases it adds nothing to the list compared below.
  EXPECT_EQ(call("imi_cli_rssiFilterThreshold", {{"radioPort", 0x20}, {"threshold", -95}}).rc, 0) << "-95: unchanged";
  EXPECT_EQ(call("imi_cli_rssiFilterThreshold", {{"radioPort", 0x20}, {"threshold", 0}}).rc, 0);
  EXPECT_EQ(stored(0).threshold, 0);
  // The one command since the test began comes from storing 0 on a filter that is off. It also
  // shows that none of the refused cases reached the driver.
  EXPECT_EQ(filterCommands(mark), Strings{"wl -i eth1 filt_rx_mgmt_rssi 0"});

  // The controller: the driver step's range while on, any value while off, no reply.
  mark = commandLog().size();
  takeLogs();
  // The controller may go down to -150 here: 65536 - 150 = 65386 = 0xff6a.
  const Reply deep = controller(0, 1, -150);
  EXPECT_EQ(deep.rc, 0);
  EXPECT_EQ(deep.text, "");
  EXPECT_EQ(stored(0).threshold, -150);
  EXPECT_EQ(filterCommands(mark), enableCommands("eth1", "ff6a"));
  // Refused for the threshold, then for the radio index. Both must leave the stored -150 as it
  // was.
  EXPECT_EQ(controller(0, 1, -201).rc, -1);
  EXPECT_EQ(controller(2, 1, -70).rc, -1);
  EXPECT_EQ(stored(0).threshold, -150);
  // With enable 0 the range isn't applied, so even -500 is accepted and stored.
  EXPECT_EQ(controller(0, 0, -500).rc, 0);
  EXPECT_EQ(stored(0).threshold, -500);
  EXPECT_EQ(stored(0).enable, 0u);
  EXPECT_EQ(takeLogs(), (std::vector<std::pair<LogId, std::string>>{
                            {0x61410005, "Set RssiFilter parameters of radio 0 OK."},
                            {0x31410006, "Failed to set RssiFilter parameters of radio 0."},
                            {0x31410006, "Failed to set RssiFilter parameters of radio 2."},
                            {0x61410005, "Set RssiFilter parameters of radio 0 OK."}}));
  // The same record again is sent again.
  mark = commandLog().size();
  // Unlike the CLI switch, which stays silent when nothing changes, the controller sends the off
  // command again for an identical record.
  EXPECT_EQ(controller(0, 0, -500).rc, 0);
  EXPECT_EQ(filterCommands(mark), Strings{"wl -i eth1 filt_rx_mgmt_rssi 0"});
}

TEST_F(RssiFilter, TheProducerPrintsOnlyRadiosWhoseFilterIsOn) {
  // Radio 0 gets a threshold other than the factory's but stays off, so the text below would show
  // it if the producer went by changed values and not by the switch.
  const RssiFilterCfg offLow{0, 0, -80};
  ASSERT_EQ(swRssiFilterSetCfg(&offLow), 0);
  on(1, -72);
  int rc = -1;
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "config_type", 1);
  EXPECT_EQ(wltest::callCaptured("imi_cli_rssiFilter_config_get", &p, &rc),
            "interface dot11radio 1/1/1|rssi-filter enable|rssi-filter threshold -72|#|");
  EXPECT_EQ(rc, 0);
  // Radio 0 is switched on after radio 1, yet its block comes first: the output follows the radio
  // index, not the order of the changes.
  on(0, -150);
  EXPECT_EQ(wltest::callCaptured("imi_cli_rssiFilter_config_get", &p, &rc),
            "interface dot11radio 1/0/1|rssi-filter enable|rssi-filter threshold -150|#|"
            "interface dot11radio 1/1/1|rssi-filter enable|rssi-filter threshold -72|#|");
  // A config type the producer doesn't serve gives an empty text and -1, even though both filters
  // are on.
  imi_param_set_int(&p, "config_type", 6);
  EXPECT_EQ(wltest::callCaptured("imi_cli_rssiFilter_config_get", &p, &rc), "");
  EXPECT_EQ(rc, -1);
}

}  // namespace
