// mzsyslogd: the log daemon's records and calls, shared by its files.
// The settings store (syslog_store.cpp), the receiver and its channels
// (syslog_daemon.cpp), the RAM ring (syslog_ring.cpp), the flash log
// (syslog_flash.cpp) and the CLI handlers (syslog_cli.cpp); the log mail and
// the web and controller names have theirs in syslog_mail.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/config_result.h"
#include "common/log_format.h"
#include "common/syslog_entry.h"
#include "platform/imi/imi.h"

// ---- Settings (syslog_store.cpp) ----

// Configuration module of the log settings (result codes, producer).
constexpr uint32_t SYSLOG_MODULE_ID = 21;
// Byte offset 8820 of shr_err_fun_id.
constexpr size_t SYSLOG_ERR_SLOT = errFunIdSlot(CFG_LAYER_APPLY, SYSLOG_MODULE_ID);
static_assert(SYSLOG_ERR_SLOT * 4 == 8820);

// Error numbers of the configuration calls.
enum : uint32_t {
  SYSLOG_ERR_ARG = 1,      // missing argument, index out of range, store refused
  SYSLOG_ERR_ADDR = 0x22,  // bad IPv4 address of a log server
};

// Function ids of the configuration calls (bits 15-8 of their results).
enum : uint32_t {
  SYSLOG_FN_INIT = 16,
  SYSLOG_FN_BUFFER_GET,
  SYSLOG_FN_BUFFER_SET,
  SYSLOG_FN_FLASH_GET,
  SYSLOG_FN_FLASH_SET,
  SYSLOG_FN_SERVER_GET,
  SYSLOG_FN_SERVER_SET,
  SYSLOG_FN_MAIL_GET,
  SYSLOG_FN_MAIL_SET,
  SYSLOG_FN_CONSOLE_GET,
  SYSLOG_FN_CONSOLE_SET,
  SYSLOG_FN_MONITOR_GET,
  SYSLOG_FN_MONITOR_SET,
  SYSLOG_FN_DEBUG_GET,
  SYSLOG_FN_DEBUG_SET,  // 30
};

constexpr int SYSLOG_SERVER_NUM = 4;
constexpr int SYSLOG_DEFAULT_PORT = 514;
constexpr int SYSLOG_FLASH_PERIOD_MAX = 48;

// Channel switches and filters. A module 255 (LOG_MODULE_ALL) passes every
// module; a record passes a level when its severity is not greater.
struct SyslogGlobalCfg {
  uint8_t enable;    // 1; while 0 no channel passes a record
  uint8_t console;   // 0
  uint8_t monitor;   // 0
  uint8_t buffer;    // 1
  uint8_t flash;     // 0
  uint8_t servers;   // 1; each server has its own switch besides
  uint8_t reserved;  // 1
  int32_t flashPeriod;  // hours between write-backs, 0 = at every record
  uint8_t bufferModule, bufferLevel;    // 255, 6
  uint8_t flashModule, flashLevel;      // 255, 3
  uint8_t consoleModule, consoleLevel;  // 255, 5
  uint8_t monitorModule, monitorLevel;  // 255, 5
};

// Buffer, console and monitor as the configuration calls hand them out.
struct SyslogChannelCfg {
  uint8_t status;
  uint8_t module;
  uint8_t level;
};

struct SyslogFlashCfg {
  uint8_t status;
  uint8_t module;
  uint8_t level;
  int32_t period;  // hours
};

constexpr size_t SYSLOG_ADDR_LEN = 16;
struct SyslogServerCfg {
  uint8_t enabled;                // 0
  char address[SYSLOG_ADDR_LEN];  // dotted quad, "0.0.0.0"
  int32_t port;                   // 514
  uint8_t module;                 // 255
  uint8_t level;                  // 6
};

