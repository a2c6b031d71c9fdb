// The clock of core: UTC in the device clock, local time from the stored zone and
// daylight-saving rule. All calendar arithmetic is done here on whole days and
// seconds, never through the C library's zone handling, so no process environment
// and no system call but the clock read is on the local-time path.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/notify_events.h"
#include "core/system/sys_debug.h"
#include "core/system/sys_time_priv.h"
#include "platform/rt/devclock.h"
#include "platform/rt/notify.h"
#include "platform/rt/syslog.h"

namespace {

// Handed to sysTimeOk and sysTimeFail with each result. A code passed up unchanged, such as the
// date check's from swSysTimeSetTimeManual, keeps the id of the call that made it.
enum : uint32_t {
  FN_MANUAL = 11,
  FN_CHECK = 15,
  FN_WINDOW = 16,
  FN_WEEKDAY = 17,
  FN_LOCAL = 17,
  FN_UTC_YEAR = 19,
  FN_UTC_SECONDS = 20,
  FN_ZONE = 21,
  FN_DST_CHANGE = 22,
};

constexpr uint32_t LOG_TIME_INIT_OK = 0x70800001;
constexpr uint32_t LOG_TIME_INIT_FAILED = 0x20801002;
constexpr uint32_t LOG_TIME_SET_FAILED = 0x30800008;

constexpr int64_t kDay = 86400;

// The window call's own "no such day" result.
constexpr ConfigResultCode kNoDay = static_cast<ConfigResultCode>(-1);

// The rules in the table differ only in style and dates; the 60-minute shift is common to them,
// and the fields not set here stay zero.
constexpr DstRule predefinedRule(uint8_t style, DstRecurring rec) {
  DstRule r{};
  r.mode = DST_MODE_PREDEFINED;
  r.style = style;
  r.offsetMinutes = 60;
  r.rec = rec;
  return r;
}

// Month, week (5 the last), weekday (Sunday), hour, minute of start, then of end.
constexpr DstRule kPredefined[4] = {
    predefinedRule(DST_STYLE_USA, {3, 2, 0, 2, 0, 11, 1, 0, 2, 0, {0, 0}}),
    predefinedRule(DST_STYLE_AUSTRALIA, {10, 1, 0, 2, 0, 4, 1, 0, 3, 0, {0, 0}}),
    predefinedRule(DST_STYLE_EUROPE, {3, 5, 0, 1, 0, 10, 5, 0, 1, 0, {0, 0}}),
    predefinedRule(DST_STYLE_NEW_ZEALAND, {9, 5, 0, 2, 0, 4, 1, 0, 3, 0, {0, 0}}),
};

bool isLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Gives 0 for a month outside 1-12, which swSysTimeNthWeekday takes as "no such day".
int daysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the year before, so a leap day is the last day of its
  // counted year and shifts no later month.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1 and year 399 of that era, where plain
  // division would give era 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months run from March as 0; (153 * m + 2) / 5 is the number of days before month m: 31 for
  // April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01.
  // For 1970-01-01: era 4, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Seconds since 1970 of a UTC date and time; fields out of range carry over.
int64_t utcSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  // Also fed with local wall-clock fields; the caller then subtracts the zone, and the daylight
  // offset where it applies, to reach real UTC.
  return daysFromCivil(year, month, day) * kDay + hour * 3600 + minute * 60 + second;
}

// The broken-down UTC time of `t`, as gmtime_r gives it.
void utcBreakDown(int64_t t, struct tm* out) {
  int64_t days = t / kDay;
  int64_t secs = t % kDay;
  // Division truncates toward zero, so a time before 1970 needs its day moved back: -1 becomes day
  // -1, second 86399, which is 1969-12-31 23:59:59.
  if (secs < 0) {
    secs += kDay;
    --days;
  }
  // From here the steps of daysFromCivil run backwards, again on years that begin in March.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399, not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  out->tm_sec = static_cast<int>(secs % 60);
  out->tm_min = static_cast<int>(secs / 60 % 60);
  out->tm_hour = static_cast<int>(secs / 3600);
  out->tm_mday = static_cast<int>(d);
  out->tm_mon = static_cast<int>(m - 1);
  out->tm_year = static_cast<int>(y - 1900);
  // The remainder is -6 to 6, so adding 11 keeps it positive: day 0 gives 4, Thursday, and day -1
  // gives 3, Wednesday.
  out->tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // kBefore is for a common year, so dates from March on add the leap day: 2024-03-01 is 59 + 1 -
  // 1 + 1 = 60.
  out->tm_yday = kBefore[m - 1] + static_cast<int>(d) - 1 + (m > 2 && isLeap(y));
  out->tm_isdst = 0;
  out->tm_gmtoff = 0;
  out->tm_zone = "GMT";
}

