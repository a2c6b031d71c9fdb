// Shared between the time module's files, not part of its interface.
#pragma once

#include "common/logid.h"
#include "core/system/sys_debug.h"
#include "core/system/sys_time.h"
#include "platform/rt/syslog.h"

// Result words of the module: apply side ("sw") and store side ("uc").
constexpr ConfigResultCode sysTimeOk(uint32_t funcId) {
  return configResultSuccess(CFG_LAYER_APPLY, SYSTIME_MODULE_ID, funcId);
}
constexpr ConfigResultCode sysTimeFail(uint32_t funcId, uint32_t err) {
  return configResultFailure(CFG_LAYER_APPLY, SYSTIME_MODULE_ID, funcId, err);
}

// Log module of the time messages (their ids carry it).
constexpr uint32_t SYSTIME_LOG_MODULE = 0x08;
// A debug line of the time module, sent while its "sysTime" switch is on.
#define sysTimeDebug(...) debugInfo(logIdDebug(SYSTIME_LOG_MODULE), sysDebugIsOn("sysTime"), __VA_ARGS__)

// The last stored record without taking the store's mutex (a sequence-checked
// copy), for the local-time path that every log line and status report takes.
// false while no record exists. `version` (when given) changes with every store.
bool sysTimeStoreSnapshot(SysTimeCfg* out, uint32_t* version = nullptr);
// Frees the record and the mutex so that a test can start the store again.
void sysTimeStoreResetForTest();
