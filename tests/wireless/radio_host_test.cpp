// The radio module's validation without a device: the mode and width matrix,
// the ranges, and the SSID module's WEP/TKIP answer against modes 2, 8 and 9.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "platform/rt/profile.h"

namespace {

// Feeds swRadioConfigValid records built in memory: a case takes valid(), which passes for 0x20
// and 0x50, changes some fields and expects 1 or 0. The WEP/TKIP question is answered by a
// function the fixture installs, which returns wepTkipAnswer, so a test picks the answer by
// setting that global. Other inputs come from the profile, which the fixture reloads with
// AP_PROFILE unset before each test.
RadioConfig valid(uint8_t radioID) {
  RadioConfig r{};
  r.radioID = radioID;
  r.enable = 1;
  r.mode = radioID == 0x20 ? 4 : 10;
  r.chanWidth = radioID == 0x20 ? 4 : 6;
  r.txPower = 20;
  r.beacon = 100;
  r.dtim = 1;
  r.rts = 2347;
  r.frag = 2346;
  return r;
}

int wepTkipAnswer = 0;

class RadioValid : public ::testing::Test {
 protected:
  // The two profile values are pinned because cases depend on them: modes 8 to 10 need 802.11ac
  // support, and maxStations 128 and 129 sit on either side of the limit.
  void SetUp() override {
    unsetenv("AP_PROFILE");
    profileReload();
    ASSERT_EQ(getRadioSupport11ac(), 1);
    ASSERT_EQ(getRadioMaxSta(), 128);
    wepTkipAnswer = 0;
    mssidWepTkipSetAnswerForTest([](uint8_t) { return wepTkipAnswer; });
  }
  void TearDown() override { mssidWepTkipSetAnswerForTest(nullptr); }
};

// Every mode against every width: which pairs the rules allow.
TEST_F(RadioValid, ModeAndWidth) {
  const struct {
    int mode;
    const char* widths;  // allowed of 2..6, as digits
  } cases[] = {{0, "2"},    {1, "2"},    {2, "234"},  {3, "2"},    {4, "234"},  {5, "2"},   {6, ""},
               {7, "234"},  {8, "2356"}, {9, "2356"}, {10, "2356"}, {11, ""},   {255, ""}};
  for (const auto& c : cases) {
    for (int width = 0; width <= 8; ++width) {
      // The 5 GHz record serves modes 0 to 4 as well, since this check does not compare mode and
      // band. Example: mode 8 has "2356", so width 6 is wanted as 1 and width 4 as 0.
      RadioConfig r = valid(0x50);
      r.mode = static_cast<uint8_t>(c.mode);
      r.chanWidth = static_cast<uint8_t>(width);
      const bool want = width >= 2 && width <= 6 && std::string(c.widths).find(char('0' + width)) != std::string::npos;
      EXPECT_EQ(swRadioConfigValid(&r), want ? 1 : 0) << "mode " << c.mode << " width " << width;
    }
  }
  RadioConfig a = valid(0x20);
  a.mode = 5;
  a.chanWidth = 2;
  EXPECT_EQ(swRadioConfigValid(&a), 1) << "the band is not held against the mode";
}

TEST_F(RadioValid, Ranges) {
  const struct {
    const char* name;
    void (*set)(RadioConfig&);
    int want;
  } cases[] = {
      {"factory-like", [](RadioConfig&) {}, 1},
      {"txPower 1", [](RadioConfig& r) { r.txPower = 1; }, 1},
      {"txPower 30", [](RadioConfig& r) { r.txPower = 30; }, 1},
      {"txPower 0", [](RadioConfig& r) { r.txPower = 0; }, 0},
      {"txPower 31", [](RadioConfig& r) { r.txPower = 31; }, 0},
      {"beacon 40", [](RadioConfig& r) { r.beacon = 40; }, 1},
      {"beacon 39", [](RadioConfig& r) { r.beacon = 39; }, 0},
      {"beacon 1001", [](RadioConfig& r) { r.beacon = 1001; }, 0},
      {"dtim 0", [](RadioConfig& r) { r.dtim = 0; }, 0},
      {"dtim 256", [](RadioConfig& r) { r.dtim = 256; }, 0},
      {"rts 1", [](RadioConfig& r) { r.rts = 1; }, 1},
      {"rts 2348", [](RadioConfig& r) { r.rts = 2348; }, 0},
      {"frag 255", [](RadioConfig& r) { r.frag = 255; }, 0},
      {"frag 2347", [](RadioConfig& r) { r.frag = 2347; }, 0},
      {"maxStations 128", [](RadioConfig& r) { r.maxStations = 128; }, 1},
      {"maxStations 129", [](RadioConfig& r) { r.maxStations = 129; }, 0},
      {"beacon past 32 bits signed", [](RadioConfig& r) { r.beacon = 0x80000064u; }, 0},
      {"band 3", [](RadioConfig& r) { r.radioID = 0x30; }, 0},
  };
  // A beacon of 0x80000064 keeps 100 in its low byte, so a check that lost the top bit would
  // accept it.
  for (const auto& c : cases) {
    RadioConfig r = valid(0x20);
    c.set(r);
    EXPECT_EQ(swRadioConfigValid(&r), c.want) << c.name;
  }
  EXPECT_EQ(swRadioConfigValid(nullptr), 0);
}

TEST_F(RadioValid, WepOrTkipRefusesTheModesWithoutThem) {
  // The error answer -1 must refuse just as 1 does: an unknown state counts as WEP or TKIP in use.
  for (int answer : {1, -1}) {
    wepTkipAnswer = answer;
    for (int mode : {2, 8, 9}) {
      RadioConfig r = valid(0x50);
      r.mode = static_cast<uint8_t>(mode);
      // Width 2 is allowed with modes 2, 8 and 9, so a refusal can come from the answer alone.
      r.chanWidth = 2;
      EXPECT_EQ(swRadioConfigValid(&r), 0) << "mode " << mode << " answer " << answer;
    }
    RadioConfig r = valid(0x50);
    EXPECT_EQ(swRadioConfigValid(&r), 1) << "mode 10 keeps them";
  }
}

TEST_F(RadioValid, ModesOf80211acNeedItsSupport) {
  char tmpl[] = "/tmp/radio_host_profile.XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "radio_support_11ac=0\n", 21), 21);
  close(fd);
  setenv("AP_PROFILE", tmpl, 1);
  profileReload();
  for (int mode : {8, 9, 10}) {
    RadioConfig r = valid(0x50);
    r.mode = static_cast<uint8_t>(mode);
    // Width 2 passes with these modes while support is on, which leaves the profile key as the
    // reason for the 0.
    r.chanWidth = 2;
    EXPECT_EQ(swRadioConfigValid(&r), 0) << mode;
  }
  unlink(tmpl);
  unsetenv("AP_PROFILE");
  profileReload();
}

}  // namespace