int64_t utcYearSince1900(int64_t t) {
  struct tm b;
  utcBreakDown(t, &b);
  return b.tm_year;
}

// These two modes use the rule's rec part and yield a window for any year; a date rule uses its
// date part, with years of its own.
bool isRecurring(const DstRule& r) { return r.mode == DST_MODE_PREDEFINED || r.mode == DST_MODE_RECURRING; }

// Month, day, hour and minute of the start and end as one comparable number each.
int64_t momentKey(int month, int day, int hour, int minute) {
  // Only the order of two keys matters. The factor 32 exceeds any day number, so a later month
  // always wins: 31 March gives 127 before the time is added, 1 April 129. The year is left out.
  return ((static_cast<int64_t>(month) * 32 + day) * 24 + hour) * 60 + minute;
}

// The check may rewrite a Buddhist-era year, but only in this local copy; the rule keeps the year
// it came with, so swDstChangeCfg converts it itself.
bool dateTimeOk(int year, int month, int day, int hour, int minute) {
  struct tm t = swSysTimeFullYearTm(year, month, day, hour, minute, 0);
  return configResultIsSuccess(swSysTimeDateCheck(&t));
}

// Whole seconds only; *t is left alone when the clock cannot be read.
bool nowUtc(int64_t* t) {
  struct timespec ts;
  if (devClockGet(&ts) != 0) return false;
  *t = ts.tv_sec;
  return true;
}

// Northern rules and date rules: the window with both ends; southern rules wrap
// over the new year and leave both ends out.
bool inWindow(int64_t utc, int64_t start, int64_t end, bool wraps) {
  // With an end in April and a start in October, January is before the end and November after the
  // start, so both are in; June is neither.
  return wraps ? (utc < end || utc > start) : (start <= utc && utc <= end);
}

// The DST test of one UTC year, kept per thread for the record version it was made
// from: local time is read for every log line, the window changes once a year.
struct DstYearCache {
  // Keeps the zeroed fields of a new thread's cache from passing for a computed year.
  bool valid = false;
  uint32_t version = 0;
  int64_t yearStart = 0, nextYearStart = 0;  // the UTC year it covers
  int64_t start = 0, end = 0;
  // A failed window is kept as well, so a rule without one is not worked out again on each call.
  bool haveWindow = false;
  bool wraps = false;
};

bool dstActiveCached(int64_t utc, const SysTimeCfg& cfg, uint32_t version) {
  thread_local DstYearCache c;
  // The cached year is half-open: the first second of the next UTC year already forces a new
  // window, as does a new record version.
  if (!c.valid || c.version != version || utc < c.yearStart || utc >= c.nextYearStart) {
    struct tm b;
    utcBreakDown(utc, &b);
    const int64_t year = static_cast<int64_t>(b.tm_year) + 1900;
    c.yearStart = utcSeconds(year, 1, 1, 0, 0, 0);
    c.nextYearStart = utcSeconds(year + 1, 1, 1, 0, 0, 0);
    c.haveWindow = configResultIsSuccess(swSysTimeDstWindow(&cfg, b.tm_year, &c.start, &c.end));
    c.wraps = isRecurring(cfg.dst) && swSysTimeDstEndBeforeStart(&cfg.dst, b.tm_year);
    c.version = version;
    c.valid = true;
  }
  return c.haveWindow && inWindow(utc, c.start, c.end, c.wraps);
}

// The line comes from the caller, since __LINE__ used here would name this function.
void debugFailure(const char* fn, int line, ConfigResultCode code) {
  sysTimeDebug("%s:%d,v=%X\n", fn, line, code);
}

}  // namespace

