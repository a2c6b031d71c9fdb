// The time store, the date check, the nth-weekday and DST arithmetic and local time,
// on the host: the device clock is a test file (AP_DEVCLOCK_FILE).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/system/sys_time.h"
#include "core/system/sys_time_priv.h"
#include "platform/rt/devclock.h"
#include "platform/rt/syslog.h"
#include "tests/support/log_capture.h"
#include "tests/system/time_cases.h"

namespace {

// Independent of the code under test: the C library's UTC conversion and a scan of days.
int weekdayOf(int year, int month, int day) {
  // Noon is well inside the day; gmtime_r then gives the weekday with 0 for Sunday, the numbering
  // swSysTimeNthWeekday is tested with.
  time_t t = utcOf(year, month, day, 12, 0);
  struct tm b;
  gmtime_r(&t, &b);
  return b.tm_wday;
}

// Every month has 28 days, so the search starts there and asks whether the next day still falls in
// the month. timegm carries a day that does not exist into the next month: 29 February 2015
// becomes 1 March, tm_mon no longer matches, and the answer is 28.
int daysOf(int year, int month) {
  int d = 28;
  while (d < 31) {
    time_t t = utcOf(year, month, d + 1, 12, 0);
    struct tm b;
    gmtime_r(&t, &b);
    if (b.tm_mon != month - 1) break;
    ++d;
  }
  return d;
}

// The week-th weekday of the month; week 5 the last.
int scanNthWeekday(int year, int month, int week, int weekday) {
  // If the month has fewer matches than asked for, the last one is returned. The Sundays of
  // February 2015 are the 1st, 8th, 15th and 22nd, so week 5 gives 22.
  int found = 0, last = 0;
  for (int d = 1; d <= daysOf(year, month); ++d) {
    if (weekdayOf(year, month, d) != weekday) continue;
    last = d;
    if (++found == week) return d;
  }
  return last;
}

// Makes an empty temporary file and names it in the environment as the device clock. That has to
// happen before the clock is first used, which is why the one object is a global, built before any
// test runs.
class ClockFile {
 public:
  ClockFile() {
    char tmpl[] = "/tmp/sys_time_clock_XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    path_ = tmpl;
    setenv("AP_DEVCLOCK_FILE", path_.c_str(), 1);
  }
  ~ClockFile() { unlink(path_.c_str()); }

 private:
  std::string path_;
};
// The clock maps its file once per process, so every test shares this one.
ClockFile gClock;

// A failed ASSERT leaves only this helper, not the test that called it; the failure is still
// recorded.
void setClock(int64_t utc) {
  const struct timespec ts{static_cast<time_t>(utc), 0};
  ASSERT_EQ(devClockSet(&ts), 0);
}

// Every test of this fixture begins with an initialised store and resets it at the end, so
// settings do not leak from one test to the next. The device clock is not reset, so a test that
// depends on the time sets it first.
class SysTime : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(configResultIsSuccess(ucSysTimeInit())); }
  void TearDown() override { sysTimeStoreResetForTest(); }

  // Reads the record, changes the zone and DST fields and writes it back, so the NTP fields
  // survive. A null rule both disables DST and zeroes the stored rule. The record goes in through
  // ucSysTimeSetConfig, not through swDstChangeCfg and its rule checks.
  static void setZoneAndRule(int32_t zone, const DstRule* rule) {
    SysTimeCfg cfg;
    ASSERT_TRUE(configResultIsSuccess(ucSysTimeGetConfig(&cfg)));
    cfg.zoneMinutes = zone;
    cfg.dstEnable = rule != nullptr;
    cfg.dst = rule ? *rule : DstRule{};
    ASSERT_TRUE(configResultIsSuccess(ucSysTimeSetConfig(&cfg)));
  }
};

