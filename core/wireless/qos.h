// The WMM settings of one radio, as the radio module applies them to the driver.
#pragma once

#include <cstdint>

#include "core/adapters/wlan/adwlan.h"  // WmmEdcaParam

struct WmmCfg {
  uint32_t radioIdx;  // radio number, 2.4 GHz radios first
  uint32_t wmm;       // 1 on, 0 off
  uint32_t uapsd;
  uint32_t noAck;
  // Entries 0-3: the access point's queues 0-3 (best effort, background, video,
  // voice); entries 4-7: the same queues as advertised to stations.
  WmmEdcaParam edca[2 * WLAN_WMM_AC_MAX];
  bool operator==(const WmmCfg&) const = default;
};
static_assert(sizeof(WmmCfg) == 80);
