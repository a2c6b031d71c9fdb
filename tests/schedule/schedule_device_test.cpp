// The schedule with the SSID module in a fresh device, in-process as core runs
// them: the associations follow the SSIDs the module announces, and one cycle
// takes an enabled SSID down in the simulated chipset, a switch-off brings it
// back, and a disabled SSID is never raised.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/notify_events.h"
#include "core/monitoring/schedule.h"
#include "core/network/netif_ops.h"
#include "core/wireless/bandwidth.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/notify.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

namespace {

bool vapHas(const std::string& ifname, const std::string& line) {
  return ("\n" + testutil::runCommand("wlsim vap " + ifname + " 2>&1") + "\n").find("\n" + line + "\n") !=
         std::string::npos;
}

MssidConfig add(const char* name, bool enabled) {
  MssidConfig s{};
  s.radioID = 0x20;
  snprintf(s.essid, sizeof s.essid, "%s", name);
  EXPECT_EQ(swMssidConfigSetDefault(&s), 0);
  EXPECT_EQ(swMssidAddConfig(&s), 0) << name;
  if (!enabled) {
    EXPECT_EQ(swMssidDisable(&s), 0);
  }
  return s;
}

void registerNames() { swBandWidthCtrlInit(); }

TEST(ScheduleWithSsids, OneCycleTakesAnSsidDownAndSwitchingOffBringsItBack) {
  ASSERT_EQ(wltest::startImi(registerNames), 0);
  // The schedule starts before the SSID module, so it hears every SSID made.
  ASSERT_EQ(ucScheduleInit(), 0);
  notify_reg(NOTIFY_WLAN_SSID, swScheduleRecvSsidNotify, 10);
  ASSERT_EQ(swRegionInit(), 0);
  ASSERT_EQ(swRadioModuleInit(), 0);
  ASSERT_EQ(swNetifInit(), 0);
  ASSERT_EQ(mssidModuleInit(), 0);
  ASSERT_EQ(swMssidClearCfg(), 0);
  const MssidConfig keep = add("keep", true), guest = add("guest", true), dark = add("dark", false);
  ASSERT_STREQ(guest.bssif, "wl0.1");

  ScheduleProfile p{};
  strcpy(p.name, "early");
  ASSERT_EQ(swScheduleAddProfile(&p), 0);
  ScheduleRule r{};
  r.profileId = p.profileId;
  r.dayMask = 1u << 6;  // Monday 01:00-01:01
  r.dayOption = SCHEDULE_DAY_SELECT;
  r.startHour = 1, r.endHour = 1, r.endMin = 1;
  ASSERT_EQ(swScheduleAddRule(&r), 0);
  for (const auto& [ssid, action] : {std::pair{"guest", 1u}, std::pair{"dark", 0u}}) {
    ScheduleSsidAsso a{};
    strcpy(a.ssid, ssid);
    a.profileId = p.profileId;
    a.action = action;  // guest: on only in the rule; dark: on outside it
    ASSERT_EQ(ucScheduleEditAssoSsid(&a), 0) << ssid;
  }
  const ScheduleBasic on{1, 0};
  ASSERT_EQ(swScheduleSetBasic(&on), 0);

  struct tm sundayNoon {};
  sundayNoon.tm_wday = 0;
  sundayNoon.tm_hour = 12;
  const uint8_t mac[6] = {};
  swScheduleRunCycle(&sundayNoon, mac);
  EXPECT_TRUE(vapHas(guest.bssif, "up=0"));
  EXPECT_TRUE(vapHas(keep.bssif, "up=1"));  // no profile: on
  EXPECT_TRUE(vapHas(dark.bssif, "up=0"));  // disabled: never raised

  const ScheduleBasic off{0, 0};
  ASSERT_EQ(swScheduleSetBasic(&off), 0);
  EXPECT_TRUE(vapHas(guest.bssif, "up=1"));
  EXPECT_TRUE(vapHas(keep.bssif, "up=1"));
  EXPECT_TRUE(vapHas(dark.bssif, "up=0"));
}

}  // namespace