TEST_F(SysTime, StoreStartsAtFactoryAndCopiesWholeRecords) {
  SysTimeCfg cfg;
  ASSERT_EQ(ucSysTimeGetConfig(&cfg), 0x30c00b00u);
  EXPECT_EQ(cfg.zoneMinutes, 480);
  EXPECT_EQ(cfg.ntpMode, 1u);
  EXPECT_EQ(cfg.timeSource, 1u);
  EXPECT_EQ(cfg.dstEnable, 0u);
  EXPECT_EQ(cfg.updateRateHours, 12u);
  // The OR is zero only if both servers are zero.
  EXPECT_EQ(cfg.primaryNtpServer | cfg.backupNtpServer, 0u);
  EXPECT_EQ(ucSysTimeGetRate(), 12u);

  // Three fields leave their factory values, so the comparisons below cannot pass on a store that
  // ignored the write.
  cfg.zoneMinutes = -30;
  cfg.updateRateHours = 6;
  cfg.primaryNtpServer = 0xc0a80064;
  ASSERT_EQ(ucSysTimeSetConfig(&cfg), 0x30c00c00u);
  SysTimeCfg back;
  ASSERT_TRUE(configResultIsSuccess(ucSysTimeGetConfig(&back)));
  // A byte comparison of the whole record, so a field that was not copied shows up even if no
  // check names it.
  EXPECT_EQ(memcmp(&back, &cfg, sizeof cfg), 0);
  EXPECT_EQ(ucSysTimeGetRate(), 6u);
  SysTimeCfg snap;
  ASSERT_TRUE(sysTimeStoreSnapshot(&snap));
  EXPECT_EQ(memcmp(&snap, &cfg, sizeof cfg), 0);

  // The get and set calls have different codes, and a null pointer changes both the top digit and
  // the lowest byte of each.
  EXPECT_EQ(ucSysTimeGetConfig(nullptr), 0xb0c00b01u);
  EXPECT_EQ(ucSysTimeSetConfig(nullptr), 0xb0c00c01u);
}

// The year is converted in place when it is Buddhist: 2558 - 543 gives 2015. 2581 would give 2038,
// past the last accepted year, so it is refused and the field keeps 2581. The row with month, day
// and hour all wrong fixes which error wins.
TEST(SysTimeDateCheck, EveryRuleInOrder) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint32_t err;
    int yearAfter;
  } cases[] = {
      {2016, 2, 29, 0, 0, 0, 0, 2016},          // leap day
      {2015, 2, 29, 0, 0, 0, SYSTIME_ERR_DAY, 2015},
      {2000, 2, 29, 0, 0, 0, 0, 2000},          // divisible by 400
      {2015, 13, 1, 0, 0, 0, SYSTIME_ERR_MONTH, 2015},
      {2015, 0, 1, 0, 0, 0, SYSTIME_ERR_MONTH, 2015},
      {2038, 1, 1, 0, 0, 0, SYSTIME_ERR_YEAR, 2038},
      {1999, 12, 31, 23, 59, 59, SYSTIME_ERR_YEAR, 1999},
      {2558, 1, 1, 0, 0, 0, 0, 2015},           // Buddhist era
      {2581, 1, 1, 0, 0, 0, SYSTIME_ERR_YEAR, 2581},
      {2015, 4, 31, 0, 0, 0, SYSTIME_ERR_DAY, 2015},
      {2015, 4, 0, 0, 0, 0, SYSTIME_ERR_DAY, 2015},
      {2015, 4, 30, 24, 0, 0, SYSTIME_ERR_HOUR, 2015},
      {2015, 4, 30, 23, 60, 0, SYSTIME_ERR_MINUTE, 2015},
      {2015, 4, 30, 23, 59, 60, SYSTIME_ERR_SECOND, 2015},
      {2015, 13, 32, 24, 0, 0, SYSTIME_ERR_MONTH, 2015},  // the month is checked before the day
      {2037, 12, 31, 23, 59, 59, 0, 2037},
  };
  for (const Case& c : cases) {
    // This form of struct tm holds the full year in tm_year, not years since 1900, which is why it
    // is compared with yearAfter directly.
    struct tm t = swSysTimeFullYearTm(c.year, c.month, c.day, c.hour, c.minute, c.second);
    const ConfigResultCode r = swSysTimeDateCheck(&t);
    EXPECT_EQ(configResultError(r), c.err) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(t.tm_year, c.yearAfter);
  }
  // Only the lowest byte, the error number, is compared here.
  EXPECT_EQ(swSysTimeDateCheck(nullptr) & 0xffu, SYSTIME_ERR_ARG);
}