// Expects the full year and months from 1, not the C library's form of struct tm, and may change
// the caller's year.
ConfigResultCode swSysTimeDateCheck(struct tm* t) {
  if (t == nullptr) return sysTimeFail(FN_CHECK, SYSTIME_ERR_ARG);
  // Maps 2543-2580 exactly onto the accepted 2000-2037, so 2567 becomes 2024. The range test must
  // come after it.
  if (t->tm_year >= 2543 && t->tm_year <= 2580) t->tm_year -= 543;  // Buddhist era
  if (t->tm_year < 2000 || t->tm_year > 2037) return sysTimeFail(FN_CHECK, SYSTIME_ERR_YEAR);
  if (t->tm_mon < 1 || t->tm_mon > 12) return sysTimeFail(FN_CHECK, SYSTIME_ERR_MONTH);
  if (t->tm_mday < 1 || t->tm_mday > 31) return sysTimeFail(FN_CHECK, SYSTIME_ERR_DAY);
  if (t->tm_hour < 0 || t->tm_hour > 23) return sysTimeFail(FN_CHECK, SYSTIME_ERR_HOUR);
  if (t->tm_min < 0 || t->tm_min > 59) return sysTimeFail(FN_CHECK, SYSTIME_ERR_MINUTE);
  if (t->tm_sec < 0 || t->tm_sec > 59) return sysTimeFail(FN_CHECK, SYSTIME_ERR_SECOND);
  // The month's length needs a valid year and month, so it is tested last: 2023-02-29 passes the
  // 1-31 test above and is refused here.
  if (t->tm_mday > daysInMonth(t->tm_year, t->tm_mon)) return sysTimeFail(FN_CHECK, SYSTIME_ERR_DAY);
  return sysTimeOk(FN_CHECK);
}

// Returns the day of the month, or 0 when an argument is out of range.
int swSysTimeNthWeekday(int yearSince1900, int month, int week, int weekday) {
  const int64_t year = static_cast<int64_t>(yearSince1900) + 1900;
  const int days = daysInMonth(year, month);
  if (days == 0 || week < 1 || week > 5 || weekday < 0 || weekday > 6) return 0;
  const int w1 = static_cast<int>(((daysFromCivil(year, month, 1) % 7) + 11) % 7);
  // For the second Sunday of March 2024, whose 1st is a Friday (5): 7 + (0 - 5 + 7) % 7 + 1 = 10.
  int d = (week - 1) * 7 + (weekday - w1 + 7) % 7 + 1;
  // One step back is enough, as d is at most 35. The fifth Sunday of October 2024 comes out as 34
  // and becomes 27.
  if (d > days) d -= 7;  // week 5 in a month with four of that weekday: the last
  return d;
}

// Both ends come out in UTC, so they compare directly with the device clock. On failure the
// outputs are not written.
ConfigResultCode swSysTimeDstWindow(const SysTimeCfg* cfg, int yearSince1900, int64_t* start, int64_t* end) {
  if (cfg == nullptr || start == nullptr || end == nullptr) return sysTimeFail(FN_WINDOW, SYSTIME_ERR_ARG);
  const DstRule& r = cfg->dst;
  const int64_t zone = static_cast<int64_t>(cfg->zoneMinutes) * 60;
  // The start is read as standard time and loses only the zone; the end is read as daylight time
  // and loses this offset too. With zone -300 and offset 60, a start at 02:00 is 07:00 UTC and an
  // end at 02:00 is 06:00 UTC.
  const int64_t offset = static_cast<int64_t>(r.offsetMinutes) * 60;
  if (isRecurring(r)) {
    const int64_t year = static_cast<int64_t>(yearSince1900) + 1900;
    const int sd = swSysTimeNthWeekday(yearSince1900, r.rec.startMonth, r.rec.startWeek, r.rec.startWeekday);
    const int ed = swSysTimeNthWeekday(yearSince1900, r.rec.endMonth, r.rec.endWeek, r.rec.endWeekday);
    if (sd == 0 || ed == 0) return kNoDay;
    *start = utcSeconds(year, r.rec.startMonth, sd, r.rec.startHour, r.rec.startMinute, 0) - zone;
    *end = utcSeconds(year, r.rec.endMonth, ed, r.rec.endHour, r.rec.endMinute, 0) - zone - offset;
    return sysTimeOk(FN_WINDOW);
  }
  // A date rule names its own years, so the year argument plays no part.
  if (r.mode == DST_MODE_DATE) {
    const DstDate& d = r.date;
    *start = utcSeconds(d.startYear, d.startMonth, d.startDay, d.startHour, d.startMinute, 0) - zone;
    *end = utcSeconds(d.endYear, d.endMonth, d.endDay, d.endHour, d.endMinute, 0) - zone - offset;
    return sysTimeOk(FN_WINDOW);
  }
  return sysTimeFail(FN_WINDOW, SYSTIME_ERR_ARG);
}

