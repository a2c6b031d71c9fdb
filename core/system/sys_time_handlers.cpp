// The CLI, web and controller names of the clock, and its running-configuration
// producer. Handlers parse, call the clock's operations and reply; a value that
// does not parse or is out of range changes nothing.
#include "core/system/sys_time_handlers.h"

#include <cjson/cJSON.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/logid.h"
#include "core/framework/running_config.h"
#include "core/system/sys_time.h"
#include "core/system/sys_time_priv.h"
#include "core/system/sys_time_text.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/syslog.h"

namespace {

constexpr int kCliGroup = 12;
constexpr int kWebGroup = 1;
constexpr int kProducerModule = 12;
constexpr int kProducerPriority = 50;
constexpr int kWebApplied = 17893;

constexpr LogId kLogNtpOk = 0x60800004;
constexpr LogId kLogDstEnabled = 0x60800005;
constexpr LogId kLogDstDisabled = 0x60810006;

// Function ids of the CLI handlers' own result codes.
enum : uint32_t { FID_NTP = 0x40, FID_DST_TIME = 0x41, FID_PREDEFINED = 0x42 };

// Errors found while parsing carry the CLI layer, so they can be told apart from failures that the
// clock or the store return in the same code type.
ConfigResultCode cliFailure(uint32_t fid, uint32_t err) {
  return configResultFailure(CFG_LAYER_CLI, SYSTIME_MODULE_ID, fid, err);
}

// The parameter's text (plain or jumbo), or nullptr.
const char* textParam(const imi_param_t* params, const char* name) {
  // Null params and a failed lookup both give nullptr, so a caller needs one test before it parses
  // the text.
  const char* p = nullptr;
  return params && imi_param_get_ptr(params, name, &p) == 0 ? p : nullptr;
}

bool intParam(const imi_param_t* params, const char* name, int32_t* out) {
  // Several callers ignore the result and rely on *out keeping the default they set beforehand.
  return params && imi_param_get_int(params, name, out) == 0;
}

bool readCfg(SysTimeCfg* cfg) { return configResultIsSuccess(ucSysTimeGetConfig(cfg)); }

std::string dotted(uint32_t ip) {
  char buf[16];
  return IpInt2Str(ip, buf);
}

// The web page's remembered DST numbers; both web DST handlers write them.
std::mutex gViewMu;
// Read and written under gViewMu. printDstReply refreshes it from the record; webDstChange takes a
// copy as the base for a partial request and leaves the original alone.
SysTimeDstView gView = sysTimeDstViewInitial();

// All zero, the mode included, which is the form the record keeps while daylight saving is off.
DstRule disabledRule() { return DstRule{}; }

// ---- web replies ----

void printDateTimeReply(imi_conn_env* env, const SysTimeCfg& cfg, const struct tm& now, bool success) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return;
  cJSON_AddBoolToObject(root, "timeout", false);
  cJSON_AddBoolToObject(root, "success", success);
  if (cJSON* data = cJSON_AddObjectToObject(root, "data")) {
    char date[16], time[16];
    // Months count from 0 and years from 1900, so month 0 and year 115 print as 01 and 2015. The
    // remainders bound the digits and keep the ten characters within the buffer.
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", (now.tm_mon + 1) % 100, now.tm_mday % 100,
                  (now.tm_year + 1900) % 10000);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.tm_hour % 100, now.tm_min % 100, now.tm_sec % 100);
    cJSON_AddNumberToObject(data, "errCode", 0);
    // The page counts zones from 0 at twelve hours west of UTC, so 480 minutes east is sent as
    // 1200. webDateTimeChange subtracts the same 720.
    cJSON_AddNumberToObject(data, "timezone", cfg.zoneMinutes + 720);
    cJSON_AddStringToObject(data, "date", date);
    cJSON_AddStringToObject(data, "time", time);
    // The temporary string lives until the end of the statement and cJSON copies the text, so
    // c_str() may be passed here. A server of 0 means none and is sent as an empty string.
    cJSON_AddStringToObject(data, "ntp1", cfg.primaryNtpServer ? dotted(cfg.primaryNtpServer).c_str() : "");
    cJSON_AddStringToObject(data, "ntp2", cfg.backupNtpServer ? dotted(cfg.backupNtpServer).c_str() : "");
  }
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// Reads the record and the local time again and replies; -1 without a reply when either fails.
int replyDateTime(imi_conn_env* env, bool success) {
  SysTimeCfg cfg{};
  struct tm now {};
  if (!readCfg(&cfg) || !configResultIsSuccess(swSysTimeGetLocalTime(&now))) return -1;
  printDateTimeReply(env, cfg, now, success);
  return 0;
}