// Every month, week and weekday of the clock's years, against a scan of the calendar.
TEST(SysTimeNthWeekday, MatchesTheCalendarForEveryYear) {
  // The function takes years since 1900 while the scan takes full years. That makes 38 years, 12
  // months, 5 weeks and 7 weekdays, or 15960 comparisons, and the first mismatch ends the test.
  for (int year = 2000; year <= 2037; ++year)
    for (int month = 1; month <= 12; ++month)
      for (int week = 1; week <= 5; ++week)
        for (int wd = 0; wd <= 6; ++wd)
          ASSERT_EQ(swSysTimeNthWeekday(year - 1900, month, week, wd), scanNthWeekday(year, month, week, wd))
              << year << "/" << month << " week " << week << " day " << wd;
  // Week 5: February 2015 has four Sundays (the 22nd is the last), March 2015 five.
  EXPECT_EQ(swSysTimeNthWeekday(115, 2, 5, 0), 22);
  EXPECT_EQ(swSysTimeNthWeekday(115, 3, 5, 0), 29);
  // Months outside 1 to 12 give 0, which cannot be mistaken for a day of the month.
  EXPECT_EQ(swSysTimeNthWeekday(115, 0, 1, 0), 0);
  EXPECT_EQ(swSysTimeNthWeekday(115, 13, 1, 0), 0);
}

// The four predefined rules in their zones, every year of the clock's range: the exact
// first and last DST seconds, with the northern window inclusive and the southern
// (wrapping) window exclusive of its two ends.
TEST(SysTimeDst, PredefinedRulesStartAndEndOnTheExactSecond) {
  // The rules are written out again here, so the expected seconds do not come from the table under
  // test. Hours are local clock time: the start hour in standard time, the end hour in daylight
  // time.
  struct Rule {
    int style;
    int32_t zone;
    int startMonth, startWeek, startHour, endMonth, endWeek, endHour;
    bool southern;
  } rules[] = {
      {DST_STYLE_USA, -300, 3, 2, 2, 11, 1, 2, false},
      {DST_STYLE_AUSTRALIA, 600, 10, 1, 2, 4, 1, 3, true},
      {DST_STYLE_EUROPE, 60, 3, 5, 1, 10, 5, 1, false},
      {DST_STYLE_NEW_ZEALAND, 720, 9, 5, 2, 4, 1, 3, true},
  };
  for (const Rule& r : rules) {
    // Styles are numbered from 1, the predefined table from 0.
    const DstRule* rule = swSysTimeGetPredefinedDst(r.style - 1);
    ASSERT_NE(rule, nullptr);
    SysTimeCfg cfg{};
    cfg.zoneMinutes = r.zone;
    cfg.dstEnable = 1;
    cfg.dst = *rule;
    for (int year = 2015; year <= 2037; ++year) {
      const int sd = scanNthWeekday(year, r.startMonth, r.startWeek, 0);
      const int ed = scanNthWeekday(year, r.endMonth, r.endWeek, 0);
      // Subtracting the zone turns local standard time into UTC. For the USA rule in 2015 the
      // start is 8 March 02:00 at -300 minutes, which is 07:00 UTC.
      const int64_t start = utcOf(year, r.startMonth, sd, r.startHour, 0) - r.zone * 60;
      // The clock is an hour ahead when DST ends, so a further 3600 seconds come off. For the USA
      // rule in 2015, 1 November 02:00 is 07:00 UTC by the zone alone and 06:00 UTC with the hour
      // removed.
      const int64_t end = utcOf(year, r.endMonth, ed, r.endHour, 0) - r.zone * 60 - 3600;
      int64_t ws = 0, we = 0;
      ASSERT_TRUE(configResultIsSuccess(swSysTimeDstWindow(&cfg, year - 1900, &ws, &we)));
      EXPECT_EQ(ws, start) << "style " << r.style << " " << year;
      EXPECT_EQ(we, end) << "style " << r.style << " " << year;
      // At the two boundary seconds themselves the north is already, or still, in DST and the
      // south is not. One second further in, both must be active; one second further out, neither.
      const int inside = r.southern ? 0 : 1;
      EXPECT_EQ(swSysTimeDstIsActive(start, &cfg), inside) << r.style << " " << year;
      EXPECT_EQ(swSysTimeDstIsActive(end, &cfg), inside) << r.style << " " << year;
      EXPECT_EQ(swSysTimeDstIsActive(start - 1, &cfg), 0) << r.style << " " << year;
      EXPECT_EQ(swSysTimeDstIsActive(end + 1, &cfg), 0) << r.style << " " << year;
      EXPECT_EQ(swSysTimeDstIsActive(start + 1, &cfg), 1) << r.style << " " << year;
      EXPECT_EQ(swSysTimeDstIsActive(end - 1, &cfg), 1) << r.style << " " << year;
      // Mid-year: in DST for the north, out of it for the south.
      EXPECT_EQ(swSysTimeDstIsActive(utcOf(year, 7, 1, 0, 0), &cfg), r.southern ? 0 : 1);
      // In the south the start month comes after the end month, so DST covers the turn of the year
      // and January lies inside it.
      EXPECT_EQ(swSysTimeDstIsActive(utcOf(year, 1, 1, 0, 0), &cfg), r.southern ? 1 : 0);
    }
  }
  // Indexes 0 to 3 are valid; these are the nearest ones outside.
  EXPECT_EQ(swSysTimeGetPredefinedDst(-1), nullptr);
  EXPECT_EQ(swSysTimeGetPredefinedDst(4), nullptr);
}

