// One message of the log queue: a long message type, then this 460-byte body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/logid.h"

constexpr int SYSLOG_QUEUE_KEY = 0x736c6f67;

enum : int32_t {
  SYSLOG_KIND_MAIL_NOW = 0,
  SYSLOG_KIND_RECORD = 1,
};

constexpr size_t SYSLOG_TIME_LEN = 20;
constexpr size_t SYSLOG_TEXT_LEN = 214;

struct SyslogEntry {
  int32_t kind;
  LogId logId;
  char time[SYSLOG_TIME_LEN];
  char message[SYSLOG_TEXT_LEN];
  char second[SYSLOG_TEXT_LEN];
  uint8_t spare[4];
};
static_assert(sizeof(SyslogEntry) == 460);
static_assert(offsetof(SyslogEntry, logId) == 4);
static_assert(offsetof(SyslogEntry, time) == 8);
static_assert(offsetof(SyslogEntry, message) == 28);
static_assert(offsetof(SyslogEntry, second) == 242);
static_assert(offsetof(SyslogEntry, spare) == 456);

// What msgsnd/msgrcv move; the size they are given is sizeof(SyslogEntry).
struct SyslogQueueMsg {
  long mtype;
  SyslogEntry body;
};
