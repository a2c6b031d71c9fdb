// The time handlers' texts on the host: zone codes and texts, the time texts
// of every road, the running-configuration lines and the web DST view.
#include "core/system/sys_time_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using testing::ElementsAre;

// Baseline record the cases below alter one setting at a time: 480 minutes east of UTC, no
// servers, and DST off because the rest is value-initialised. This exact combination matters to
// the running-configuration test, where it must give no lines at all.
SysTimeCfg factory() {
  SysTimeCfg c{};
  c.zoneMinutes = 480;
  c.ntpMode = 1;
  c.timeSource = 1;
  c.updateRateHours = 12;
  return c;
}

// Callers fill the rule by position: start month, week, weekday, hour, minute, then the same five
// for the end and a trailing pair. So {3, 5, 0, 2, 0, ...} reads as last Sunday in March at 02:00,
// since week 5 prints as "last" and weekday 0 as "Sun". Swapping month and week still compiles.
DstRule recurring(uint16_t offset, DstRecurring r) {
  DstRule d{};
  d.mode = DST_MODE_RECURRING;
  d.offsetMinutes = offset;
  d.rec = r;
  return d;
}

// The positional order differs from the recurring rule: year, month, day, hour, minute for the
// start, then again for the end. {2016, 2, 29, 1, 5, ...} therefore starts on Feb 29 2016 at
// 01:05.
DstRule dateRule(uint16_t offset, DstDate r) {
  DstRule d{};
  d.mode = DST_MODE_DATE;
  d.offsetMinutes = offset;
  d.date = r;
  return d;
}

