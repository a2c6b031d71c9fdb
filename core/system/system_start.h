// Starts of the system-management modules called by core's start-up
// (the firmware upgrade's start is in upgrade.h, the debug switches in sys_debug.h,
// system management in sys_manage.h).
#pragma once

#include "common/config_result.h"
#include "core/system/sys_manage.h"

int swSysTimeInit();
int swQorvdInit();
int swSnmpInit();
