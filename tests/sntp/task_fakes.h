// The time store and the device clock as the SNTP task's tests see them: a
// record the test fills, and a clock whose settings stay in this process.
// Both are weak definitions, so the platform's own device clock wins where it
// is linked; read the clock back through devClockGet either way.
#pragma once

#include "core/system/sys_time.h"

// Replaces the stored settings that the task reads.
void fakeTimeSetConfig(const SysTimeCfg& cfg);
