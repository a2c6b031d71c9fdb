// The device's host name: the system name and the device MAC.
#include "core/monitoring/monitoring_apname.h"

#include <cstdio>
#include <cstring>

#include "core/system/sys_manage.h"

int monitoringGetApName(char* out) {
  if (out == nullptr) return -1;
  SysDescri descri{};
  unsigned char mac[6] = {};
  if (!configResultIsSuccess(swSysGetSystemDescri(&descri)) || !configResultIsSuccess(swSysGetDefaultMac(mac)))
    return -1;
  constexpr size_t kMacText = 18;  // "-xx" six times
  // The name may fill its array with no NUL, so the scan stops at the array's size.
  const size_t nameLen = strnlen(descri.name, sizeof descri.name);
  // At most 65 - 1 - 18 = 46 characters of the name stay: a 60-character name loses its last 14,
  // and 46 + 18 gives the 64 that fit before the NUL.
  const int keep = static_cast<int>(nameLen < MONITORING_AP_NAME_SIZE - 1 - kMacText ? nameLen
                                                                                      : MONITORING_AP_NAME_SIZE - 1 - kMacText);
  snprintf(out, MONITORING_AP_NAME_SIZE, "%.*s-%02x-%02x-%02x-%02x-%02x-%02x", keep, descri.name, mac[0], mac[1],
           mac[2], mac[3], mac[4], mac[5]);
  return 0;
}
