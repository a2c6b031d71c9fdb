// The least station lookup the portal needs until monitoring's own lands (the
// real module replaces this file): the enabled VAPs' station rows from the
// wireless adapter; of several rows with the MAC, the shortest connection.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/adapters/wlan/adwlan.h"
#include "platform/rt/profile.h"

__attribute__((weak)) int sw_get_SSID(const uint8_t* mac, char* ssid, char* ifName) {
  if (!mac || !ssid || !ifName) return -1;
  std::vector<MssidStaRecord> rows(ADWLAN_ASSOC_MAX);
  bool found = false;
  uint32_t best = 0;
  for (const int band : {2, 5}) {
    for (int vap = 0; vap < getMssidNumPerRadio(); ++vap) {
      const char* name = adWlanVapIndexToName(band << 12 | vap);
      if (!name || adWlanBssEnableGet(name) != 1) continue;
      char bss[16] = {};
      std::strncpy(bss, name, sizeof bss - 1);
      uint32_t n = 0;
      if (adWlanStationListGet(bss, &n, rows) != 0) continue;
      for (uint32_t i = 0; i < n; ++i) {
        if (std::memcmp(rows[i].mac, mac, 6) != 0 || (found && rows[i].assocSeconds >= best)) continue;
        const char* s = adWlanBssSsidGet(bss);
        std::memset(ssid, 0, 33);
        if (s) std::strncpy(ssid, s, 32);
        std::memset(ifName, 0, 16);
        std::strncpy(ifName, bss, 16);
        best = rows[i].assocSeconds;
        found = true;
      }
    }
  }
  return found ? 0 : -1;
}
