// The radio store inside a device: factory records by the product profile and
// the region files, the radioID checks, the power limits of a region and the
// lines of each radio's running-configuration block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/profile.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

namespace {

// Runs the radio store on a device and checks its factory records, its lookups by radioID, the
// region power limits and the running-configuration lines. The suite writes small region files,
// starts the region store, then the radio store, then registers radioCfgHandler so that lines can
// be fetched through an IMI call. Before each test the default profile, the region files and the
// factory records are put back, in that order, because the factory records are computed from the
// other two. Tests then change a record, the profile or a file and compare what the store gives
// back.
int radioCfgHandler(imi_conn_env* env, imi_param_t* params) {
  int32_t n = -1;
  imi_param_get_int(params, "radioIndex", &n);
  return ucRadio_setCfg(env, n);
}
void registerNames() { imi_function_register(1, "test_radio_cfg", radioCfgHandler); }

// The radio number travels as the "radioIndex" parameter to radioCfgHandler, whose result comes
// back in rc. In the returned text each line ends with '|', so "power 23|" is one line.
std::string radioLines(int radioNum, int* rc) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "radioIndex", radioNum);
  return wltest::callCaptured("test_radio_cfg", &p, rc);
}

// radioID selects the record and must be set before the call. A failed read is reported but does
// not stop the test, which then goes on with whatever r holds.
RadioConfig stored(uint8_t radioID) {
  RadioConfig r{};
  r.radioID = radioID;
  EXPECT_EQ(ucRadioGetConfig(&r), 0) << int{radioID};
  return r;
}

// The profile file with one key changed, named by AP_PROFILE.
void useProfile(const std::string& key, const std::string& value) {
  const std::string path = "/tmp/radio_store_profile";
  std::string text = testutil::readFile("/mnt/morvane/etc/profile");
  // This takes the first match anywhere in the text, so a key that is also the tail of an earlier
  // key would change the wrong line.
  const size_t at = text.find(key + "=");
  // A failure here leaves this helper but not the calling test, which carries on with the old
  // profile.
  ASSERT_NE(at, std::string::npos) << key;
  // The replaced range stops before the newline, so the next key keeps its own line. On a last
  // line without a newline the count is clamped to the end of the text.
  text.replace(at, text.find('\n', at) - at, key + "=" + value);
  testutil::writeFile(path, text);
  setenv("AP_PROFILE", path.c_str(), 1);
  profileReload();
}
void defaultProfile() {
  unsetenv("AP_PROFILE");
  profileReload();
}

class RadioStore : public ::testing::Test {
 protected:
  // The tests rely on one radio per band, 0x20 and 0x50, and on a profile with 802.11ac. The files
  // are written before the two inits so that start-up already meets the fixture's regions.
  static void SetUpTestSuite() {
    ASSERT_EQ(getRadioNum2g(), 1);
    ASSERT_EQ(getRadioNum5g(), 1);
    ASSERT_EQ(getRadioSupport11ac(), 1);
    writeFiles();
    ASSERT_EQ(ucRegionInit(), 0);
    ASSERT_EQ(ucRadioInit(), 0);
    ASSERT_EQ(wltest::startImi(registerNames), 0);
  }
  void SetUp() override {
    defaultProfile();
    writeFiles();
    ASSERT_EQ(ucRadio_setFactory(), 0);
  }
  static void writeFiles() {
    const std::string head = "F:" + std::to_string(defaultRegionCode()) + "\n";
    // The 841 section comes first with larger numbers, so reading the wrong section would show.
    // The factory section spreads its maxima over its entries: 20 from the second, 1 from the
    // first and 2 from the second, which gives 20, 1, 2 for the 2.4 GHz band.
    testutil::writeFile(REGION_FILE_2G, "US:841 2412,0x30000,0,30,9,9\n" + head +
                                            "2412,0x30000,0,18,1,0\n2437,0x70000,0,20,-3,2\n2472,0x50000,0,19,0,1\n");
    testutil::writeFile(REGION_FILE_5G, head + "5180,0x30100,0,23,3,2\n5260,0x30100,0x2,20,0,0\n");
  }
};

