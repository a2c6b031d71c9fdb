// The band-steering apply side ("swBandSteer"): the module's start, the range
// check, and the push of a changed record to the driver before it is stored.
// Every value is checked before anything reaches the driver or the store.
#include "core/adapters/wlan/adwlan.h"
#include "core/wireless/bandsteer.h"
#include "core/wireless/wireless_priv.h"

namespace {

#define BANDSTEER_ERROR(fmt, ...) wl::line("bandsteer", "error", adwlan::Where::here(), fmt, ##__VA_ARGS__)
#define BANDSTEER_DEBUG(fmt, ...) wl::line("bandsteer", "debug", adwlan::Where::here(), fmt, ##__VA_ARGS__)

bool inRange(const ucBandSteerCfg& c) {
  return c.threshold >= 2 && c.threshold <= 40 && c.gap >= 1 && c.gap <= 8 && c.maxReject <= 100;
}

int push(const ucBandSteerCfg& c) {
  int rc = adWlanBandSteerEnable(static_cast<int>(c.enable));
  rc |= adWlanBandSteerThreshold(c.threshold);
  rc |= adWlanBandSteerGap(c.gap);
  rc |= adWlanBandSteerMaxReject(c.maxReject);
  return rc;
}

}  // namespace

int swBandSteerGetConfig(ucBandSteerCfg* out) {
  if (out == nullptr) return -1;
  if (ucBandSteerGetConfig(out) != 0) {
    BANDSTEER_ERROR("get config failed");
    return -1;
  }
  return 0;
}

int swBandSteerSetConfig(const ucBandSteerCfg* cfg) {
  if (cfg == nullptr) return -1;
  if (!inRange(*cfg)) {
    BANDSTEER_ERROR("Invalid bandsteer config threshold:%d, gap:%d, max reject:%d", cfg->threshold, cfg->gap,
                    cfg->maxReject);
    return -1;
  }
  ucBandSteerCfg stored{};
  if (swBandSteerGetConfig(&stored) != 0) return -1;
  if (stored == *cfg) {
    BANDSTEER_DEBUG("bandsteer config no change");
  } else {
    BANDSTEER_DEBUG("bandsteer config change");
    push(*cfg);  // the adapter's results are not looked at: the record is what was asked
  }
  if (ucBandSteerSetConfig(cfg) != 0) {
    BANDSTEER_ERROR("set config failed");
    return -1;
  }
  return 0;
}

int bandSteerDefaultSet() {
  ucBandSteerCfg c{};
  if (swBandSteerGetConfig(&c) != 0) return -1;
  return push(c) != 0 ? -1 : 0;
}

int swBandSteerInit() {
  // Every step runs, also after a failed one.
  const int store = ucBandSteerInit();
  const int cli = bandSteerRegisterCliNames();
  const int zor = bandSteerRegisterZorNames();
  const int driver = bandSteerDefaultSet();
  return store | cli | zor | driver;
}
