// The CLI names of the log daemon: settings commands, shows, clears, help
// and debug switches, each working through the configuration calls and the
// log readers only. Every parameter is checked before the first store access,
// and a missing one is refused like a bad one, never read as 0.
#include <cstdio>
#include <cstring>

#include "mzsyslogd/syslog.h"
#include "platform/rt/helpers.h"

namespace {

// Each handler is bound to its command name in kNames, and syslogCliRegister hands the pairs to
// the command registry. A setting handler checks its parameters, then either goes through update,
// which reads a record, edits one part and writes it back, or through store, which replaces the
// record with fixed values. The show handlers read the configuration first and use its levels to
// filter what they print. Handlers return 0 on success; a refused parameter gives -1, and a failed
// configuration call gives the result of imi_cli_error. No state is kept between calls, so each
// command starts from what the configuration holds at that moment.
constexpr const char* kInvalidParam = " Invalid parameter\r\n";
constexpr const char* kInvalidStatus = " Invalid status.\r\n";
constexpr const char* kLevelRange = " Severity level is out of range(0-7).\r\n";
constexpr const char* kServerLevelRange = " Sevetiry level if out of range(0-7).\r\n";
// The 1-4 is plain text while the checks use SYSLOG_SERVER_NUM, so a change of that constant must
// be carried over here by hand.
constexpr const char* kIndexRange = " Syslog server index is out of range(1-4).\r\n";
constexpr const char* kAddrMissing = " IP address parameter is NULL.\r\n";
constexpr const char* kPortRange = " Port is out of range(1-65535).\r\n";
constexpr const char* kIntervalRange = " interval time is out of range(0-24).\r\n";
constexpr const char* kHourRange = " interval hours is out of range(0-24).\r\n";
constexpr const char* kMinuteRange = " interval minute is out of range(0-60).\r\n";
// Code of imi_cli_error for an address text that is no dotted quad.
constexpr uint32_t kBadAddressCode = 33;
constexpr size_t kAddrMinLen = 7, kAddrMaxLen = 15;

// Returns -1 so that a handler can print its message and end in one return statement.
int refuse(imi_conn_env* env, const char* text) {
  imi_print(env, text);
  return -1;
}

// The int parameter `name` within lo..hi, else `text` is printed and false.
bool intParam(imi_conn_env* env, imi_param_t* p, const char* name, int32_t lo, int32_t hi, const char* text,
              int32_t* out) {
  // The getter's result is tested before *out is read, because callers pass an uninitialised
  // variable. A missing parameter gets the general message, and `text` is kept for values out of
  // range.
  if (imi_param_get_int(p, name, out) != 0) {
    imi_print(env, kInvalidParam);
    return false;
  }
  // Both ends are allowed: with 0..7, a level of 7 passes and 8 is refused.
  if (*out < lo || *out > hi) {
    imi_print(env, text);
    return false;
  }
  return true;
}

// Read, change, write: `change` edits the record that `get` handed out.
// A failed configuration call ends with its code; 0 when both succeed.
template <typename Cfg, typename Get, typename Set, typename Change>
int update(imi_conn_env* env, Get get, Set set, Change change) {
  Cfg c{};
  ConfigResultCode rc = get(&c);
  // Stopping here matters: going on would write back the zeroed record with a single field
  // changed, wiping the other settings.
  if (!configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  // Only the fields that `change` touches differ from what was read, so setting a level keeps the
  // stored status and module.
  change(c);
  rc = set(&c);
  if (!configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  return 0;
}

// Replaces the whole record without reading it first, so the caller must fill in every field. It
// suits the "no" commands, which go back to fixed values.
template <typename Cfg, typename Set>
int store(imi_conn_env* env, Set set, const Cfg& c) {
  const ConfigResultCode rc = set(&c);
  return configResultIsSuccess(rc) ? 0 : imi_cli_error(env, rc, -1);
}

// ---- Buffer, console and monitor: the same three commands each ----

struct Channel {
  // Plain function pointers let the three channels be compile-time constants and share one set of
  // handlers, since their records have the same type.
  ConfigResultCode (*get)(SyslogChannelCfg*);
  ConfigResultCode (*set)(const SyslogChannelCfg*);
};
constexpr Channel kBuffer{syslogBufferCfgGet, syslogBufferCfgSet};
constexpr Channel kConsole{syslogConsoleCfgGet, syslogConsoleCfgSet};
constexpr Channel kMonitor{syslogMonitorCfgGet, syslogMonitorCfgSet};

int channelStatus(imi_conn_env* env, imi_param_t* p, const Channel& ch) {
  int32_t status;
  if (!intParam(env, p, "status", 0, 1, kInvalidParam, &status)) return -1;
  // Capturing `status` by reference is fine here, because update runs the change before it
  // returns.
  return update<SyslogChannelCfg>(env, ch.get, ch.set,
                                  [&](SyslogChannelCfg& c) { c.status = static_cast<uint8_t>(status); });
}

int channelLevel(imi_conn_env* env, imi_param_t* p, const Channel& ch) {
  int32_t level;
  if (!intParam(env, p, "level", 0, 7, kLevelRange, &level)) return -1;
  return update<SyslogChannelCfg>(env, ch.get, ch.set,
                                  [&](SyslogChannelCfg& c) { c.level = static_cast<uint8_t>(level); });
}

int channelOff(imi_conn_env* env, const Channel& ch) {
  // Switching off this way also resets the filter to all modules and level 7. A level of 3 set
  // earlier is therefore gone when the channel is enabled again, whereas the status command with 0
  // keeps it.
  return store(env, ch.set, SyslogChannelCfg{0, LOG_MODULE_ALL, 7});
}

// These wrappers exist because a registered handler receives only the environment and the
// parameters; the channel has to be fixed by the function itself.
int imi_cli_logBuffer(imi_conn_env* env, imi_param_t* p) { return channelStatus(env, p, kBuffer); }
int imi_cli_logBufferLevel(imi_conn_env* env, imi_param_t* p) { return channelLevel(env, p, kBuffer); }
int imi_cli_noLogBuffer(imi_conn_env* env, imi_param_t*) { return channelOff(env, kBuffer); }
int imi_cli_logConsol(imi_conn_env* env, imi_param_t* p) { return channelStatus(env, p, kConsole); }
int imi_cli_logConsolLevel(imi_conn_env* env, imi_param_t* p) { return channelLevel(env, p, kConsole); }
int imi_cli_noLogConsol(imi_conn_env* env, imi_param_t*) { return channelOff(env, kConsole); }
int imi_cli_logMonitor(imi_conn_env* env, imi_param_t* p) { return channelStatus(env, p, kMonitor); }
int imi_cli_logMonitorLevel(imi_conn_env* env, imi_param_t* p) { return channelLevel(env, p, kMonitor); }
int imi_cli_noLogMonitor(imi_conn_env* env, imi_param_t*) { return channelOff(env, kMonitor); }

// ---- Flash log ----

template <typename Change>
int flashUpdate(imi_conn_env* env, Change change) {
  // The record type is named explicitly because the compiler cannot deduce Cfg from the get and
  // set functions.
  return update<SyslogFlashCfg>(env, syslogFlashCfgGet, syslogFlashCfgSet, change);
}

int imi_cli_logFlash(imi_conn_env* env, imi_param_t* p) {
  int32_t status;
  if (!intParam(env, p, "status", 0, 1, kInvalidStatus, &status)) return -1;
  return flashUpdate(env, [&](SyslogFlashCfg& c) { c.status = static_cast<uint8_t>(status); });
}

int imi_cli_logFlashLevel(imi_conn_env* env, imi_param_t* p) {
  int32_t level;
  if (!intParam(env, p, "level", 0, 7, kLevelRange, &level)) return -1;
  return flashUpdate(env, [&](SyslogFlashCfg& c) { c.level = static_cast<uint8_t>(level); });
}

// Period 0 makes the store write the flash log back at once.
int imi_cli_noLogFlash(imi_conn_env* env, imi_param_t*) {
  // The flash log falls back to level 2, not to 7 like the other channels, and a period set
  // earlier is lost with the rest of the record.
  return store(env, syslogFlashCfgSet, SyslogFlashCfg{0, LOG_MODULE_ALL, 2, 0});
}

int imi_cli_logFlashSyncPeriodic(imi_conn_env* env, imi_param_t* p) {
  int32_t hours;
  if (!intParam(env, p, "periodic", 0, SYSLOG_FLASH_PERIOD_MAX, kInvalidStatus, &hours)) return -1;
  // The period is in hours. With 5, the hourly check writes the flash log back once its counter
  // has reached 5; with 0, the daemon writes back after each record it adds to the flash log, just
  // as logFlashSyncImmediate arranges.
  return flashUpdate(env, [&](SyslogFlashCfg& c) { c.period = hours; });
}

int imi_cli_logFlashSyncImmediate(imi_conn_env* env, imi_param_t*) {
  // Only the period changes, so this does not switch the flash log on.
  return flashUpdate(env, [](SyslogFlashCfg& c) { c.period = 0; });
}

// ---- Log servers ----

int imi_cli_logServer(imi_conn_env* env, imi_param_t* p) {
  const char* addr = nullptr;
  // The order of the checks decides which message appears: an absent or empty address is reported
  // before a bad index or level, but a malformed one only after both.
  if (imi_param_get_ptr(p, "ipAddr", &addr) != 0 || !addr || !*addr) return refuse(env, kAddrMissing);
  int32_t id, level;
  if (!intParam(env, p, "id", 1, SYSLOG_SERVER_NUM, kIndexRange, &id)) return -1;
  if (!intParam(env, p, "level", 0, 7, kServerLevelRange, &level)) return -1;
  const size_t len = strnlen(addr, kAddrMaxLen + 1);
  if (len < kAddrMinLen || len > kAddrMaxLen || chkLegalIpAddr(addr) != 0)
    return imi_cli_error(env, kBadAddressCode, -1);
  // The port is optional: without it the stored port stays.
  int32_t port = 0;
  // A failed read counts as "not given" rather than as an error. A port given as 0 is different:
  // withPort is true, so the range check refuses it.
  const bool withPort = imi_param_get_int(p, "port", &port) == 0;
  if (withPort && (port < 1 || port > 65535)) return refuse(env, kPortRange);
  // The lambdas bind the server index, since update expects get and set functions that take only
  // the record.
  return update<SyslogServerCfg>(
      env, [&](SyslogServerCfg* c) { return syslogServerCfgGet(id, c); },
      [&](const SyslogServerCfg* c) { return syslogServerCfgSet(id, c); },
      [&](SyslogServerCfg& c) {
        // Setting a server also enables it. Its module filter is not touched and stays as stored.
        c.enabled = 1;
        c.level = static_cast<uint8_t>(level);
        std::snprintf(c.address, sizeof c.address, "%s", addr);
        if (withPort) c.port = port;
      });
}

int imi_cli_noLogServer(imi_conn_env* env, imi_param_t* p) {
  int32_t id;
  if (!intParam(env, p, "id", 1, SYSLOG_SERVER_NUM, kIndexRange, &id)) return -1;
  // The factory record replaces address, port, level and status together. The slot itself remains,
  // so the other servers keep their index numbers.
  return store(env, [&](const SyslogServerCfg* s) { return syslogServerCfgSet(id, s); }, syslogServerFactoryCfg());
}

// ---- Log mail (settings only) ----

template <typename Change>
int mailUpdate(imi_conn_env* env, Change change) {
  return update<SyslogMailCfg>(env, syslogMailCfgGet, syslogMailCfgSet, change);
}

// Field is deduced from the member pointer, so one helper serves integer fields of different
// types. The assignment converts without a check, so lo..hi must fit the chosen field.
template <typename Field>
int mailInt(imi_conn_env* env, imi_param_t* p, const char* name, int32_t lo, int32_t hi, const char* text,
            Field field) {
  int32_t v;
  if (!intParam(env, p, name, lo, hi, text, &v)) return -1;
  return mailUpdate(env, [&](SyslogMailCfg& c) { c.*field = v; });
}

// A text is kept to what its field holds (63 or 31 characters).
template <size_t N>
int mailText(imi_conn_env* env, imi_param_t* p, const char* name, char (SyslogMailCfg::*field)[N]) {
  const char* text = nullptr;
  // An empty text is accepted, unlike the log server address, and so empties the stored field.
  if (imi_param_get_ptr(p, name, &text) != 0 || !text) return refuse(env, kInvalidParam);
  // N comes from the field's own array type, so the limit follows the field when its size changes.
  // A longer text is cut silently and still ends in a NUL.
  return mailUpdate(env, [&](SyslogMailCfg& c) { std::snprintf(c.*field, N, "%s", text); });
}

int imi_cli_autoMail(imi_conn_env* env, imi_param_t* p) {
  return mailInt(env, p, "status", 0, 1, kInvalidParam, &SyslogMailCfg::enable);
}
int imi_cli_SMTPServer(imi_conn_env* env, imi_param_t* p) {
  return mailText(env, p, "smtpAddr", &SyslogMailCfg::smtpServer);
}
int imi_cli_fromAddress(imi_conn_env* env, imi_param_t* p) {
  return mailText(env, p, "fromAddr", &SyslogMailCfg::sender);
}
int imi_cli_toAddress(imi_conn_env* env, imi_param_t* p) {
  return mailText(env, p, "toAddr", &SyslogMailCfg::recipient);
}
int imi_cli_enableAuth(imi_conn_env* env, imi_param_t* p) {
  return mailInt(env, p, "status", 0, 1, kInvalidParam, &SyslogMailCfg::auth);
}
int imi_cli_userName(imi_conn_env* env, imi_param_t* p) { return mailText(env, p, "name", &SyslogMailCfg::user); }
int imi_cli_password(imi_conn_env* env, imi_param_t* p) {
  return mailText(env, p, "password", &SyslogMailCfg::password);
}
// Interval, hour and minute are separate fields of one record; each command rewrites its own and
// keeps the other two.
int imi_cli_timeInterval(imi_conn_env* env, imi_param_t* p) {
  return mailInt(env, p, "time", 0, 24, kIntervalRange, &SyslogMailCfg::interval);
}
int imi_cli_hourPeriod(imi_conn_env* env, imi_param_t* p) {
  return mailInt(env, p, "hour", 0, 24, kHourRange, &SyslogMailCfg::hour);
}
int imi_cli_minutePeriod(imi_conn_env* env, imi_param_t* p) {
  return mailInt(env, p, "minute", 0, 60, kMinuteRange, &SyslogMailCfg::minute);
}

// ---- Clear and show ----

int imi_cli_logClear(imi_conn_env* env, imi_param_t* p) {
  int32_t which;
  if (imi_param_get_int(p, "chunnel", &which) != 0) return refuse(env, kInvalidParam);
  // The two tests exclude one value each: 0 clears only the buffer, 1 only the flash log, and any
  // other number, such as 2, clears both.
  if (which != 1) syslogBufClear();
  if (which != 0) syslogFlashClear();
  return 0;
}

int imi_cli_showLogBuffer(imi_conn_env* env, imi_param_t*) {
  SyslogChannelCfg c{};
  // Only the level is used from this record. The status is not looked at, so records already held
  // are shown even while the buffer channel is off.
  const ConfigResultCode rc = syslogBufferCfgGet(&c);
  if (!configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  int shown = 0;
  char line[SYSLOG_LINE_LEN];
  // The count is taken once, so records arriving during the listing do not lengthen the loop.
  const int count = syslogBufCount();
  for (int i = 0; i < count; ++i) {
    // Entries that cannot be read or do not pass the level are skipped and not counted: 10 held
    // with 3 skipped reports 7. The level is the current one, so changing it also changes which
    // older records appear.
    if (syslogBufReadFiltered(i, LOG_MODULE_ALL, c.level, line) != 0) continue;
    imi_print(env, line);
    imi_print(env, "");
    ++shown;
  }
  imi_printf(env, "\r\nTotal read-out entry number is %d.\r\n", shown);
  return 0;
}

int imi_cli_showLogFlash(imi_conn_env* env, imi_param_t*) {
  SyslogFlashCfg c{};
  const ConfigResultCode rc = syslogFlashCfgGet(&c);
  if (!configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  // Unlike the buffer listing, this one applies the stored module as well as the level. An empty
  // or unusable flash log is reported by syslogShowFlash itself.
  syslogShowFlash(env, c.module, c.level);
  imi_print(env, "");
  return 0;
}

const char* onOff(uint8_t on) { return on ? "enable" : "disable"; }

int imi_cli_showLogConfig(imi_conn_env* env, imi_param_t*) {
  SyslogGlobalCfg g{};
  // This reader gives no ConfigResultCode to pass on, so a fixed code 1 is reported.
  if (syslogGlobalCfgRead(&g) != 0) return imi_cli_error(env, 1, -1);
  // The column widths 15, 12 and 13 are repeated in each row format below; change them together or
  // the columns no longer line up.
  constexpr const char* head = " %-15s%-12s%-13s%s\r\n";
  constexpr const char* row = " %-15s%-12d%-13sImmediately\r\n";
  imi_print(env, "");
  imi_printf(env, head, "Channel", "Level", "Status", "Sync-Periodic");
  imi_printf(env, head, "-------", "-----", "------", "-------------");
  imi_printf(env, row, "Buffer", g.bufferLevel, onOff(g.buffer));
  // Flash is the only channel with a period. A period of 6 prints as hours, while 0 uses the
  // common row with its fixed "Immediately".
  if (g.flashPeriod != 0)
    imi_printf(env, " %-15s%-12d%-13s%-3d hour(s)\r\n", "Flash", g.flashLevel, onOff(g.flash),
               static_cast<int>(g.flashPeriod));
  else
    imi_printf(env, row, "Flash", g.flashLevel, onOff(g.flash));
  imi_printf(env, row, "Consol", g.consoleLevel, onOff(g.console));
  imi_printf(env, row, "Monitor", g.monitorLevel, onOff(g.monitor));
  imi_print(env, "");
  return 0;
}

int imi_cli_showLogServ(imi_conn_env* env, imi_param_t*) {
  constexpr const char* head = " %-8s%-18s%-10s%s\r\n";
  imi_print(env, "");
  imi_printf(env, head, "Index", "Host-IP", "Severity", "Status");
  imi_printf(env, head, "-----", "-------", "--------", "------");
  for (int i = 1; i <= SYSLOG_SERVER_NUM; ++i) {
    // A fresh record on each pass keeps one server's values from showing up in the next row.
    SyslogServerCfg s{};
    const ConfigResultCode rc = syslogServerCfgGet(i, &s);
    // A failure ends the table where it stands; the heading and the earlier rows have already been
    // printed.
    if (!configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
    imi_printf(env, " %-8d%-18s%-10d%s\r\n", i, s.address, s.level, onOff(s.enabled));
  }
  imi_print(env, "");
  return 0;
}

// ---- Help of arguments ----

int imi_cli_helpLogHostIpAddr(imi_conn_env* env, imi_param_t*) {
  imi_HELP_PrintHelpHandler(env, "A.B.C.D", "IP address of log server");
  return 0;
}
int imi_cli_helpShowLogLevel(imi_conn_env* env, imi_param_t*) {
  imi_HELP_PrintHelpHandler(env, "0-7", "Display log information of specified severity level");
  return 0;
}
int imi_cli_helpClearLogLocation(imi_conn_env* env, imi_param_t*) {
  imi_HELP_PrintHelpHandler(env, "buffer", "Clear log in buffer");
  imi_HELP_PrintHelpHandler(env, "flash", "Clear log in flash");
  return 0;
}
int imi_cli_helpSyslogFlashSyncPeriodic(imi_conn_env* env, imi_param_t*) {
  // The range is literal text and does not follow SYSLOG_FLASH_PERIOD_MAX, which the command
  // checks against.
  imi_HELP_PrintHelpHandler(env, "<1-48>", "Periodic of writing log to flash(1 hour-48 hours)");
  return 0;
}

// ---- Debug switches ----

int debugSet(imi_conn_env* env, int sw, int value) {
  // The debug handlers make no range check of their own; a switch or value that syslogDebugSet
  // rejects comes back as its result code.
  const ConfigResultCode rc = syslogDebugSet(sw, value);
  return configResultIsSuccess(rc) ? 0 : imi_cli_error(env, rc, -1);
}

int imi_cli_syslog_debuginfo_set(imi_conn_env* env, imi_param_t* p) {
  int32_t sw, status;
  if (imi_param_get_int(p, "debugType", &sw) != 0 || imi_param_get_int(p, "status", &status) != 0)
    return refuse(env, kInvalidParam);
  return debugSet(env, sw, status);
}

int imi_cli_syslog_setDebuginfoAll(imi_conn_env* env, imi_param_t* p) {
  int32_t status;
  if (imi_param_get_int(p, "status", &status) != 0) return refuse(env, kInvalidParam);
  // Sets switches 0 and 1 in turn and stops at the first failure, so an error on switch 1 leaves
  // switch 0 already changed.
  for (int sw = 0; sw < 2; ++sw)
    if (debugSet(env, sw, status) != 0) return -1;
  return 0;
}

struct CliName {
  const char* name;
  imi_handler_t handler;
};
// Each string is the key under which its handler is registered, so renaming a function must not
// change the string unless the callers of that name change too.
constexpr CliName kNames[] = {
    {"imi_cli_syslog_config_get", imi_cli_syslog_config_get},
    {"imi_cli_logClear", imi_cli_logClear},
    {"imi_cli_logBuffer", imi_cli_logBuffer},
    {"imi_cli_logBufferLevel", imi_cli_logBufferLevel},
    {"imi_cli_noLogBuffer", imi_cli_noLogBuffer},
    {"imi_cli_logFlash", imi_cli_logFlash},
    {"imi_cli_noLogFlash", imi_cli_noLogFlash},
    {"imi_cli_logFlashLevel", imi_cli_logFlashLevel},
    {"imi_cli_logFlashSyncPeriodic", imi_cli_logFlashSyncPeriodic},
    {"imi_cli_logFlashSyncImmediate", imi_cli_logFlashSyncImmediate},
    {"imi_cli_logServer", imi_cli_logServer},
    {"imi_cli_noLogServer", imi_cli_noLogServer},
    {"imi_cli_logConsolLevel", imi_cli_logConsolLevel},
    {"imi_cli_logConsol", imi_cli_logConsol},
    {"imi_cli_noLogConsol", imi_cli_noLogConsol},
    {"imi_cli_logMonitor", imi_cli_logMonitor},
    {"imi_cli_logMonitorLevel", imi_cli_logMonitorLevel},
    {"imi_cli_noLogMonitor", imi_cli_noLogMonitor},
    {"imi_cli_showLogBuffer", imi_cli_showLogBuffer},
    {"imi_cli_showLogFlash", imi_cli_showLogFlash},
    {"imi_cli_showLogConfig", imi_cli_showLogConfig},
    {"imi_cli_showLogServ", imi_cli_showLogServ},
    {"imi_cli_helpLogHostIpAddr", imi_cli_helpLogHostIpAddr},
    {"imi_cli_helpShowLogLevel", imi_cli_helpShowLogLevel},
    {"imi_cli_helpClearLogLocation", imi_cli_helpClearLogLocation},
    {"imi_cli_helpSyslogFlashSyncPeriodic", imi_cli_helpSyslogFlashSyncPeriodic},
    {"imi_cli_syslog_debuginfo_set", imi_cli_syslog_debuginfo_set},
    {"imi_cli_syslog_setDebuginfoAll", imi_cli_syslog_setDebuginfoAll},
    {"imi_cli_autoMail", imi_cli_autoMail},
    {"imi_cli_SMTPServer", imi_cli_SMTPServer},
    {"imi_cli_fromAddress", imi_cli_fromAddress},
    {"imi_cli_toAddress", imi_cli_toAddress},
    {"imi_cli_enableAuth", imi_cli_enableAuth},
    {"imi_cli_userName", imi_cli_userName},
    {"imi_cli_password", imi_cli_password},
    {"imi_cli_timeInterval", imi_cli_timeInterval},
    {"imi_cli_hourPeriod", imi_cli_hourPeriod},
    {"imi_cli_minutePeriod", imi_cli_minutePeriod},
};
// A new command needs its row and this number raised; a row dropped by accident stops the build. A
// wrong pairing of name and handler is not caught.
static_assert(std::size(kNames) == 38);

}  // namespace

// puts adds a line break of its own, so a null text prints as an empty line.
void syslogImiPrint(const void*, const char* text) { std::puts(text ? text : ""); }

void syslogCliRegister() {
  // The names are string literals and the handlers plain functions, so both stay valid for the
  // life of the program.
  for (const auto& n : kNames) imi_function_register(1, n.name, n.handler);
}