TEST_F(RadioStore, FactoryRecordsFollowTheProfile) {
  const struct {
    const char* ac;
    uint8_t mode5, width5;
  } cases[] = {{"1", 10, 6}, {"0", 7, 4}};
  // Without 802.11ac the 5 GHz record falls back from mode 10 with width 6 to mode 7 with width 4,
  // while the 2.4 GHz record stays the same in both rounds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ac);
    useProfile("radio_support_11ac", c.ac);
    ASSERT_EQ(ucRadio_setFactory(), 0);
    // Fields not set below, such as channel and description, are thereby expected to be zero.
    RadioConfig want{};
    want.radioID = 0x20;
    want.regionCode = defaultRegionCode();
    want.enable = 1;
    want.mode = 4;
    want.chanWidth = 4;
    // This is the largest power in the section as written. The offsets 1 and 2 of the same band
    // are not added.
    want.txPower = 20;
    want.beacon = static_cast<uint32_t>(getRadioBcnPeriod());
    want.dtim = static_cast<uint32_t>(getRadioDtimPeriod());
    want.rts = static_cast<uint32_t>(getRadioRtsThr());
    want.frag = static_cast<uint32_t>(getRadioFragThr());
    want.reserved1 = 1;
    want.wmm = 1;
    EXPECT_EQ(stored(0x20), want);
    want.radioID = 0x50;
    want.mode = c.mode5;
    want.chanWidth = c.width5;
    want.txPower = 23;
    EXPECT_EQ(stored(0x50), want);
  }
  // The profile's periods and thresholds, not built-in numbers.
  useProfile("radio_bcn_period", "250");
  ASSERT_EQ(ucRadio_setFactory(), 0);
  EXPECT_EQ(stored(0x20).beacon, 250u);
}

TEST_F(RadioStore, AMissingRegionFileGivesPowerZero) {
  // SetUp has already stored power 23 for this radio, so the 0 below proves that the record was
  // rebuilt. The missing file does not make the factory reset fail.
  ASSERT_EQ(remove(REGION_FILE_5G), 0);
  ASSERT_EQ(ucRadio_setFactory(), 0);
  EXPECT_EQ(stored(0x50).txPower, 0);
  EXPECT_EQ(stored(0x20).txPower, 20);
}

TEST_F(RadioStore, RegionPowerLimit) {
  const uint16_t code = defaultRegionCode();
  std::array<int32_t, 3> v{};
  EXPECT_EQ(ucRadioGetRegionPowerLimit(code, 0x20, &v[0], &v[1], &v[2]), 0);
  EXPECT_EQ(v, (std::array<int32_t, 3>{20, 1, 2}));
  v = {};
  EXPECT_EQ(ucRadioGetRegionPowerLimit(code, 0x50, &v[0], &v[1], &v[2]), 0);
  EXPECT_EQ(v, (std::array<int32_t, 3>{23, 3, 2}));
  // Three different negative values show whether an output was written at all. A region without a
  // section counts as success, and a missing file as failure, but both leave the outputs alone.
  v = {-1, -2, -3};
  EXPECT_EQ(ucRadioGetRegionPowerLimit(250, 0x20, &v[0], &v[1], &v[2]), 0);
  EXPECT_EQ(v, (std::array<int32_t, 3>{-1, -2, -3})) << "no section: untouched";
  ASSERT_EQ(remove(REGION_FILE_2G), 0);
  EXPECT_EQ(ucRadioGetRegionPowerLimit(code, 0x20, &v[0], &v[1], &v[2]), -1);
  EXPECT_EQ(v, (std::array<int32_t, 3>{-1, -2, -3})) << "no file: untouched";
}

TEST_F(RadioStore, OnlyTheProductsRadiosHaveRecords) {
  for (uint8_t id : {0x21, 0x51, 0x30, 0x00, 0x2f}) {
    // The rest of the record is a stored, accepted one, so the -1 can come from the id alone. The
    // whole byte has to match: 0x21 and 0x2f are refused although they share the upper digit of
    // 0x20.
    RadioConfig r = stored(0x20);
    r.radioID = id;
    EXPECT_EQ(ucRadioGetConfig(&r), -1) << int{id};
    EXPECT_EQ(ucRadioSetConfig(&r), -1) << int{id};
  }
  EXPECT_EQ(ucRadioGetConfig(nullptr), -1);
  EXPECT_EQ(ucRadioSetConfig(nullptr), -1);
  RadioConfig r = stored(0x50);
  r.channel = 36;
  ASSERT_EQ(ucRadioSetConfig(&r), 0);
  EXPECT_EQ(stored(0x50), r);
  EXPECT_EQ(stored(0x20).channel, 0) << "the other radio's record is untouched";
}

TEST_F(RadioStore, RecordsCompareFieldByField) {
  RadioConfig a, b;
  memset(&a, 0xAA, sizeof a);  // different padding, same fields
  memset(&b, 0x55, sizeof b);
  a = b = stored(0x20);
  // The assignment above may have copied the padding too and made the two records identical, so
  // one padding byte is made different again before comparing.
  memset(reinterpret_cast<char*>(&a) + 1, 0x11, 1);  // the byte after radioID pads regionCode
  EXPECT_EQ(a, b);
  b.reserved0 = 1;
  EXPECT_NE(a, b) << "a reserved field is part of the record";
}

