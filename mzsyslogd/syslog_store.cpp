// The log settings: one block under "syslogMutexDesc", whole records copied
// in and out, the configuration calls that check, store and log each change,
// and the producer that prints the "logging" lines of what differs from
// factory. Nothing here touches a channel; the flash period's write-back is
// the one call out.
#include <cstdio>
#include <cstring>

#include "common/log_format.h"
#include "mzsyslogd/syslog.h"
#include "mzsyslogd/syslog_mail.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

constexpr const char* kTag = "syslog";
constexpr const char* kSmtpFactory = "10.10.10.10";
constexpr int32_t kFlashPeriodFactory = 0;

// Messages of the configuration calls.
enum : LogId {
  LOG_GLOBAL_GET_FAIL = 0x3a000103,
  LOG_SERVER_GET_FAIL = 0x3a010005,
  LOG_SERVER_SET_FAIL = 0x3a010006,
  LOG_MAIL_GET_FAIL = 0x3a010007,
  LOG_MAIL_SET_FAIL = 0x3a010008,
  LOG_BUFFER_GET_FAIL = 0x3a00010e,
  LOG_FLASH_GET_FAIL = 0x3a00010f,
  LOG_BUFFER_SET = 0x6a020009,
  LOG_FLASH_SET = 0x6a03000a,
  LOG_SERVER_SET = 0x6a04000b,
  LOG_CONSOLE_SET = 0x6a020010,
  LOG_MONITOR_SET = 0x6a020011,
  LOG_MAIL_SET = 0x6a040016,
};

// The servers array lies in the same allocation as this struct, directly after the fixed part, so
// one pal_free of the block releases everything and servers must never be freed on its own.
struct SyslogSettings {
  SyslogGlobalCfg global;
  SyslogMailCfg mail;
  SyslogServerCfg* servers;  // behind the fixed part; nullptr without the log-server feature
  uint8_t debug[2];
};

// Created once by syslogModuleInit and kept from then on, even when the block is released. It
// guards the contents of the block. Code that already holds it must not call a store helper or
// syslogDiagSwitch, since each of them takes it again.
pal_sem_t gLock = nullptr;
// Null until syslogModuleInit has filled a block. The helpers below test it first, so a call made
// before that ends in an error result instead of a null access.
SyslogSettings* gBlock = nullptr;

ConfigResultCode ok(uint32_t fn) { return configResultSuccess(CFG_LAYER_APPLY, SYSLOG_MODULE_ID, fn); }
ConfigResultCode fail(uint32_t fn, uint32_t err) {
  return configResultFailure(CFG_LAYER_APPLY, SYSLOG_MODULE_ID, fn, err);
}
// Each configuration call runs this before it checks its arguments, so the slot names the running
// call even when that call fails at once.
void enter(uint32_t fn) { shr_err_fun_id[SYSLOG_ERR_SLOT] = fn; }

const char* statusText(uint8_t on) { return on ? "enabled" : "disabled"; }

// Store operations: 0, or 1 when there is nothing to copy from or to.
template <typename T>
int storeRead(const T* stored, T* out) {
  // Callers may pass a null stored pointer, from a missing block or from serverSlot, and get 1
  // with out untouched. Otherwise the record is copied whole in one hold, so the caller works on a
  // snapshot that no concurrent set can change halfway. T has to be a plain record, because the
  // copy is a memcpy.
  if (!gBlock || !out || !stored) return 1;
  PalSemHold l(gLock);
  std::memcpy(out, stored, sizeof(T));
  return 0;
}
template <typename T>
int storeWrite(T* stored, const T* in) {
  // A null stored pointer is an ordinary failure here too: serverSlot yields one for a bad index
  // or a device without servers, and the caller turns the 1 into its own error code and message.
  if (!gBlock || !in || !stored) return 1;
  PalSemHold l(gLock);
  if (std::memcmp(stored, in, sizeof(T)) != 0) std::memcpy(stored, in, sizeof(T));
  return 0;
}
// A channel set changes its own fields of the global record, which all
// channels share: read and write in one hold, so that two sets of different
// channels (CLI and web at once) never undo each other. 0, or 1 without a block.
template <typename Change>
int globalUpdate(Change change) {
  // The change runs while the lock is held, so it should do no more than assign fields. Logging or
  // calling another store function belongs after the return, when the hold has ended.
  if (!gBlock) return 1;
  PalSemHold l(gLock);
  change(gBlock->global);
  return 0;
}
// Takes a zero-based index, while the configuration calls and the printed commands count from 1:
// server 1 is slot 0.
SyslogServerCfg* serverSlot(int i) {
  if (!gBlock || !gBlock->servers || i < 0 || i >= SYSLOG_SERVER_NUM) return nullptr;
  return &gBlock->servers[i];
}
bool serversExist() { return gBlock && gBlock->servers; }

