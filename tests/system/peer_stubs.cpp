// Stand-ins for the time task's and the time handlers' calls, linked into core only
// while those files are not in the tree (see CMakeLists.txt beside this file).
#include "core/system/sys_time.h"

#ifndef SYSTIME_HAVE_TASK
int sysTimeTaskStart() { return 0; }
int swSysTimeStopTimers(uint32_t) { return 0; }
void swSysTimeMngIpChange(void*, int) {}
#endif
#ifndef SYSTIME_HAVE_HANDLERS
void swSysTimeRegisterHandlers() {}
#endif
