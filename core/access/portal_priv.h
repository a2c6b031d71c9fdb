// What the portal's own files share: the frames of its error and debug lines.
#pragma once

#include <cstdio>

#include "core/system/sys_debug.h"

// Caller's function and line, as every portal line carries them. Error lines
// are on for the life of the process; debug lines follow the "portal" switch.
#define PORTAL_LOG_ERROR(fmt, ...) std::printf("<portal>[error]%s(): %d  -> " fmt, __func__, __LINE__, ##__VA_ARGS__)
#define PORTAL_LOG_DEBUG(fmt, ...)                                                       \
  do {                                                                                   \
    if (sysDebugIsOn("portal"))                                                          \
      std::printf("<portal>[debug]%s(): %d  -> " fmt, __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)

// One run of the 5-second ageing, as the timer makes it (tests count runs).
void portal_ageingRun();
// The ageing timer's id, or -1 before the start.
int portalAgeingTimerId();