// A code counts hundredths of an hour with 1300 as UTC. 1850 is 550 above that, so 5.5 hours or
// 330 minutes; 950 is 350 below, so -210 minutes. Code 0 falls outside this scale and must also
// give UTC.
TEST(ZoneCode, CodesBecomeMinutesAndMinutesBecomeText) {
  const struct {
    int32_t code, minutes;
    const char *text, *plain;
  } cases[] = {
      {0, 0, "UTC+00:00", "UTC"},      {1300, 0, "UTC+00:00", "UTC"},
      {2100, 480, "UTC+08:00", "UTC+08:00"}, {1850, 330, "UTC+05:30", "UTC+05:30"},
      {1875, 345, "UTC+05:45", "UTC+05:45"}, {950, -210, "UTC-03:30", "UTC-03:30"},
      {100, -720, "UTC-12:00", "UTC-12:00"}, {2700, 840, "UTC+14:00", "UTC+14:00"},
      // A zone between -1 h and 0 keeps its sign, so its saved line restores it.
      {1250, -30, "UTC-00:30", "UTC-00:30"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(sysTimeZoneCodeValid(c.code)) << c.code;
    EXPECT_EQ(sysTimeZoneMinutesFromCode(c.code), c.minutes) << c.code;
    // The flag changes the text of a zero offset alone: false gives "UTC+00:00", true gives the
    // bare "UTC". The other zones must read the same both ways.
    EXPECT_EQ(sysTimeZoneText(c.minutes, false), c.text) << c.minutes;
    EXPECT_EQ(sysTimeZoneText(c.minutes, true), c.plain) << c.minutes;
  }
  // 99 and 2701 lie one step outside the lowest and highest codes of the table, and the two
  // extremes of int32_t show that no arithmetic wraps a wild code into range.
  for (int32_t bad : {-1, 99, 2701, INT32_MAX, INT32_MIN}) EXPECT_FALSE(sysTimeZoneCodeValid(bad)) << bad;
  // Zone values are a second scale, separate from the codes above: both ends, 0 and 1560, are
  // accepted, and one step beyond either is refused.
  for (int32_t v : {0, 720, 1560}) EXPECT_TRUE(sysTimeZoneValueValid(v)) << v;
  for (int32_t v : {-1, 1561, INT32_MIN}) EXPECT_FALSE(sysTimeZoneValueValid(v)) << v;
}

TEST(TimeTexts, DstTimeTextKeepsTheHourWithoutAColon) {
  const struct {
    const char* text;
    // Hour held before the call. A text without a colon is taken as minutes and leaves this hour
    // standing, so "30" after 2 means 2:30. With a colon both parts are replaced.
    int hourBefore;
    bool ok;
    int hour, minute;
  } cases[] = {
      {"2:00", 0, true, 2, 0},  {"30", 2, true, 2, 30},  {"0", 7, true, 7, 0},  {"24:00", 0, true, 24, 0},
      {"02:05", 0, true, 2, 5}, {"2:5", 0, true, 2, 5},  {"25:00", 0, false, 0, 0},
      {"2:60", 0, false, 0, 0}, {"60", 0, false, 0, 0},  {"", 0, false, 0, 0},  {"002:00", 0, false, 0, 0},
      {"1:2:3", 0, false, 0, 0}, {":30", 0, false, 0, 0}, {"2:", 0, false, 0, 0}, {"2a", 0, false, 0, 0},
      {"-1", 0, false, 0, 0},   {" 2:00", 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    // The minute starts at -1, which no accepted text can produce, so a refused text that still
    // wrote to an output shows up. Both outputs must keep their old values on failure, because the
    // hour may carry over from an earlier text.
    int hour = c.hourBefore, minute = -1;
    EXPECT_EQ(sysTimeParseHourMinute(c.text, &hour, &minute), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(hour, c.hour) << c.text;
      EXPECT_EQ(minute, c.minute) << c.text;
    } else {
      EXPECT_EQ(hour, c.hourBefore) << c.text;
      EXPECT_EQ(minute, -1) << c.text;
    }
  }
}

TEST(TimeTexts, ManualAndWebTimesTakeOnlyTheirExactForm) {
  struct tm t {};
  ASSERT_TRUE(sysTimeParseManual("01/02/2015-03:04:05", &t));
  // The fields hold calendar numbers as typed: year 2015 and month 1 for January. That is not the
  // usual struct tm convention of years since 1900 and months from 0, so the result cannot go to
  // mktime without conversion.
  EXPECT_EQ(std::vector<int>({t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}),
            std::vector<int>({2015, 1, 2, 3, 4, 5}));
  // Several of these have the right length of 19 characters, such as the one starting with "+1"
  // and the one ending in "5x". A length check or a lenient number scan would let them through;
  // each position has to be a digit or its fixed separator.
  for (const char* bad : {"1/2/2015-3:04:05", "01/02/2015 03:04:05", "+1/02/2015-03:04:05", "01/02/2015-03:04:5x",
                          "01-02-2015-03:04:05", "01/02/2015-03:04:05 ", ""})
    EXPECT_FALSE(sysTimeParseManual(bad, &t)) << bad;

  ASSERT_TRUE(sysTimeParseWebDateTime("12/31/2015", "23:59:59", &t));
  EXPECT_EQ(std::vector<int>({t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}),
            std::vector<int>({2015, 12, 31, 23, 59, 59}));
  // Each row spoils one half and leaves the other valid, so a refusal can be traced to a single
  // cause: a missing leading zero, a wrong separator or an extra digit.
  const struct {
    const char *date, *time;
  } badWeb[] = {{"1/31/2015", "23:59:59"}, {"12/31/2015", "3:59:59"}, {"12-31-2015", "23:59:59"},
                {"12/31/2015", "23.59.59"}, {"12/31/20150", "23:59:59"}};
  for (const auto& b : badWeb) EXPECT_FALSE(sysTimeParseWebDateTime(b.date, b.time, &t)) << b.date << " " << b.time;
}

// The controller writes its date year first, unlike the month-first manual and web forms. The zone
// number comes out unchanged as zoneValue and must lie within 0 to 1560.
TEST(ControllerJson, TimeSettingNeedsEveryMemberInItsExactForm) {
  SysTimeControllerSetting s{};
  ASSERT_TRUE(sysTimeParseControllerTime(R"({"timeZone": 1200, "date": "2015/07/01", "time": "08:09:10"})", &s));
  EXPECT_EQ(s.zoneValue, 1200);
  EXPECT_EQ(std::vector<int>({s.t.tm_year, s.t.tm_mon, s.t.tm_mday, s.t.tm_hour, s.t.tm_min, s.t.tm_sec}),
            std::vector<int>({2015, 7, 1, 8, 9, 10}));
  // Covers wrong types as well as wrong texts: a fraction, a number sent as a string, a time sent
  // as a number, an absent member, an array in place of the object, and an object whose closing
  // brace is missing.
  for (const char* bad : {
           R"({"timeZone": 1200, "date": "2015/7/1", "time": "08:09:10"})",
           R"({"timeZone": 1200, "date": "2015/07/01", "time": "8:09:10"})",
           R"({"timeZone": 1561, "date": "2015/07/01", "time": "08:09:10"})",
           R"({"timeZone": -1, "date": "2015/07/01", "time": "08:09:10"})",
           R"({"timeZone": 720.5, "date": "2015/07/01", "time": "08:09:10"})",
           R"({"timeZone": "720", "date": "2015/07/01", "time": "08:09:10"})",
           R"({"date": "2015/07/01", "time": "08:09:10"})",
           R"({"timeZone": 720, "time": "08:09:10"})",
           R"({"timeZone": 720, "date": "2015/07/01", "time": 80910})",
           R"([720, "2015/07/01", "08:09:10"])",
           R"({"timeZone": 720, "date": "2015/07/01", "time": "08:09:10")",
           "", "not json"})
    EXPECT_FALSE(sysTimeParseControllerTime(bad, &s)) << bad;
}

// Three results are kept apart. A real boolean false disables, any other well-formed JSON here is
// refused, including 0 and the string "false", and text that does not parse is reported as not
// JSON.
TEST(ControllerJson, OnlyDstEnableFalseDisables) {
  EXPECT_EQ(sysTimeParseControllerDst(R"({"dstEnable": false})"), ControllerDst::Disable);
  for (const char* refused : {R"({"dstEnable": true})", R"({})", R"({"dstEnable": 0})", R"({"dstEnable": "false"})",
                              R"([false])"})
    EXPECT_EQ(sysTimeParseControllerDst(refused), ControllerDst::Refused) << refused;
  for (const char* notJson : {"", "{", "dstEnable=false"})
    EXPECT_EQ(sysTimeParseControllerDst(notJson), ControllerDst::NotJson) << notJson;
}

TEST(RunningConfig, LinesOfEachSetting) {
  const DstRule usa = [] {
    DstRule d{};
    d.mode = DST_MODE_PREDEFINED;
    d.style = DST_STYLE_USA;
    d.offsetMinutes = 60;
    return d;
  }();
  // Week 5 on both sides must be written as "last", and the hours are padded to two digits, giving
  // "last Sun Mar 02:00 last Sun Oct 03:00 60".
  const DstRule rec = recurring(60, {3, 5, 0, 2, 0, 10, 5, 0, 3, 0, {0, 0}});
  const DstRule date = dateRule(30, {2016, 2, 29, 1, 5, 2016, 10, 1, 23, 59});
  struct Case {
    const char* name;
    int32_t zone;
    uint32_t primary, backup, rate;
    uint32_t dstEnable;
    DstRule dst;
    std::vector<std::string> lines;
  };
  // Server addresses are numbers with the first octet in the highest byte: 0xc0a80064 is
  // 192.168.0.100. An NTP line appears once a server is set or the zone differs from 480. Without
  // any server a manual time line follows it.
  const Case cases[] = {
      {"factory", 480, 0, 0, 12, 0, {}, {}},
      {"primary only", 480, 0x0a000001, 0, 12, 0, {}, {"system-time ntp UTC+08:00 10.0.0.1 0.0.0.0 12"}},
      {"zone without servers", 60, 0, 0, 12, 0, {},
       {"system-time ntp UTC+01:00 0.0.0.0 0.0.0.0 12", "system-time manual 01/01/2014-00:00:00"}},
      {"UTC", 0, 0xc0a80064, 0x0a000002, 6, 0, {}, {"system-time ntp UTC 192.168.0.100 10.0.0.2 6"}},
      {"negative half hour", -30, 0x0a000001, 0, 24, 0, {}, {"system-time ntp UTC-00:30 10.0.0.1 0.0.0.0 24"}},
      {"predefined", 480, 0, 0, 12, 1, usa, {"system-time dst predefined USA"}},
      {"recurring", 480, 0, 0, 12, 1, rec,
       {"system-time dst recurring last Sun Mar 02:00 last Sun Oct 03:00 60"}},
      {"date", 480, 0, 0, 12, 1, date, {"system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 30"}},
      // A stored rule that cannot be written as a line still gives its (empty) line.
      {"recurring out of range", 480, 0, 0, 12, 1, recurring(60, {13, 5, 0, 2, 0, 10, 5, 0, 3, 0, {0, 0}}), {""}},
      {"date hour 24", 480, 0, 0, 12, 1, dateRule(60, {2016, 3, 1, 24, 0, 2016, 4, 1, 0, 0}), {""}},
      {"predefined style 5", 480, 0, 0, 12, 1, [] {
         // A style with no name to print. The result is one empty line, not an empty list, which
         // is what tells this case from DST being disabled.
         DstRule d{};
         d.mode = DST_MODE_PREDEFINED;
         d.style = 5;
         return d;
       }(), {""}},
      {"disabled rule left in the record", 480, 0, 0, 12, 0, usa, {}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh baseline, so a rule or server of the previous row cannot leak
    // into the next.
    SysTimeCfg cfg = factory();
    cfg.zoneMinutes = c.zone;
    cfg.primaryNtpServer = c.primary;
    cfg.backupNtpServer = c.backup;
    cfg.updateRateHours = c.rate;
    cfg.dstEnable = c.dstEnable;
    cfg.dst = c.dst;
    EXPECT_EQ(sysTimeConfigLines(cfg), c.lines) << c.name;
  }
}

TEST(ShowDst, LinesOfEachRule) {
  SysTimeCfg cfg = factory();
  EXPECT_THAT(sysTimeDstShowLines(cfg), ElementsAre("    DST(daylight saving time) is not enabled\r\n"));
  cfg.dstEnable = 1;
  cfg.dst = dateRule(30, {2016, 2, 29, 1, 5, 2016, 10, 1, 23, 59});
  // Hour and minute come from the rule while the seconds are a fixed ":00". A date rule prints its
  // offset with the word "minutes" and the recurring rule below prints the bare number; both texts
  // are pinned exactly, double spaces included.
  EXPECT_THAT(sysTimeDstShowLines(cfg), ElementsAre("    DST starts at 01:05:00 on Feb 29 2016\r\n",
                                                    "    DST ends  at  23:59:00 on Oct 1 2016\r\n",
                                                    "    DST offset is 30 minutes\r\n",
                                                    "    DST configuration is one-off\r\n"));
  cfg.dst = recurring(60, {3, 2, 0, 2, 0, 11, 1, 0, 2, 0, {0, 0}});
  EXPECT_THAT(sysTimeDstShowLines(cfg), ElementsAre("    DST starts at 02:00:00 on Second Sun in Mar\r\n",
                                                    "    DST ends  at  02:00:00 on First Sun in Nov\r\n",
                                                    "    DST offset is 60\r\n",
                                                    "    DST configuration is recurring\r\n"));
  // Fields out of every table still print, never index past one.
  cfg.dst = recurring(60, {0, 9, 200, 2, 0, 255, 0, 7, 2, 0, {0, 0}});
  // Month 0, week 9 and weekday 200 each have no name, so each becomes "?", while the valid hour
  // and minute still print normally.
  EXPECT_THAT(sysTimeDstShowLines(cfg)[0], "    DST starts at 02:00:00 on ? ? in ?\r\n");
}

TEST(WebDstView, RefreshesOnlyTheStoredModesGroupWhileEnabled) {
  SysTimeDstView v = sysTimeDstViewInitial();
  const SysTimeDstView initial = v;
  EXPECT_EQ(v[DSTV_MODE], 0);
  EXPECT_EQ(v[DSTV_COUNTRY], 1);
  // The page's order differs from the record's: offset, then week, weekday, month, hour and minute
  // for each side. The defaults read as 60 minutes, from the last Sunday in March to the last
  // Sunday in October, both at 01:00.
  EXPECT_EQ(std::vector<int32_t>(v.begin() + DSTV_REC_OFFSET, v.begin() + DSTV_DATE_OFFSET),
            std::vector<int32_t>({60, 5, 0, 3, 1, 0, 5, 0, 10, 1, 0}));
  // In the date group the day comes before the month: 2014, 1, 3 is March 1 2014. Mixing this up
  // with the year, month, day order of DstDate would go unnoticed for small days.
  EXPECT_EQ(std::vector<int32_t>(v.begin() + DSTV_DATE_OFFSET, v.end()),
            std::vector<int32_t>({60, 2014, 1, 3, 1, 0, 2014, 1, 10, 1, 0}));
  EXPECT_STREQ(kSysTimeDstKeys[DSTV_END_DMIN], "endDateMin");

  SysTimeCfg cfg = factory();
  cfg.dst = recurring(45, {4, 1, 6, 3, 15, 9, 2, 1, 4, 30, {0, 0}});
  sysTimeDstViewRefresh(v, cfg);  // disabled: nothing changes
  EXPECT_EQ(v, initial);
  cfg.dstEnable = 1;
  sysTimeDstViewRefresh(v, cfg);
  EXPECT_EQ(v[DSTV_MODE], 1);
  // The record {4, 1, 6, 3, 15, ...} has to arrive reordered as 1, 6, 4, 3, 15, with the month
  // moved behind week and weekday. The distinct numbers make a swapped pair visible.
  EXPECT_EQ(std::vector<int32_t>(v.begin() + DSTV_REC_OFFSET, v.begin() + DSTV_DATE_OFFSET),
            std::vector<int32_t>({45, 1, 6, 4, 3, 15, 2, 1, 9, 4, 30}));
  EXPECT_EQ(v[DSTV_COUNTRY], initial[DSTV_COUNTRY]);
  EXPECT_EQ(v[DSTV_START_YEAR], initial[DSTV_START_YEAR]);
  // After disabling, the page keeps what it showed last.
  const SysTimeDstView shown = v;
  cfg.dstEnable = 0;
  sysTimeDstViewRefresh(v, cfg);
  EXPECT_EQ(v, shown);
}

TEST(WebDstView, RulesAskedByThePage) {
  SysTimeDstView v = sysTimeDstViewInitial();
  DstRule r{};
  // On the page, mode 1 asks for the recurring rule and mode 2 for the date rule. The same result
  // object is used for both, so the second call must set its mode and date fields itself.
  v[DSTV_MODE] = 1;
  ASSERT_TRUE(sysTimeDstRuleFromView(v, &r));
  EXPECT_EQ(r.mode, DST_MODE_RECURRING);
  EXPECT_EQ(r.offsetMinutes, 60);
  EXPECT_EQ(std::vector<int>({r.rec.startMonth, r.rec.startWeek, r.rec.startWeekday, r.rec.startHour, r.rec.endMonth}),
            std::vector<int>({3, 5, 0, 1, 10}));
  v[DSTV_MODE] = 2;
  ASSERT_TRUE(sysTimeDstRuleFromView(v, &r));
  EXPECT_EQ(r.mode, DST_MODE_DATE);
  EXPECT_EQ(std::vector<int>({r.date.startYear, r.date.startMonth, r.date.startDay, r.date.endMonth}),
            std::vector<int>({2014, 3, 1, 10}));

  // 259 and 257 would become 3 and 1 if cut to a byte, a plausible month and day, so the range
  // must be checked before narrowing. 1441 is one minute more than a day.
  const struct {
    const char* name;
    size_t key;
    int32_t value;
    int32_t mode;
  } refused[] = {
      {"predefined is not built here", DSTV_MODE, 0, 0}, {"unknown mode", DSTV_MODE, 3, 3},
      {"recurring offset 0", DSTV_REC_OFFSET, 0, 1},     {"recurring offset 1441", DSTV_REC_OFFSET, 1441, 1},
      {"month past a byte", DSTV_START_MONTH, 259, 1},   {"negative weekday", DSTV_END_WEEKDAY, -1, 1},
      {"date offset 0", DSTV_DATE_OFFSET, 0, 2},         {"end year before start", DSTV_END_YEAR, 2013, 2},
      {"day past a byte", DSTV_END_DAY, 257, 2},
  };
  for (const auto& c : refused) {
    SysTimeDstView w = sysTimeDstViewInitial();
    // The mode is written before the key under test. In the rows where the key is the mode itself,
    // the second write therefore has the last word.
    w[DSTV_MODE] = c.mode;
    w[c.key] = c.value;
    DstRule untouched{};
    // Mode 9 is a marker: a refused view must leave the caller's rule as it was, not half filled.
    untouched.mode = 9;
    EXPECT_FALSE(sysTimeDstRuleFromView(w, &untouched)) << c.name;
    EXPECT_EQ(untouched.mode, 9) << c.name;
  }
}

}  // namespace
