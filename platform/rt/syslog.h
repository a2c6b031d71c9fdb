// The log-queue call: puts one SyslogEntry on the device's System V log queue.
#pragma once

#include <cstdint>

// `logId` is a LogId (common/logid.h); the further arguments (at most six)
// fill the id's printf template in logRelatedTbl_en. Never blocks.
// 0 when queued, -1 otherwise.
int syslogAdd(uint32_t logId, ...);
// Debug text for a module's verbose output.
void debugInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