// Fields not set here stay 0 through the empty initializer, so the flash, console and monitor
// channels start switched off. The levels 6, 3 and 5 appear again as literals in
// imi_cli_syslog_config_get, which prints only what differs from them; a changed default has to be
// changed in both places.
SyslogGlobalCfg factoryGlobal() {
  SyslogGlobalCfg g{};
  g.enable = 1;
  g.buffer = 1;
  g.servers = 1;
  g.reserved = 1;
  g.flashPeriod = kFlashPeriodFactory;
  g.bufferModule = g.flashModule = g.consoleModule = g.monitorModule = LOG_MODULE_ALL;
  g.bufferLevel = 6;
  g.flashLevel = 3;
  g.consoleLevel = g.monitorLevel = 5;
  return g;
}

// Mail and authentication start off, with an empty user and password. Sender and recipient come
// from functions, so the configuration printer calls this again to learn what to compare with
// instead of using constants.
SyslogMailCfg factoryMail() {
  SyslogMailCfg m{};
  std::snprintf(m.sender, sizeof m.sender, "%s", getLogMailFrom());
  std::snprintf(m.recipient, sizeof m.recipient, "%s", getLogMailTo());
  std::snprintf(m.smtpServer, sizeof m.smtpServer, "%s", kSmtpFactory);
  m.interval = 1;
  m.module = LOG_MODULE_ALL;
  m.level = 5;
  return m;
}

// A log server must be a unicast host: not 0/8, 127/8 or 224 and above, and
// not .0 or .255.
bool serverAddressOk(const char* text) {
  // The input may fill its field without a terminator, so strnlen bounds the read and buf receives
  // a terminated copy for the parsers.
  char buf[SYSLOG_ADDR_LEN];
  std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(strnlen(text, SYSLOG_ADDR_LEN)), text);
  if (chkLegalIpAddr(buf) != 0) return false;
  const uint32_t ip = IpStr2Int(buf);
  const uint32_t first = ip >> 24, last = ip & 0xffu;
  return first != 0 && first != 127 && first < 224 && last != 0 && last != 255;
}

// Which three fields of the global record a channel call reads and writes.
struct ChannelFields {
  uint8_t SyslogGlobalCfg::*status;
  uint8_t SyslogGlobalCfg::*module;
  uint8_t SyslogGlobalCfg::*level;
};
constexpr ChannelFields kBuffer{&SyslogGlobalCfg::buffer, &SyslogGlobalCfg::bufferModule,
                                &SyslogGlobalCfg::bufferLevel};
constexpr ChannelFields kConsole{&SyslogGlobalCfg::console, &SyslogGlobalCfg::consoleModule,
                                 &SyslogGlobalCfg::consoleLevel};
constexpr ChannelFields kMonitor{&SyslogGlobalCfg::monitor, &SyslogGlobalCfg::monitorModule,
                                 &SyslogGlobalCfg::monitorLevel};

