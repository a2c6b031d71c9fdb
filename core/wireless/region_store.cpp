// The region store ("ucRegion"): one RegionInfo under "ucRegion_mutex", whole
// copies in and out, the factory region and the running-configuration line.
// The tables are rebuilt from the region files only when the code changes.
#include <cstring>
#include <memory>

#include "common/radio_id.h"
#include "core/adapters/flash/productinfo.h"
#include "core/adapters/wlan/adwlan.h"
#include "core/wireless/region.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"

namespace {

pal_mutex_t gMutex = nullptr;
RegionInfo* gRegion = nullptr;

#define REGION_DEBUG(fmt, ...) wl::line("region", "debug", adwlan::Where::here(), fmt, ##__VA_ARGS__)

void ucRegion_setBaseAddr(RegionInfo* region) { gRegion = region; }

}  // namespace

uint16_t defaultRegionCode() {
  if (const int flash = nm_getFlashRegionCode(); flash != 0) return static_cast<uint16_t>(flash);
  if (const int product = nm_getProductRegionCode(); product != 0) return static_cast<uint16_t>(product);
  return 276;
}

bool regionIsFixed() { return nm_getFlashRegionCode() != 0 || nm_getProductRegionCode() != 0; }

int ucRegionGetInfoFromFile(uint16_t code, RegionBand* band) {
  if (band == nullptr || code == 0) {
    REGION_DEBUG("invalid param");
    return -1;
  }
  FILE* in = fopen(regionFileOfBand(band->band), "re");
  if (in == nullptr) {
    REGION_DEBUG("Reading file error");
    return -1;
  }
  regionReadBand(in, code, band);
  fclose(in);
  return 0;
}

int ucRegionUpdateInfo(RegionInfo* info) {
  if (info == nullptr) return -1;
  const uint16_t code = info->regionCode;
  *info = RegionInfo{};
  info->regionCode = code;
  info->band2g.band = RADIO_BAND_2G;
  if (ucRegionGetInfoFromFile(code, &info->band2g) != 0) return -1;
  info->band5g.band = RADIO_BAND_5G;
  return ucRegionGetInfoFromFile(code, &info->band5g);
}

int ucRegion_setFactory() {
  if (gRegion == nullptr) return -1;
  // Loaded outside the lock: the store is swapped whole, never seen half-filled.
  auto fresh = std::make_unique<RegionInfo>();
  fresh->regionCode = defaultRegionCode();
  const int ret = ucRegionUpdateInfo(fresh.get());
  PalMutexHold lock(gMutex);
  *gRegion = *fresh;
  return ret;
}

int ucRegionInit() {
  if (gMutex == nullptr && (gMutex = pal_mutex_create("ucRegion_mutex")) == nullptr) {
    REGION_DEBUG("failed to create ucRegion_mutex");
    return -1;
  }
  if (gRegion == nullptr) {  // kept for the life of core; a second start only refills it
    auto* region = static_cast<RegionInfo*>(pal_calloc(1, getMemSize(sizeof(RegionInfo), 1), "wlan"));
    if (region == nullptr) {
      REGION_DEBUG("failed to alloc memory for region uc data");
      return -1;
    }
    ucRegion_setBaseAddr(region);
  }
  return ucRegion_setFactory();
}

int ucRegionSetConfig(const RegionInfo* in) {
  if (in == nullptr || gRegion == nullptr) return -1;
  PalMutexHold lock(gMutex);
  *gRegion = *in;
  return 0;
}

int ucRegionGetConfig(RegionInfo* out) {
  if (out == nullptr || gRegion == nullptr) return -1;
  PalMutexHold lock(gMutex);
  *out = *gRegion;
  return 0;
}

int ucRegion_setCfg(imi_conn_env* env) {
  ADWLAN_ASSERT_RET(nullptr != env && nullptr != gRegion, -1, "Invalid param");
  const uint16_t factory = defaultRegionCode();
  PalMutexHold lock(gMutex);
  if (gRegion->regionCode == factory) return 0;
  const char* alpha2 = swRegionGetCountryCode(gRegion->regionCode);
  if (alpha2 == nullptr) return 0;  // only codes of the country table are ever stored
  char line[32];
  // Some codes share an alpha-2 code with another region (393 to 397 all read
  // "JP"): those are saved by number, so the replay restores the same region.
  if (adWlanCountryCodeToNum(alpha2) == gRegion->regionCode)
    snprintf(line, sizeof line, "wlan-country-code %s", alpha2);
  else
    snprintf(line, sizeof line, "wlan-country-code %u", static_cast<unsigned>(gRegion->regionCode));
  imi_print(env, line);
  return 0;
}

int ucRegionGetChannelByIndex(int band, int index) {
  if (gRegion == nullptr) return -1;
  char text[48];
  snprintf(text, sizeof text, "Invalid band: %d", band);
  ADWLAN_ASSERT_RET(RADIO_BAND_2G == band || RADIO_BAND_5G == band, -1, text);
  PalMutexHold lock(gMutex);
  const RegionBand* pInfo = band == RADIO_BAND_2G ? &gRegion->band2g : &gRegion->band5g;
  snprintf(text, sizeof text, "Invalid index: %d", index);
  ADWLAN_ASSERT_RET(index >= 0 && index < pInfo->chanNum, -1, text);
  return pInfo->chan[index].channel;
}
