// Manual settings in a device: the local date and time through the zone and DST
// rule to the device clock, and what a refused setting leaves alone. Needs the time
// task's timer stop (with the task's files in the tree, the real one runs).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "core/system/sys_time.h"
#include "platform/rt/devclock.h"
#include "tests/system/time_cases.h"

namespace {

int64_t deviceNow() {
  struct timespec ts;
  EXPECT_EQ(devClockGet(&ts), 0);
  return ts.tv_sec;
}

TEST(SysTimeManual, LocalTimeThroughZoneAndDstToTheClock) {
  ASSERT_TRUE(configResultIsSuccess(ucSysTimeInit()));
  const DstRule* usa = swSysTimeGetPredefinedDst(0);
  struct Case {
    const char* what;
    int32_t zone;
    const DstRule* rule;
    int year, month, day, hour, minute, second;
    uint32_t err;
    int64_t utc;  // the clock afterwards (0: unchanged)
  } cases[] = {
      {"summer, USA rule", -300, usa, 2015, 7, 1, 12, 0, 0, 0, utcOf(2015, 7, 1, 16, 0, 0)},
      {"winter, USA rule", -300, usa, 2015, 1, 15, 12, 0, 0, 0, utcOf(2015, 1, 15, 17, 0, 0)},
      {"leap day", 480, nullptr, 2016, 2, 29, 8, 0, 0, 0, utcOf(2016, 2, 29, 0, 0, 0)},
      {"Buddhist year", 0, nullptr, 2558, 3, 1, 0, 0, 0, 0, utcOf(2015, 3, 1, 0, 0, 0)},
      {"half-hour west zone", -30, nullptr, 2015, 1, 1, 0, 0, 0, 0, utcOf(2015, 1, 1, 0, 30, 0)},
      {"no leap day", 0, nullptr, 2015, 2, 29, 0, 0, 0, SYSTIME_ERR_DAY, 0},
      {"month 13", 0, nullptr, 2015, 13, 1, 0, 0, 0, SYSTIME_ERR_MONTH, 0},
      {"year 2038", 0, nullptr, 2038, 1, 1, 0, 0, 0, SYSTIME_ERR_YEAR, 0},
  };
  for (const Case& c : cases) {
    SysTimeCfg cfg;
    ASSERT_TRUE(configResultIsSuccess(ucSysTimeGetConfig(&cfg)));
    cfg.zoneMinutes = c.zone;
    cfg.dstEnable = c.rule != nullptr;
    cfg.dst = c.rule ? *c.rule : DstRule{};
    cfg.ntpMode = 2;
    cfg.timeSource = 2;
    ASSERT_TRUE(configResultIsSuccess(ucSysTimeSetConfig(&cfg)));
    // A mark far from every case's time, to see that a refused setting leaves the clock.
    const struct timespec mark{static_cast<time_t>(utcOf(2030, 6, 1, 0, 0, 0)), 0};
    ASSERT_EQ(devClockSet(&mark), 0);

    struct tm t = swSysTimeFullYearTm(c.year, c.month, c.day, c.hour, c.minute, c.second);
    const ConfigResultCode r = swSysTimeSetTimeManual(0, &t);
    EXPECT_EQ(configResultError(r), c.err) << c.what;
    SysTimeCfg after;
    ASSERT_TRUE(configResultIsSuccess(ucSysTimeGetConfig(&after)));
    const int64_t now = deviceNow();
    if (c.err == 0) {
      EXPECT_EQ(r, 0x20c00b00u) << c.what;
      EXPECT_GE(now, c.utc) << c.what;
      EXPECT_LE(now, c.utc + 5) << c.what;
      EXPECT_EQ(after.ntpMode, 0u) << c.what;
      EXPECT_EQ(after.timeSource, 0u) << c.what;
      EXPECT_EQ(t.tm_mon, c.month - 1) << c.what << ": converted in place";
    } else {
      EXPECT_GE(now, mark.tv_sec) << c.what;
      EXPECT_LE(now, mark.tv_sec + 5) << c.what;
      EXPECT_EQ(memcmp(&after, &cfg, sizeof cfg), 0) << c.what << ": a refused setting stores nothing";
    }
  }
}

}  // namespace
