// The radio store ("ucRadio"): one RadioConfig per radio under "ucRadio_mutex",
// factory values, whole copies in and out, and the lines of each radio's block
// of the running configuration. Never touches the driver.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/radio_id.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

// One block: a head word that locates the records, then the records by radio number.
struct RadioTable {
  uint32_t* head;
  RadioConfig* radio;
  int count;
};

pal_mutex_t gMutex = nullptr;
RadioTable gTable{};

#define RADIO_ERROR(fmt, ...) wl::line("radio", "error", adwlan::Where::here(), fmt, ##__VA_ARGS__)

// The record number of a radioID, or -1 for a radio this product lacks.
int recordOf(uint8_t radioID) {
  const int index = radioIdIndex(radioID);
  if (radioIdBand(radioID) == RADIO_BAND_2G) return index < getRadioNum2g() ? index : -1;
  if (radioIdBand(radioID) == RADIO_BAND_5G) return index < getRadioNum5g() ? getRadioNum2g() + index : -1;
  return -1;
}

int ucRadio_setBaseAddr(uint8_t* block, int count) {
  gTable.head = reinterpret_cast<uint32_t*>(block);
  *gTable.head = getMemSize(sizeof(uint32_t), 1);  // where the records start
  gTable.radio = reinterpret_cast<RadioConfig*>(block + *gTable.head);
  gTable.count = count;
  return 0;
}

// "auto" is the band's factory width, the width the CLI's "auto" gives back;
// the other of 20/40 and 20/40/80 MHz gets a word of its own.
const char* widthText(uint8_t width, int band) {
  if (width == radioFactoryWidth(band)) return "auto";
  switch (width) {
    case RADIO_WIDTH_20_40: return "ht20-40";
    case RADIO_WIDTH_20_40_80: return "ht20-40-80";
    case RADIO_WIDTH_20: return "ht20";
    case RADIO_WIDTH_40: return "ht40";
    case RADIO_WIDTH_80: return "ht80";
    default: return "Unknown";
  }
}

// The replay sets the width before the mode: a width the band's factory mode
// refuses has to wait for the mode line.
bool factoryModeTakes(int band, uint8_t width) {
  if (width < RADIO_WIDTH_20 || width > RADIO_WIDTH_20_40_80) return true;  // no width replays: keep its place
  if (radioFactoryMode(band) == RADIO_MODE_ANAC) return width != RADIO_WIDTH_20_40;
  return width <= RADIO_WIDTH_20_40;
}

const char* modeText(uint8_t mode) {
  static constexpr const char* kNames[] = {"dot11b",  "dot11g",  "dot11n",  "dot11bg",   "dot11bgn", "dot11a",
                                           nullptr,   "dot11na", "dot11ac", "dot11nac", "dot11naac"};
  return mode < std::size(kNames) && kNames[mode] ? kNames[mode] : "Unknown";
}

}  // namespace

uint8_t radioFactoryMode(int band) {
  if (band != RADIO_BAND_5G) return RADIO_MODE_BGN;
  return getRadioSupport11ac() ? RADIO_MODE_ANAC : RADIO_MODE_NA;
}

uint8_t radioFactoryWidth(int band) {
  return band == RADIO_BAND_5G && getRadioSupport11ac() ? RADIO_WIDTH_20_40_80 : RADIO_WIDTH_20_40;
}

int ucRadioGetRegionPowerLimit(uint16_t regionCode, uint8_t radioID, int32_t* power, int32_t* offsetA,
                               int32_t* offsetB) {
  if (power == nullptr || offsetA == nullptr || offsetB == nullptr) return -1;
  FILE* in = fopen(regionFileOfBand(radioIdBand(radioID) == RADIO_BAND_2G ? RADIO_BAND_2G : RADIO_BAND_5G), "re");
  if (in == nullptr) {
    printf("Reading file error\n");
    return -1;
  }
  regionReadPowerLimit(in, regionCode, power, offsetA, offsetB);
  fclose(in);
  return 0;
}

int ucRadio_setFactory() {
  ADWLAN_ASSERT_RET(NULL != gTable.head && NULL != gTable.radio, -1, "Invalid param");
  const int num2g = getRadioNum2g();
  const uint16_t region = defaultRegionCode();
  for (int i = 0; i < gTable.count; ++i) {
    RadioConfig r{};
    r.radioID = static_cast<uint8_t>(radioNumToRadioId(i, num2g));
    const int band = radioIdBand(r.radioID);
    r.regionCode = region;
    r.enable = 1;
    r.mode = radioFactoryMode(band);
    r.chanWidth = radioFactoryWidth(band);
    // The band's largest power; 0 without a file, which validation refuses.
    int32_t power = 0, offsetA = 0, offsetB = 0;
    ucRadioGetRegionPowerLimit(region, r.radioID, &power, &offsetA, &offsetB);
    r.txPower = static_cast<uint8_t>(power);
    r.beacon = static_cast<uint32_t>(getRadioBcnPeriod());
    r.dtim = static_cast<uint32_t>(getRadioDtimPeriod());
    r.rts = static_cast<uint32_t>(getRadioRtsThr());
    r.frag = static_cast<uint32_t>(getRadioFragThr());
    r.reserved1 = 1;
    r.wmm = 1;
    PalMutexHold lock(gMutex);  // the file is read outside the lock
    gTable.radio[i] = r;
  }
  return 0;
}

