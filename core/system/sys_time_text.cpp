// Texts of the time handlers. Every parser takes the whole text or refuses it,
// so no reader ever sees a half-read value; nothing here touches the store.
#include "core/system/sys_time_text.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/rt/helpers.h"

namespace {

// Turns the time texts and numbers of the CLI, the web page and the controller into values, and
// stored settings back into text. On the way in, the parsers run readFields over fixed separators
// and write the caller's result after the last check has passed. On the way out, the line builders
// look names up with nameAt, where nullptr marks a number outside its table. The web DST page uses
// a flat array that sysTimeDstViewRefresh fills from the stored rule and sysTimeDstRuleFromView
// turns back into a rule. No state is kept here between calls.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Looked up with base 0, so weekday 0 is Sun; months, weeks and styles count from 1.
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Week 5 means the last one of the month, not a fifth. The show lines use this capitalised table,
// the configuration lines the lower-case one.
constexpr std::array<const char*, 5> kWeeksShow = {"First", "Second", "Third", "Fourth", "Last"};
constexpr std::array<const char*, 5> kWeeksLine = {"first", "second", "third", "fourth", "last"};
// The position is the stored style number less one, so reordering the names would change what a
// stored rule means.
constexpr std::array<const char*, 4> kStyles = {"USA", "Australia", "Europe", "New-Zealand"};

// The name at 1-based (or, with `base` 0, 0-based) `index`, or nullptr outside the table.
template <size_t N>
const char* nameAt(const std::array<const char*, N>& names, int index, int base = 1) {
  // With base 1, month 12 gives i = 11 and "Dec"; month 0 gives -1 and so nullptr.
  const int i = index - base;
  return i >= 0 && i < static_cast<int>(N) ? names[static_cast<size_t>(i)] : nullptr;
}

// Decimal fields of 1-4 digits joined by the separators of `seps`, in order,
// covering the whole text.
template <size_t N>
bool readFields(std::string_view text, std::string_view seps, std::array<int, N>& out) {
  // With N = 0 the unsigned N - 1 below would wrap around.
  static_assert(N > 0);
  if (seps.size() != N - 1) return false;
  size_t pos = 0;
  for (size_t f = 0; f < N; ++f) {
    if (f > 0) {
      // The bound is tested before the character is read, because a string_view need not end in a
      // zero byte.
      if (pos >= text.size() || text[pos] != seps[f - 1]) return false;
      ++pos;
    }
    int v = 0, digits = 0;
    // A fifth digit is still taken so that the test below can refuse the field: "12345" ends with
    // digits = 5. Stopping there also keeps v at 99999 or less, so it cannot overflow.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 5) {
      v = v * 10 + (text[pos++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 4) return false;
    // Fields read before a later failure stay in `out`, so callers pass a local array and use it
    // only after true.
    out[f] = v;
  }
  // Leftover text refuses the whole: "12:30x" fails here although both fields were read.
  return pos == text.size();
}

std::string dotted(uint32_t ip) {
  char buf[16];
  return IpInt2Str(ip, buf);
}

// The arguments pass through C varargs, so their types must match `fmt`: strings go in as c_str(),
// 64-bit values as long long. snprintf cuts the text at 159 characters.
template <typename... A>
std::string format(const char* fmt, A... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Gives "" when a name or time is out of range. Week 2, weekday 0, month 3 at 02:00 until week 1,
// weekday 0, month 11 at 02:00 with offset 60 ends in "second Sun Mar 02:00 first Sun Nov 02:00
// 60".
std::string recurringLine(const DstRule& r) {
  const DstRecurring& d = r.rec;
  const char* sw = nameAt(kWeeksLine, d.startWeek);
  const char* sd = nameAt(kWeekdays, d.startWeekday, 0);
  const char* sm = nameAt(kMonths, d.startMonth);
  const char* ew = nameAt(kWeeksLine, d.endWeek);
  const char* ed = nameAt(kWeekdays, d.endWeekday, 0);
  const char* em = nameAt(kMonths, d.endMonth);
  // The names must be tested before format, since a null pointer for %s is undefined behaviour.
  if (!sw || !sd || !sm || !ew || !ed || !em || d.startHour > 23 || d.startMinute > 59 || d.endHour > 23 ||
      d.endMinute > 59)
    return "";
  return format("system-time dst recurring %s %s %s %02d:%02d %s %s %s %02d:%02d %d", sw, sd, sm, d.startHour,
                d.startMinute, ew, ed, em, d.endHour, d.endMinute, r.offsetMinutes);
}

// The year follows the time of day here: "Mar 1 01:00 2014 Oct 1 01:00 2014 60". Out-of-range
// numbers give "", as in recurringLine.
std::string dateLine(const DstRule& r) {
  const DstDate& d = r.date;
  const char* sm = nameAt(kMonths, d.startMonth);
  const char* em = nameAt(kMonths, d.endMonth);
  if (!sm || !em || !inRange(d.startDay, 1, 31) || !inRange(d.endDay, 1, 31) || d.startHour > 23 ||
      d.startMinute > 59 || d.endHour > 23 || d.endMinute > 59)
    return "";
  return format("system-time dst date %s %d %02d:%02d %d %s %d %02d:%02d %d %d", sm, d.startDay, d.startHour,
                d.startMinute, int(d.startYear), em, d.endDay, d.endHour, d.endMinute, int(d.endYear),
                r.offsetMinutes);
}

// Lets the show lines print a rule with an out-of-range number, where the configuration lines give
// up the whole text.
const char* orUnknown(const char* name) { return name ? name : "?"; }

}  // namespace

// Zero lies below the minimum and is accepted separately, because the conversion below maps it to
// 1300.
bool sysTimeZoneCodeValid(int32_t code) {
  return code == 0 || (code >= SYSTIME_ZONE_CODE_MIN && code <= SYSTIME_ZONE_CODE_MAX);
}

int32_t sysTimeZoneMinutesFromCode(int32_t code) {
  if (code == 0) code = 1300;
  // One hundred code steps are one hour: 2100 gives (6300 - 3900) / 5 = 480, 1350 gives 30 and 100
  // gives -720. Truncation shows between whole minutes: 1297 gives -9 / 5 = -1.
  return (3 * code - 3900) / 5;  // truncates toward zero, as the CLI server's codes expect
}

bool sysTimeZoneValueValid(int32_t value) { return value >= 0 && value <= SYSTIME_ZONE_VALUE_MAX; }

std::string sysTimeZoneText(int32_t zoneMinutes, bool plainUtc) {
  if (plainUtc && zoneMinutes == 0) return "UTC";
  // Widened first, because negating the smallest int32_t would overflow.
  const int64_t m = zoneMinutes;
  const int64_t a = m < 0 ? -m : m;
  // The sign comes from m and not from the hours, which are 0 for -30 and would lose it. -210
  // gives "UTC-03:30".
  return format("UTC%c%02lld:%02lld", m < 0 ? '-' : '+', static_cast<long long>(a / 60),
                static_cast<long long>(a % 60));
}

bool sysTimeParseHourMinute(std::string_view text, int* hour, int* minute) {
  if (text.empty() || text.size() > 5) return false;
  const size_t colon = text.find(':');
  // *hour is read as well as written: a text without a colon keeps it, so the caller must have set
  // it, and it goes through the range check too.
  int h = *hour, m = 0;
  if (colon == std::string_view::npos) {
    std::array<int, 1> f{};
    if (!readFields(text, "", f)) return false;
    m = f[0];
  } else {
    std::array<int, 2> f{};
    if (!readFields(text, ":", f)) return false;
    h = f[0];
    m = f[1];
  }
  // Both outputs are set after this test, so "75" or "12:60" leaves them as they were.
  if (!inRange(h, 0, 24) || !inRange(m, 0, 59)) return false;
  *hour = h;
  *minute = m;
  return true;
}

bool sysTimeParseManual(std::string_view text, struct tm* t) {
  std::array<int, 6> f{};
  // The separators fix the order month, day, year, hour, minute, second in f, while
  // swSysTimeFullYearTm takes the year first; hence f[2] leads its arguments.
  if (text.size() != 19 || !readFields(text, "//-::", f)) return false;
  *t = swSysTimeFullYearTm(f[2], f[0], f[1], f[3], f[4], f[5]);
  return true;
}

// Both texts must pass before *t is written. The date is month first, unlike the controller's.
bool sysTimeParseWebDateTime(std::string_view date, std::string_view time, struct tm* t) {
  std::array<int, 3> d{}, h{};
  if (date.size() != 10 || time.size() != 8 || !readFields(date, "//", d) || !readFields(time, "::", h))
    return false;
  *t = swSysTimeFullYearTm(d[2], d[0], d[1], h[0], h[1], h[2]);
  return true;
}

bool sysTimeParseControllerTime(std::string_view json, SysTimeControllerSetting* out) {
  // Parsed by length because the view need not be zero-terminated. The unique_ptr frees the tree
  // on all return paths.
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_ParseWithLength(json.data(), json.size()),
                                                       cJSON_Delete);
  if (!root || !cJSON_IsObject(root.get())) return false;
  const cJSON* zone = cJSON_GetObjectItemCaseSensitive(root.get(), "timeZone");
  // `date` and `time` point into the tree and are valid only while root lives. A missing or
  // non-string item gives nullptr, refused below.
  const char* date = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root.get(), "date"));
  const char* time = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root.get(), "time"));
  if (!cJSON_IsNumber(zone) || !date || !time) return false;
  const double z = zone->valuedouble;
  // Tested as a double so that a fraction such as 1200.5 is refused instead of cut. The negated
  // comparison also refuses NaN, and the bound makes the later cast to int32_t fit.
  if (!(z >= 0 && z <= SYSTIME_ZONE_VALUE_MAX) || std::floor(z) != z) return false;
  std::array<int, 3> d{}, h{};
  const std::string_view ds(date), ts(time);
  if (ds.size() != 10 || ts.size() != 8 || !readFields(ds, "//", d) || !readFields(ts, "::", h)) return false;
  out->zoneValue = static_cast<int32_t>(z);
  // The controller's date is year first, so d goes in unswapped.
  out->t = swSysTimeFullYearTm(d[0], d[1], d[2], h[0], h[1], h[2]);
  return true;
}

