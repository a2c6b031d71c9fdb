// The wireless chipset's driver library (simulated chipset of the device).
#pragma once

#include "platform/rt/helpers.h"  // ether_atoe, ether_etoa, add_to_list, remove_from_list

// Driver request numbers used by the adapter.
enum : int {
  WLC_GET_RATE = 13,
  WLC_GET_INSTANCE = 14,
  WLC_SCAN_RESULTS = 51,
  WLC_GET_MACLIST = 69,
  WLC_SET_MACLIST = 70,
  WLC_GET_MACMODE = 105,
  WLC_GET_BAND = 141,
  WLC_GET_ASSOCLIST = 159,
  WLC_GET_UP = 162,
  WLC_GET_VALID_CHANNELS = 217,
  WLC_GET_VAR = 262,
  WLC_SET_VAR = 263,
};

// 0 when `name` is an interface of the wireless driver, else non-zero.
int wl_probe(const char* name);
// 0 on success, < 0 on failure.
int wl_ioctl(const char* name, int cmd, void* buf, int len);
int wl_iovar_get(const char* ifname, const char* iovar, void* bufptr, int buflen);
// "wlX.Y" gives (X, Y); a primary name such as "eth1" gives (1, -1). 0 on success.
int get_ifname_unit(const char* ifname, int* unit, int* subunit);