// Compares the rule's local fields without years. A date rule from November to March therefore
// gives 1 even when its end is in the next year, and callers must weigh the years themselves.
int swSysTimeDstEndBeforeStart(const DstRule* rule, int yearSince1900) {
  if (rule == nullptr) return 0;
  if (isRecurring(*rule)) {
    const DstRecurring& r = rule->rec;
    const int sd = swSysTimeNthWeekday(yearSince1900, r.startMonth, r.startWeek, r.startWeekday);
    const int ed = swSysTimeNthWeekday(yearSince1900, r.endMonth, r.endWeek, r.endWeekday);
    return momentKey(r.endMonth, ed, r.endHour, r.endMinute) < momentKey(r.startMonth, sd, r.startHour, r.startMinute);
  }
  const DstDate& d = rule->date;
  return momentKey(d.endMonth, d.endDay, d.endHour, d.endMinute) <
         momentKey(d.startMonth, d.startDay, d.startHour, d.startMinute);
}

// The uncached test, for any time and record; it shares the window and wrap logic with
// dstActiveCached.
int swSysTimeDstIsActive(int64_t utc, const SysTimeCfg* cfg) {
  if (cfg == nullptr) return 0;
  const int64_t y = utcYearSince1900(utc);
  if (y < INT32_MIN || y > INT32_MAX - 1) return 0;
  int64_t start = 0, end = 0;
  if (!configResultIsSuccess(swSysTimeDstWindow(cfg, static_cast<int>(y), &start, &end))) return 0;
  // Only recurring rules can wrap: a date rule's ends are absolute times, so its window already
  // spans a new year.
  return inWindow(utc, start, end, isRecurring(cfg->dst) && swSysTimeDstEndBeforeStart(&cfg->dst, static_cast<int>(y)));
}

bool swSysTimeDstRuleValid(const DstRule* rule) {
  if (rule == nullptr || rule->offsetMinutes < 1 || rule->offsetMinutes > 1440) return false;
  if (rule->mode == DST_MODE_DATE) {
    const DstDate& d = rule->date;
    if (!dateTimeOk(d.startYear, d.startMonth, d.startDay, d.startHour, d.startMinute) ||
        !dateTimeOk(d.endYear, d.endMonth, d.endDay, d.endHour, d.endMinute))
      return false;
    // An end earlier in the calendar needs a later year: November 2024 to March 2025 passes,
    // November 2024 to March 2024 does not. The 0 is a year that date rules ignore.
    return !(swSysTimeDstEndBeforeStart(rule, 0) && d.startYear >= d.endYear);
  }
  if (!isRecurring(*rule)) return false;
  // Within these ranges swSysTimeNthWeekday always finds a day, so an accepted recurring rule has
  // a window in every year.
  auto fieldsOk = [](int month, int week, int weekday, int hour, int minute) {
    return month >= 1 && month <= 12 && week >= 1 && week <= 5 && weekday >= 0 && weekday <= 6 && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59;
  };
  const DstRecurring& r = rule->rec;
  return fieldsOk(r.startMonth, r.startWeek, r.startWeekday, r.startHour, r.startMinute) &&
         fieldsOk(r.endMonth, r.endWeek, r.endWeekday, r.endHour, r.endMinute);
}

// The index follows the table's order, 0 to 3. The pointer is to constant data that lives as long
// as the program; the caller copies it to change it.
const DstRule* swSysTimeGetPredefinedDst(int index) {
  if (index < 0 || index > 3) return nullptr;
  return &kPredefined[index];
}

