// The band-steering store ("ucBandSteer"): one record under "ucBandSteer_mutex",
// factory values, whole copies in and out, and its running-configuration lines.
// Never touches the driver.
#include "core/wireless/bandsteer.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"

namespace {

pal_mutex_t gMutex = nullptr;
ucBandSteerCfg* gCfg = nullptr;

#define BANDSTEER_ERROR(fmt, ...) wl::line("bandsteer", "error", adwlan::Where::here(), fmt, ##__VA_ARGS__)

void ucBandSteer_setBaseAddr(void* block) { gCfg = static_cast<ucBandSteerCfg*>(block); }

}  // namespace

int ucBandSteer_setFactory() {
  if (gCfg == nullptr) return -1;
  PalMutexHold lock(gMutex);
  *gCfg = kBandSteerFactory;
  return 0;
}

int ucBandSteerInit() {
  if (gMutex == nullptr && (gMutex = pal_mutex_create("ucBandSteer_mutex")) == nullptr) {
    BANDSTEER_ERROR("failed to create ucBandSteer_mutex");
    return -1;
  }
  if (gCfg == nullptr) {  // kept for the life of core
    void* block = pal_calloc(1, getMemSize(sizeof(ucBandSteerCfg), 1), "wlan");
    if (block == nullptr) {
      BANDSTEER_ERROR("failed to alloc memory for bandsteer");
      return -1;
    }
    ucBandSteer_setBaseAddr(block);
  }
  return ucBandSteer_setFactory();
}

int ucBandSteerSetConfig(const ucBandSteerCfg* cfg) {
  if (cfg == nullptr || gCfg == nullptr) return -1;
  PalMutexHold lock(gMutex);
  *gCfg = *cfg;
  return 0;
}

int ucBandSteerGetConfig(ucBandSteerCfg* out) {
  if (out == nullptr || gCfg == nullptr) return -1;
  PalMutexHold lock(gMutex);
  *out = *gCfg;
  return 0;
}

int ucBandSteer_setCfg(imi_conn_env* env) {
  // A copy: the prints go out over IMI, never under the lock.
  ucBandSteerCfg c{};
  if (env == nullptr || ucBandSteerGetConfig(&c) != 0) return -1;
  if (c.enable != 0) imi_print(env, "bandsteer enable");
  if (c.threshold != kBandSteerFactory.threshold) imi_printf(env, "bandsteer threshold %d", c.threshold);
  if (c.gap != kBandSteerFactory.gap) imi_printf(env, "bandsteer gap %d", c.gap);
  if (c.maxReject != kBandSteerFactory.maxReject) imi_printf(env, "bandsteer max-reject %d", c.maxReject);
  return 0;
}
