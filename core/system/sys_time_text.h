// The texts of the time handlers, without I/O: zone codes and zone texts, the
// time texts of the CLI, web and controller, the running-configuration lines,
// the DST show lines and the web page's remembered DST view. The handlers
// print what these give; the host tests and the fuzzer drive them directly.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/sys_time.h"

// Web and controller zone values: zoneMinutes + 720, UTC-12:00 to UTC+14:00.
constexpr int32_t SYSTIME_ZONE_VALUE_MAX = 1560;
// CLI zone codes of the same range (1300 is UTC).
constexpr int32_t SYSTIME_ZONE_CODE_MIN = 100;
constexpr int32_t SYSTIME_ZONE_CODE_MAX = 2700;

// The CLI zone code as minutes east; 0 is taken as UTC. The code must be in range.
int32_t sysTimeZoneMinutesFromCode(int32_t code);
bool sysTimeZoneCodeValid(int32_t code);
bool sysTimeZoneValueValid(int32_t value);
// "UTC+08:00", "UTC-00:30": the sign is that of zoneMinutes. With `plainUtc`, zone 0 is "UTC".
std::string sysTimeZoneText(int32_t zoneMinutes, bool plainUtc);

// A DST time text: 1-5 characters, digits with at most one colon; "H:M" sets
// both, "M" only the minute (the hour keeps its value). Hour 0-24, minute 0-59.
bool sysTimeParseHourMinute(std::string_view text, int* hour, int* minute);
// "MM/DD/YYYY-HH:MM:SS", exactly 19 characters; `t` gets a full year and a month 1-12.
bool sysTimeParseManual(std::string_view text, struct tm* t);
// The web page's "MM/DD/YYYY" (10 characters) and "HH:MM:SS" (8).
bool sysTimeParseWebDateTime(std::string_view date, std::string_view time, struct tm* t);

// The controller's "timeSetting": {"timeZone": zone value, "date": "YYYY/MM/DD", "time": "HH:MM:SS"}.
struct SysTimeControllerSetting {
  int32_t zoneValue;
  struct tm t;  // full year, month 1-12
};
bool sysTimeParseControllerTime(std::string_view json, SysTimeControllerSetting* out);
enum class ControllerDst { NotJson, Refused, Disable };
// The controller's "daylightSaveing": only {"dstEnable": false} disables.
ControllerDst sysTimeParseControllerDst(std::string_view json);

// The running-configuration lines of `cfg` (none for the factory settings).
std::vector<std::string> sysTimeConfigLines(const SysTimeCfg& cfg);
// What "show system-time dst" prints, one entry a line with its "\r\n".
std::vector<std::string> sysTimeDstShowLines(const SysTimeCfg& cfg);

// The web DST page's 24 numbers, remembered between requests; the group of
// the stored rule's mode is refreshed while DST is enabled.
enum SysTimeDstKey : size_t {
  DSTV_MODE, DSTV_COUNTRY,
  DSTV_REC_OFFSET, DSTV_START_WEEK, DSTV_START_WEEKDAY, DSTV_START_MONTH, DSTV_START_HOUR, DSTV_START_MIN,
  DSTV_END_WEEK, DSTV_END_WEEKDAY, DSTV_END_MONTH, DSTV_END_HOUR, DSTV_END_MIN,
  DSTV_DATE_OFFSET, DSTV_START_YEAR, DSTV_START_DAY, DSTV_START_DMONTH, DSTV_START_DHOUR, DSTV_START_DMIN,
  DSTV_END_YEAR, DSTV_END_DAY, DSTV_END_DMONTH, DSTV_END_DHOUR, DSTV_END_DMIN,
  DSTV_COUNT
};
using SysTimeDstView = std::array<int32_t, DSTV_COUNT>;
extern const std::array<const char*, DSTV_COUNT> kSysTimeDstKeys;
SysTimeDstView sysTimeDstViewInitial();
void sysTimeDstViewRefresh(SysTimeDstView& view, const SysTimeCfg& cfg);
// The recurring ("dstMode" 1) or date ("dstMode" 2) rule the web page asks for
// in `view`; false for another mode, an offset outside 1-1440 or an end year
// before the start year. The predefined mode picks a rule of the table instead.
bool sysTimeDstRuleFromView(const SysTimeDstView& view, DstRule* rule);