// Refreshes the remembered view from the record and prints the DST reply.
void printDstReply(imi_conn_env* env, const SysTimeCfg& cfg, bool success) {
  SysTimeDstView view;
  {
    // The lock covers the refresh and the copy; the JSON is built from the private copy, so output
    // does not hold up another request.
    std::lock_guard lk(gViewMu);
    sysTimeDstViewRefresh(gView, cfg);
    view = gView;
  }
  cJSON* root = cJSON_CreateObject();
  if (!root) return;
  cJSON_AddBoolToObject(root, "timeout", false);
  cJSON_AddBoolToObject(root, "success", success);
  if (cJSON* data = cJSON_AddObjectToObject(root, "data")) {
    cJSON_AddBoolToObject(data, "dstStatus", cfg.dstEnable == 1);
    // The key table is indexed by the same numbers as the view, and webDstChange reads a request
    // through it too, so both directions share the names.
    for (size_t k = 0; k < DSTV_COUNT; ++k) cJSON_AddNumberToObject(data, kSysTimeDstKeys[k], view[k]);
  }
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// The web DST change; true when it was applied.
bool webDstChange(const imi_param_t* params) {
  int32_t status = 0;
  // A request without dstStatus is refused. 0 switches off and ignores the remaining keys; any
  // other number switches on.
  if (!intParam(params, "dstStatus", &status)) return false;
  if (status == 0) {
    const DstRule off = disabledRule();
    if (!configResultIsSuccess(swDstChangeCfg(&off, 0))) return false;
    syslogAdd(kLogDstDisabled);
    return true;
  }
  // Keys the request leaves out keep the values the page was last shown.
  SysTimeDstView asked;
  {
    std::lock_guard lk(gViewMu);
    asked = gView;
  }
  for (size_t k = 0; k < DSTV_COUNT; ++k) intParam(params, kSysTimeDstKeys[k], &asked[k]);
  // The mode has to come with the request itself; here the remembered value is not accepted as a
  // fallback.
  if (!intParam(params, "dstMode", &asked[DSTV_MODE])) return false;
  DstRule rule{};
  // Mode 0 on the page is a predefined rule, while the record's own number for that is 1. The
  // country is the table index 0 to 3 directly, without the minus one of the CLI style.
  if (asked[DSTV_MODE] == 0) {
    const DstRule* pre = asked[DSTV_COUNTRY] >= 0 && asked[DSTV_COUNTRY] <= 3
                             ? swSysTimeGetPredefinedDst(asked[DSTV_COUNTRY])
                             : nullptr;
    if (!pre) return false;
    rule = *pre;
  } else if (!sysTimeDstRuleFromView(asked, &rule)) {
    return false;
  }
  if (!configResultIsSuccess(swDstChangeCfg(&rule, 1))) return false;
  syslogAdd(kLogDstEnabled);
  return true;
}

// The web date-and-time change; true when it was applied.
bool webDateTimeChange(const imi_param_t* params) {
  int32_t zone = 0, changed = 0;
  const char* date = textParam(params, "date");
  const char* time = textParam(params, "time");
  const char* ntp1 = textParam(params, "ntp1");
  const char* ntp2 = textParam(params, "ntp2");
  struct tm t {};
  // Zone, date and time are required and checked before anything is stored, even when the clock is
  // not to be set. The null tests stand before the parser so that it is not handed a missing text.
  if (!intParam(params, "timezone", &zone) || !sysTimeZoneValueValid(zone) || !date || !time ||
      !sysTimeParseWebDateTime(date, time, &t))
    return false;
  // Fifteen characters is the longest dotted IPv4 address. A missing server passes and is stored
  // as 0.
  if ((ntp1 && std::strlen(ntp1) > 15) || (ntp2 && std::strlen(ntp2) > 15)) return false;
  // Stays 0 when the key is missing; the zone and servers are then stored and the clock is left
  // alone.
  intParam(params, "isTimeChanged", &changed);
  SysTimeCfg cfg{};
  // The store replaces the whole record, so it is read first to keep the fields the page does not
  // send, such as the DST rule and ntpMode.
  if (!readCfg(&cfg)) return false;
  // Undoes the page's offset: 1200 becomes 480, which is UTC+8.
  cfg.zoneMinutes = zone - 720;
  cfg.primaryNtpServer = ntp1 ? IpStr2Int(ntp1) : 0;  // not an address: none
  cfg.backupNtpServer = ntp2 ? IpStr2Int(ntp2) : 0;
  cfg.updateRateHours = 24;
  const bool stored = configResultIsSuccess(ucSysTimeSetConfig(&cfg));
  // The zone is stored first because the entered time is local time in the new zone. Without DST,
  // 12:00 at zone 480 has to become 04:00 UTC; under the old zone the clock would be off by the
  // difference.
  if (changed == 1) return configResultIsSuccess(swSysTimeSetTimeManual(0, &t));
  return stored;
}

// Runs the DST time text into hour and minute, or reports the failure.
bool dstTime(imi_conn_env* env, const imi_param_t* params, const char* name, int* hour, int* minute) {
  const char* text = textParam(params, name);
  if (text && sysTimeParseHourMinute(text, hour, minute)) return true;
  // The failure is printed here, so the callers just return 1 without a message of their own.
  imi_cli_error(env, cliFailure(FID_DST_TIME, SYSTIME_ERR_ARG), -1);
  return false;
}

}  // namespace

