// What the monitoring files share: the console lines, the /proc folder, the
// station and status sources, and the names of other modules they call.
#pragma once

#include <sys/sysinfo.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/access/portal.h"
#include "core/system/sys_debug.h"
#include "core/wireless/mssid.h"

// Debug lines while the "monitoring" switch is on; error lines always (stdout).
#define MON_DEBUG(fmt, ...)                                                                             \
  do {                                                                                                  \
    if (sysDebugIsOn("monitoring"))                                                                     \
      std::printf("<monitoring>[debug]%s(): %d  -> " fmt "\n", __func__, __LINE__, ##__VA_ARGS__);     \
  } while (0)
#define MON_ERROR(fmt, ...) std::printf("[%s:%d]" fmt "\n", __func__, __LINE__, ##__VA_ARGS__)

constexpr const char* kMonTag = "monitoring";

// "<proc folder>/<name>".
std::string monitoringProcPath(const char* name);
int monitoringSysinfo(struct sysinfo* info);
int monitoringStaTable(MssidStaTable* table);
int monitoringStatusTable(MssidStatusTable* table);
// The SSID statistics tables (step 1 of the start); 0 or -1.
int monitoringSsidInit();
// The client tables and their mutex, without the capture thread; 0 or -1.
int monitoringClientTablesInit();
int monitoringDhcpCaptureStart();
void monitoringSsidReset();
// Back to the state at start (tests): per file.
void monitoringLoadReset();
void monitoringIfReset();
void monitoringClientReset();

