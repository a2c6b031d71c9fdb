// Per-SSID rate limits: the limits live in the SSID's record; this module
// writes them from the CLI and the controller and turns a record into the
// driver's command.
#pragma once

#include <cstdint>

#include "platform/imi/imi.h"

struct MssidConfig;
struct cJSON;

struct BandWidthCtrlItem {
  uint32_t enable;  // becomes rateLimit
  uint32_t downLimit;
  uint32_t upLimit;
  int32_t radioID;  // its low byte
  char ssidName[33];
};

// The limits of an enabled SSID to the driver ("wl -i BSS bandwidth UP DOWN",
// 0 0 while off); a disabled one gets nothing and 0. 0 or -1.
int swBandWidthCtrlSetByIfname(const MssidConfig* ssid);
// The stored SSID of the item's radio and name, with the item's limits, into
// `ssid` (not stored). 0, or -1.
int swBandWidthToSSID(const BandWidthCtrlItem* item, MssidConfig* ssid);
// One parsed controller item: checked, stored and applied. 0 or -1.
int l_handleBandWidthCtrlOneItem(const cJSON* item);
int imi_cli_mssid_bandWidthCtrlSet(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_bandWidthSet(imi_conn_env* env, imi_param_t* params);
int swBandWidthCtrlInit();
