// The wireless chipset's driver library (simulated chipset of the device).
#pragma once

#include <cstddef>
#include <cstdint>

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

// ---- Reply layouts (little-endian, byte offsets fixed by the driver) ----

// Band numbers of WLC_GET_BAND.
enum : int { WLC_BAND_5G = 1, WLC_BAND_2G = 2 };

// Head of a WLC_SCAN_RESULTS reply; the BSS records follow it.
struct WlScanResultsHead {
  uint32_t buflen;   // in: size of the whole buffer; out: bytes used after the head
  uint32_t version;  // record version
  uint32_t count;    // number of records
};
static_assert(sizeof(WlScanResultsHead) == 12);

inline constexpr uint32_t WL_BSS_INFO_VERSION = 109;

// One BSS record of the scan results; information elements follow at ie_offset.
struct __attribute__((packed)) WlBssInfo {
  uint32_t version;
  uint32_t length;  // whole record, elements included
  uint8_t BSSID[6];
  uint16_t beacon_period;
  uint16_t capability;  // 0x10: privacy
  uint8_t SSID_len;
  uint8_t SSID[32];
  uint8_t pad0;
  uint32_t rateset_count;
  uint8_t rateset[16];
  uint16_t chanspec;
  uint16_t atim_window;
  uint8_t dtim_period;
  uint8_t pad1;
  int16_t RSSI;
  int8_t phy_noise;
  uint8_t n_cap;
  uint16_t pad2;
  uint32_t nbss_cap;
  uint8_t ctl_ch;
  uint8_t pad3[3];
  uint32_t reserved32;
  uint8_t flags;
  uint8_t vht_cap;
  uint8_t reserved[2];
  uint8_t basic_mcs[16];
  uint16_t ie_offset;
  uint16_t pad4;
  uint32_t ie_length;
  int16_t SNR;
  uint16_t pad5;
};
static_assert(sizeof(WlBssInfo) == 128);
static_assert(offsetof(WlBssInfo, length) == 4);
static_assert(offsetof(WlBssInfo, BSSID) == 8);
static_assert(offsetof(WlBssInfo, beacon_period) == 14);
static_assert(offsetof(WlBssInfo, capability) == 16);
static_assert(offsetof(WlBssInfo, SSID) == 19);
static_assert(offsetof(WlBssInfo, chanspec) == 72);
static_assert(offsetof(WlBssInfo, RSSI) == 78);
static_assert(offsetof(WlBssInfo, phy_noise) == 80);
static_assert(offsetof(WlBssInfo, ie_offset) == 116);
static_assert(offsetof(WlBssInfo, ie_length) == 120);

// Address lists of WLC_GET_ASSOCLIST, WLC_GET_MACLIST and WLC_SET_MACLIST:
// a count, then `count` 6-byte addresses. On a read the caller presets the
// count to the capacity of its buffer.
struct __attribute__((packed)) WlMacList {
  uint32_t count;
  uint8_t ea[1][6];
};
static_assert(offsetof(WlMacList, ea) == 4);

// Reply of the "sta_info" variable (request: "sta_info", NUL, 6-byte address).
struct __attribute__((packed)) WlStaInfo {
  uint16_t ver;
  uint16_t len;
  uint16_t cap;
  uint16_t pad0;
  uint32_t flags;
  uint32_t idle;
  uint8_t ea[6];
  uint8_t pad1[2];
  uint32_t rateset_count;
  uint8_t rateset[16];
  uint32_t in;  // seconds since association
  uint32_t listen_interval_inms;
  uint32_t tx_pkts;
  uint32_t tx_failures;
  uint32_t rx_ucast_pkts;
  uint32_t rx_mcast_pkts;
  uint32_t tx_rate;  // kbit/s, 0xFFFFFFFF when unknown
  uint32_t rx_rate;  // kbit/s
  uint32_t rx_decrypt_succeeds;
  uint32_t rx_decrypt_failures;
  uint32_t tx_tot_pkts;
  uint32_t rx_tot_pkts;
  uint32_t tx_mcast_pkts;
  uint64_t tx_tot_bytes;
  uint64_t rx_tot_bytes;
  uint8_t reserved1[32];
  int8_t rssi[4];  // average signal per receive chain, 0 when absent
  int8_t nf[4];    // noise floor per receive chain, 0 when absent
  uint8_t reserved2[144];
  struct __attribute__((packed)) {
    uint64_t bytes;
    uint64_t pkts;
  } rx_bytes_ac[4];  // their bytes add up to what the station sent
};
static_assert(sizeof(WlStaInfo) == 360);
static_assert(offsetof(WlStaInfo, ea) == 16);
static_assert(offsetof(WlStaInfo, in) == 44);
static_assert(offsetof(WlStaInfo, tx_rate) == 68);
static_assert(offsetof(WlStaInfo, rx_rate) == 72);
static_assert(offsetof(WlStaInfo, tx_tot_pkts) == 84);
static_assert(offsetof(WlStaInfo, rx_tot_pkts) == 88);
static_assert(offsetof(WlStaInfo, tx_tot_bytes) == 96);
static_assert(offsetof(WlStaInfo, rssi) == 144);
static_assert(offsetof(WlStaInfo, nf) == 148);
static_assert(offsetof(WlStaInfo, rx_bytes_ac) == 296);
static_assert(offsetof(WlStaInfo, rx_bytes_ac[1]) == 312);
static_assert(offsetof(WlStaInfo, rx_bytes_ac[2]) == 328);
static_assert(offsetof(WlStaInfo, rx_bytes_ac[3]) == 344);

// Reply of the "country" variable.
struct WlCountry {
  char country_abbrev[4];  // code asked for
  int32_t rev;             // revision in use
  char ccode[4];           // code in use
};
static_assert(sizeof(WlCountry) == 12);