constexpr size_t SYSLOG_MAIL_ADDR_LEN = 64;
constexpr size_t SYSLOG_MAIL_USER_LEN = 32;
struct SyslogMailCfg {
  char sender[SYSLOG_MAIL_ADDR_LEN];      // the profile's factory sender
  char recipient[SYSLOG_MAIL_ADDR_LEN];   // the profile's factory recipient
  char smtpServer[SYSLOG_MAIL_ADDR_LEN];  // "10.10.10.10"
  int32_t auth;                           // 0; 1 = AUTH LOGIN
  char user[SYSLOG_MAIL_USER_LEN];        // ""
  char password[SYSLOG_MAIL_USER_LEN];    // ""
  int32_t enable;                         // 0
  int32_t interval;                       // 1; hours, 0 = daily at hour:minute
  int32_t hour;                           // 0
  int32_t minute;                         // 0
  uint8_t module;                         // 255
  uint8_t level;                          // 5
};

// A server's factory record: off, "0.0.0.0", port 514, every module, level 6.
SyslogServerCfg syslogServerFactoryCfg();

// 0, or -1 when the block cannot be allocated.
int syslogModuleInit();
// Test hook: frees the block (and its lock) so that init can run again.
void syslogModuleResetForTest();

ConfigResultCode syslogBufferCfgGet(SyslogChannelCfg* cfg);
ConfigResultCode syslogBufferCfgSet(const SyslogChannelCfg* cfg);
ConfigResultCode syslogFlashCfgGet(SyslogFlashCfg* cfg);
// A period of 0 writes the flash log back first (result ignored).
ConfigResultCode syslogFlashCfgSet(const SyslogFlashCfg* cfg);
// Servers are numbered 1 to 4.
ConfigResultCode syslogServerCfgGet(int index, SyslogServerCfg* cfg);
ConfigResultCode syslogServerCfgSet(int index, const SyslogServerCfg* cfg);
ConfigResultCode syslogMailCfgGet(SyslogMailCfg* cfg);
ConfigResultCode syslogMailCfgSet(const SyslogMailCfg* cfg);
ConfigResultCode syslogConsoleCfgGet(SyslogChannelCfg* cfg);
ConfigResultCode syslogConsoleCfgSet(const SyslogChannelCfg* cfg);
ConfigResultCode syslogMonitorCfgGet(SyslogChannelCfg* cfg);
ConfigResultCode syslogMonitorCfgSet(const SyslogChannelCfg* cfg);
// The switch's value (0 or 1) itself; another switch number gives the
// failure code with error 1.
uint32_t syslogDebugGet(int sw);
ConfigResultCode syslogDebugSet(int sw, int value);

// The global record as one copy (the receiver's filters); 0, or 1 when the
// block does not exist.
int syslogGlobalCfgRead(SyslogGlobalCfg* out);
// Debug switch 1: the value every diagnostic of the daemon hands to debugInfo.
uint32_t syslogDiagSwitch();
// A diagnostic line of the daemon (id LOG_ID_SYSLOG_DEBUG), sent while debug
// switch 1 is on. Never through syslogAdd, so delivery never logs about itself.
#define syslogDiag(...) debugInfo(LOG_ID_SYSLOG_DEBUG, syslogDiagSwitch(), __VA_ARGS__)

// The running-configuration producer (IMI, group 1): "config_type" 1 prints
// the "logging" lines and gives 1 (0 without a block); other types -1.
int imi_cli_syslog_config_get(imi_conn_env* env, imi_param_t* params);

// ---- RAM ring (syslog_ring.cpp) ----

constexpr int SYSLOG_RING_SIZE = 1024;

// One entry of the web and controller lists.
struct WebLogInfo {
  char time[20];
  char type[18];   // module name
  char level[16];  // seven-character severity name
  char msg[216];   // two blanks, then the message text
};

