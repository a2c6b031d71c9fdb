// The region module's apply side ("swRegion"): start-up, the change of region
// with its event, and the lookups by code. A change is announced before it is
// stored, so subscribers take the new tables from the event, never from the store.
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/logid.h"
#include "common/notify_events.h"
#include "core/adapters/wlan/adwlan.h"
#include "core/wireless/region.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/notify.h"
#include "platform/rt/syslog.h"

namespace {

enum : LogId {
  LOG_REGION_INIT_OK = 0x70B00001,
  LOG_REGION_INIT_FAILED = 0x20B00002,
  LOG_REGION_SET = 0x50B10003,
  LOG_REGION_GET_FAILED = 0x20B00005,
  LOG_REGION_STORE_FAILED = 0x20B00006,
  LOG_REGION_LOAD_FAILED = 0x20B00007,
  LOG_REGION_INVALID_CODE = 0x30B10008,
  LOG_REGION_LOADED = 0x70B20009,
};

}  // namespace

int swRegionInit() {
  // Every step runs, also after a failed one: the names serve even without tables.
  const int steps[] = {ucRegionInit(), imiCliRegionInit(), imiHttpRegionInit(), imiZorRegionInit()};
  const bool ok = std::all_of(std::begin(steps), std::end(steps), [](int r) { return r == 0; });
  syslogAdd(ok ? LOG_REGION_INIT_OK : LOG_REGION_INIT_FAILED);
  return 0;
}

int swRegionSetCode(uint16_t code) {
  // 3.7 KB: off the stack of the IMI handler that calls this.
  auto info = std::make_unique<RegionInfo>();
  const char* name = swRegionGetCountryName(code);
  if (name == nullptr) {
    syslogAdd(LOG_REGION_INVALID_CODE, static_cast<int>(code));
    return -1;
  }
  if (ucRegionGetConfig(info.get()) != 0) {
    syslogAdd(LOG_REGION_GET_FAILED);
    return -1;
  }
  if (info->regionCode != code) {
    info->regionCode = code;
    if (ucRegionUpdateInfo(info.get()) != 0) {
      syslogAdd(LOG_REGION_LOAD_FAILED);
      return -1;
    }
    syslogAdd(LOG_REGION_LOADED, static_cast<int>(info->band2g.chanNum), static_cast<int>(info->band5g.chanNum));
    notify_call(NOTIFY_WLAN_REGION_CHANGE, info.get(), static_cast<int>(sizeof(RegionInfo)));
    if (ucRegionSetConfig(info.get()) != 0) {
      syslogAdd(LOG_REGION_STORE_FAILED);
      return -1;
    }
  }
  syslogAdd(LOG_REGION_SET, name);
  return 0;
}

int swRegionGetConfig(RegionInfo* region) {
  ADWLAN_ASSERT_RET(NULL != region, -1, "Invalid parameter");
  return ucRegionGetConfig(region);
}

const char* swRegionGetCountryCode(uint16_t code) { return adWlanCountryNumToCode(code); }
const char* swRegionGetCountryName(uint16_t code) { return adWlanCountryNumToName(code); }
int swRegionGetChannelByIndex(int band, int index) { return ucRegionGetChannelByIndex(band, index); }