// Each case sets the clock to a UTC second and expects the local time to be that second plus
// localShift. The pairs one second apart show that DST is decided from the UTC second, not from
// the local reading.
TEST_F(SysTime, LocalTimeAddsZoneAndDstAtTheUtcSecond) {
  const DstRule* usa = swSysTimeGetPredefinedDst(0);
  struct Case {
    int32_t zone;
    const DstRule* rule;
    int64_t utc;
    int64_t localShift;  // seconds
  } cases[] = {
      {0, nullptr, utcOf(2015, 6, 1, 12, 0), 0},
      {330, nullptr, utcOf(2015, 6, 1, 12, 0), 330 * 60},
      {-30, nullptr, utcOf(2015, 1, 1, 0, 10), -30 * 60},          // across the new year
      {-300, usa, utcOf(2015, 3, 8, 7, 0), -300 * 60 + 3600},     // DST's first second
      {-300, usa, utcOf(2015, 3, 8, 7, 0) - 1, -300 * 60},
      {-300, usa, utcOf(2015, 11, 1, 6, 0), -300 * 60 + 3600},    // its last second
      {-300, usa, utcOf(2015, 11, 1, 6, 0) + 1, -300 * 60},
      {840, nullptr, utcOf(2016, 2, 28, 12, 0), 840 * 60},         // into the leap day
  };
  for (const Case& c : cases) {
    setZoneAndRule(c.zone, c.rule);
    setClock(c.utc);
    struct tm got;
    ASSERT_TRUE(configResultIsSuccess(swSysTimeGetLocalTime(&got)));
    // The shifted seconds are broken down as if they were UTC, which yields the local calendar
    // fields without using the host's own zone.
    time_t want = c.utc + c.localShift;
    struct tm exp;
    gmtime_r(&want, &exp);
    // The clock runs on between the set and the read: allow its next second.
    const time_t gotT = timegm(&got);
    EXPECT_GE(gotT, want) << c.zone << " at " << c.utc;
    EXPECT_LE(gotT, want + 2) << c.zone << " at " << c.utc;
    if (gotT == want) {
      EXPECT_EQ(got.tm_wday, exp.tm_wday);
      EXPECT_EQ(got.tm_yday, exp.tm_yday);
    }
  }
  EXPECT_EQ(swSysTimeGetLocalTime(nullptr), 0xa0c01101u);
}