TEST_F(RadioStore, RunningConfigLines) {
  // The first width line follows from the factory mode. Mode 10 takes widths 2, 3, 5 and 6, so
  // width 4 on the 5 GHz radio prints ht20, then ht20-40 after the mode's place. Mode 4 takes 2, 3
  // and 4, so width 3 on the 2.4 GHz radio prints ht40 at once. Width 2 is ht20 itself and needs
  // no second line.
  const struct {
    const char* name;
    int radioNum;
    void (*change)(RadioConfig&);
    std::string want;
  } cases[] = {
      {"factory 2.4 GHz", 0, [](RadioConfig&) {}, ""},
      {"factory 5 GHz: power against 20", 1, [](RadioConfig&) {}, "power 23|"},
      // "auto" is the band's factory width; a width the factory mode refuses
      // replays as 20 MHz first and its own word after the mode line.
      {"width 4 on an 802.11ac 5 GHz radio", 1, [](RadioConfig& r) { r.chanWidth = 4; },
       "channel-width ht20|channel-width ht20-40|power 23|"},
      {"width 6 on a 2.4 GHz radio", 0, [](RadioConfig& r) { r.chanWidth = 6; },
       "channel-width ht20|channel-width ht20-40-80|"},
      {"mode 7 with width 4 on an 802.11ac 5 GHz radio", 1, [](RadioConfig& r) { r.mode = 7; r.chanWidth = 4; },
       "channel-width ht20|radio-mode dot11na|channel-width ht20-40|power 23|"},
      {"mode 7 with width 2", 1, [](RadioConfig& r) { r.mode = 7; r.chanWidth = 2; },
       "channel-width ht20|radio-mode dot11na|power 23|"},
      {"every line, shutdown last", 0,
       [](RadioConfig& r) {
         strcpy(r.description, "lobby");
         r.chanWidth = 3;
         r.channel = 6;
         r.mode = 2;
         r.txPower = 17;
         r.beacon = 200;
         r.dtim = 3;
         r.rts = 500;
         r.frag = 1000;
         r.loadBalance = 1;
         // This limit is printed because loadBalance is set here. The case after this one stores
         // the same 30 without it and gets no line.
         r.maxStations = 30;
         r.atf = 1;
         r.enable = 0;
       },
       "description lobby|channel-width ht40|channel 6|radio-mode dot11n|power 17|beacon-period 200|"
       "beacon-dtim-period 3|rts-threshold 500|frag-threshold 1000|max-stations 30|atf enable|shutdown|"},
      {"max-stations only with load balance", 0, [](RadioConfig& r) { r.maxStations = 30; }, ""},
      {"load balance with no limit", 0, [](RadioConfig& r) { r.loadBalance = 2; }, "max-stations 0|"},
      {"enable neither 0 nor 1", 0, [](RadioConfig& r) { r.enable = 2; }, "no shutdown|"},
      // 20 is printed where "no power" would not give it back: the factory power is 23.
      {"unknown codes", 1, [](RadioConfig& r) { r.mode = 6; r.chanWidth = 7; r.txPower = 20; },
       "channel-width Unknown|radio-mode Unknown|power 20|"},
      {"each width and mode name", 1, [](RadioConfig& r) { r.mode = 9; r.chanWidth = 5; r.txPower = 20; },
       "channel-width ht80|radio-mode dot11nac|power 20|"},
      {"power 20 where the factory power is 20", 0, [](RadioConfig& r) { r.txPower = 20; }, ""},
      {"power 20 after a region change", 0, [](RadioConfig& r) { r.txPower = 20; r.regionCode = 841; }, "power 20|"},
      {"a full description", 0, [](RadioConfig& r) { memset(r.description, 'd', 32); },
       "description dddddddddddddddddddddddddddddddd|"},
      {"a description without its terminator stops at 32", 0,
       [](RadioConfig& r) { memset(r.description, 'e', 33); }, "description eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines show differences from the factory settings, so a field left over from the case before
    // would add lines of its own.
    ASSERT_EQ(ucRadio_setFactory(), 0);
    RadioConfig r = stored(c.radioNum == 0 ? 0x20 : 0x50);
    c.change(r);
    // The store takes values that are no known code, such as mode 6 with width 7, and they come
    // out as "Unknown".
    ASSERT_EQ(ucRadioSetConfig(&r), 0);
    // The handler answers 0 or -1 here, so -2 reveals a result that was never written.
    int rc = -2;
    EXPECT_EQ(radioLines(c.radioNum, &rc), c.want);
    EXPECT_EQ(rc, 0);
  }
  // Radio numbers 0 and 1 exist, and both neighbours, 2 and -1, must fail without printing a line.
  int rc = 0;
  EXPECT_EQ(radioLines(2, &rc), "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(radioLines(-1, &rc), "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(ucRadio_setCfg(nullptr, 0), -1);
}

}  // namespace
