// The log-queue call: puts one SyslogEntry on the device's System V log queue.
#pragma once

#include <cstdint>

// `logId` is a LogId (common/logid.h); the further arguments (at most six)
// fill the id's printf template in logRelatedTbl_en. Never blocks.
// 0 when queued, -1 otherwise.
int syslogAdd(uint32_t logId, ...);
// A module's debug text: while `on` is non-zero, one kind-1 record with
// `logId` and the formatted text (the id needs no template). Never blocks;
// nothing while `on` is 0.
void debugInfo(uint32_t logId, uint32_t on, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