// Creates the ring lock "semOfbuf" (once); 0, or -1.
int syslogRingLockCreate();
// Allocates and links the ring (once; needs the lock); 0, or -1.
int syslogRingInit();
void syslogBufAdd(const SyslogEntry* entry);
// Records in the ring, SYSLOG_RING_SIZE once wrapped.
int syslogBufCount();
// Record i counted from the oldest; -1 when `out` is missing or i is outside the ring.
int syslogBufGet(int i, SyslogEntry* out);
void syslogBufClear();
// 0 and the log line of record i when it passes the filter, else -1.
int syslogBufReadFiltered(int i, uint8_t module, uint8_t level, char* line);
// Up to 10 entries, newest first, from index `start` down.
int logWebReadBuf(int start, uint8_t module, uint8_t level, WebLogInfo* out, int* n);
int syslogKeltocsReadBuf(int start, uint8_t module, uint8_t level, WebLogInfo* out, int known, int* n);
// Where an incremental list stands: the ring's clear count it belongs to and
// the append number of the next record to report.
struct SyslogSeqCursor {
  uint32_t clears;
  uint32_t next;
};
// The records appended since `cursor` (at most `max`, counted from the oldest
// not yet reported) that pass, newest first; the cursor moves past them. After
// a clear it starts at the first record; records pushed out unread are skipped.
void syslogBufReadSince(SyslogSeqCursor* cursor, int max, uint8_t module, uint8_t level, std::vector<WebLogInfo>& out);
// Appends since the ring filled (read and reset by the controller list).
uint32_t syslogBufOverwriteCount();
void syslogBufSetOverwriteCount(uint32_t v);

// ---- Receiver and channels (syslog_daemon.cpp) ----

// Channels of syslogFilterMatch.
enum : int {
  SYSLOG_CH_BUFFER = 0,
  SYSLOG_CH_FLASH = 1,
  SYSLOG_CH_SERVERS = 2,
  SYSLOG_CH_CONSOLE = 3,
  SYSLOG_CH_MONITOR = 4,
};

// Builds the ring, the flash cache, the queue reader and the timers; 0, or
// -1 at the first step that fails (the steps after it stay undone).
int syslogInit();
int syslogFilterMatch(int channel, const SyslogEntry* entry);
void syslogConsoleOut(const char* line);
void syslogMonitorOut(const char* line);
void syslogSendToServers(const SyslogEntry* entry);
// One message body as it came off the queue (`len` bytes): checks, copies and
// delivers it. What the receiver thread runs for every message.
void syslogHandleMessage(const void* body, size_t len);
// Runs the mail job of a kind-0 request (syslog_mail.cpp).
void syslogMailJob();

// ---- Flash log (syslog_flash.cpp) ----

constexpr const char* SYSLOG_FLASH_FILE = "/mnt/rwfs/data/conf/syslog.cfg";
constexpr size_t SYSLOG_FLASH_SIZE = 0x20000;
constexpr size_t SYSLOG_FLASH_SLOT = 256;
constexpr int SYSLOG_FLASH_LINES = 511;
constexpr uint32_t SYSLOG_FLASH_MAGIC = 0x55aa55aa;

struct FlashLogHeader {
  uint32_t magic;
  uint32_t wrapped;
  uint16_t count;
  uint16_t next;
};
static_assert(sizeof(FlashLogHeader) == 12);

// Test hook: the file the flash log lives in (nullptr: SYSLOG_FLASH_FILE).
void syslogFlashSetPath(const char* path);
// Creates the flash lock "semOffls" (once); 0, or -1.
int syslogFlashLockCreate();
// Allocates the cache (once; needs the lock) and loads it (syslogFlashLoad); 0, or -1.
int syslogFlashInit();
void syslogFlashLoad();
void syslogFlashAdd(const char* buf, int n);
// Writes the whole cache to the file, atomically; 0, or -1 (the old file stays).
int syslogFlashWriteBack();
int syslogFlashClear();
// The stored lines, oldest first, with one extra zero byte; pal_free(p, "syslog").
// nullptr when the log is empty or unreadable.
char* flashLogFileGet(int* size, int* count);
int syslogShowFlash(imi_conn_env* env, uint8_t module, uint8_t level);
void syslogFlashPeriodicCheck(void* arg);
// IMI (group 1): syslogFlashWriteBack for core before a reboot.
int imi_flashLogCacheWriteBack(imi_conn_env* env, imi_param_t* params);

// ---- CLI handlers (syslog_cli.cpp) ----

// Registers the 38 CLI names (the producer first).
void syslogCliRegister();
// The print callback of imi_process_init: the text and a line feed on stdout.
void syslogImiPrint(const void* key, const char* text);
