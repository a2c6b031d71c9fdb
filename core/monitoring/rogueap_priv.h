// What the rogue-AP files share: the console lines and the verbose switch.
#pragma once

#include <cstdio>

#include "core/system/sys_debug.h"

// Diagnostics go to the console (stdout) with the function and line of the caller.
#define RA_CONSOLE(fmt, ...) std::printf("[%s:%d]" fmt, __func__, __LINE__, ##__VA_ARGS__)
#define RA_VERBOSE(fmt, ...)                                                                         \
  do {                                                                                               \
    if (sysDebugIsOn("rogueAp")) std::printf("RogueApDetect fun:%s,line%d:" fmt, __func__, __LINE__, \
                                             ##__VA_ARGS__);                                         \
  } while (0)