// Edge seconds that need no running clock: the DST test is a pure function of the record.
TEST(SysTimeDst, DateRuleAndWindowArguments) {
  SysTimeCfg cfg{};
  cfg.zoneMinutes = 0;
  cfg.dst.mode = DST_MODE_DATE;
  cfg.dst.offsetMinutes = 60;
  // The fields run year, month, day, hour, minute for the start and then the same for the end.
  cfg.dst.date = {2015, 12, 20, 0, 0, 2016, 1, 10, 0, 0};
  // The end is given in daylight time, so the 60 minute offset comes off: 10 January 00:00 becomes
  // 9 January 23:00 UTC. The zone is 0 and adds nothing.
  const int64_t start = utcOf(2015, 12, 20, 0, 0), end = utcOf(2016, 1, 10, 0, 0) - 3600;
  int64_t ws = 0, we = 0;
  // The year argument is 0 because a date rule carries its own years; the window must come out
  // right regardless.
  ASSERT_TRUE(configResultIsSuccess(swSysTimeDstWindow(&cfg, 0, &ws, &we)));
  EXPECT_EQ(ws, start);
  EXPECT_EQ(we, end);
  // A date rule never wraps: the window across the new year is one span.
  EXPECT_EQ(swSysTimeDstIsActive(start, &cfg), 1);
  // Both ends of a date window count as inside, so the first inactive second is end + 1.
  EXPECT_EQ(swSysTimeDstIsActive(end, &cfg), 1);
  EXPECT_EQ(swSysTimeDstIsActive(utcOf(2016, 1, 1, 0, 0), &cfg), 1);
  EXPECT_EQ(swSysTimeDstIsActive(end + 1, &cfg), 0);
  EXPECT_EQ(swSysTimeDstIsActive(start - 1, &cfg), 0);
  EXPECT_EQ(swSysTimeDstWindow(nullptr, 115, &ws, &we), 0xa0c01001u);
  EXPECT_EQ(swSysTimeDstWindow(&cfg, 115, nullptr, &we), 0xa0c01001u);
  // With a mode that is neither date nor recurring no window can be worked out, and the active
  // test then answers 0 instead of failing.
  cfg.dst.mode = 0;
  EXPECT_FALSE(configResultIsSuccess(swSysTimeDstWindow(&cfg, 115, &ws, &we)));
  EXPECT_EQ(swSysTimeDstIsActive(start, &cfg), 0);
}

// The rule starts zeroed, so whatever a case does not set has a known value when rules are
// compared or stored.
DstRule dateRule(DstDate d, uint16_t offset = 60) {
  DstRule r{};
  r.mode = DST_MODE_DATE;
  r.offsetMinutes = offset;
  r.date = d;
  return r;
}

DstRule recurringRule(DstRecurring rec, uint16_t offset = 60) {
  DstRule r{};
  r.mode = DST_MODE_RECURRING;
  r.offsetMinutes = offset;
  r.rec = rec;
  return r;
}

