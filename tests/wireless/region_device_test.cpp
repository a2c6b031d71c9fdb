// The region module inside a device: start-up and swRegionSetCode against small
// region files put where the firmware keeps them, with a recording subscriber
// of the region event and a recording log sink.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/notify_events.h"
#include "core/wireless/region.h"
#include "platform/rt/notify.h"
#include "platform/rt/syslog_sink.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

namespace {

// The ids as the region's messages are listed.
constexpr LogId kInitOk = 0x70B00001, kSetRegion = 0x50B10003, kLoadFailed = 0x20B00007,
                kInvalidCode = 0x30B10008, kLoaded = 0x70B20009;

// Ids in the order they were logged. The sink is a plain function, so it needs a global to write
// to, and tests clear this list to see just their own messages.
std::vector<LogId> gLogs;
// One delivery of the region event, copied out so that it can be examined after the publisher has
// returned.
struct Event {
  int len;
  std::unique_ptr<RegionInfo> payload;
  uint16_t storedDuring;  // the store's code while the subscriber ran
};
std::vector<Event> gEvents;

// The parameters are ignored: there is one region for the device, so nothing has to be selected.
int regionCfgHandler(imi_conn_env* env, imi_param_t*) { return ucRegion_setCfg(env); }
void registerNames() { imi_function_register(1, "test_region_cfg", regionCfgHandler); }
// The running-configuration line, through a real IMI call as the builder makes it.
std::string regionCfgLines() {
  int rc = -2;
  const std::string lines = wltest::callCaptured("test_region_cfg", nullptr, &rc);
  EXPECT_EQ(rc, 0);
  return lines;
}

void recordLog(const SyslogEntry& e) { gLogs.push_back(e.logId); }

// Runs inside swRegionSetCode, while the change is still under way. Reading the store at this
// moment records which code other modules would see during the event. A payload of unexpected size
// is not copied: the entry keeps its length and an all-zero record, so the checks on it fail
// without reading past the buffer.
void recordEvent(void* payload, int len) {
  Event ev{len, std::make_unique<RegionInfo>(), 0};
  if (len == static_cast<int>(sizeof(RegionInfo))) memcpy(ev.payload.get(), payload, sizeof(RegionInfo));
  auto stored = std::make_unique<RegionInfo>();
  ucRegionGetConfig(stored.get());
  ev.storedDuring = stored->regionCode;
  gEvents.push_back(std::move(ev));
}

std::unique_ptr<RegionInfo> stored() {
  auto r = std::make_unique<RegionInfo>();
  EXPECT_EQ(swRegionGetConfig(r.get()), 0);
  return r;
}

// Builds the expected record straight from the files, without the store or an event. The code is
// the one input, and the call fills in both band tables. It reads the files as they are now, so
// the fixture's files must still be in place.
std::unique_ptr<RegionInfo> freshLoad(uint16_t code) {
  auto r = std::make_unique<RegionInfo>();
  r->regionCode = code;
  EXPECT_EQ(ucRegionUpdateInfo(r.get()), 0);
  return r;
}

// Compares raw bytes, including padding and unused channel slots. That works because the records
// compared start zeroed by make_unique; one left uninitialised could differ although its fields
// agree.
bool sameRecord(const RegionInfo& a, const RegionInfo& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Sections of the fixture files; the factory region gets one too.
std::string file2(uint16_t factory) {
  std::string s =
      "US:841\n2412,0x30000,0,30,0,0\n2462,0x50000,0,30,-2,0\n"
      "FR:250\n2412,0x10000,0,20,0,0\n2417,0x10000,0,20,0,0\n";
  // The second entry has a negative offset: 20 with -3 gives the maxPower 17 that the start test
  // expects for channel 6. In the 841 section, 30 with -2 gives 28 in the same way.
  return "F:" + std::to_string(factory) + "\n2412,0x30000,0,20,0,0\n2437,0x70000,0,20,-3,0\n2472,0x50000,0,20,0,0\n" + s;
}
std::string file5(uint16_t factory) {
  // Region 250 has 2.4 GHz channels but is marked "empty" here, which differs from a region that
  // has no section in either file.
  std::string s =
      "US:841\n5180,0x30100,0,23,0,0\n5745,0x30100,0,30,0,0\n5825,0x10000,0,30,0,0\n"
      "FR:250\nempty\n";
  return "F:" + std::to_string(factory) + "\n5180,0x30100,0,23,0,0\n5260,0x30100,0x2,20,0,0\n" + s;
}

class Region : public ::testing::Test {
 protected:
  // The order matters. The installed files are read before writeFiles overwrites them, and the
  // sink and the subscriber are in place before swRegionInit so that its messages are caught. They
  // are saved in initLogs because SetUp clears gLogs before each test. The factory code must
  // differ from 841 and 250, or the fixture files would hold two sections for one code.
  static void SetUpTestSuite() {
    factory = defaultRegionCode();
    ASSERT_NE(factory, 841);
    ASSERT_NE(factory, 250);
    installed2 = testutil::readFile(REGION_FILE_2G);
    installed5 = testutil::readFile(REGION_FILE_5G);
    writeFiles();
    syslogSetSink(recordLog);
    ASSERT_EQ(notify_reg(NOTIFY_WLAN_REGION_CHANGE, recordEvent, 10), 0);
    ASSERT_EQ(swRegionInit(), 0);
    initLogs = gLogs;
    ASSERT_EQ(wltest::startImi(registerNames), 0);
  }
  static void TearDownTestSuite() { syslogSetSink(nullptr); }
  // Returning to the factory region can itself log and raise an event, so the records are cleared
  // after it. The files are written first because a test may have removed them, and the change
  // needs both.
  void SetUp() override {
    writeFiles();
    ASSERT_EQ(swRegionSetCode(factory), 0);
    gLogs.clear();
    gEvents.clear();
  }
  static void writeFiles() {
    testutil::writeFile(REGION_FILE_2G, file2(factory));
    testutil::writeFile(REGION_FILE_5G, file5(factory));
  }
  static inline uint16_t factory = 0;
  static inline std::vector<LogId> initLogs;
  static inline std::string installed2, installed5;
};

// The entry numbers follow from the fixture: 2437 MHz is channel (2437 - 2407) / 5 = 6, and 5260
// MHz is channel (5260 - 5000) / 5 = 52. Start-up logs one message and no separate "loaded" one.
TEST_F(Region, StartHoldsTheFactoryRegion) {
  EXPECT_EQ(initLogs, std::vector<LogId>{kInitOk});
  if (!regionIsFixed()) {
    EXPECT_EQ(factory, 276) << "neither flash nor product information names a region";
  }
  const auto r = stored();
  EXPECT_EQ(r->regionCode, factory);
  EXPECT_TRUE(sameRecord(*r, *freshLoad(factory)));
  EXPECT_EQ(r->band2g.band, 2);
  EXPECT_EQ(r->band5g.band, 5);
  ASSERT_EQ(r->band2g.chanNum, 3);
  EXPECT_EQ(r->band2g.chan[1].channel, 6);
  EXPECT_EQ(r->band2g.chan[1].maxPower, 17);
  ASSERT_EQ(r->band5g.chanNum, 2);
  EXPECT_EQ(r->band5g.chan[1].channel, 52);
  EXPECT_EQ(r->band5g.chan[1].flags2, REGION_CHAN_DFS);
}

// Setting the code already in force succeeds without loading the files, so kLoaded is absent and
// subscribers are not disturbed.
TEST_F(Region, TheCurrentCodeOnlyLogs) {
  EXPECT_EQ(swRegionSetCode(factory), 0);
  EXPECT_EQ(gLogs, std::vector<LogId>{kSetRegion});
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(Region, AnUnknownCodeFailsBeforeAnyFileIsRead) {
  const auto before = stored();
  // Without the files, a read would log a load failure instead.
  ASSERT_EQ(remove(REGION_FILE_2G), 0);
  ASSERT_EQ(remove(REGION_FILE_5G), 0);
  // The two ends of the 16-bit range are included, as well as 1 and 999, which pass for ordinary
  // numbers but name no country.
  for (uint16_t code : {0, 1, 999, 65535}) {
    gLogs.clear();
    EXPECT_EQ(swRegionSetCode(code), -1) << code;
    EXPECT_EQ(gLogs, std::vector<LogId>{kInvalidCode}) << code;
  }
  EXPECT_TRUE(gEvents.empty());
  EXPECT_TRUE(sameRecord(*stored(), *before));
}

TEST_F(Region, AMissingFileFailsWithoutEventOrChange) {
  const auto before = stored();
  for (const char* missing : {REGION_FILE_2G, REGION_FILE_5G}) {
    SCOPED_TRACE(missing);
    // Restores the file removed in the previous round, so that exactly one is missing each time.
    // Either one alone must make the whole change fail.
    writeFiles();
    ASSERT_EQ(remove(missing), 0);
    gLogs.clear();
    EXPECT_EQ(swRegionSetCode(841), -1);
    EXPECT_EQ(gLogs, std::vector<LogId>{kLoadFailed});
    EXPECT_TRUE(gEvents.empty());
    EXPECT_TRUE(sameRecord(*stored(), *before));
  }
}

TEST_F(Region, AChangeAnnouncesTheNewTablesBeforeStoringThem) {
  ASSERT_EQ(swRegionSetCode(841), 0);
  EXPECT_EQ(gLogs, (std::vector<LogId>{kLoaded, kSetRegion}));
  ASSERT_EQ(gEvents.size(), 1u);
  // The reference points into gEvents and is dead after the clear() further down, so checks
  // through ev have to stay above it.
  const Event& ev = gEvents[0];
  // The size is written as a number on purpose of this check: any change to the layout of
  // RegionInfo that alters its size shows up here.
  EXPECT_EQ(ev.len, 3708);
  EXPECT_EQ(ev.storedDuring, factory) << "the store changes after the subscribers ran";
  EXPECT_TRUE(sameRecord(*ev.payload, *freshLoad(841)));
  EXPECT_EQ(ev.payload->regionCode, 841);
  EXPECT_EQ(ev.payload->band2g.chanNum, 2);
  EXPECT_EQ(ev.payload->band2g.chan[1].maxPower, 28);
  EXPECT_EQ(ev.payload->band5g.chanNum, 3);
  EXPECT_TRUE(sameRecord(*stored(), *ev.payload));

  // A region without 5 GHz channels: an empty table, still a change.
  gEvents.clear();
  ASSERT_EQ(swRegionSetCode(250), 0);
  ASSERT_EQ(gEvents.size(), 1u);
  // By now the earlier change has been stored, so this subscriber sees 841 and not the factory
  // code.
  EXPECT_EQ(gEvents[0].storedDuring, 841);
  EXPECT_EQ(gEvents[0].payload->band2g.chanNum, 2);
  EXPECT_EQ(gEvents[0].payload->band5g.chanNum, 0);
  EXPECT_EQ(gEvents[0].payload->band5g.band, 5);

  // A region the files lack: empty tables, no failure.
  gEvents.clear();
  // 392 is accepted as a country code although the fixture has no section for it. Unknown codes
  // such as 999 are stopped earlier and return -1.
  ASSERT_EQ(swRegionSetCode(392), 0);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].payload->band2g.chanNum, 0);
  EXPECT_EQ(gEvents[0].payload->band5g.chanNum, 0);
}

TEST_F(Region, RunningConfigNamesOnlyANonFactoryRegion) {
  EXPECT_EQ(regionCfgLines(), "");
  ASSERT_EQ(swRegionSetCode(841), 0);
  EXPECT_EQ(regionCfgLines(), "wlan-country-code US|");
  ASSERT_EQ(swRegionSetCode(factory), 0);
  // Going back to the factory code removes the line again: the output depends on the current
  // region, not on whether it was ever changed.
  EXPECT_EQ(regionCfgLines(), "");
}

TEST_F(Region, ChannelByIndex) {
  EXPECT_EQ(swRegionGetChannelByIndex(2, 0), 1);
  EXPECT_EQ(swRegionGetChannelByIndex(2, 2), 13);
  EXPECT_EQ(swRegionGetChannelByIndex(5, 1), 52);
  // The pairs lie just outside the tables: index 3 follows the three 2.4 GHz channels, index 2
  // follows the two 5 GHz ones, and 3 and 0 are no bands.
  for (auto [band, index] : {std::pair{2, 3}, {2, -1}, {5, 2}, {3, 0}, {0, 0}})
    EXPECT_EQ(swRegionGetChannelByIndex(band, index), -1) << band << " " << index;
  EXPECT_EQ(swRegionGetConfig(nullptr), -1);
  EXPECT_EQ(ucRegion_setCfg(nullptr), -1);
}

TEST_F(Region, TheDeviceStartInstallsTheShippedFiles) {
  // The copies were taken before the fixture replaced the files, so this compares what the device
  // had at start, not the test's own text.
  EXPECT_EQ(installed2, testutil::readFile(std::string(REGION_DATA_DIR) + "/REG_DOMAIN2"));
  EXPECT_EQ(installed5, testutil::readFile(std::string(REGION_DATA_DIR) + "/REG_DOMAIN5"));
  EXPECT_FALSE(installed2.empty());
}

}  // namespace