int imi_cli_showSysTime(imi_conn_env* env, imi_param_t*) {
  // Indexed by tm_wday, where 0 is Sunday.
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SysTimeCfg cfg{};
  struct tm now {};
  if (!readCfg(&cfg) || !configResultIsSuccess(swSysTimeGetLocalTime(&now))) return -1;
  // asctime's form, without its fixed 26-byte buffer.
  char when[64];
  // 1 January 2015 prints as "Thu Jan  1 00:00:00 2015"; the width of 3 supplies the blank before
  // the day. The cast to size_t before the remainder keeps a negative field from indexing outside
  // the tables.
  std::snprintf(when, sizeof when, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[size_t(now.tm_wday) % 7],
                kMonths[size_t(now.tm_mon) % 12], now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec,
                now.tm_year + 1900);
  imi_print(env, "\r\n");
  imi_printf(env, "\tCurrent time source : %s\r\n", cfg.timeSource == 2 ? "NTP Server" : "Manual");
  imi_printf(env, "\tCurrent system time : %s\r\n", when);
  return 0;
}

int imi_cli_showSysTimeDst(imi_conn_env* env, imi_param_t*) {
  SysTimeCfg cfg{};
  if (!readCfg(&cfg)) return -1;
  for (const std::string& line : sysTimeDstShowLines(cfg)) imi_print(env, line.c_str());
  return 0;
}