// Cases run against one store, so an accepted rule stays in place for the next case. A refused
// rule therefore has to leave the previous case's rule untouched, not the factory one.
TEST_F(SysTime, DstChangeChecksTheRuleAndItsWindow) {
  setClock(utcOf(2015, 6, 1, 0, 0));  // the recurring window is taken in the clock's year
  // The length is measured after the offset is taken from the end. From 1 March 02:00 to 2 March
  // 03:00 less 60 minutes is exactly 24 hours, which is refused; an end one minute later is
  // accepted. The two rows with an earlier end year differ in their error because the end's place
  // within the year matters too.
  struct Case {
    const char* what;
    DstRule rule;
    uint32_t err;
  } cases[] = {
      {"one day exactly", dateRule({2015, 3, 1, 2, 0, 2015, 3, 2, 3, 0}), SYSTIME_ERR_DST_SHORT},
      {"one day and a minute", dateRule({2015, 3, 1, 2, 0, 2015, 3, 2, 3, 1}), 0},
      {"end before start, same year", dateRule({2015, 6, 1, 0, 0, 2015, 5, 1, 0, 0}), SYSTIME_ERR_ARG},
      {"earlier year, earlier in the year", dateRule({2016, 6, 1, 0, 0, 2015, 5, 1, 0, 0}), SYSTIME_ERR_ARG},
      {"earlier year, later in the year", dateRule({2016, 5, 1, 0, 0, 2015, 6, 1, 0, 0}), SYSTIME_ERR_DST_SHORT},
      {"across the new year", dateRule({2015, 12, 1, 0, 0, 2016, 2, 1, 0, 0}), 0},
      {"Buddhist years", dateRule({2558, 3, 1, 0, 0, 2558, 10, 1, 0, 0}), 0},
      {"bad end day", dateRule({2015, 3, 1, 0, 0, 2015, 2, 29, 0, 0}), SYSTIME_ERR_ARG},
      {"offset 0", dateRule({2015, 3, 1, 0, 0, 2015, 10, 1, 0, 0}, 0), SYSTIME_ERR_ARG},
      {"offset 1441", dateRule({2015, 3, 1, 0, 0, 2015, 10, 1, 0, 0}, 1441), SYSTIME_ERR_ARG},
      {"offset 1440", dateRule({2015, 3, 1, 0, 0, 2015, 10, 1, 0, 0}, 1440), 0},
      {"southern recurring", recurringRule({10, 1, 0, 2, 0, 4, 1, 0, 3, 0, {0, 0}}), 0},
      {"recurring week 6", recurringRule({3, 6, 0, 2, 0, 10, 1, 0, 3, 0, {0, 0}}), SYSTIME_ERR_ARG},
      {"recurring weekday 7", recurringRule({3, 1, 7, 2, 0, 10, 1, 0, 3, 0, {0, 0}}), SYSTIME_ERR_ARG},
      {"recurring hour 24", recurringRule({3, 1, 0, 24, 0, 10, 1, 0, 3, 0, {0, 0}}), SYSTIME_ERR_ARG},
      {"recurring month 0", recurringRule({0, 1, 0, 2, 0, 10, 1, 0, 3, 0, {0, 0}}), SYSTIME_ERR_ARG},
      // Start Sunday 2015-03-01 00:00, end the next day: one day in 2015's calendar.
      {"recurring one day", recurringRule({3, 1, 0, 0, 0, 3, 1, 1, 1, 0, {0, 0}}), SYSTIME_ERR_DST_SHORT},
  };
  for (const Case& c : cases) {
    // Taken afresh for each case, since an accepted rule changes the record.
    SysTimeCfg before;
    ASSERT_TRUE(configResultIsSuccess(ucSysTimeGetConfig(&before)));
    const ConfigResultCode r = swDstChangeCfg(&c.rule, 1);
    EXPECT_EQ(configResultError(r), c.err) << c.what;
    SysTimeCfg after;
    ASSERT_TRUE(configResultIsSuccess(ucSysTimeGetConfig(&after)));
    if (c.err != 0) {
      EXPECT_EQ(memcmp(&before, &after, sizeof after), 0) << c.what << ": a refused rule changes nothing";
    } else {
      EXPECT_EQ(r, 0x20c01600u) << c.what;
      EXPECT_EQ(after.dstEnable, 1u) << c.what;
      EXPECT_EQ(after.dst.offsetMinutes, c.rule.offsetMinutes) << c.what;
    }
  }
  // The start and end years are converted separately: 2558 becomes 2015 and 2559 becomes 2016.
  const DstRule buddhist = dateRule({2558, 3, 1, 0, 0, 2559, 1, 1, 0, 0});
  ASSERT_TRUE(configResultIsSuccess(swDstChangeCfg(&buddhist, 1)));
  SysTimeCfg cfg;
  ASSERT_TRUE(configResultIsSuccess(ucSysTimeGetConfig(&cfg)));
  EXPECT_EQ(cfg.dst.date.startYear, 2015) << "a Buddhist year is stored in the common era";
  EXPECT_EQ(cfg.dst.date.endYear, 2016);

  // Disabling takes any rule and clears the whole record's rule.
  DstRule junk;
  // Filling the rule with 0xab gives values that enabling would have to check; disabling must not
  // look at them.
  memset(&junk, 0xab, sizeof junk);
  ASSERT_TRUE(configResultIsSuccess(swDstChangeCfg(&junk, 0)));
  ASSERT_TRUE(configResultIsSuccess(ucSysTimeGetConfig(&cfg)));
  EXPECT_EQ(cfg.dstEnable, 0u);
  const DstRule zero{};
  EXPECT_EQ(memcmp(&cfg.dst, &zero, sizeof zero), 0);
  // A null rule is refused even for disabling, which otherwise ignores the contents. The flag
  // itself must be 0 or 1.
  EXPECT_EQ(swDstChangeCfg(nullptr, 0), 0xa0c01601u);
  EXPECT_EQ(swDstChangeCfg(&junk, 2), 0xa0c01601u);
}

