// The radio module inside a device, against small region files where the
// firmware keeps them: the start-up push, swRadioSetConfig's changes against
// the device's command log and the simulated chipset, the side and width a
// channel goes out with, the refusals, and the refit when the region changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/notify_events.h"
#include "core/adapters/wlan/adwlan.h"
#include "core/wireless/mssid.h"
#include "core/wireless/qos.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/notify.h"
#include "platform/rt/nvram.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog_sink.h"
#include "platform/wldrv/wlsim_state.h"
#include "tests/support/test_util.h"

namespace {

using Strings = std::vector<std::string>;

// The text is held as a string of its own, so an entry can still be read after the sink call that
// delivered it has returned.
struct Log {
  LogId id;
  std::string text;
};
// Grows with every entry the sink receives. A test that provokes the same message twice has to
// clear it in between, because textOf stops at the first match.
std::vector<Log> gLogs;
void recordLog(const SyslogEntry& e) { gLogs.push_back({e.logId, e.message}); }

// Keeps arrival order and duplicates, so comparing the result with a list checks the sequence and
// the count of the messages, not just their presence.
std::vector<LogId> logIds() {
  std::vector<LogId> ids;
  for (const Log& l : gLogs) ids.push_back(l.id);
  return ids;
}
// Gives the oldest entry with this ID. If there is none, the placeholder carries the ID in
// decimal, so a failed comparison shows which message was absent.
std::string textOf(LogId id) {
  for (const Log& l : gLogs)
    if (l.id == id) return l.text;
  return "<no " + std::to_string(id) + ">";
}

// Event 40 with what the radio and its record looked like when it came.
struct BandEvent {
  uint32_t type;
  uint8_t radioID;
  int up;               // the chipset's radio
  uint16_t regionCode;  // the stored record's
};
std::vector<BandEvent> gBandEvents;

// The -1 stays if the callback does not run, and it matches neither up (1) nor down (0).
int radioUp(int unit) {
  int up = -1;
  wlsim::withState(false, [&](wlsim::State& s) { up = s.radio[unit].up; });
  return up;
}
int qtxpower(int unit) {
  int q = -1;
  wlsim::withState(false, [&](wlsim::State& s) { q = s.radio[unit].qtxpower; });
  return q;
}
// Only meant for 0x20 and 0x50: any ID other than 0x20 yields unit 1.
int unitOf(uint8_t radioID) { return radioID == 0x20 ? 0 : 1; }

// Runs inside the notification and samples the chipset and the stored record at that moment. That
// is how a test can tell whether an event came before or after the radio was re-applied. The
// length is checked before the copy, and a failed ASSERT here leaves only this handler, not the
// running test.
void recordBandEvent(void* payload, int len) {
  ASSERT_EQ(len, 8);
  RadioChangeEvent ev;
  memcpy(&ev, payload, sizeof ev);
  RadioConfig r{};
  // The ID selects which record is read, so it has to be set before the call.
  r.radioID = ev.radioID;
  ucRadioGetConfig(&r);
  gBandEvents.push_back({ev.type, ev.radioID, radioUp(unitOf(ev.radioID)), r.regionCode});
}

// Rereads the whole log on each call. The log is never emptied here. Tests remember a line count
// and look at what lies beyond it.
std::vector<std::string> commandLog() {
  std::vector<std::string> lines;
  std::istringstream in(testutil::readFile("/tmp/log/commands.log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

RadioConfig stored(uint8_t radioID) {
  RadioConfig r{};
  r.radioID = radioID;
  EXPECT_EQ(swRadioGetConfig(&r), 0);
  return r;
}

// An unset key becomes a visible marker, which keeps it apart from a key set to an empty value and
// avoids building a string from a null pointer.
std::string nv(const char* key) {
  const char* v = nvram_get(key);
  return v ? v : "<unset>";
}

// The block of one interface in `wlsim show`.
std::string wlsimShow(const std::string& ifname) {
  const std::string all = testutil::runCommand("wlsim show");
  const size_t at = all.find("ifname=" + ifname + "\n");
  if (at == std::string::npos) return "";
  // The + 1 keeps the newline that ends the block's last line, which showHas needs to match that
  // line. With the name at 10 and the blank line's \n\n at 50, 41 characters are taken, the last
  // being the newline at 50.
  return all.substr(at, all.find("\n\n", at) - at + 1);
}
// Matches whole lines only: "up=1" is not found in "up=10" or in "backup=1". The block's first
// line has no newline before it, so it cannot be matched this way.
bool showHas(const std::string& block, const std::string& line) {
  return block.find("\n" + line + "\n") != std::string::npos;
}

constexpr uint16_t kFactory = 276;
constexpr LogId kInitOk = 0x70C00001, kEnabled = 0x50C10003, kInvalid = 0x40C00007, kModeChanged = 0x60C20011,
                kChannelChanged = 0x60C20012, kWidthChanged = 0x60C20013, kPowerChanged = 0x60C20014,
                kBeaconChanged = 0x60C20015, kFragChanged = 0x60C20018, kLoadBalanceOff = 0x60C10020,
                kBandUnsupported = 0x40B20010, kChannelToAuto = 0x40B20013, kBadFlag = 0x30B30014,
                kNo80 = 0x40B10012, kRegionSet = 0x50B10003, kRegionLoaded = 0x70B20009;

// The factory region: 2.4 GHz offsets of at most 3 and 2, so the lowest power is 6.
// France (250) has two 2.4 GHz channels and none at 5 GHz.
void writeFiles() {
  // The two largest offsets come from different rows, 3 from 2412 and 2 from 2422, so a limit
  // taken from a single row would not give the expected sum of 5. Channels 3 and 6 carry the same
  // flags, which lets a test show that the channel number decides the side. Channel 7 is left out
  // on purpose of the narrowing test.
  testutil::writeFile(REGION_FILE_2G,
                      "DE:276\n2412,0x30000,0,20,3,0\n2422,0x30000,0,20,0,2\n2437,0x30000,0,20,0,0\n"
                      "2462,0x50000,0,20,0,0\n2472,0x10000,0,17,0,0\n"
                      "FR:250\n2412,0x30000,0,16,0,0\n2437,0x30000,0,17,0,0\n");
  // The rows cover the width cases at 5 GHz: channel 36 reaches 80 MHz, 40 is used as upper, 52
  // stays at 20 MHz, and 149 has flags that draw the invalid flag message.
  testutil::writeFile(REGION_FILE_5G,
                      "DE:276\n5180,0x30100,0,23,0,0\n5200,0x50100,0,23,0,0\n5260,0x10100,0x2,20,0,0\n"
                      "5745,0x10000,0,20,0,0\n"
                      "FR:250\nempty\n");
}

// The module is started once for the whole suite, and its logs and commands are kept in static
// members. Stored records, chipset and region are then shared by all tests, so SetUp has to bring
// them back to the factory state before each one.
class Radio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The expected commands and values below hold only for this hardware: one radio per band,
    // 802.11ac, and TurboQAM, which accounts for the vht_features command on eth1.
    ASSERT_EQ(defaultRegionCode(), kFactory) << "the device is manufactured for DE276";
    ASSERT_EQ(getRadioNum2g(), 1);
    ASSERT_EQ(getRadioNum5g(), 1);
    ASSERT_EQ(getRadioSupport11ac(), 1);
    ASSERT_EQ(getRadioSupportTurboQAM(), 1);
    writeFiles();
    syslogSetSink(recordLog);
    ASSERT_EQ(notify_reg(NOTIFY_WLAN_RADIO_CHANGE, recordBandEvent, 10), 0);
    ASSERT_EQ(swRegionInit(), 0);
    // Drops what the region start logged, so startLogs holds the radio module's messages alone.
    gLogs.clear();
    // Together with startCommandsEnd this marks a half-open range of log lines, the commands
    // issued by swRadioModuleInit.
    startCommands = commandLog().size();
    ASSERT_EQ(swRadioModuleInit(), 0);
    startLogs = gLogs;
    startCommandsEnd = commandLog().size();
  }
  static void TearDownTestSuite() { syslogSetSink(nullptr); }

  // Also called by hand from the table-driven tests, to give each case a fresh start within one
  // test.
  void SetUp() override {
    writeFiles();
    mssidWepTkipSetAnswerForTest(nullptr);
    // The region goes first, because changing it re-applies the radios and may alter their
    // records.
    ASSERT_EQ(swRegionSetCode(kFactory), 0);
    // Both radios back to their factory records, applied.
    const RadioConfig current[] = {stored(0x20), stored(0x50)};
    // Changes the stored records only. The chipset still runs with the settings read into current
    // above.
    ASSERT_EQ(ucRadio_setFactory(), 0);
    for (const RadioConfig& now : current) {
      RadioConfig factory = stored(now.radioID);
      // Puts the old record back so that swRadioSetConfig sees a difference to apply. Had a test
      // left the power at 18, the store would already say 20 after the factory reset. Setting 20
      // would then count as no change, and the chipset would stay at 18.
      ASSERT_EQ(ucRadioSetConfig(&now), 0);
      ASSERT_EQ(swRadioSetConfig(&factory), 0) << int{now.radioID};
    }
    // Comes last, so that the messages, events and commands of the restore itself are not counted
    // as the test's own.
    gLogs.clear();
    gBandEvents.clear();
    mark_ = commandLog().size();
  }
  void TearDown() override { mssidWepTkipSetAnswerForTest(nullptr); }

  Strings commandsSinceMark() const {
    Strings all = commandLog();
    // The minimum keeps the start iterator within the log if it has become shorter than the mark,
    // in which case the result is empty.
    return Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end());
  }

  static inline std::vector<Log> startLogs;
  static inline size_t startCommands = 0, startCommandsEnd = 0;
  size_t mark_ = 0;
};

// Each radio logs its enabling and its load balancing state, and a single message closes the
// start.
TEST_F(Radio, StartPushesEveryRadioAsAChangeWould) {
  std::vector<LogId> ids;
  for (const Log& l : startLogs) ids.push_back(l.id);
  EXPECT_EQ(ids, (std::vector<LogId>{kEnabled, kLoadBalanceOff, kEnabled, kLoadBalanceOff, kInitOk}));
  // Read by index, since kEnabled occurs twice and textOf would return radio 1/0/1's text both
  // times.
  EXPECT_EQ(startLogs[0].text, "Enabled radio interface 1/0/1.");
  EXPECT_EQ(startLogs[2].text, "Enabled radio interface 1/1/1.");
  const Strings all = commandLog();
  const Strings start(all.begin() + static_cast<std::ptrdiff_t>(startCommands),
                      all.begin() + static_cast<std::ptrdiff_t>(startCommandsEnd));
  // Each radio: down, TurboQAM (2.4 GHz), up, the channel daemon, start.
  for (const char* want : {"wlconf eth1 down", "wl -i eth1 vht_features 1", "wlconf eth1 up 2>/dev/null",
                           "killall acsd", "acsd", "wlconf eth1 start", "wlconf eth2 down",
                           "wlconf eth2 up 2>/dev/null", "wlconf eth2 start"})
    EXPECT_NE(std::find(start.begin(), start.end(), want), start.end()) << want;
}

TEST_F(Radio, AFreshStartGivesTheFactorySettings) {
  // The factory 2.4 GHz power 20 goes out less the offsets 3 and 2: 15 (in quarter dB).
  const std::string eth1 = wlsimShow("eth1"), eth2 = wlsimShow("eth2");
  SCOPED_TRACE(eth1 + eth2);
  EXPECT_TRUE(showHas(eth1, "up=1"));
  EXPECT_TRUE(showHas(eth1, "radio=1"));
  EXPECT_TRUE(showHas(eth1, "country=EU/79"));
  EXPECT_TRUE(showHas(eth1, "qtxpower=60"));
  EXPECT_TRUE(showHas(eth2, "up=1"));
  // 92 quarter dB is 23, the largest 5 GHz power in the DE table, sent whole because the offsets
  // of that band are 0.
  EXPECT_TRUE(showHas(eth2, "qtxpower=92"));
  EXPECT_TRUE(showHas(eth2, "country=EU/79"));
  EXPECT_EQ(nv("wl0_chanspec"), "0");
  EXPECT_EQ(nv("wl1_chanspec"), "0");
  EXPECT_EQ(adWlanRadioModeGet("eth1"), 4);
  EXPECT_EQ(adWlanRadioModeGet("eth2"), 10);
}

// Commands and logs are compared as complete lists, so an extra, absent or reordered step fails. A
// new description is stored without touching the radio. Power and beacon need a plain restart,
// while channel, mode and width also restart the channel daemon before the final start. The
// fragment threshold message comes with every restart, even though no case changes that value.
TEST_F(Radio, EachKindOfChangeRunsItsPartOfTheRestart) {
  const Strings restart1 = {"wlconf eth1 down", "wl -i eth1 vht_features 1", "wlconf eth1 up 2>/dev/null",
                            "wlconf eth1 start"};
  const Strings withAcsd1 = {"wlconf eth1 down", "wl -i eth1 vht_features 1", "wlconf eth1 up 2>/dev/null",
                             "killall acsd",     "acsd",                      "wlconf eth1 start"};
  const Strings withAcsd2 = {"wlconf eth2 down", "wlconf eth2 up 2>/dev/null", "killall acsd", "acsd",
                             "wlconf eth2 start"};
  const struct {
    const char* name;
    uint8_t radioID;
    void (*change)(RadioConfig&);
    Strings commands;
    std::vector<LogId> logs;
  } cases[] = {
      {"description only", 0x20, [](RadioConfig& r) { strcpy(r.description, "lobby"); }, {}, {}},
      {"txPower only", 0x20, [](RadioConfig& r) { r.txPower = 18; }, restart1, {kPowerChanged, kFragChanged}},
      {"beacon only", 0x20, [](RadioConfig& r) { r.beacon = 200; }, restart1, {kBeaconChanged, kFragChanged}},
      {"channel", 0x20, [](RadioConfig& r) { r.channel = 6; }, withAcsd1, {kChannelChanged, kFragChanged}},
      {"mode and width", 0x50,
       [](RadioConfig& r) {
         r.mode = 9;
         r.chanWidth = 3;
       },
       withAcsd2, {kModeChanged, kWidthChanged, kFragChanged}},
      {"nothing", 0x50, [](RadioConfig&) {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets records, logs and the command mark, so a case does not see the changes of the one
    // before it.
    SetUp();
    RadioConfig r = stored(c.radioID);
    c.change(r);
    // Copied before the call, because swRadioSetConfig can write adjusted values back into its
    // argument. Comparing with r afterwards would hide such an adjustment.
    const RadioConfig want = r;
    ASSERT_EQ(swRadioSetConfig(&r), 0);
    EXPECT_EQ(commandsSinceMark(), c.commands);
    EXPECT_EQ(logIds(), c.logs);
    EXPECT_EQ(stored(c.radioID), want);
  }
}

TEST_F(Radio, ChangeLogsNameTheValueAndThePort) {
  RadioConfig r = stored(0x50);
  r.channel = 40;
  r.mode = 9;
  r.chanWidth = 3;
  r.beacon = 300;
  ASSERT_EQ(swRadioSetConfig(&r), 0);
  EXPECT_EQ(textOf(kModeChanged), "Changed radio mode to 802.11n/ac mixed on radio interface 1/1/1.");
  EXPECT_EQ(textOf(kChannelChanged), "Changed channel to 40 on radio interface 1/1/1.");
  EXPECT_EQ(textOf(kWidthChanged), "Changed channel width to 40MHz on radio interface 1/1/1.");
  EXPECT_EQ(textOf(kBeaconChanged), "Changed beacon period to 300 ms on radio interface 1/1/1.");
  EXPECT_EQ(textOf(kFragChanged), "Changed fragment threshold to 2346 on radio interface 1/1/1.");
  // Needed for the second kChannelChanged: without it textOf would still return the message about
  // channel 40.
  gLogs.clear();
  r.channel = 0;
  ASSERT_EQ(swRadioSetConfig(&r), 0);
  EXPECT_EQ(textOf(kChannelChanged), "Changed channel to auto on radio interface 1/1/1.");
}

TEST_F(Radio, ALowPowerIsRaisedAboveTheFactoryRegionsOffsets) {
  // Factory region 276, offsets at most 3 and 2: lowest 6, sent as 1 (6 quarter dB).
  RadioConfig r = stored(0x20);
  r.txPower = 4;
  ASSERT_EQ(swRadioSetConfig(&r), 0);
  // The raised value is written back to the caller's record as well as stored. The lowest power is
  // 3 + 2 + 1 = 6, which leaves 1 after the offsets.
  EXPECT_EQ(r.txPower, 6);
  EXPECT_EQ(stored(0x20).txPower, 6);
  EXPECT_EQ(qtxpower(0), 6);
  EXPECT_EQ(textOf(kPowerChanged), "Changed transmit power to 6 on radio interface 1/0/1.");
  // 12 goes out as 12 - 3 - 2; and 20 as the start-up sent it.
  r.txPower = 12;
  ASSERT_EQ(swRadioSetConfig(&r), 0);
  // Above the lowest step the driver value is four times the reduced power: 12 - 5 = 7, so 28. A
  // power of 1 is the exception, with 6 expected in place of 4.
  EXPECT_EQ(qtxpower(0), 7 * 4);
  r.txPower = 20;
  ASSERT_EQ(swRadioSetConfig(&r), 0);
  EXPECT_EQ(qtxpower(0), 15 * 4);
  // No offsets at 5 GHz: the power itself.
  RadioConfig f = stored(0x50);
  f.txPower = 1;
  ASSERT_EQ(swRadioSetConfig(&f), 0);
  EXPECT_EQ(f.txPower, 1);
  EXPECT_EQ(qtxpower(1), 6);
}

// The width sent is the requested one narrowed by what the channel's flags allow. Channel 13 with
// width 4 goes out as plain "13" at 20 MHz, and channel 52 with width 6 as plain "52". The record
// still keeps 4 and 6, so a later move to a wider channel can use them.
TEST_F(Radio, TheChannelsFlagsChooseSideAndWidth) {
  const struct {
    const char* name;
    uint8_t radioID, mode, width, channel;
    const char* chanspec;
    int widthRead;  // 1, 2, 3 for 20, 40, 80 MHz
  } cases[] = {
      {"2.4 GHz above 5: upper", 0x20, 4, 4, 6, "6u", 2},
      {"2.4 GHz up to 5: lower", 0x20, 4, 4, 3, "3l", 2},
      {"upper only", 0x20, 4, 3, 11, "11u", 2},
      {"20 MHz only", 0x20, 4, 4, 13, "13", 1},
      {"width 2 stays plain", 0x20, 4, 2, 6, "6", 1},
      {"802.11ac at 80 MHz", 0x50, 10, 6, 36, "36/80", 3},
      {"802.11ac at 40 MHz, upper", 0x50, 10, 3, 40, "40u", 2},
      {"802.11ac on a 20 MHz channel", 0x50, 10, 6, 52, "52", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    RadioConfig r = stored(c.radioID);
    r.mode = c.mode;
    r.chanWidth = c.width;
    r.channel = c.channel;
    ASSERT_EQ(swRadioSetConfig(&r), 0);
    EXPECT_EQ(nv(c.radioID == 0x20 ? "wl0_chanspec" : "wl1_chanspec"), c.chanspec);
    // Reads the width back through the adapter, as a second check beside the chanspec string.
    EXPECT_EQ(adWlanRadioChannelWidthGet(c.radioID == 0x20 ? "eth1" : "eth2"), c.widthRead);
    EXPECT_EQ(stored(c.radioID).chanWidth, c.width) << "the record keeps its width";
    EXPECT_EQ(stored(c.radioID).channel, c.channel);
    // An ordinary settings change raises no band event. Those belong to region changes.
    EXPECT_TRUE(gBandEvents.empty());
  }
  // A channel without a width the mode can use: logged, sent as it is.
  RadioConfig r = stored(0x50);
  // Channel 149's row lacks the 0x100 that the other 5 GHz rows carry. The call still returns 0
  // and only the log tells of it.
  r.channel = 149;
  ASSERT_EQ(swRadioSetConfig(&r), 0);
  EXPECT_EQ(textOf(kBadFlag), "Invalid channel flag 149(0x00010000) of region Germany.");
}

TEST_F(Radio, TheRegionNarrowsWhatItDoesNotAllow) {
  RadioConfig r = stored(0x20);
  r.channel = 7;  // not in the table
  ASSERT_EQ(swRadioSetConfig(&r), 0);
  // The caller sees the correction in its own record too: channel 0 means automatic selection.
  EXPECT_EQ(r.channel, 0);
  EXPECT_EQ(stored(0x20).channel, 0);
  EXPECT_EQ(textOf(kChannelToAuto), "Radio channel 7 not supported for current region Germany, adjust to auto.");
  EXPECT_EQ(nv("wl0_chanspec"), "0");
}

// A refused record must leave no trace but one log entry: no command runs and the stored record
// stays equal to the copy taken before the call.
TEST_F(Radio, InvalidRecordsChangeNothing) {
  // Answers 1 for whichever radio is asked, as if an SSID used WEP or TKIP. The first three cases
  // depend on this; the others are refused for their own values.
  mssidWepTkipSetAnswerForTest([](uint8_t) { return 1; });
  const struct {
    const char* name;
    uint8_t radioID;
    void (*change)(RadioConfig&);
  } cases[] = {
      {"802.11n only with WEP/TKIP", 0x20, [](RadioConfig& r) { r.mode = 2; r.chanWidth = 2; }},
      {"802.11ac only with WEP/TKIP", 0x50, [](RadioConfig& r) { r.mode = 8; }},
      {"802.11n/ac with WEP/TKIP", 0x50, [](RadioConfig& r) { r.mode = 9; }},
      {"power 0", 0x20, [](RadioConfig& r) { r.txPower = 0; }},
      {"power 31", 0x20, [](RadioConfig& r) { r.txPower = 31; }},
      {"width 6 in 802.11b/g/n", 0x20, [](RadioConfig& r) { r.chanWidth = 6; }},
      {"no such radio", 0x21, [](RadioConfig&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Logs and mark are reset by hand here. Calling SetUp, as the other tables do, would also
    // remove the WEP/TKIP answer these cases need.
    gLogs.clear();
    mark_ = commandLog().size();
    // There is no record for 0x21, so that case borrows the one of 0x20 and then overwrites the
    // ID.
    RadioConfig r = stored(c.radioID == 0x21 ? 0x20 : c.radioID);
    r.radioID = c.radioID;
    c.change(r);
    const RadioConfig before = stored(r.radioID == 0x21 ? 0x20 : r.radioID);
    EXPECT_EQ(swRadioSetConfig(&r), -1);
    EXPECT_EQ(commandsSinceMark(), Strings{});
    EXPECT_EQ(stored(before.radioID), before);
    // An unknown radio is reported under a different message ID than an invalid setting.
    EXPECT_EQ(logIds(), std::vector<LogId>{c.radioID == 0x21 ? 0x20C10008u : kInvalid});
  }
  // The same mode once no SSID uses WEP or TKIP.
  mssidWepTkipSetAnswerForTest(nullptr);
  RadioConfig r = stored(0x20);
  r.mode = 2;
  r.chanWidth = 2;
  EXPECT_EQ(swRadioSetConfig(&r), 0);
  EXPECT_EQ(swRadio11nOnly(0x20), 1);
  EXPECT_EQ(swRadioSetConfig(nullptr), -1);
}

// Channel 11 and power 20 are chosen so that France changes both: its table has only channels 1
// and 6 and a largest power of 17.
TEST_F(Radio, ARegionWithoutTheBandTakesItsRadioDown) {
  RadioConfig r = stored(0x20);
  r.channel = 11;  // France lacks it
  r.txPower = 20;
  ASSERT_EQ(swRadioSetConfig(&r), 0);
  gLogs.clear();
  mark_ = commandLog().size();

  ASSERT_EQ(swRegionSetCode(250), 0);
  // One event per radio, the 2.4 GHz radio first. The indexes below rely on that order.
  ASSERT_EQ(gBandEvents.size(), 2u);
  // 2.4 GHz: announced before its re-apply (still stored with the old region).
  EXPECT_EQ(gBandEvents[0].type, BAND_SUPPORTED);
  EXPECT_EQ(gBandEvents[0].radioID, 0x20);
  EXPECT_EQ(gBandEvents[0].regionCode, kFactory);
  // 5 GHz: announced after it is down and stored.
  EXPECT_EQ(gBandEvents[1].type, BAND_UNSUPPORTED);
  EXPECT_EQ(gBandEvents[1].radioID, 0x50);
  EXPECT_EQ(gBandEvents[1].up, 0);
  EXPECT_EQ(gBandEvents[1].regionCode, 250);

  const RadioConfig r2 = stored(0x20);
  EXPECT_EQ(r2.regionCode, 250);
  EXPECT_EQ(r2.channel, 0);
  EXPECT_EQ(r2.txPower, 17) << "capped at the band's largest power";
  EXPECT_EQ(stored(0x50).regionCode, 250);
  EXPECT_EQ(textOf(kChannelToAuto), "Radio channel 11 not supported for current region France, adjust to auto.");
  EXPECT_EQ(textOf(kBandUnsupported), "Radio band 5G not supported for current region France.");
  const std::vector<LogId> ids = logIds();
  // Loading the region's tables is logged before anything else, and the success message only after
  // both radios have been dealt with.
  EXPECT_EQ(ids.front(), kRegionLoaded);
  EXPECT_EQ(ids.back(), kRegionSet);

  const Strings cmds = commandsSinceMark();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "wlconf eth2 down"), cmds.end());
  // The 5 GHz radio is taken down and not brought up again, so its up command must be absent.
  EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "wlconf eth2 up 2>/dev/null"), cmds.end());
  const std::string eth1 = wlsimShow("eth1"), eth2 = wlsimShow("eth2");
  EXPECT_TRUE(showHas(eth2, "up=0")) << eth2;
  EXPECT_TRUE(showHas(eth1, "up=1")) << eth1;
  // France's own rows have offsets of 0, yet 3 and 2 are still subtracted: 17 - 5 = 12, times 4 is
  // 48.
  EXPECT_TRUE(showHas(eth1, "qtxpower=48")) << "17 less the factory offsets";

  // Back to a region with both bands: the 5 GHz radio is up again.
  gBandEvents.clear();
  ASSERT_EQ(swRegionSetCode(kFactory), 0);
  ASSERT_EQ(gBandEvents.size(), 2u);
  EXPECT_EQ(gBandEvents[1].type, BAND_SUPPORTED);
  EXPECT_EQ(radioUp(1), 1);
  EXPECT_EQ(stored(0x50).regionCode, kFactory);
}

// Covers the smaller calls in one test. The steps share state, so the order matters: the 5 GHz
// radio is enabled again before the later steps use it.
TEST_F(Radio, OtherOperations) {
  EXPECT_EQ(swRadioDisable(0x50), 0);
  EXPECT_EQ(stored(0x50).enable, 0u);
  EXPECT_EQ(radioUp(1), 0);
  // Disabling a radio that is already off counts as success.
  EXPECT_EQ(swRadioDisable(0x50), 0) << "already off";
  EXPECT_EQ(swRadioEnable(0x50), 0);
  EXPECT_EQ(stored(0x50).enable, 1u);
  EXPECT_EQ(radioUp(1), 1);
  EXPECT_EQ(swRadioEnable(0x30), -1);

  EXPECT_EQ(swRadioIsHT40Supported(2), 1);
  EXPECT_EQ(swRadioIsHT80Supported(5), 1);
  EXPECT_EQ(swRadioIsHT80Supported(2), 0);
  EXPECT_EQ(swRadioIsHT40Supported(3), 0);

  std::array<int32_t, 3> v{};
  // The results are the band's largest power and its two offsets, each the maximum over all of its
  // rows.
  EXPECT_EQ(swRadioGetRegionPowerLimit(kFactory, 2, &v[0], &v[1], &v[2]), 0);
  EXPECT_EQ(v, (std::array<int32_t, 3>{20, 3, 2}));
  EXPECT_EQ(swRadioGetRegionPowerLimit(kFactory, 3, &v[0], &v[1], &v[2]), -1);

  // Only this local copy is set to mode 3. swRadio11bgOnly judges the record it is given, while
  // swRadio11nOnly takes an ID and answers from the stored settings.
  RadioConfig bg = stored(0x20);
  bg.mode = 3;
  EXPECT_EQ(swRadio11bgOnly(&bg), 1);
  EXPECT_EQ(swRadio11bgOnly(nullptr), -1);
  EXPECT_EQ(swRadio11nOnly(0x20), 0);
  EXPECT_EQ(swRadio11nOnly(0x40), -1);

  WlanRadioStatus st{};
  EXPECT_EQ(swRadioGetStatus(0x20, &st), 0);
  EXPECT_EQ(st.up, 1);
  EXPECT_EQ(swRadioGetStatus(0x30, &st), -1);
  EXPECT_EQ(swRadioScan(nullptr), -1);

  // Moves the mark past the commands that disabling and enabling the radio have just caused.
  mark_ = commandLog().size();
  EXPECT_EQ(swRadioTXBFEnable(0x50, 0), 0);
  EXPECT_EQ(commandsSinceMark(), (Strings{"wlconf eth2 down", "wlconf eth2 up 2>/dev/null", "wlconf eth2 start"}));
  EXPECT_EQ(nv("wl1_txbf_bfr_cap"), "0");
  EXPECT_EQ(swRadioTXBFEnable(0x60, 1), -1);
  const uint8_t zero[6] = {};
  EXPECT_EQ(swRadioSetMac(zero), -1);
  RadioConfig none{};
  none.radioID = 0x40;
  EXPECT_EQ(swRadioGetConfig(&none), -1);
}

TEST_F(Radio, WmmGoesToTheDriverWithARestart) {
  WmmCfg w{};
  w.radioIdx = 1;
  w.wmm = 1;
  w.uapsd = 0;
  w.noAck = 1;
  // Entries 0 to 3 are the access point's categories and 4 to 7 the station's, each starting with
  // best effort and ending with voice. The values vary with i so that a mixed-up index shows.
  // Entry 3 has aifs 1 + 3 and txop 300, read back as "3 7 4 300 300", with the windows ahead of
  // aifs and the txop given twice. Entry 4 has aifs 1 and txop 400.
  for (int i = 0; i < 8; ++i) w.edca[i] = {static_cast<uint16_t>(1 + i % 4), 3, 7, static_cast<uint16_t>(100 * i)};
  ASSERT_EQ(swRadioQosSet(&w), 0);
  EXPECT_EQ(commandsSinceMark(), (Strings{"wlconf eth2 down", "wlconf eth2 up 2>/dev/null", "wlconf eth2 start"}));
  EXPECT_EQ(nv("wl1_wme"), "on");
  EXPECT_EQ(nv("wl1_wme_apsd"), "off");
  EXPECT_EQ(nv("wl1_wme_no_ack"), "on");
  EXPECT_EQ(nv("wl1_wme_ap_vo"), "3 7 4 300 300 off off");
  EXPECT_EQ(nv("wl1_wme_sta_be"), "3 7 1 400 400 off off");
  w.wmm = 0;
  ASSERT_EQ(swRadioQosSet(&w), 0);
  EXPECT_EQ(nv("wl1_wme"), "off");
  // Only the indexes 0 and 1 have a radio on this device, so 2 is refused, as is a null pointer.
  w.radioIdx = 2;
  EXPECT_EQ(swRadioQosSet(&w), -1);
  EXPECT_EQ(swRadioQosSet(nullptr), -1);
}

}  // namespace
