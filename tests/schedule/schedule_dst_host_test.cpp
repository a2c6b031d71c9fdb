// The engine's decisions across the daylight-saving changes of a US zone, on
// the device clock of the time module (its file seam), as a cycle reads it:
// the hour that never happens at the start, the hour that happens twice at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/notify_events.h"
#include "core/monitoring/schedule.h"
#include "core/system/sys_time.h"
#include "core/system/sys_time_priv.h"
#include "platform/rt/devclock.h"
#include "platform/rt/notify.h"
#include "tests/system/time_cases.h"

namespace {

// The clock maps its file once per process: one file for every case.
struct ClockFile {
  std::string path;
  ClockFile() {
    char tmpl[] = "/tmp/schedule_dst_clock_XXXXXX";
    const int fd = mkstemp(tmpl);
    close(fd);
    path = tmpl;
    setenv("AP_DEVCLOCK_FILE", path.c_str(), 1);
  }
  ~ClockFile() { unlink(path.c_str()); }
};
ClockFile gClock;

std::mutex gMu;
std::vector<std::pair<std::string, uint32_t>> gSent;

void record(void* payload, int len) {
  ASSERT_EQ(len, 40);
  ScheduleNotifyMsg m;
  memcpy(&m, payload, sizeof m);
  std::lock_guard lk(gMu);
  gSent.emplace_back(std::string(m.info.ssid_msg.ssid, strnlen(m.info.ssid_msg.ssid, 33)), m.type);
}

// The local time a cycle would read at `utc`: the device clock is set, then read
// back until it shows the wanted second (a slow machine may pass into the next).
bool localAt(int64_t utc, int wantHour, int wantMin, int wantSec, struct tm* out) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const struct timespec ts{static_cast<time_t>(utc), 0};
    if (devClockSet(&ts) != 0 || !configResultIsSuccess(swSysTimeGetLocalTime(out))) return false;
    if (out->tm_hour == wantHour && out->tm_min == wantMin && out->tm_sec == wantSec) return true;
  }
  return false;
}

struct Case {
  const char* what;
  int64_t utc;
  int hour, min, sec;  // the local time it must read
  bool early, late, twice;  // radio-on SSIDs of 02:00-02:30 / 01:30-02:30 then 02:30-04:00 / 01:00-02:00
};

TEST(ScheduleAcrossDst, DecisionsFollowTheLocalClock) {
  notify_reg(NOTIFY_WLAN_SCHEDULE, record, 10);
  ASSERT_EQ(ucScheduleInit(), 0);
  ucScheduleResetForTest();
  ASSERT_TRUE(configResultIsSuccess(ucSysTimeInit()));
  SysTimeCfg cfg;
  ASSERT_TRUE(configResultIsSuccess(ucSysTimeGetConfig(&cfg)));
  cfg.zoneMinutes = -300;
  cfg.dstEnable = 1;
  cfg.dst = *swSysTimeGetPredefinedDst(0);  // USA: 2nd Sunday of March to 1st Sunday of November, 02:00
  ASSERT_TRUE(configResultIsSuccess(ucSysTimeSetConfig(&cfg)));

  // Three profiles on every day; each governs one SSID that is on while it matches.
  struct Asso {
    const char* ssid;
    std::vector<std::array<int, 4>> ranges;
  };
  const Asso assos[] = {{"gap", {{2, 0, 2, 30}}}, {"edge", {{1, 30, 2, 30}, {2, 30, 4, 0}}}, {"twice", {{1, 0, 2, 0}}}};
  for (const Asso& a : assos) {
    ScheduleProfile p{};
    snprintf(p.name, sizeof p.name, "%s", a.ssid);
    ASSERT_EQ(swScheduleAddProfile(&p), 0);
    for (const auto& t : a.ranges) {
      ScheduleRule r{};
      r.profileId = p.profileId;
      r.dayOption = SCHEDULE_DAY_EVERYDAY;
      r.dayMask = SCHEDULE_MASK_ALL;
      r.startHour = static_cast<uint8_t>(t[0]), r.startMin = static_cast<uint8_t>(t[1]);
      r.endHour = static_cast<uint8_t>(t[2]), r.endMin = static_cast<uint8_t>(t[3]);
      ASSERT_EQ(swScheduleAddRule(&r), 0);
    }
    ASSERT_EQ(ucScheduleAddSsid(a.ssid, 0), 0);
    ScheduleSsidAsso s{};
    snprintf(s.ssid, sizeof s.ssid, "%s", a.ssid);
    s.profileId = p.profileId;
    s.action = 1;
    ASSERT_EQ(ucScheduleEditAssoSsid(&s), 0);
  }
  const ScheduleBasic on{1, 0};
  ASSERT_EQ(ucScheduleSetBasic(&on), 0);

  // 2015: daylight time from 8 March 07:00:00 UTC up to and including 1 November 06:00:00 UTC.
  const int64_t start = utcOf(2015, 3, 8, 7, 0), end = utcOf(2015, 11, 1, 6, 0);
  const Case cases[] = {
      {"standard 01:15", start - 2700, 1, 15, 0, false, false, true},
      {"standard 01:45", start - 900, 1, 45, 0, false, true, true},
      {"last standard second", start - 1, 1, 59, 59, false, true, true},
      {"first daylight second", start, 3, 0, 0, false, true, false},  // 02:00-02:30 never comes
      {"daylight 03:59", start + 3540, 3, 59, 0, false, true, false},
      {"daylight 04:00", start + 3600, 4, 0, 0, false, false, false},
      {"autumn daylight 01:30", end - 1800, 1, 30, 0, false, true, true},
      {"last daylight second", end, 2, 0, 0, true, true, false},
      {"01:00 again, standard", end + 1, 1, 0, 1, false, false, true},
      {"standard 01:59:59", end + 3599, 1, 59, 59, false, true, true},
      {"standard 02:00", end + 3600, 2, 0, 0, true, true, false},
  };
  const uint8_t mac[6] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct tm now {};
    ASSERT_TRUE(localAt(c.utc, c.hour, c.min, c.sec, &now));
    {
      std::lock_guard lk(gMu);
      gSent.clear();
    }
    swScheduleRunCycle(&now, mac);
    std::lock_guard lk(gMu);
    const decltype(gSent) want = {{"gap", c.early ? SCHEDULE_SSID_ON : SCHEDULE_SSID_OFF},
                                  {"edge", c.late ? SCHEDULE_SSID_ON : SCHEDULE_SSID_OFF},
                                  {"twice", c.twice ? SCHEDULE_SSID_ON : SCHEDULE_SSID_OFF}};
    EXPECT_EQ(gSent, want);
  }
  sysTimeStoreResetForTest();
}

}  // namespace