ConfigResultCode channelGet(uint32_t fn, const ChannelFields& f, LogId failId, SyslogChannelCfg* cfg) {
  enter(fn);
  if (!cfg) return fail(fn, SYSLOG_ERR_ARG);
  SyslogGlobalCfg g;
  // The conditional keeps the address of a member from being formed on a null block. On failure
  // cfg is left as the caller had it.
  if (storeRead(gBlock ? &gBlock->global : nullptr, &g) != 0) {
    syslogAdd(failId);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  cfg->status = g.*f.status;
  cfg->module = g.*f.module;
  cfg->level = g.*f.level;
  return ok(fn);
}

ConfigResultCode channelSet(uint32_t fn, const ChannelFields& f, LogId doneId, const SyslogChannelCfg* cfg) {
  enter(fn);
  if (!cfg) return fail(fn, SYSLOG_ERR_ARG);
  // The three fields change together in one hold, so a reader never sees the new status with the
  // old level.
  const int rc = globalUpdate([&](SyslogGlobalCfg& g) {
    g.*f.status = cfg->status;
    g.*f.module = cfg->module;
    g.*f.level = cfg->level;
  });
  if (rc != 0) {
    syslogAdd(LOG_GLOBAL_GET_FAIL);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  // The hold ended when globalUpdate returned, so this message is added without the lock.
  syslogAdd(doneId, static_cast<int>(cfg->level), statusText(cfg->status));
  return ok(fn);
}

}  // namespace

SyslogServerCfg syslogServerFactoryCfg() {
  SyslogServerCfg s{};
  std::snprintf(s.address, sizeof s.address, "0.0.0.0");
  s.port = SYSLOG_DEFAULT_PORT;
  s.module = LOG_MODULE_ALL;
  s.level = 6;
  return s;
}

// Returns 0, or -1 when the semaphore or the memory cannot be had; in that case gBlock is not
// touched. An existing semaphore is reused, which lets the module start again after
// syslogModuleResetForTest.
int syslogModuleInit() {
  enter(SYSLOG_FN_INIT);
  if (!gLock) gLock = pal_sem_create("syslogMutexDesc", 1);
  if (!gLock) return -1;
  // Starts at 0, so the feature counts as absent unless the query reports exactly 1.
  uint32_t withServers = 0;
  getIncludeLogSrv(&withServers);
  // The same value sizes the fixed part and serves as the offset of the servers array further
  // down. Both uses must stay equal, or the array would overlap the struct or run past the
  // allocation.
  const uint32_t fixed = getMemSize(sizeof(SyslogSettings), 1);
  const uint32_t size = fixed + (withServers == 1 ? getMemSize(sizeof(SyslogServerCfg), SYSLOG_SERVER_NUM) : 0);
  auto* block = static_cast<SyslogSettings*>(pal_calloc(1, size, kTag));
  if (!block) return -1;
  if (withServers == 1) {
    block->servers = reinterpret_cast<SyslogServerCfg*>(reinterpret_cast<char*>(block) + fixed);
    for (int i = 0; i < SYSLOG_SERVER_NUM; ++i) block->servers[i] = syslogServerFactoryCfg();
  }
  block->global = factoryGlobal();
  block->mail = factoryMail();
  block->debug[0] = block->debug[1] = 0;
  // The block is published last, after all its records hold factory values, so no store operation
  // can meet a half-filled record.
  PalSemHold l(gLock);
  gBlock = block;
  return 0;
}

// Releases the block but keeps the semaphore. The store calls then report failure until
// syslogModuleInit runs again.
void syslogModuleResetForTest() {
  if (gLock) {
    PalSemHold l(gLock);
    pal_free(gBlock, kTag);
    gBlock = nullptr;
  }
}

int syslogGlobalCfgRead(SyslogGlobalCfg* out) { return storeRead(gBlock ? &gBlock->global : nullptr, out); }

// Returns debug[1], or 0 while there is no block. It takes the lock, so it cannot be used from
// inside a globalUpdate change.
uint32_t syslogDiagSwitch() {
  if (!gBlock) return 0;
  PalSemHold l(gLock);
  return gBlock->debug[1];
}

ConfigResultCode syslogBufferCfgGet(SyslogChannelCfg* cfg) {
  return channelGet(SYSLOG_FN_BUFFER_GET, kBuffer, LOG_BUFFER_GET_FAIL, cfg);
}
ConfigResultCode syslogBufferCfgSet(const SyslogChannelCfg* cfg) {
  return channelSet(SYSLOG_FN_BUFFER_SET, kBuffer, LOG_BUFFER_SET, cfg);
}
ConfigResultCode syslogConsoleCfgGet(SyslogChannelCfg* cfg) {
  return channelGet(SYSLOG_FN_CONSOLE_GET, kConsole, LOG_GLOBAL_GET_FAIL, cfg);
}
ConfigResultCode syslogConsoleCfgSet(const SyslogChannelCfg* cfg) {
  return channelSet(SYSLOG_FN_CONSOLE_SET, kConsole, LOG_CONSOLE_SET, cfg);
}
ConfigResultCode syslogMonitorCfgGet(SyslogChannelCfg* cfg) {
  return channelGet(SYSLOG_FN_MONITOR_GET, kMonitor, LOG_GLOBAL_GET_FAIL, cfg);
}
ConfigResultCode syslogMonitorCfgSet(const SyslogChannelCfg* cfg) {
  return channelSet(SYSLOG_FN_MONITOR_SET, kMonitor, LOG_MONITOR_SET, cfg);
}

// Works like channelGet with the period added; all four values come from one snapshot of the
// global record.
ConfigResultCode syslogFlashCfgGet(SyslogFlashCfg* cfg) {
  constexpr uint32_t fn = SYSLOG_FN_FLASH_GET;
  enter(fn);
  if (!cfg) return fail(fn, SYSLOG_ERR_ARG);
  SyslogGlobalCfg g;
  if (syslogGlobalCfgRead(&g) != 0) {
    syslogAdd(LOG_FLASH_GET_FAIL);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  cfg->status = g.flash;
  cfg->module = g.flashModule;
  cfg->level = g.flashLevel;
  cfg->period = g.flashPeriod;
  return ok(fn);
}

ConfigResultCode syslogFlashCfgSet(const SyslogFlashCfg* cfg) {
  constexpr uint32_t fn = SYSLOG_FN_FLASH_SET;
  enter(fn);
  if (!cfg) return fail(fn, SYSLOG_ERR_ARG);
  // Tested ahead of the write-back, so that a set which cannot be stored does not touch the flash
  // file first.
  if (!gBlock) {
    syslogAdd(LOG_GLOBAL_GET_FAIL);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  // Immediate mode starts from a file that holds everything so far. Outside
  // the lock: the write-back's own diagnostics read the debug switch.
  if (cfg->period == 0) syslogFlashWriteBack();
  if (globalUpdate([&](SyslogGlobalCfg& g) {
        g.flash = cfg->status;
        g.flashModule = cfg->module;
        g.flashLevel = cfg->level;
        g.flashPeriod = cfg->period;
      }) != 0) {
    syslogAdd(LOG_GLOBAL_GET_FAIL);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  syslogAdd(LOG_FLASH_SET, static_cast<int>(cfg->level), statusText(cfg->status), static_cast<int>(cfg->period));
  return ok(fn);
}

// Without the log-server feature there are no servers: the calls fail
// quietly, since the receiver asks for every record.
ConfigResultCode syslogServerCfgGet(int index, SyslogServerCfg* cfg) {
  constexpr uint32_t fn = SYSLOG_FN_SERVER_GET;
  enter(fn);
  // The index counts from 1 to SYSLOG_SERVER_NUM, and the slot is index - 1.
  if (!cfg || index < 1 || index > SYSLOG_SERVER_NUM || !serversExist()) return fail(fn, SYSLOG_ERR_ARG);
  if (storeRead(serverSlot(index - 1), cfg) != 0) {
    syslogAdd(LOG_SERVER_GET_FAIL, index);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  return ok(fn);
}

ConfigResultCode syslogServerCfgSet(int index, const SyslogServerCfg* cfg) {
  constexpr uint32_t fn = SYSLOG_FN_SERVER_SET;
  enter(fn);
  if (!cfg || index < 1 || index > SYSLOG_SERVER_NUM || !serversExist()) return fail(fn, SYSLOG_ERR_ARG);
  // The address is checked only for an enabled server, so a disabled one may keep 0.0.0.0.
  // Enabling it with that address returns SYSLOG_ERR_ADDR and leaves the stored record as it was.
  if (cfg->enabled && !serverAddressOk(cfg->address)) return fail(fn, SYSLOG_ERR_ADDR);
  SyslogServerCfg s = *cfg;
  // The copy is terminated before it is stored, because the message below and the configuration
  // printer read the address as a C string.
  s.address[SYSLOG_ADDR_LEN - 1] = '\0';
  if (storeWrite(serverSlot(index - 1), &s) != 0) {
    syslogAdd(LOG_SERVER_SET_FAIL, index);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  syslogAdd(LOG_SERVER_SET, index, s.address, static_cast<int>(s.level), statusText(s.enabled));
  return ok(fn);
}

// The record handed out includes the SMTP password in plain form, so a caller should wipe its copy
// when done, as the web calls do.
ConfigResultCode syslogMailCfgGet(SyslogMailCfg* cfg) {
  constexpr uint32_t fn = SYSLOG_FN_MAIL_GET;
  enter(fn);
  if (!cfg) return fail(fn, SYSLOG_ERR_ARG);
  if (storeRead(gBlock ? &gBlock->mail : nullptr, cfg) != 0) {
    syslogAdd(LOG_MAIL_GET_FAIL);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  return ok(fn);
}

ConfigResultCode syslogMailCfgSet(const SyslogMailCfg* cfg) {
  constexpr uint32_t fn = SYSLOG_FN_MAIL_SET;
  enter(fn);
  if (!cfg) return fail(fn, SYSLOG_ERR_ARG);
  SyslogMailCfg m = *cfg;
  // Each text is terminated in the local copy before smtpTextOk reads it. The caller's record is
  // const and stays unchanged.
  m.sender[sizeof m.sender - 1] = m.recipient[sizeof m.recipient - 1] = m.smtpServer[sizeof m.smtpServer - 1] = '\0';
  m.user[sizeof m.user - 1] = m.password[sizeof m.password - 1] = '\0';
  // These go into SMTP commands and mail headers: no line breaks, no brackets.
  if (!smtpTextOk(m.sender) || !smtpTextOk(m.recipient) || !smtpTextOk(m.smtpServer)) {
    syslogAdd(LOG_MAIL_SET_FAIL);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  if (storeWrite(gBlock ? &gBlock->mail : nullptr, &m) != 0) {
    syslogAdd(LOG_MAIL_SET_FAIL);
    return fail(fn, SYSLOG_ERR_ARG);
  }
  syslogAdd(LOG_MAIL_SET);
  return ok(fn);
}

// On success the return value is the switch itself, 0 or 1, not a result code. A bad sw or a
// missing block returns the code built by fail.
uint32_t syslogDebugGet(int sw) {
  constexpr uint32_t fn = SYSLOG_FN_DEBUG_GET;
  enter(fn);
  if (sw != 0 && sw != 1) return fail(fn, SYSLOG_ERR_ARG);
  if (!gBlock) return fail(fn, SYSLOG_ERR_ARG);
  PalSemHold l(gLock);
  return gBlock->debug[sw];
}

ConfigResultCode syslogDebugSet(int sw, int value) {
  constexpr uint32_t fn = SYSLOG_FN_DEBUG_SET;
  enter(fn);
  // Both arguments are limited to 0 and 1: sw indexes the two-element array, and syslogDebugGet
  // relies on the stored value being a plain switch.
  if ((sw != 0 && sw != 1) || (value != 0 && value != 1) || !gBlock) return fail(fn, SYSLOG_ERR_ARG);
  PalSemHold l(gLock);
  gBlock->debug[sw] = static_cast<uint8_t>(value);
  return ok(fn);
}

// Returns 1 once the settings have been gone through, even if nothing differed and no line was
// printed, 0 when they cannot be read, and -1 when config_type is missing or is not 1.
int imi_cli_syslog_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1, unit = 0, extra = 0;
  if (imi_param_get_int(params, "config_type", &type) != 0) return -1;
  imi_param_get_int(params, "unit", &unit);
  if (type == 2) imi_param_get_int(params, "port", &extra);
  if (type == 4) imi_param_get_int(params, "vid", &extra);
  if (type == 5) imi_param_get_int(params, "lagId", &extra);
  if (type != 1) return -1;

  SyslogGlobalCfg g;
  SyslogMailCfg m;
  // Both records are copied before the first line goes out, so the lock is not held while
  // printing. They are read in two holds, so a set may fall between the global and the mail copy.
  if (!gBlock || syslogGlobalCfgRead(&g) != 0 || storeRead(&gBlock->mail, &m) != 0) return 0;
  char line[320];  // a 63-character text takes at most 4 * 63 + 2 quoted
  auto print = [&](const char* fmt, auto... v) {
    std::snprintf(line, sizeof line, fmt, v...);
    imi_print(env, line);
  };
  // A text replays as one argument: blanks, quotes and control bytes go quoted.
  auto printText = [&](const char* command, const char* text) {
    // The temporary made by cliArgText lives until the end of this statement, which is long enough
    // for print to format it.
    print("%s %s", command, cliArgText(text).c_str());
  };
  // Console and monitor are off in the factory record, so only the enabling command is ever
  // needed. The buffer is on there, so only its "no" form is printed.
  if (g.console) print("%s", "logging consol");
  if (g.consoleLevel != 5) print("%s %d", "logging consol_level", g.consoleLevel);
  if (g.monitor) print("%s", "logging monitor");
  if (g.monitorLevel != 5) print("%s %d", "logging monitor_level", g.monitorLevel);
  // Must come before the level line, since replaying this command changes the level. Buffer off at
  // level 6 prints "no logging buffer" and then "logging buffer_level 6", and the replay ends at
  // 6.
  if (!g.buffer) print("no %s", "logging buffer");
  // "no logging buffer" replays as level 7, so with the buffer off the level
  // line follows whatever the level is.
  if (g.bufferLevel != 6 || !g.buffer) print("%s %d", "logging buffer_level", g.bufferLevel);
  if (g.flash) print("%s", "logging file_flash");
  // The level is printed even while the flash channel is off, so it is still there when the
  // channel is switched on later.
  if (g.flashLevel != 3) print("%s %d", "logging file_flash_level", g.flashLevel);
  // Compared with the factory period, so that every period survives a replay.
  if (g.flashPeriod != kFlashPeriodFactory) {
    // With the factory period at 0, a stored period of 0 prints no line, while 30 prints "logging
    // file_flash_periodic 30".
    if (g.flashPeriod == 0)
      print("%s", "logging file_flash_immediate");
    else
      print("%s %d", "logging file_flash_periodic", static_cast<int>(g.flashPeriod));
  }
  if (serversExist()) {
    for (int i = 0; i < SYSLOG_SERVER_NUM; ++i) {
      SyslogServerCfg s;
      if (storeRead(serverSlot(i), &s) != 0 || !s.enabled || std::strcmp(s.address, "0.0.0.0") == 0) continue;
      // The port goes with its server, or it would return to 514 at the next
      // boot; one the command refuses would lose the whole server line.
      if (s.port != SYSLOG_DEFAULT_PORT && s.port >= 1 && s.port <= 65535)
        print("%s %d %s %d port %d", "logging host_index", i + 1, s.address, s.level, static_cast<int>(s.port));
      else
        print("%s %d %s %d", "logging host_index", i + 1, s.address, s.level);
    }
  }
  if (m.enable) {
    // Built afresh because the default sender and recipient come from functions; the SMTP server
    // can be compared with its constant directly.
    const SyslogMailCfg f = factoryMail();
    print("%s", "logging auto_mail");
    if (std::strcmp(m.smtpServer, kSmtpFactory) != 0) printText("logging smtp_addr", m.smtpServer);
    if (std::strcmp(m.sender, f.sender) != 0) printText("logging from_addr", m.sender);
    if (std::strcmp(m.recipient, f.recipient) != 0) printText("logging to_addr", m.recipient);
    if (m.auth) {
      print("%s", "logging auth");
      if (m.user[0]) printText("logging user_name", m.user);
      if (m.password[0]) printText("logging password", m.password);
    }
    // Interval 0 selects a fixed time of day, and other values are printed as an interval.
    // Interval 0 with hour 8 and minute 0 prints time_interval 0 and time_hour 8; the zero minute
    // is left out. The factory interval 1 prints nothing.
    if (m.interval == 0) {
      print("%s %d", "logging time_interval", 0);
      if (m.hour != 0) print("%s %d", "logging time_hour", static_cast<int>(m.hour));
      if (m.minute != 0) print("%s %d", "logging time_minute", static_cast<int>(m.minute));
    } else if (m.interval != 1) {
      print("%s %d", "logging time_interval", static_cast<int>(m.interval));
    }
  }
  return 1;
}