int imi_cli_showSysTimeNtp(imi_conn_env* env, imi_param_t*) {
  SysTimeCfg cfg{};
  if (!readCfg(&cfg)) return -1;
  // ntpMode decides here, while the plain time display goes by timeSource; imi_cli_sysTimeNtp sets
  // both to 2.
  if (cfg.ntpMode != 2) {
    imi_print(env, "    NTP is not enabled\r\n");
    return 0;
  }
  imi_printf(env, "    Time zone : %s\r\n", sysTimeZoneText(cfg.zoneMinutes, false).c_str());
  imi_printf(env, "    Prefered NTP server: %s\r\n", dotted(cfg.primaryNtpServer).c_str());
  imi_printf(env, "    Backup NTP server: %s\r\n", dotted(cfg.backupNtpServer).c_str());
  imi_printf(env, "    Update Rate: %d hour(s)\r\n", int(cfg.updateRateHours));
  return 0;
}

int imi_cli_sysTimeManual(imi_conn_env* env, imi_param_t* params) {
  const char* text = textParam(params, "time");
  // A command without the time parameter counts as done: nothing is printed and the clock is
  // unchanged.
  if (!text) return 0;
  struct tm t {};
  // The parsed time must have a full year and a month of 1-12, the form swSysTimeSetTimeManual
  // takes. A refusal there and a parse error give the same message.
  if (sysTimeParseManual(text, &t) && configResultIsSuccess(swSysTimeSetTimeManual(0, &t))) return 0;
  imi_print(env, "Invalid parameter, MM/DD/YYYY-HH:MM:SS\r\n");
  return -1;
}

