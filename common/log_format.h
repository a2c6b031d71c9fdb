// The log module table, the severity names and the text forms of a log
// record: the log line (console, telnet monitor, flash log, mail), the fields
// read back from a stored line, and the remote-syslog datagram.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/logid.h"
#include "common/syslog_entry.h"

// A filter's module value that lets every module pass; never a module itself.
constexpr uint8_t LOG_MODULE_ALL = 255;
constexpr size_t LOG_MODULE_NAME_LEN = 18;
constexpr size_t LOG_MODULE_ROWS = 24;

struct LogModuleEntry {
  uint8_t moduleId;
  char name[LOG_MODULE_NAME_LEN];
  uint8_t index;    // 1 to 24, the row's position
  uint8_t present;  // 1 in every row; no lookup consults it
};
static_assert(sizeof(LogModuleEntry) == 21);

extern const LogModuleEntry logModuleTbl[LOG_MODULE_ROWS];

// Whether a record of `module` and `severity` passes a filter: the filter's
// module is LOG_MODULE_ALL or that module, and the severity is not above its level.
constexpr bool logFilterPasses(uint32_t filterModule, uint32_t filterLevel, uint32_t module, uint32_t severity) {
  return (filterModule == LOG_MODULE_ALL || filterModule == module) && severity <= filterLevel;
}

// Name of the row whose module id is bits 27-20 of `id`, or "NULL".
const char* logGetModuleName(LogId id);
// That row's index (1 to 24), or 0.
int logGetModuleIndex(LogId id);
// The seven-character name of a severity 0 to 8; above 8 reads as 8 ("NOTSET ").
const char* logSeverityName(uint32_t severity);

// Both texts are written into buffers of this size, NUL included.
constexpr size_t SYSLOG_LINE_LEN = 256;
// The largest datagram, in characters (no NUL is sent).
constexpr size_t SYSLOG_REMOTE_MAX = 255;

// "#TIME,[Module]/sev/message\r\n", cut to fit SYSLOG_LINE_LEN. The entry's
// texts need not be terminated. -1 when a pointer is missing, else 0.
int syslogFormatLine(const SyslogEntry* entry, char* line);
// Module id of the first "[name]" of a stored line, or LOG_MODULE_ALL.
uint8_t logParseModuleName(const char* text);
// Severity from the first "/s/" of a stored line; 7 when there is none.
uint8_t logParseSeverity(const char* text);
// "<pri>TIME HOST CODE message", at most SYSLOG_REMOTE_MAX characters and a
// NUL. `host` is the dotted quad of the sending address; nullptr gives
// "0.0.0.0". -1 when `entry` or `buf` is missing, else 0.
int syslogFormatRemote(const SyslogEntry* entry, const char* host, char* buf);
