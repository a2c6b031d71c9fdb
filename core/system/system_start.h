// Starts of the system-management modules called by core's start-up
// (the firmware upgrade's start is in upgrade.h, the debug switches in sys_debug.h).
#pragma once

#include "common/config_result.h"

int swSysTimeInit();
ConfigResultCode swSysManageInit();
int swQorvdInit();
int swSnmpInit();