TEST_F(SysTime, SmallReadersFollowTheStore) {
  setZoneAndRule(-300, swSysTimeGetPredefinedDst(0));
  // -300 minutes times 60. The sign must survive for zones west of UTC.
  EXPECT_EQ(swSysTimeGetZoneSeconds(), -18000);
  EXPECT_EQ(swSysTimeDstEnabled(), 1);
  EXPECT_EQ(swSysTimeDstOffsetSeconds(), 3600);
  setClock(utcOf(2015, 7, 1, 0, 0));
  EXPECT_EQ(swSysTimeDstActiveNow(), 1);
  EXPECT_EQ(swSysTimeGetUtcYear(), 2015);
  // December is outside the USA window, and an hour before midnight leaves room for the running
  // clock to stay in the same year.
  setClock(utcOf(2015, 12, 31, 23, 0));
  EXPECT_EQ(swSysTimeDstActiveNow(), 0);
  uint32_t secs = 0;
  ASSERT_TRUE(configResultIsSuccess(swSysTimeGetUtcSeconds(&secs)));
  // Only a lower bound is checked, as the clock moves on between the set and the read.
  EXPECT_GE(secs, static_cast<uint32_t>(utcOf(2015, 12, 31, 23, 0)));
  EXPECT_EQ(swSysTimeGetUtcSeconds(nullptr), 0xa0c01401u);
}

TEST(DevClock, OffsetFollowsEverySetAndRefusesBadValues) {
  // The targets go up and then back down to 0, so each set has to replace the earlier offset
  // rather than add to it.
  for (int64_t target : {int64_t{1388534400}, int64_t{2145916800}, int64_t{0}}) {
    // The largest valid nanosecond value: almost any time that passes must carry into the seconds,
    // and the checks below catch a tv_nsec left at a full second or more.
    const struct timespec ts{static_cast<time_t>(target), 999999999};
    ASSERT_EQ(devClockSet(&ts), 0);
    struct timespec now;
    ASSERT_EQ(devClockGet(&now), 0);
    EXPECT_GE(now.tv_sec, target);
    EXPECT_LE(now.tv_sec, target + 5);
    EXPECT_GE(now.tv_nsec, 0);
    EXPECT_LT(now.tv_nsec, 1000000000);
  }
  // One more than the largest valid nanosecond value.
  const struct timespec bad{0, 1000000000};
  EXPECT_EQ(devClockSet(&bad), -1);
  EXPECT_EQ(devClockSet(nullptr), -1);
  EXPECT_EQ(devClockGet(nullptr), -1);
}


// The log's time text is the device's time, and a refused manual setting is logged.
TEST_F(SysTime, LogLinesCarryTheDeviceTime) {
  // Log time text made with the C library's local time then reads as UTC, whatever zone the host
  // has. tzset makes the change take effect; it lasts for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  testutil::LogCapture log;
  setClock(utcOf(2014, 1, 1, 0, 0));
  struct tm t = swSysTimeFullYearTm(2015, 2, 29, 0, 0, 0);
  EXPECT_EQ(configResultError(swSysTimeSetTimeManual(0, &t)), SYSTIME_ERR_DAY);
  const std::vector<SyslogEntry> logged = log.entries();
  ASSERT_FALSE(logged.empty());
  // Setting the clock or the store may log as well, so the refused setting is looked for in the
  // newest entry.
  const SyslogEntry& last = logged.back();
  EXPECT_EQ(last.logId, 0x30800008u);
  EXPECT_STREQ(last.message, "Failed to set system time.");
  // Thirteen characters cover the date and the hour, so the minutes and seconds that pass during
  // the test do not matter.
  EXPECT_EQ(std::string(last.time).substr(0, 13), "2014-01-01 00") << last.time;
  EXPECT_EQ(swSysTimeSetTimeManual(0, nullptr), 0xa0c00b01u);
}

}  // namespace