ConfigResultCode swSysTimeGetLocalTime(struct tm* out) {
  if (out == nullptr) return sysTimeFail(FN_LOCAL, SYSTIME_ERR_ARG);
  SysTimeCfg cfg;
  uint32_t version = 0;
  int64_t utc = 0;
  // The version must come with the record it belongs to, because the cached window is trusted for
  // as long as the version matches.
  if (!sysTimeStoreSnapshot(&cfg, &version) || !nowUtc(&utc)) return sysTimeFail(FN_LOCAL, SYSTIME_ERR_ARG);
  int64_t t = utc + static_cast<int64_t>(cfg.zoneMinutes) * 60;
  // The test takes utc, not the shifted t, since the window is in UTC. With zone -300 and the USA
  // rule, 06:59:59 UTC on 10 March 2024 reads 01:59:59 and 07:00:00 reads 03:00:00.
  if (cfg.dstEnable && dstActiveCached(utc, cfg, version)) t += static_cast<int64_t>(cfg.dst.offsetMinutes) * 60;
  utcBreakDown(t, out);
  return sysTimeOk(FN_LOCAL);
}

ConfigResultCode swSysTimeGetUtcSeconds(uint32_t* out) {
  if (out == nullptr) return sysTimeFail(FN_UTC_SECONDS, SYSTIME_ERR_ARG);
  int64_t t = 0;
  if (!nowUtc(&t)) return static_cast<ConfigResultCode>(-1);
  *out = static_cast<uint32_t>(t);
  return sysTimeOk(FN_UTC_SECONDS);
}

// Standard offset only, without daylight time; a failed read gives 0, the same as UTC.
int32_t swSysTimeGetZoneSeconds() {
  SysTimeCfg cfg;
  if (!configResultIsSuccess(ucSysTimeGetConfig(&cfg))) return 0;
  return cfg.zoneMinutes * 60;
}

int swSysTimeDstEnabled() {
  SysTimeCfg cfg;
  return configResultIsSuccess(ucSysTimeGetConfig(&cfg)) && cfg.dstEnable != 0 ? 1 : 0;
}

// A stored offset is a multiple of 60, so -1 can only mean that the record could not be read.
int32_t swSysTimeDstOffsetSeconds() {
  SysTimeCfg cfg;
  if (!configResultIsSuccess(ucSysTimeGetConfig(&cfg))) return -1;
  return static_cast<int32_t>(cfg.dst.offsetMinutes) * 60;
}

// Answers from the stored rule's window; whether daylight saving is switched on is what
// swSysTimeDstEnabled tells.
int swSysTimeDstActiveNow() {
  SysTimeCfg cfg;
  int64_t utc = 0;
  if (!configResultIsSuccess(ucSysTimeGetConfig(&cfg)) || !nowUtc(&utc)) return 0;
  return swSysTimeDstIsActive(utc, &cfg);
}

// The full year, or -1 when the clock cannot be read, which swDstChangeCfg tests for.
int swSysTimeGetUtcYear() {
  int64_t utc = 0;
  if (!nowUtc(&utc)) return -1;
  return static_cast<int>(utcYearSince1900(utc) + 1900);
}

