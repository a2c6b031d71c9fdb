// The system clock: UTC in the device clock, local time from a stored zone and
// an optional daylight-saving rule, the SNTP time task and the time handlers.
// Every zone and DST correction is done here in seconds, never by the C library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "common/config_result.h"

constexpr uint32_t SYSTIME_MODULE_ID = 0x0c;

// A daylight-saving rule; the same 16 bytes in the store and the predefined table.
enum : uint8_t { DST_MODE_PREDEFINED = 1, DST_MODE_RECURRING = 2, DST_MODE_DATE = 3 };
enum : uint8_t { DST_STYLE_USA = 1, DST_STYLE_AUSTRALIA = 2, DST_STYLE_EUROPE = 3, DST_STYLE_NEW_ZEALAND = 4 };

struct DstRecurring {
  uint8_t startMonth;    // 1-12
  uint8_t startWeek;     // 1-4, 5 the last
  uint8_t startWeekday;  // 0 Sunday - 6
  uint8_t startHour;
  uint8_t startMinute;
  uint8_t endMonth;
  uint8_t endWeek;
  uint8_t endWeekday;
  uint8_t endHour;
  uint8_t endMinute;
  uint8_t spare[2];
};
static_assert(sizeof(DstRecurring) == 12);

#pragma pack(push, 1)
struct DstDate {
  uint16_t startYear;
  uint8_t startMonth;
  uint8_t startDay;
  uint8_t startHour;
  uint8_t startMinute;
  uint16_t endYear;
  uint8_t endMonth;
  uint8_t endDay;
  uint8_t endHour;
  uint8_t endMinute;
};
#pragma pack(pop)
static_assert(sizeof(DstDate) == 12);

struct DstRule {
  uint8_t mode;             // DST_MODE_*
  uint8_t style;            // DST_STYLE_* for mode 1, else 0
  uint16_t offsetMinutes;   // 1-1440
  union {
    DstRecurring rec;       // modes 1 and 2
    DstDate date;           // mode 3
  };
};
static_assert(sizeof(DstRule) == 16);

// The time settings (factory values in brackets).
struct SysTimeCfg {
  int32_t zoneMinutes;        // east positive (480)
  uint32_t ntpMode;           // 2: clock from NTP (1)
  uint32_t timeSource;        // 1 manual, 2 NTP server (1)
  uint32_t dstEnable;         // (0)
  uint32_t updateRateHours;   // 1-24 (12)
  uint32_t primaryNtpServer;  // IPv4, host order, 0 none (0)
  uint32_t backupNtpServer;   // (0)
  DstRule dst;                // zero while dstEnable is 0
};
static_assert(sizeof(SysTimeCfg) == 44);

// Error numbers (low byte of a failed ConfigResultCode).
enum : uint32_t {
  SYSTIME_ERR_ARG = 0x01,
  SYSTIME_ERR_MONTH = 0x21,
  SYSTIME_ERR_DAY = 0x22,
  SYSTIME_ERR_YEAR = 0x23,
  SYSTIME_ERR_HOUR = 0x24,
  SYSTIME_ERR_MINUTE = 0x25,
  SYSTIME_ERR_SECOND = 0x26,
  SYSTIME_ERR_SYNC = 0x2c,
  SYSTIME_ERR_DST_SHORT = 0x33,
};

// ---- start ----
int swSysTimeInit();

// ---- store (guarded by "ucSysTime_mutex") ----
ConfigResultCode ucSysTimeInit();
void ucSysTime_setFactory(SysTimeCfg* cfg);
ConfigResultCode ucSysTimeGetConfig(SysTimeCfg* out);
ConfigResultCode ucSysTimeSetConfig(const SysTimeCfg* in);
uint32_t ucSysTimeGetRate();

// ---- clock, zone and DST ----
ConfigResultCode swSysTimeGetLocalTime(struct tm* out);
ConfigResultCode swSysTimeGetUtcSeconds(uint32_t* out);
// `t` holds a full year and a month 1-12 on entry; converted in place.
ConfigResultCode swSysTimeSetTimeManual(uint32_t source, struct tm* t);
ConfigResultCode swDstChangeCfg(const DstRule* rule, uint32_t enable);
const DstRule* swSysTimeGetPredefinedDst(int index);
int32_t swSysTimeGetZoneSeconds();
int swSysTimeDstEnabled();
int32_t swSysTimeDstOffsetSeconds();
int swSysTimeDstActiveNow();
int swSysTimeGetUtcYear();
// Helpers of the DST arithmetic, exposed for the handlers and the tests.
// A time in the form the date check and the manual setting take: a full year
// (such as 2015) and a month 1-12.
inline struct tm swSysTimeFullYearTm(int year, int month, int day, int hour, int minute, int second) {
  struct tm t{};
  t.tm_year = year;
  t.tm_mon = month;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}
// Checks (and for a Buddhist-era year rewrites) a full-year, month 1-12 time.
ConfigResultCode swSysTimeDateCheck(struct tm* t);
// Day of the month of the week-th weekday (5: the last); 0 when none. yearSince1900, month 1-12.
int swSysTimeNthWeekday(int yearSince1900, int month, int week, int weekday);
// The rule's window in UTC seconds for the year (recurring) or its dates (date rule), with the
// zone of `cfg`. 0 on success.
ConfigResultCode swSysTimeDstWindow(const SysTimeCfg* cfg, int yearSince1900, int64_t* start, int64_t* end);
int swSysTimeDstEndBeforeStart(const DstRule* rule, int yearSince1900);
int swSysTimeDstIsActive(int64_t utc, const SysTimeCfg* cfg);
// Valid rule (enable 1 checks of swDstChangeCfg, without the window length).
bool swSysTimeDstRuleValid(const DstRule* rule);

// ---- SNTP time task ----
int sysTimeTaskStart();
ConfigResultCode swSntpSetAutoGetTime();
int swSysTimeStopTimers(uint32_t type);
ConfigResultCode swSysTimeSetSntp();
void swSysTimeMngIpChange(void* payload, int len);
int swSntpGetPreferSrv(char* primary, char* backup);  // 18-byte buffers
int sntpQuery(const char* server, int timeout, uint32_t* seconds, uint32_t* nanoseconds);
int swSysTimeGetSyncState();
// The reply check and conversion of one 48-byte SNTP answer from `from`/`fromPort` (network
// order) to a query of `server`/123: 0 and the time, or -1. Shared by the task and the fuzzer.
int sntpParseReply(const unsigned char* reply, size_t len, uint32_t server, uint32_t from, uint16_t fromPort,
                   uint32_t* seconds, uint32_t* nanoseconds);

// ---- handlers ----
// Registers the CLI (group 12), web and controller names and the producer.
void swSysTimeRegisterHandlers();
