// LogId: the 32-bit id of a user-visible log message.
// Bits 31-28 severity, 27-20 log module, 19-12 carried as given, 11-0 number.
#pragma once

#include <cstdint>

using LogId = uint32_t;

// Severities 0-7; names avoid the <syslog.h> macros.
enum : uint32_t {
  LOG_SEV_EMERG = 0,
  LOG_SEV_ALERT = 1,
  LOG_SEV_CRIT = 2,
  LOG_SEV_ERROR = 3,
  LOG_SEV_WARNING = 4,
  LOG_SEV_NOTICE = 5,
  LOG_SEV_INFO = 6,
  LOG_SEV_DEBUG = 7,
};

// Ends the template table.
constexpr LogId LOG_ID_END = 0xffffffffu;

// `extra` fills bits 19-12, which no reader interprets but ids carry.
constexpr LogId logIdMake(uint32_t severity, uint32_t module, uint32_t number, uint32_t extra = 0) {
  return ((severity & 0xfu) << 28) | ((module & 0xffu) << 20) | ((extra & 0xffu) << 12) |
         (number & 0xfffu);
}
constexpr uint32_t logIdSeverity(LogId id) { return id >> 28; }
constexpr uint32_t logIdModule(LogId id) { return (id >> 20) & 0xffu; }
constexpr uint32_t logIdNumber(LogId id) { return id & 0xfffu; }

// A module's debug lines (severity 7, number 0xfff): no template, the text
// travels as given.
constexpr LogId logIdDebug(uint32_t module) { return logIdMake(LOG_SEV_DEBUG, module, 0xfff, 1); }
// The log daemon's own diagnostic lines.
constexpr LogId LOG_ID_SYSLOG_DEBUG = logIdDebug(0xa0);
static_assert(LOG_ID_SYSLOG_DEBUG == 0x7a001fffu);
