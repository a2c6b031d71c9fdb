// The regulatory region: the channels each band may use, as the region module
// loads them from the firmware's region files. The whole record is the payload
// of NOTIFY_WLAN_REGION_CHANGE, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int REGION_BAND_CHANNELS = 66;

// Capability bits of RegionChannel::flags; other bits are carried, not read.
enum : uint32_t {
  REGION_CHAN_20 = 0x10000,
  REGION_CHAN_40_LOWER = 0x20000,  // may be the lower channel of a 40 MHz pair
  REGION_CHAN_40_UPPER = 0x40000,  // may be the upper channel of a 40 MHz pair
  REGION_CHAN_VHT = 0x100,         // 802.11ac (80 MHz) allowed
};
// Bits of RegionChannel::flags2.
enum : uint32_t {
  REGION_CHAN_DFS = 0x2,
};

struct RegionChannel {
  uint16_t channel;  // from freq
  uint32_t freq;     // centre frequency, MHz
  uint32_t flags;
  uint32_t flags2;
  int32_t maxPower;  // dBm: max(0, power + min(offsetA, 0))
  uint32_t spare[2];
};
static_assert(sizeof(RegionChannel) == 28);

struct RegionBand {
  uint8_t band;      // 2 or 5
  uint16_t chanNum;  // valid entries, first in `chan`
  RegionChannel chan[REGION_BAND_CHANNELS];
};
static_assert(sizeof(RegionBand) == 1852);

struct RegionInfo {
  uint16_t regionCode;
  RegionBand band2g;
  RegionBand band5g;
};
static_assert(sizeof(RegionInfo) == 3708);
static_assert(offsetof(RegionInfo, band2g) == 4);
static_assert(offsetof(RegionInfo, band5g) == 1856);