int ucRadioInit() {
  if (gMutex == nullptr && (gMutex = pal_mutex_create("ucRadio_mutex")) == nullptr) {
    RADIO_ERROR("!!!failed to create ucRadio_mutex");
    return -1;
  }
  if (gTable.head == nullptr) {  // kept for the life of core; a second start only refills it
    const int count = getRadioNum();
    const uint32_t size = getMemSize(sizeof(uint32_t), 1) + getMemSize(sizeof(RadioConfig), static_cast<uint32_t>(count));
    auto* block = static_cast<uint8_t*>(count > 0 ? pal_calloc(1, size, "wlan") : nullptr);
    if (block == nullptr) {
      RADIO_ERROR("!!!failed to alloc memory for radio uc data");
      return -1;
    }
    ucRadio_setBaseAddr(block, count);
  }
  if (ucRadio_setFactory() != 0) {
    RADIO_ERROR("!!!failed to setFactory");
    return -1;
  }
  return 0;
}

int ucRadioSetConfig(const RadioConfig* radio) {
  ADWLAN_ASSERT_RET(NULL != gTable.radio && NULL != radio, -1, "Invalid param");
  const int n = recordOf(radio->radioID);
  ADWLAN_ASSERT_RET(n >= 0 && n < gTable.count, -1, "Invalid radioID");
  PalMutexHold lock(gMutex);
  gTable.radio[n] = *radio;
  return 0;
}

int ucRadioGetConfig(RadioConfig* radio) {
  ADWLAN_ASSERT_RET(NULL != gTable.radio && NULL != radio, -1, "Invalid param");
  const int n = recordOf(radio->radioID);
  ADWLAN_ASSERT_RET(n >= 0 && n < gTable.count, -1, "Invalid radioID");
  PalMutexHold lock(gMutex);
  *radio = gTable.radio[n];
  return 0;
}

int ucRadio_setCfg(imi_conn_env* env, int radioNum) {
  ADWLAN_ASSERT_RET(NULL != env && NULL != gTable.radio, -1, "Invalid param");
  if (radioNum < 0 || radioNum >= gTable.count) return -1;
  RadioConfig r{};
  {
    PalMutexHold lock(gMutex);
    r = gTable.radio[radioNum];
  }
  const int band = radioIdBand(r.radioID);
  // What "no power" would not give back: the factory power is the band's
  // largest, and a saved region line caps the power before this block replays.
  int32_t factoryPower = 0, offsetA = 0, offsetB = 0;
  ucRadioGetRegionPowerLimit(defaultRegionCode(), r.radioID, &factoryPower, &offsetA, &offsetB);
  const bool powerLost = factoryPower != 20 || r.regionCode != defaultRegionCode();
  const bool widthChanged = r.chanWidth != radioFactoryWidth(band);
  const bool widthAfterMode = widthChanged && !factoryModeTakes(band, r.chanWidth);
  if (r.description[0] != '\0')
    imi_printf(env, "description %.*s", static_cast<int>(sizeof r.description - 1), r.description);
  if (widthChanged) imi_printf(env, "channel-width %s", widthAfterMode ? "ht20" : widthText(r.chanWidth, band));
  if (r.channel != 0) imi_printf(env, "channel %d", r.channel);
  if (r.mode != radioFactoryMode(band)) imi_printf(env, "radio-mode %s", modeText(r.mode));
  if (widthAfterMode && r.chanWidth != RADIO_WIDTH_20) imi_printf(env, "channel-width %s", widthText(r.chanWidth, band));
  if (r.txPower != 20 || powerLost) imi_printf(env, "power %d", r.txPower);
  if (r.beacon != static_cast<uint32_t>(getRadioBcnPeriod())) imi_printf(env, "beacon-period %u", r.beacon);
  if (r.dtim != static_cast<uint32_t>(getRadioDtimPeriod())) imi_printf(env, "beacon-dtim-period %u", r.dtim);
  if (r.rts != static_cast<uint32_t>(getRadioRtsThr())) imi_printf(env, "rts-threshold %u", r.rts);
  if (r.frag != static_cast<uint32_t>(getRadioFragThr())) imi_printf(env, "frag-threshold %u", r.frag);
  if (r.loadBalance != 0) imi_printf(env, "max-stations %u", r.maxStations);
  if (r.atf != 0) imi_print(env, "atf enable");
  if (r.enable == 0)
    imi_print(env, "shutdown");
  else if (r.enable != 1)
    imi_print(env, "no shutdown");
  return 0;
}