int imi_cli_sysTimeNtp(imi_conn_env* env, imi_param_t* params) {
  int32_t rate = 0, code = 0;
  // The signed number is compared, so a negative rate is refused before the cast to unsigned
  // further down. Refused input returns 1, a failing operation -1.
  if (!intParam(params, "rate", &rate) || rate < 1 || rate > 24) {
    imi_print(env, "  Rate is out of range.\r\n");
    return 1;
  }
  // A missing zone leaves code 0, which then has to pass the same check as a typed one.
  intParam(params, "timeZone", &code);
  if (!sysTimeZoneCodeValid(code)) {
    imi_print(env, "  Time zone is out of range.\r\n");
    return 1;
  }
  const char* primary = textParam(params, "sntpServer");
  // chkLegalIpAddr answers 0 for a legal address. Both servers are required here, unlike on the
  // web page.
  if (!primary || chkLegalIpAddr(primary) != 0) {
    imi_print(env, " NTP server IP address is invalid.\r\n");
    return 1;
  }
  const char* backup = textParam(params, "backServer");
  if (!backup || chkLegalIpAddr(backup) != 0) {
    imi_print(env, " NTP backup server IP address is invalid.\r\n");
    return 1;
  }
  SysTimeCfg cfg{};
  if (!readCfg(&cfg)) return -1;
  // The CLI gives the zone as a code of its own, not as the page's minutes plus 720.
  cfg.zoneMinutes = sysTimeZoneMinutesFromCode(code);
  cfg.primaryNtpServer = IpStr2Int(primary);
  cfg.backupNtpServer = IpStr2Int(backup);
  cfg.updateRateHours = static_cast<uint32_t>(rate);
  cfg.ntpMode = 2;
  cfg.timeSource = 2;  // so that "show system-time" names NTP while it is set
  // Stored before the synchronisation is asked for, because the time task reads the servers and,
  // after a success, the rate from the store.
  if (ConfigResultCode rc = ucSysTimeSetConfig(&cfg); !configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  // The settings stay stored when no server answers: the time task keeps trying.
  if (ConfigResultCode rc = swSysTimeSetSntp(); !configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  syslogAdd(kLogNtpOk);
  return 0;
}

int imi_cli_sysTimeDstDate(imi_conn_env* env, imi_param_t* params) {
  // Years left out count as 2010. This handler compares just the years; checking the dates
  // themselves is left to swDstChangeCfg.
  int32_t startYear = 2010, endYear = 2010, offset = 0;
  intParam(params, "startYear", &startYear);
  intParam(params, "endYear", &endYear);
  if (endYear < startYear) {
    imi_print(env, "must start year <= endYear\r\n");
    return 1;
  }
  // 1440 minutes are one day; the bound also makes the later cast to uint16_t lossless.
  if (!intParam(params, "offset", &offset) || offset < 1 || offset > 1440) {
    imi_print(env, "The offset is out of range [1-1440]minutes.\r\n");
    return 1;
  }
  int sh = 0, sm = 0;
  if (!dstTime(env, params, "startTime", &sh, &sm)) return 1;
  int eh = sh, em = 0;
  if (!dstTime(env, params, "endTime", &eh, &em)) return 1;
  int32_t startMonth = 0, startDay = 0, endMonth = 0, endDay = 0;
  intParam(params, "startMonth", &startMonth);
  intParam(params, "startDay", &startDay);
  intParam(params, "endMonth", &endMonth);
  intParam(params, "endDay", &endDay);
  // Width test for the uint8_t fields of DstDate: 300 cast unchecked would be stored as 44.
  const auto byte = [](int32_t v) { return v >= 0 && v <= 255; };
  DstRule rule{};
  rule.mode = DST_MODE_DATE;
  rule.offsetMinutes = static_cast<uint16_t>(offset);
  // The casts may cut an oversized value here, but the rule is used only once fits is true.
  rule.date = {uint16_t(startYear), uint8_t(startMonth), uint8_t(startDay), uint8_t(sh), uint8_t(sm),
               uint16_t(endYear),   uint8_t(endMonth),   uint8_t(endDay),   uint8_t(eh), uint8_t(em)};
  // Values that do not fit the record's fields are refused, never cut to fit.
  const bool fits = startYear >= 0 && endYear <= 65535 && byte(startMonth) && byte(startDay) && byte(endMonth) &&
                    byte(endDay);
  // Two year bounds are enough in fits because endYear is already known to be no less than
  // startYear. The || skips the change when a value does not fit.
  if (!fits || !configResultIsSuccess(swDstChangeCfg(&rule, 1))) {
    imi_print(env, "Invalid config\r\n");
    return 1;
  }
  syslogAdd(kLogDstEnabled);
  return 0;
}

int imi_cli_sysTimeDstRecurring(imi_conn_env* env, imi_param_t* params) {
  int32_t offset = 0;
  if (!intParam(params, "offset", &offset) || offset < 1 || offset > 1440) {
    imi_print(env, "The offset is out of range.\r\n");
    return 1;
  }
  int sh = 0, sm = 0;
  if (!dstTime(env, params, "startTime", &sh, &sm)) return 1;
  int eh = sh, em = 0;
  if (!dstTime(env, params, "endTime", &eh, &em)) return 1;
  std::array<int32_t, 6> f{};  // start month, week, weekday; the end's
  // The order must match the fields of rule.rec below. startDay and endDay are weekdays here, 0
  // for Sunday, whereas the date command uses the same names for the day of the month.
  const char* names[] = {"startMonth", "startWeek", "startDay", "endMonth", "endWeek", "endDay"};
  for (size_t i = 0; i < f.size(); ++i) {
    intParam(params, names[i], &f[i]);
    // Guards the casts to uint8_t and nothing more. A parameter left out stays 0 and passes;
    // whether a month or week of 0 is acceptable is up to swDstChangeCfg.
    if (f[i] < 0 || f[i] > 255) return imi_cli_error(env, cliFailure(FID_DST_TIME, SYSTIME_ERR_ARG), -1);
  }
  DstRule rule{};
  rule.mode = DST_MODE_RECURRING;
  rule.offsetMinutes = static_cast<uint16_t>(offset);
  rule.rec = {uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2]), uint8_t(sh), uint8_t(sm),
              uint8_t(f[3]), uint8_t(f[4]), uint8_t(f[5]), uint8_t(eh), uint8_t(em), {0, 0}};
  if (ConfigResultCode rc = swDstChangeCfg(&rule, 1); !configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  syslogAdd(kLogDstEnabled);
  return 0;
}

int imi_cli_sysTimeDstPredefined(imi_conn_env* env, imi_param_t* params) {
  int32_t style = 0;
  intParam(params, "style", &style);
  // Styles count from 1 and the table from 0, so style 3 asks for entry 2. A missing style stays 0
  // and is refused.
  const DstRule* rule = style >= 1 && style <= 4 ? swSysTimeGetPredefinedDst(style - 1) : nullptr;
  if (!rule) return imi_cli_error(env, cliFailure(FID_PREDEFINED, SYSTIME_ERR_ARG), -1);
  if (ConfigResultCode rc = swDstChangeCfg(rule, 1); !configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  syslogAdd(kLogDstEnabled);
  return 0;
}

int imi_cli_noSysTimeDst(imi_conn_env* env, imi_param_t*) {
  const DstRule off = disabledRule();
  if (ConfigResultCode rc = swDstChangeCfg(&off, 0); !configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  syslogAdd(kLogDstDisabled);
  return 0;
}

int imi_cli_TimeMinutesOffset(imi_conn_env*, imi_param_t*) {
  SysTimeCfg cfg{};
  if (!readCfg(&cfg)) return -1;
  // A zone of 480 gives 1200, or 1260 with an active offset of 60. The 720 keeps zones down to
  // twelve hours west at 0 or above, so -1 stays free for a failed read.
  int32_t minutes = cfg.zoneMinutes + 720;
  if (cfg.dstEnable && swSysTimeDstActiveNow()) minutes += cfg.dst.offsetMinutes;
  return minutes;
}

int imi_sysTime_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  // Other configuration types get -1 and no output. A printed configuration returns 1, not 0.
  if (!intParam(params, "config_type", &type) || type != RUN_CFG_MAIN) return -1;
  SysTimeCfg cfg{};
  if (!readCfg(&cfg)) return -1;
  for (const std::string& line : sysTimeConfigLines(cfg)) imi_print(env, line.c_str());
  return 1;
}

int imi_http_DateTimeCfgRpmHtmGet(imi_conn_env* env, imi_param_t*) { return replyDateTime(env, true); }

int imi_http_DateTimeCfgRpmHtmGmt(imi_conn_env* env, imi_param_t*) {
  // Uses the stored servers, not anything in the request, and waits the four seconds of
  // swSysTimeSetSntp. A failed synchronisation still gets a reply, with success false.
  const bool synced = configResultIsSuccess(swSysTimeSetSntp());
  return replyDateTime(env, synced);
}

int imi_http_DateTimeCfgRpmHtmSet(imi_conn_env* env, imi_param_t* params) {
  const bool applied = webDateTimeChange(params);
  // The settings are read back after the attempt, so a refused request still shows the page what
  // is stored.
  if (replyDateTime(env, applied) != 0) return -1;
  return applied ? kWebApplied : 0;
}

int imi_http_DstCfgRpmHtmGet(imi_conn_env* env, imi_param_t*) {
  SysTimeCfg cfg{};
  if (ConfigResultCode rc = ucSysTimeGetConfig(&cfg); !configResultIsSuccess(rc)) {
    sysTimeDebug("%s: cannot read the time settings (0x%08x)\n", "imi_http_DstCfgRpmHtmGet", rc);
    // The caller gets the store's own result word here, not -1.
    return static_cast<int>(rc);
  }
  printDstReply(env, cfg, true);
  return 0;
}

int imi_http_DstCfgRpmHtmSet(imi_conn_env* env, imi_param_t* params) {
  // Change first, read after: the reply and the remembered view are then refreshed from the
  // record, and the numbers of a refused request stay in webDstChange's local copy.
  const bool applied = webDstChange(params);
  SysTimeCfg cfg{};
  if (ConfigResultCode rc = ucSysTimeGetConfig(&cfg); !configResultIsSuccess(rc)) {
    sysTimeDebug("%s: cannot read the time settings (0x%08x)\n", "imi_http_DstCfgRpmHtmSet", rc);
    return static_cast<int>(rc);
  }
  printDstReply(env, cfg, applied);
  return applied ? kWebApplied : 0;
}

int imi_keltocs_DateTimeCfgSet(imi_conn_env*, imi_param_t* params) {
  const char* json = textParam(params, "timeSetting");
  SysTimeControllerSetting s{};
  if (!json || !sysTimeParseControllerTime(json, &s)) return -1;
  SysTimeCfg cfg{};
  if (!readCfg(&cfg)) return -1;
  // The same scale as the web page, 720 for UTC. Servers, rate and DST rule keep their stored
  // values.
  cfg.zoneMinutes = s.zoneValue - 720;
  if (!configResultIsSuccess(ucSysTimeSetConfig(&cfg))) return -1;
  // The time is local time of the new zone; the zone stays stored when the time is refused.
  return configResultIsSuccess(swSysTimeSetTimeManual(0, &s.t)) ? 0 : -1;
}

int imi_keltocs_DstCfgSet(imi_conn_env*, imi_param_t* params) {
  const char* json = textParam(params, "daylightSaveing");
  if (!json) return -1;
  // The controller can switch daylight saving off but not configure it. Text that is not JSON and
  // a refused request both end with -1 and change nothing.
  switch (sysTimeParseControllerDst(json)) {
    case ControllerDst::NotJson:
      return -1;
    case ControllerDst::Refused:
      std::printf("imi_keltocs_DstCfgSet: only {\"dstEnable\": false} is accepted\n");
      return -1;
    case ControllerDst::Disable:
      break;
  }
  const DstRule off = disabledRule();
  if (!configResultIsSuccess(swDstChangeCfg(&off, 0))) return -1;
  syslogAdd(kLogDstDisabled);
  return 0;
}

void swSysTimeRegisterHandlers() {
  static constexpr std::pair<const char*, imi_handler_t> kCli[] = {
      {"imi_cli_showSysTime", imi_cli_showSysTime},
      {"imi_cli_showSysTimeDst", imi_cli_showSysTimeDst},
      {"imi_cli_showSysTimeNtp", imi_cli_showSysTimeNtp},
      {"imi_cli_sysTimeManual", imi_cli_sysTimeManual},
      {"imi_cli_sysTimeNtp", imi_cli_sysTimeNtp},
      {"imi_cli_sysTimeDstDate", imi_cli_sysTimeDstDate},
      {"imi_cli_sysTimeDstPredefined", imi_cli_sysTimeDstPredefined},
      {"imi_cli_noSysTimeDst", imi_cli_noSysTimeDst},
      {"imi_cli_sysTimeDstRecurring", imi_cli_sysTimeDstRecurring},
      {"imi_cli_TimeMinutesOffset", imi_cli_TimeMinutesOffset},
      {"imi_sysTime_config_get", imi_sysTime_config_get},
  };
  // The two controller handlers share the web group.
  static constexpr std::pair<const char*, imi_handler_t> kWeb[] = {
      {"imi_http_DateTimeCfgRpmHtmGet", imi_http_DateTimeCfgRpmHtmGet},
      {"imi_http_DateTimeCfgRpmHtmGmt", imi_http_DateTimeCfgRpmHtmGmt},
      {"imi_http_DateTimeCfgRpmHtmSet", imi_http_DateTimeCfgRpmHtmSet},
      {"imi_http_DstCfgRpmHtmGet", imi_http_DstCfgRpmHtmGet},
      {"imi_http_DstCfgRpmHtmSet", imi_http_DstCfgRpmHtmSet},
      {"imi_keltocs_DateTimeCfgSet", imi_keltocs_DateTimeCfgSet},
      {"imi_keltocs_DstCfgSet", imi_keltocs_DstCfgSet},
  };
  for (const auto& [name, fn] : kCli) imi_function_register(kCliGroup, name, fn);
  for (const auto& [name, fn] : kWeb) imi_function_register(kWebGroup, name, fn);
  // The producer is given by name, so this string must stay the one registered in kCli above.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_sysTime_config_get", kProducerPriority);
}