ControllerDst sysTimeParseControllerDst(std::string_view json) {
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_ParseWithLength(json.data(), json.size()),
                                                       cJSON_Delete);
  if (!root) return ControllerDst::NotJson;
  const cJSON* enable = cJSON_GetObjectItemCaseSensitive(root.get(), "dstEnable");
  // A missing key, true, 0 or the string "false" all end as Refused; cJSON_IsFalse accepts only
  // the JSON literal false.
  return cJSON_IsFalse(enable) ? ControllerDst::Disable : ControllerDst::Refused;
}

std::vector<std::string> sysTimeConfigLines(const SysTimeCfg& cfg) {
  std::vector<std::string> lines;
  const bool noServers = cfg.primaryNtpServer == 0 && cfg.backupNtpServer == 0;
  // Zone 480 (UTC+08:00) without servers is the factory state and prints no line; another zone or
  // one server is enough to print it.
  if (!(cfg.zoneMinutes == 480 && noServers)) {
    // The temporary strings live until the end of the full expression, so their c_str() pointers
    // hold during format.
    lines.push_back(format("system-time ntp %s %s %s %u", sysTimeZoneText(cfg.zoneMinutes, true).c_str(),
                           dotted(cfg.primaryNtpServer).c_str(), dotted(cfg.backupNtpServer).c_str(),
                           cfg.updateRateHours));
    // Without servers the zone alone would leave the clock where NTP mode put it.
    if (noServers) lines.emplace_back("system-time manual 01/01/2014-00:00:00");
  }
  if (cfg.dstEnable) {
    const DstRule& r = cfg.dst;
    std::string line;
    if (r.mode == DST_MODE_PREDEFINED) {
      // Style 3 gives "system-time dst predefined Europe".
      if (const char* name = nameAt(kStyles, r.style)) line = std::string("system-time dst predefined ") + name;
    } else if (r.mode == DST_MODE_RECURRING) {
      line = recurringLine(r);
    } else if (r.mode == DST_MODE_DATE) {
      line = dateLine(r);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> sysTimeDstShowLines(const SysTimeCfg& cfg) {
  if (!cfg.dstEnable) return {"    DST(daylight saving time) is not enabled\r\n"};
  const DstRule& r = cfg.dst;
  if (r.mode == DST_MODE_DATE) {
    const DstDate& d = r.date;
    // The rule holds no seconds, so a literal 0 fills the third field.
    return {format("    DST starts at %02d:%02d:%02d on %s %d %d\r\n", d.startHour, d.startMinute, 0,
                   orUnknown(nameAt(kMonths, d.startMonth)), d.startDay, int(d.startYear)),
            format("    DST ends  at  %02d:%02d:%02d on %s %d %d\r\n", d.endHour, d.endMinute, 0,
                   orUnknown(nameAt(kMonths, d.endMonth)), d.endDay, int(d.endYear)),
            format("    DST offset is %d minutes\r\n", r.offsetMinutes), "    DST configuration is one-off\r\n"};
  }
  // Modes other than date are shown from r.rec, so a predefined rule needs its dates filled in
  // there too.
  const DstRecurring& d = r.rec;
  return {format("    DST starts at %02d:%02d:%02d on %s %s in %s\r\n", d.startHour, d.startMinute, 0,
                 orUnknown(nameAt(kWeeksShow, d.startWeek)), orUnknown(nameAt(kWeekdays, d.startWeekday, 0)),
                 orUnknown(nameAt(kMonths, d.startMonth))),
          format("    DST ends  at  %02d:%02d:%02d on %s %s in %s\r\n", d.endHour, d.endMinute, 0,
                 orUnknown(nameAt(kWeeksShow, d.endWeek)), orUnknown(nameAt(kWeekdays, d.endWeekday, 0)),
                 orUnknown(nameAt(kMonths, d.endMonth))),
          format("    DST offset is %d\r\n", r.offsetMinutes), "    DST configuration is recurring\r\n"};
}

// Must stay in the order of SysTimeDstKey, as key and value share an index: 13 is DSTV_DATE_OFFSET
// and "dateTimeOffset". In the date group the day comes before the month.
const std::array<const char*, DSTV_COUNT> kSysTimeDstKeys = {
    "dstMode",        "modeCountry",    "recurringTimeOffset", "startCount",    "startWeekday",
    "startMonth",     "startHour",      "startMin",            "endCount",      "endWeekday",
    "endMonth",       "endHour",        "endMin",              "dateTimeOffset", "startDateYear",
    "startDateDay",   "startDateMonth", "startDateHour",       "startDateMin",  "endDateYear",
    "endDateDay",     "endDateMonth",   "endDateHour",         "endDateMin"};

// The values are positional, in SysTimeDstKey order. Country 1 is style 2, since the view counts
// styles from 0.
SysTimeDstView sysTimeDstViewInitial() {
  // Last Sunday of March and of October at 01:00; a one-off rule of 2014.
  return {0, 1, 60, 5, 0, 3, 1, 0, 5, 0, 10, 1, 0, 60, 2014, 1, 3, 1, 0, 2014, 1, 10, 1, 0};
}

void sysTimeDstViewRefresh(SysTimeDstView& v, const SysTimeCfg& cfg) {
  // With DST off the view is left alone, so the page keeps the numbers it last had.
  if (cfg.dstEnable != 1) return;
  const DstRule& r = cfg.dst;
  // Mode and style count from 0 in the view and from 1 in the rule; the other fields are copied
  // unshifted. Only the group of the current mode is overwritten.
  v[DSTV_MODE] = r.mode - 1;
  if (r.mode == DST_MODE_PREDEFINED) {
    v[DSTV_COUNTRY] = r.style - 1;
  } else if (r.mode == DST_MODE_RECURRING) {
    const DstRecurring& d = r.rec;
    v[DSTV_REC_OFFSET] = r.offsetMinutes;
    v[DSTV_START_WEEK] = d.startWeek;
    v[DSTV_START_WEEKDAY] = d.startWeekday;
    v[DSTV_START_MONTH] = d.startMonth;
    v[DSTV_START_HOUR] = d.startHour;
    v[DSTV_START_MIN] = d.startMinute;
    v[DSTV_END_WEEK] = d.endWeek;
    v[DSTV_END_WEEKDAY] = d.endWeekday;
    v[DSTV_END_MONTH] = d.endMonth;
    v[DSTV_END_HOUR] = d.endHour;
    v[DSTV_END_MIN] = d.endMinute;
  } else if (r.mode == DST_MODE_DATE) {
    const DstDate& d = r.date;
    v[DSTV_DATE_OFFSET] = r.offsetMinutes;
    v[DSTV_START_YEAR] = d.startYear;
    v[DSTV_START_DAY] = d.startDay;
    v[DSTV_START_DMONTH] = d.startMonth;
    v[DSTV_START_DHOUR] = d.startHour;
    v[DSTV_START_DMIN] = d.startMinute;
    v[DSTV_END_YEAR] = d.endYear;
    v[DSTV_END_DAY] = d.endDay;
    v[DSTV_END_DMONTH] = d.endMonth;
    v[DSTV_END_DHOUR] = d.endHour;
    v[DSTV_END_DMIN] = d.endMinute;
  }
}

bool sysTimeDstRuleFromView(const SysTimeDstView& v, DstRule* rule) {
  // Fields are one byte (years two): a value that does not fit is refused, not cut.
  const auto byte = [](int32_t x) { return x >= 0 && x <= 255; };
  // Built in a local copy, so a refusal leaves *rule untouched; fields not set below stay zero.
  DstRule r{};
  if (v[DSTV_MODE] == 1) {
    if (!inRange(v[DSTV_REC_OFFSET], 1, 1440)) return false;
    // Relies on the recurring keys from DSTV_START_WEEK to DSTV_END_MIN being contiguous in the
    // enum.
    for (size_t k = DSTV_START_WEEK; k <= DSTV_END_MIN; ++k)
      if (!byte(v[k])) return false;
    r.mode = DST_MODE_RECURRING;
    r.offsetMinutes = static_cast<uint16_t>(v[DSTV_REC_OFFSET]);
    // The rule's order is month, week, weekday; the view's is week, weekday, month.
    r.rec = {uint8_t(v[DSTV_START_MONTH]), uint8_t(v[DSTV_START_WEEK]), uint8_t(v[DSTV_START_WEEKDAY]),
             uint8_t(v[DSTV_START_HOUR]),  uint8_t(v[DSTV_START_MIN]),  uint8_t(v[DSTV_END_MONTH]),
             uint8_t(v[DSTV_END_WEEK]),    uint8_t(v[DSTV_END_WEEKDAY]), uint8_t(v[DSTV_END_HOUR]),
             uint8_t(v[DSTV_END_MIN]),     {0, 0}};
  } else if (v[DSTV_MODE] == 2) {
    if (v[DSTV_END_YEAR] < v[DSTV_START_YEAR] || !inRange(v[DSTV_DATE_OFFSET], 1, 1440)) return false;
    // Checked before the casts to uint16_t, where 65536 would become 0.
    if (!inRange(v[DSTV_START_YEAR], 0, 65535) || !inRange(v[DSTV_END_YEAR], 0, 65535)) return false;
    // Listed one by one because the end year lies between these keys, and a year such as 2014
    // would fail the one-byte test.
    for (size_t k : {DSTV_START_DAY, DSTV_START_DMONTH, DSTV_START_DHOUR, DSTV_START_DMIN, DSTV_END_DAY,
                     DSTV_END_DMONTH, DSTV_END_DHOUR, DSTV_END_DMIN})
      if (!byte(v[k])) return false;
    r.mode = DST_MODE_DATE;
    r.offsetMinutes = static_cast<uint16_t>(v[DSTV_DATE_OFFSET]);
    // Month before day here, the reverse of the view.
    r.date = {uint16_t(v[DSTV_START_YEAR]), uint8_t(v[DSTV_START_DMONTH]), uint8_t(v[DSTV_START_DAY]),
              uint8_t(v[DSTV_START_DHOUR]), uint8_t(v[DSTV_START_DMIN]),   uint16_t(v[DSTV_END_YEAR]),
              uint8_t(v[DSTV_END_DMONTH]),  uint8_t(v[DSTV_END_DAY]),      uint8_t(v[DSTV_END_DHOUR]),
              uint8_t(v[DSTV_END_DMIN])};
  } else {
    return false;
  }
  *rule = r;
  return true;
}