// Takes local time with the full year and months from 1. Once the check passes, the struct is
// turned into the C library's form, so it cannot be passed in a second time.
ConfigResultCode swSysTimeSetTimeManual(uint32_t source, struct tm* t) {
  if (t == nullptr) return sysTimeFail(FN_MANUAL, SYSTIME_ERR_ARG);
  const ConfigResultCode checked = swSysTimeDateCheck(t);
  if (!configResultIsSuccess(checked)) {
    syslogAdd(LOG_TIME_SET_FAILED);
    return checked;
  }
  // Must come before the two lines below, as utcSeconds needs the full year and months from 1.
  const int64_t local = utcSeconds(t->tm_year, t->tm_mon, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
  t->tm_year -= 1900;
  t->tm_mon -= 1;
  SysTimeCfg cfg;
  const ConfigResultCode got = ucSysTimeGetConfig(&cfg);
  if (!configResultIsSuccess(got)) {
    syslogAdd(LOG_TIME_SET_FAILED);
    return got;
  }
  int64_t utc = local - static_cast<int64_t>(cfg.zoneMinutes) * 60;
  if (cfg.dstEnable) {
    const int64_t d = static_cast<int64_t>(cfg.dst.offsetMinutes) * 60;
    // Assumes daylight time and keeps the assumption if the result lies in the window. With zone
    // -300 and the USA rule, noon on 1 July 2024 gives 16:00 UTC, in January 17:00. An hour that
    // occurs twice is taken as the first, daylight one: 01:30 on 3 November 2024 is 05:30 UTC.
    if (swSysTimeDstIsActive(utc - d, &cfg)) utc -= d;
  }
  const struct timespec ts{static_cast<time_t>(utc), 0};
  // The clock goes first: if it refuses the time, the stored record stays as it was. If the store
  // fails afterwards, the clock keeps the new time.
  if (devClockSet(&ts) != 0) {
    syslogAdd(LOG_TIME_SET_FAILED);
    return static_cast<ConfigResultCode>(-1);
  }
  cfg.ntpMode = source;
  cfg.timeSource = source;
  const ConfigResultCode stored = ucSysTimeSetConfig(&cfg);
  if (!configResultIsSuccess(stored)) {
    debugFailure("swSysTimeSetTimeManual", __LINE__, stored);
    return stored;
  }
  // Reached only when both the clock and the record have taken the change.
  swSysTimeStopTimers(1);
  return sysTimeOk(FN_MANUAL);
}

ConfigResultCode swDstChangeCfg(const DstRule* rule, uint32_t enable) {
  const ConfigResultCode bad = sysTimeFail(FN_DST_CHANGE, SYSTIME_ERR_ARG);
  // The rule must be given even to switch daylight saving off, though its content is then not
  // used.
  if (rule == nullptr || enable > 1) return bad;
  SysTimeCfg cfg;
  const ConfigResultCode got = ucSysTimeGetConfig(&cfg);
  if (!configResultIsSuccess(got)) return got;
  if (enable == 1) {
    if (!swSysTimeDstRuleValid(rule)) return bad;
    // A recurring rule has no year, so its length is measured in the current UTC year.
    const int year = swSysTimeGetUtcYear();
    if (year < 0) return bad;
    const int y = year - 1900;
    // Only the local copy changes until the store at the end, so a refused rule leaves the old one
    // in force.
    cfg.dst = *rule;
    if (cfg.dst.mode == DST_MODE_DATE) {
      // A Buddhist-era year passed the check; the window needs the common era.
      if (cfg.dst.date.startYear >= 2543) cfg.dst.date.startYear -= 543;
      if (cfg.dst.date.endYear >= 2543) cfg.dst.date.endYear -= 543;
    }
    int64_t start = 0, end = 0;
    if (!configResultIsSuccess(swSysTimeDstWindow(&cfg, y, &start, &end))) return bad;
    // Within one year a southern rule ends before it starts, so its length runs to the next year's
    // end: October 2024 to April 2025. nextStart is only there because the window call needs a
    // place for it.
    if (isRecurring(cfg.dst) && swSysTimeDstEndBeforeStart(&cfg.dst, y)) {
      int64_t nextStart = 0;
      if (!configResultIsSuccess(swSysTimeDstWindow(&cfg, y + 1, &nextStart, &end))) return bad;
    }
    // Exactly one day is refused, as is an end before the start. Both are UTC, so with an offset
    // of 60 a rule whose local times lie 25 hours apart is still too short.
    if (end - start <= kDay) return sysTimeFail(FN_DST_CHANGE, SYSTIME_ERR_DST_SHORT);
  } else {
    // Switching off also clears the rule, so switching on again needs a full one.
    memset(&cfg.dst, 0, sizeof cfg.dst);
  }
  cfg.dstEnable = enable;
  const ConfigResultCode stored = ucSysTimeSetConfig(&cfg);
  if (!configResultIsSuccess(stored)) {
    debugFailure("swDstChangeCfg", __LINE__, stored);
    return stored;
  }
  return sysTimeOk(FN_DST_CHANGE);
}

int swSysTimeInit() {
  // Only this module applies a zone: the C library works in UTC.
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the TZ just set; localtime_r, for one, need not read it again by
  // itself.
  tzset();
  // The store comes before the task and the handlers. A failure is logged and the start goes on.
  if (!configResultIsSuccess(ucSysTimeInit())) syslogAdd(LOG_TIME_INIT_FAILED);
  sysTimeTaskStart();
  swSysTimeRegisterHandlers();
  notify_reg(NOTIFY_MNG_IP_CHANGE, swSysTimeMngIpChange, 10);
  syslogAdd(LOG_TIME_INIT_OK);
  return 0;
}
