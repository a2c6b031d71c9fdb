// The radio module's apply side ("swRadio"): start-up and the push of every
// radio, validation, the change of one radio in the restart order, the refit of
// every radio when the region changes, and the queries other modules need.
// Every value is checked before the radio goes down; the driver is reached only
// through the wireless adapter, the records only through the store.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/logid.h"
#include "common/notify_events.h"
#include "common/radio_id.h"
#include "core/adapters/wlan/adwlan.h"
#include "core/wireless/mssid.h"
#include "core/wireless/qos.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/notify.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

// Keeps the driver and the stored radio records in step: it pushes every radio at start-up,
// applies changed records and refits the radios when the region changes. A change runs through
// swRadioSetConfig, which validates, compares with the stored record, takes the radio down, sends
// the differences through setBasic and setAdvanced, brings the radio up and stores the record
// last. Helpers may adjust the record on the way, so what is stored can differ from what was
// asked. The region copy gRegion is the shared state; long operations work on a snapshot of it.
// swRadioModuleInit has to run first, as it fills that copy and registers the region handler.
enum : LogId {
  LOG_BAND_UNSUPPORTED = 0x40B20010,
  LOG_NO_40M = 0x40B10011,
  LOG_NO_80M = 0x40B10012,
  LOG_CHANNEL_TO_AUTO = 0x40B20013,
  LOG_BAD_CHANNEL_FLAG = 0x30B30014,
  LOG_RADIO_INIT_OK = 0x70C00001,
  LOG_RADIO_INIT_FAILED = 0x20C00002,
  LOG_RADIO_ENABLED = 0x50C10003,
  LOG_RADIO_DISABLED = 0x50C10005,
  LOG_INVALID_CONFIG = 0x40C00007,
  LOG_GET_FAILED = 0x20C10008,
  LOG_STORE_FAILED = 0x20C10010,
  LOG_MODE_CHANGED = 0x60C20011,
  LOG_CHANNEL_CHANGED = 0x60C20012,
  LOG_WIDTH_CHANGED = 0x60C20013,
  LOG_POWER_CHANGED = 0x60C20014,
  LOG_BEACON_CHANGED = 0x60C20015,
  LOG_DTIM_CHANGED = 0x60C20016,
  LOG_RTS_CHANGED = 0x60C20017,
  LOG_FRAG_CHANGED = 0x60C20018,
  LOG_LOAD_BALANCE_ON = 0x60C10019,
  LOG_LOAD_BALANCE_OFF = 0x60C10020,
  LOG_BASIC_FAILED = 0x20C10021,
  LOG_ADVANCED_FAILED = 0x20C10022,
};

// A macro so that here() is evaluated where the message is written, and not inside a common
// helper.
#define RADIO_DEBUG(fmt, ...) wl::line("radio", "debug", adwlan::Where::here(), fmt, ##__VA_ARGS__)

// The assertion line of an operation handed a radioID of neither band.
bool validId(uint32_t radioID, adwlan::Where at = adwlan::Where::here()) {
  if (radioIdValid(radioID)) return true;
  char text[32];
  snprintf(text, sizeof text, "Invalid radioID: %x", radioID);
  adwlan::assertLine(at, "(RADIO_ID_VALID(radioID))", text);
  return false;
}

// The module's copy of the region: written by the start-up and the region
// handler, read by every apply and query. core's IMI handlers run on several
// threads, so it is read and written only under this lock, never across a call out.
std::mutex gRegionMutex;
RegionInfo gRegion{};

// Gives the caller its own copy, so one change works with one region from start to end even if a
// region event arrives meanwhile. The memory is allocated before the lock is taken, which keeps
// the locked part to the copy.
std::unique_ptr<RegionInfo> regionSnapshot() {
  auto copy = std::make_unique<RegionInfo>();
  std::lock_guard lock(gRegionMutex);
  *copy = gRegion;
  return copy;
}

void regionReplace(const RegionInfo& info) {
  std::lock_guard lock(gRegionMutex);
  gRegion = info;
}

// Returns a reference into `region`, which must outlive it. Any band other than 2.4 GHz is
// answered with the 5 GHz table.
const RegionBand& bandTable(const RegionInfo& region, uint8_t radioID) {
  return radioIdBand(radioID) == RADIO_BAND_2G ? region.band2g : region.band5g;
}

// The count comes with the region data, so it is capped at the array size; every loop over the
// channels relies on this to stay inside it.
int channelCount(const RegionBand& b) { return std::min<int>(b.chanNum, REGION_BAND_CHANNELS); }

// Returns a pointer into the table, or null for a channel the region lacks. Channel 0 means
// automatic in the records, and callers handle it before asking.
const RegionChannel* findChannel(const RegionBand& b, int channel) {
  for (int i = 0; i < channelCount(b); ++i)
    if (b.chan[i].channel == channel) return &b.chan[i];
  return nullptr;
}

bool anyChannel(const RegionBand& b, uint32_t flags) {
  for (int i = 0; i < channelCount(b); ++i)
    if (b.chan[i].flags & flags) return true;
  return false;
}

// 40 MHz counts as supported as soon as one channel of the band can be paired, not when the chosen
// channel can. driverChannel judges the single channel later.
bool ht40(const RegionInfo& region, int band) {
  if (band == RADIO_BAND_2G) return anyChannel(region.band2g, REGION_CHAN_40_LOWER | REGION_CHAN_40_UPPER);
  if (band == RADIO_BAND_5G) return anyChannel(region.band5g, REGION_CHAN_40_LOWER | REGION_CHAN_40_UPPER);
  return false;
}

// 80 MHz needs the 5 GHz band, a product with 802.11ac and at least one channel that can be
// paired, so a region without 40 MHz has no 80 MHz either.
bool ht80(const RegionInfo& region, int band) {
  return band == RADIO_BAND_5G && getRadioSupport11ac() != 0 && ht40(region, band);
}

const char* countryName(uint16_t code) {
  const char* name = swRegionGetCountryName(code);
  // The name goes into log formats as a string argument, where a null pointer must not arrive.
  return name ? name : "";
}

// Returned by value, so portOf(id).text stays valid until the end of the statement that uses it
// and no static buffer is shared between threads.
struct PortText {
  char text[16];
};
PortText portOf(uint8_t radioID) {
  PortText p{};
  radioIdToPortText(radioID, p.text, sizeof p.text);
  return p;
}

struct ChannelText {
  char text[8];
};
ChannelText channelText(uint8_t channel) {
  ChannelText t{};
  if (channel == 0)
    snprintf(t.text, sizeof t.text, "auto");
  else
    snprintf(t.text, sizeof t.text, "%d", channel);
  return t;
}

const char* modeText(uint8_t mode) {
  static constexpr const char* kNames[] = {"802.11b only",       "802.11g only",     "802.11n only",
                                           "802.11b/g mixed",    "802.11b/g/n mixed", "802.11a only",
                                           nullptr,              "802.11n/a mixed",  "802.11ac only",
                                           "802.11n/ac mixed",   "802.11a/n/ac mixed"};
  // The table is indexed by the mode's number. The null entry at 6 and numbers past the end both
  // become "unknown".
  return mode < std::size(kNames) && kNames[mode] ? kNames[mode] : "unknown";
}

const char* widthText(uint8_t width) {
  switch (width) {
    case RADIO_WIDTH_20_40_80: return "20/40/80MHz";
    case RADIO_WIDTH_20_40: return "20/40MHz";
    case RADIO_WIDTH_20: return "20MHz";
    case RADIO_WIDTH_40: return "40MHz";
    case RADIO_WIDTH_80: return "80MHz";
    default: return "Unknown";
  }
}

bool modeIsBg(uint8_t mode) { return mode == RADIO_MODE_B || mode == RADIO_MODE_G || mode == RADIO_MODE_BG; }

// ---- Validation ------------------------------------------------------------------

// The mode is allowed and allows the record's width; false with the debug line
// of the first rule that fails.
bool modeAllowsWidth(const RadioConfig& r) {
  // Shared by the cases below: looks the width up in the mode's list and writes the debug line
  // itself, so each case can return its result directly.
  const auto widthIn = [&](std::initializer_list<uint8_t> allowed) {
    if (std::find(allowed.begin(), allowed.end(), r.chanWidth) != allowed.end()) return true;
    RADIO_DEBUG("channel width:%d not supported for current mode: %d", r.chanWidth, r.mode);
    return false;
  };
  switch (r.mode) {
    case RADIO_MODE_B:
    case RADIO_MODE_G:
    case RADIO_MODE_BG:
    case RADIO_MODE_A: return widthIn({RADIO_WIDTH_20});
    case RADIO_MODE_N:
      // -1 (the SSIDs could not be read) refuses too: the mode could break them.
      if (swMssidWepTkipIsSet(r.radioID) != 0) {
        RADIO_DEBUG("WEP/TKIP can't set in 11n only mode");
        return false;
      }
      return widthIn({RADIO_WIDTH_20, RADIO_WIDTH_40, RADIO_WIDTH_20_40});
    case RADIO_MODE_BGN:
    case RADIO_MODE_NA: return widthIn({RADIO_WIDTH_20, RADIO_WIDTH_40, RADIO_WIDTH_20_40});
    case RADIO_MODE_AC:
    case RADIO_MODE_NAC:
      if (swMssidWepTkipIsSet(r.radioID) != 0) {
        RADIO_DEBUG("WEP/TKIP can't set in 11ac only or 11n/ac mixed mode");
        return false;
      }
      // These two modes need everything the a/n/ac mix needs, plus the check for WEP/TKIP above;
      // the mix itself starts below that check.
      [[fallthrough]];
    case RADIO_MODE_ANAC:
      if (getRadioSupport11ac() == 0) {
        RADIO_DEBUG("radio mode not supported: %d", r.mode);
        return false;
      }
      return widthIn({RADIO_WIDTH_20, RADIO_WIDTH_40, RADIO_WIDTH_80, RADIO_WIDTH_20_40_80});
    default: RADIO_DEBUG("radio mode not supported: %d", r.mode); return false;
  }
}

bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

// ---- Channel, side and width for the driver --------------------------------------

// What the driver receives for a record's mode, width and channel flags: the
// chanspec side (0 plain, 1 lower, 2 upper, 3 80 MHz) and the width.
struct DriverChannel {
  int side = 0;
  int width = 0;
  // Tells the caller what to log, which leaves driverChannel free of side effects. A note does not
  // stop the push: side and width are valid to send with each of them.
  enum Note { None, BadFlag, AcWidth, UnknownMode } note = None;
};

DriverChannel driverChannel(uint8_t mode, uint8_t width, uint8_t channel, uint32_t f) {
  DriverChannel d;
  d.width = width;
  const bool lower = f & REGION_CHAN_40_LOWER, upper = f & REGION_CHAN_40_UPPER, only20 = f & REGION_CHAN_20;
  const bool vht = f & REGION_CHAN_VHT;
  // Picks by the channel's flags in a fixed order: lower, then upper, then 20 MHz only, which
  // narrows the width. With none of them set, side 0 and the asked width remain and the note is
  // set. For b/g/n at 40 MHz, a lower flag gives side 1 on channel 3 but side 2 on channel 9.
  const auto pick = [&](bool l, bool u, bool narrow, int lowerSide) {
    if (l)
      d.side = lowerSide;
    else if (u)
      d.side = 2;
    else if (narrow)
      d.width = RADIO_WIDTH_20;
    else
      d.note = DriverChannel::BadFlag;
  };
  switch (mode) {
    case RADIO_MODE_B:
    case RADIO_MODE_G:
    case RADIO_MODE_BG:
    case RADIO_MODE_A: break;
    case RADIO_MODE_N:
    case RADIO_MODE_BGN:
      // A 2.4 GHz pair's second channel lies above channels 1 to 5 and below the others.
      if (channel != 0 && (width == RADIO_WIDTH_40 || width == RADIO_WIDTH_20_40))
        pick(lower, upper, only20, channel <= 5 ? 1 : 2);
      break;
    case RADIO_MODE_NA:
      if (channel != 0 && (width == RADIO_WIDTH_40 || width == RADIO_WIDTH_20_40)) pick(lower, upper, only20, 1);
      break;
    case RADIO_MODE_AC:
    case RADIO_MODE_NAC:
    case RADIO_MODE_ANAC:
      // An automatic channel has no flags to judge, and 20 MHz has no second channel, so both go
      // out with side 0 and the width as recorded.
      if (channel == 0 || width == RADIO_WIDTH_20) break;
      if (width == RADIO_WIDTH_40) {
        // In the 802.11ac modes a 40 MHz choice also needs the channel's VHT flag; without it all
        // three answers are false and the note becomes BadFlag.
        pick(lower && vht, upper && vht, only20 && vht, 1);
      } else if (width == RADIO_WIDTH_80 || width == RADIO_WIDTH_20_40_80) {
        if (lower || upper)
          d.side = 3;
        else if (only20 && vht)
          d.width = RADIO_WIDTH_20;
        else
          d.note = DriverChannel::BadFlag;
      } else {
        // Reached by 20/40 MHz, for example, which modeAllowsWidth does not accept for an 802.11ac
        // mode.
        d.note = DriverChannel::AcWidth;
      }
      break;
    default: d.note = DriverChannel::UnknownMode; break;
  }
  return d;
}

// A channel the region lacks becomes automatic; widths the region does not
// allow narrow. The record keeps the adjustments.
void fitToRegion(RadioConfig& r, const RegionInfo& region) {
  const int band = radioIdBand(r.radioID);
  // Done before the channel's flags are looked up, so a channel that is still set afterwards is
  // certain to be in the table.
  if (r.channel != 0 && findChannel(bandTable(region, r.radioID), r.channel) == nullptr) {
    syslogAdd(LOG_CHANNEL_TO_AUTO, static_cast<int>(r.channel), countryName(region.regionCode));
    r.channel = 0;
  }
  // Has to come before the 40 MHz check, because its result may need narrowing again. 20/40/80 MHz
  // in a region without channel pairs becomes 40 MHz here and 20 MHz in the next step.
  if ((r.chanWidth == RADIO_WIDTH_80 || r.chanWidth == RADIO_WIDTH_20_40_80) && !ht80(region, band)) {
    syslogAdd(LOG_NO_80M, countryName(region.regionCode));
    r.chanWidth = RADIO_WIDTH_40;
  }
  if ((r.chanWidth == RADIO_WIDTH_40 || r.chanWidth == RADIO_WIDTH_20_40) && !ht40(region, band)) {
    syslogAdd(LOG_NO_40M, countryName(region.regionCode));
    r.chanWidth = RADIO_WIDTH_20;
  }
}

// Mode, channel and width into the driver, all three always. 0 or -1.
int radioSetMode(RadioConfig& r, const RegionInfo& region, const char* name) {
  // Adjusts r itself, so a caller that stores r afterwards stores the fitted channel and width.
  fitToRegion(r, region);
  // Stays 0 for an automatic channel, for which driverChannel does not look at the flags.
  uint32_t flags = 0;
  if (r.channel != 0)
    if (const RegionChannel* c = findChannel(bandTable(region, r.radioID), r.channel)) flags = c->flags;
  const DriverChannel d = driverChannel(r.mode, r.chanWidth, r.channel, flags);
  switch (d.note) {
    case DriverChannel::BadFlag:
      syslogAdd(LOG_BAD_CHANNEL_FLAG, static_cast<int>(r.channel), flags, countryName(region.regionCode));
      break;
    case DriverChannel::AcWidth: RADIO_DEBUG("Invaild chanwidth(%d) for 11AC !!!", r.chanWidth); break;
    case DriverChannel::UnknownMode: RADIO_DEBUG("unknown mode: %d", r.mode); break;
    case DriverChannel::None: break;
  }
  // Tested after the fitting, so r is adjusted even when there is no interface to send it to.
  if (name == nullptr) return -1;
  int failed = adWlanRadioModeSet(name, r.mode);
  failed |= adWlanRadioChannelSet(name, r.channel, d.side);
  // d.width can be narrower than r.chanWidth when the channel allows 20 MHz only. The record keeps
  // the wider value, so another channel can use it later.
  failed |= adWlanRadioChannelWidthSet(name, d.width);
  return failed != 0 ? -1 : 0;
}

// ---- Power, station limit ---------------------------------------------------------

// The stored power and the driver's offset value, by the factory region's
// largest offsets of the band: a power below them is raised, and then gives 1.
struct PowerPlan {
  uint8_t txPower;
  int offset;
};
PowerPlan powerPlan(uint8_t radioID, uint8_t txPower) {
  int32_t power = 0, offsetA = 0, offsetB = 0;
  // The offsets come from the factory region, not from the region now in use, so a region change
  // does not shift the scale.
  const uint16_t factory = defaultRegionCode();
  swRadioGetRegionPowerLimit(factory, radioIdBand(radioID), &power, &offsetA, &offsetB);
  const int32_t offsets = factory == 276 ? offsetA + offsetB : offsetA;
  // Offsets past the top of the range would raise the power out of it.
  const int32_t lowest = std::clamp(offsets + 1, 1, 30);
  // The driver's value counts from 1 at the lowest allowed power. With offsets of 5 the lowest is
  // 6: a power of 3 is raised to 6 and gives 1, a power of 20 gives 20 - 5 = 15.
  if (txPower < lowest) return {static_cast<uint8_t>(lowest), 1};
  return {txPower, txPower - (lowest - 1)};
}

// The station limit the record asks for, set and logged.
int setStationLimit(const char* name, const RadioConfig& r) {
  // Without load balancing the record's own limit is ignored and the product's maximum is sent,
  // which undoes a limit set earlier.
  const int limit = r.loadBalance == 1 ? static_cast<int>(r.maxStations) : getRadioMaxSta();
  const int rc = adWlanRadioAssocLimitSet(name, limit);
  syslogAdd(r.loadBalance == 1 ? LOG_LOAD_BALANCE_ON : LOG_LOAD_BALANCE_OFF, limit);
  return rc;
}

void setTurboQam(const char* name, uint8_t radioID) {
  if (radioIdBand(radioID) == RADIO_BAND_2G && getRadioSupportTurboQAM() != 0) adWlanTurboQAMSet(name, 1);
}

int setEnable(const char* name, const RadioConfig& r) {
  const int rc = adWlanRadioEnableSet(name, static_cast<int>(r.enable));
  syslogAdd(r.enable == 1 ? LOG_RADIO_ENABLED : LOG_RADIO_DISABLED, portOf(r.radioID).text);
  return rc;
}

// ---- One radio's change ---------------------------------------------------------

// Enable, mode, channel, width and power of `r` where they differ from `old`. 0 or -1.
int setBasic(const char* name, RadioConfig& r, const RadioConfig& old, const RegionInfo& region) {
  const PortText port = portOf(r.radioID);
  int failed = 0;
  if (r.enable != old.enable) failed |= setEnable(name, r);
  // The three settings go out together because the side sent with the channel depends on mode,
  // width and channel flags at once.
  if (r.mode != old.mode || r.channel != old.channel || r.chanWidth != old.chanWidth) {
    // Logged before radioSetMode, so these lines show the requested values; an adjustment for the
    // region gets its own line there.
    if (r.mode != old.mode) syslogAdd(LOG_MODE_CHANGED, modeText(r.mode), port.text);
    if (r.channel != old.channel) syslogAdd(LOG_CHANNEL_CHANGED, channelText(r.channel).text, port.text);
    if (r.chanWidth != old.chanWidth) syslogAdd(LOG_WIDTH_CHANGED, widthText(r.chanWidth), port.text);
    failed |= radioSetMode(r, region, name);
  }
  if (r.txPower != old.txPower) {
    const PowerPlan plan = powerPlan(r.radioID, r.txPower);
    // Written back into the caller's record, so the raised power is what gets logged and stored.
    r.txPower = plan.txPower;
    failed |= adWlanPowerOffsetSet(name, plan.offset);
    syslogAdd(LOG_POWER_CHANGED, static_cast<int>(r.txPower), port.text);
  }
  return failed != 0 ? -1 : 0;
}

// Periods, thresholds, airtime fairness and the station limit. 0 or -1.
int setAdvanced(const char* name, const RadioConfig& r, const RadioConfig& old) {
  const PortText port = portOf(r.radioID);
  int failed = 0;
  if (r.beacon != old.beacon) {
    failed |= adWlanRadioBeaconIntervalSet(name, static_cast<int>(r.beacon));
    syslogAdd(LOG_BEACON_CHANGED, static_cast<int>(r.beacon), port.text);
  }
  if (r.dtim != old.dtim) {
    failed |= adWlanRadioDtimIntervalSet(name, static_cast<int>(r.dtim));
    syslogAdd(LOG_DTIM_CHANGED, static_cast<int>(r.dtim), port.text);
  }
  if (r.rts != old.rts) {
    failed |= adWlanRadioRtsThresholdSet(name, static_cast<int>(r.rts));
    syslogAdd(LOG_RTS_CHANGED, static_cast<int>(r.rts), port.text);
  }
  if (r.atf != old.atf) failed |= adWlanRadioATFSet(name, static_cast<int>(r.atf));
  // Fragmentation is for the b/g modes only; every other mode keeps the driver's maximum.
  failed |= adWlanRadioFragThresholdSet(name, modeIsBg(r.mode) ? static_cast<int>(r.frag) : 2346);
  // The threshold is sent without a comparison, because a change of mode alone alters what the
  // driver must hold: with frag 1000, going from b/g to n sends 2346 while the record keeps 1000.
  syslogAdd(LOG_FRAG_CHANGED, static_cast<int>(r.frag), port.text);
  if (r.loadBalance != old.loadBalance || r.maxStations != old.maxStations) failed |= setStationLimit(name, r);
  return failed != 0 ? -1 : 0;
}

// The changes that make the channel-selection daemon choose again.
bool needsAcsd(const RadioConfig& a, const RadioConfig& b) {
  // Called after setBasic has adjusted the new record, so it compares effective values: a channel
  // turned back to automatic does not count as a change if the old record was automatic too.
  return a.regionCode != b.regionCode || a.enable != b.enable || a.mode != b.mode || a.channel != b.channel ||
         a.chanWidth != b.chanWidth || a.reserved0 != b.reserved0;
}

// The restart a one-setting operation wraps its driver call in.
template <typename Fn>
int restartAround(const char* name, Fn set) {
  // The radio is brought up and started whatever `set` returns; the result is passed on after
  // that, so a failed setting does not leave the radio down.
  adWlanDown(name);
  const int rc = set();
  adWlanUp(name);
  adWlanstart(name);
  return rc;
}

// ---- Start-up push ------------------------------------------------------------------

// Every radio into the driver as stored; the power as a change would compute it.
void pushAll(const RegionInfo& region) {
  const int num2g = getRadioNum2g();
  for (int i = 0; i < getRadioNum(); ++i) {
    RadioConfig r{};
    r.radioID = static_cast<uint8_t>(radioNumToRadioId(i, num2g));
    // A radio that cannot be read ends the push, and the radios after it are not sent.
    if (swRadioGetConfig(&r) != 0) return;
    const char* name = adWlanRadioIndexToName(r.radioID);
    if (name == nullptr) return;
    adWlanDown(name);
    // The country is set while the radio is down and before mode and channel, in the same order
    // swRadioSetConfig uses.
    if (const char* code = swRegionGetCountryCode(r.regionCode)) adWlanCountrySet(name, code);
    setEnable(name, r);
    RadioConfig sent = r;  // the adjustments are not stored
    radioSetMode(sent, region, name);
    // Only the driver's offset is used here. A power that powerPlan raises stays in the store as
    // it was.
    adWlanPowerOffsetSet(name, powerPlan(r.radioID, r.txPower).offset);
    adWlanRadioBeaconIntervalSet(name, static_cast<int>(r.beacon));
    adWlanRadioDtimIntervalSet(name, static_cast<int>(r.dtim));
    adWlanRadioRtsThresholdSet(name, static_cast<int>(r.rts));
    adWlanRadioFragThresholdSet(name, static_cast<int>(r.frag));
    adWlanRadioATFSet(name, static_cast<int>(r.atf));
    setStationLimit(name, r);
    setTurboQam(name, r.radioID);
    adWlanUp(name);
    adWlanAcsdRestart();
    adWlanstart(name);
  }
}

// ---- Region change ------------------------------------------------------------------

void sendRadioChange(uint32_t type, uint8_t radioID) {
  RadioChangeEvent ev{};
  ev.type = type;
  ev.radioID = radioID;
  notify_call(NOTIFY_WLAN_RADIO_CHANGE, &ev, static_cast<int>(sizeof ev));
}

void onRegionChange(void* payload, int len) {
  // The length must match exactly before the payload is copied as a RegionInfo; a shorter one
  // would be read past its end.
  if (payload == nullptr || len != static_cast<int>(sizeof(RegionInfo))) {
    RADIO_DEBUG("region event of %d bytes ignored", len);
    return;
  }
  auto region = std::make_unique<RegionInfo>();
  memcpy(region.get(), payload, sizeof(RegionInfo));
  // Must happen before the loop: swRadioSetConfig below takes its snapshot from the shared copy
  // and would otherwise fit the radios to the old region.
  regionReplace(*region);
  const int num2g = getRadioNum2g();
  for (int i = 0; i < getRadioNum(); ++i) {
    RadioConfig r{};
    r.radioID = static_cast<uint8_t>(radioNumToRadioId(i, num2g));
    if (ucRadioGetConfig(&r) != 0) continue;
    r.regionCode = region->regionCode;
    const RegionBand& band = bandTable(*region, r.radioID);
    // A band without channels cannot run, so the radio is taken down and the new region code
    // stored directly. swRadioSetConfig is avoided here because it would bring the radio up again.
    if (channelCount(band) == 0) {
      syslogAdd(LOG_BAND_UNSUPPORTED, radioIdBand(r.radioID) == RADIO_BAND_2G ? "2.4G" : "5G",
                countryName(region->regionCode));
      adWlanDown(adWlanRadioIndexToName(r.radioID));
      ucRadioSetConfig(&r);
      sendRadioChange(BAND_UNSUPPORTED, r.radioID);
      continue;
    }
    sendRadioChange(BAND_SUPPORTED, r.radioID);
    // Comes before the power limit, since a channel the region lacks turns automatic here and that
    // decides which of the two limits applies.
    fitToRegion(r, *region);
    int32_t cap = 0;
    if (r.channel != 0) {
      if (const RegionChannel* c = findChannel(band, r.channel)) cap = c->maxPower;
      // A fixed channel is limited by its own maximum: power 20 on a channel with 17 becomes 17.
      r.txPower = static_cast<uint8_t>(std::clamp<int32_t>(std::min<int32_t>(r.txPower, cap), 0, 255));
    } else {
      // An automatic channel may end up anywhere in the band, so the largest maximum counts: with
      // 17, 23 and 20 a power of 30 becomes 23. If no channel gives a maximum, the power stays.
      for (int c = 0; c < channelCount(band); ++c) cap = std::max(cap, band.chan[c].maxPower);
      if (cap > 0) r.txPower = static_cast<uint8_t>(std::min<int32_t>(r.txPower, cap));
    }
    // Runs the normal change, restart included. The new region code in r also makes needsAcsd ask
    // for a fresh channel choice.
    swRadioSetConfig(&r);
  }
}

}  // namespace

// ---- Operations ---------------------------------------------------------------------

int swRadioModuleInit() {
  // Every step runs, also after a failed one.
  const int adapter = adWlanInit();
  const int store = ucRadioInit();
  auto region = std::make_unique<RegionInfo>();
  const int copy = swRegionGetConfig(region.get());
  // After a failed read the shared copy stays zeroed. It then has no channels, so pushAll sends
  // automatic channels and 20 MHz while the stored records keep their values.
  if (copy == 0) regionReplace(*region);
  const int names[] = {imiCliRadioInit(), imiHttpRadioInit(), imiZorRadioInit()};
  // Registered once the store and the region copy have been set up, as the handler uses both.
  notify_reg(NOTIFY_WLAN_REGION_CHANGE, onRegionChange, 0);
  pushAll(*regionSnapshot());
  const bool ok = adapter == 0 && store == 0 && copy == 0 &&
                  std::all_of(std::begin(names), std::end(names), [](int r) { return r == 0; });
  syslogAdd(ok ? LOG_RADIO_INIT_OK : LOG_RADIO_INIT_FAILED);
  // Returns 0 in every case; whether start-up succeeded is told by the log line alone.
  return 0;
}

// Returns 1 for valid and 0 for invalid or null, unlike the 0 and -1 of the operations around it.
// Channel and region are not judged here, because fitToRegion adjusts them instead of refusing.
int swRadioConfigValid(const RadioConfig* r) {
  ADWLAN_ASSERT_RET(NULL != r, 0, "Invalid param");
  if (!validId(r->radioID)) return 0;
  if (r->chanWidth < RADIO_WIDTH_20 || r->chanWidth > RADIO_WIDTH_20_40_80) {
    RADIO_DEBUG("channel width not supported: %d", r->chanWidth);
    return 0;
  }
  if (!modeAllowsWidth(*r)) return 0;
  // The bounds are inclusive. The product's station maximum is held at 0 or above before the cast,
  // since a negative one would turn into a huge unsigned limit and let any value through.
  const bool ok = inRange(r->txPower, 1, 30) && inRange(r->beacon, 40, 1000) && inRange(r->dtim, 1, 255) &&
                  inRange(r->rts, 1, 2347) && inRange(r->frag, 256, 2346) &&
                  r->maxStations <= static_cast<uint32_t>(std::max(getRadioMaxSta(), 0));
  return ok ? 1 : 0;
}

// The record is both input and output: on return it holds the adjusted channel, width and power.
// The store is written last, so a failed driver step leaves the old record in place.
int swRadioSetConfig(RadioConfig* radio) {
  ADWLAN_ASSERT_RET(NULL != radio, -1, "Invalid param");
  if (!swRadioConfigValid(radio)) {
    syslogAdd(LOG_INVALID_CONFIG);
    return -1;
  }
  RadioConfig old{};
  old.radioID = radio->radioID;
  if (ucRadioGetConfig(&old) != 0) {
    syslogAdd(LOG_GET_FAILED, portOf(radio->radioID).text);
    return -1;
  }
  // The description is no driver setting.
  memcpy(old.description, radio->description, sizeof old.description);
  // The description was copied over just above, so a record that differs in nothing else skips the
  // restart and goes straight to the store.
  if (!(old == *radio)) {
    const auto region = regionSnapshot();
    const char* name = adWlanRadioIndexToName(radio->radioID);
    const PortText port = portOf(radio->radioID);
    adWlanDown(name);
    if (const char* code = swRegionGetCountryCode(region->regionCode)) adWlanCountrySet(name, code);
    // Once the radio is down, each failure has to leave through here, or the radio would stay off
    // the air.
    const auto fail = [&](LogId id) {
      syslogAdd(id, port.text);
      adWlanUp(name);
      adWlanstart(name);
      return -1;
    };
    if (setBasic(name, *radio, old, *region) != 0) return fail(LOG_BASIC_FAILED);
    if (setAdvanced(name, *radio, old) != 0) return fail(LOG_ADVANCED_FAILED);
    setTurboQam(name, radio->radioID);
    adWlanUp(name);
    // Asked after the radio is up and before it is started, and only for changes that affect the
    // channel choice.
    if (needsAcsd(*radio, old)) adWlanAcsdRestart();
    adWlanstart(name);
  }
  if (ucRadioSetConfig(radio) != 0) {
    syslogAdd(LOG_STORE_FAILED, portOf(radio->radioID).text);
    return -1;
  }
  return 0;
}

int swRadioGetConfig(RadioConfig* radio) {
  // The caller sets radioID to say which radio it wants; the rest of the record is filled in.
  ADWLAN_ASSERT_RET(NULL != radio, -1, "Invalid param");
  if (!validId(radio->radioID)) return -1;
  if (ucRadioGetConfig(radio) != 0) {
    syslogAdd(LOG_GET_FAILED, portOf(radio->radioID).text);
    return -1;
  }
  return 0;
}

int swRadioQosSet(const WmmCfg* wmm) {
  ADWLAN_ASSERT_RET(NULL != wmm, -1, "Invalid param");
  // Capped before the cast: 4294967295 would become -1, which is below the radio count and would
  // pass the next test as an index.
  const int index = static_cast<int>(std::min<uint32_t>(wmm->radioIdx, 0x7fffffff));
  const int radioID = index < getRadioNum() ? radioNumToRadioId(index, getRadioNum2g()) : -1;
  if (radioID < 0) {
    char text[32];
    snprintf(text, sizeof text, "Invalid index: %u", wmm->radioIdx);
    adwlan::assertLine(adwlan::Where::here(), "RADIO_ID_VALID(radioID)", text);
    return -1;
  }
  const char* name = adWlanRadioIndexToName(radioID);
  if (name == nullptr) {
    RADIO_DEBUG("failed to get ifname, radioID: %x", radioID);
    return -1;
  }
  adWlanDown(name);
  // With WMM off only the switch is sent, as the other settings have no use then. Switching it on
  // sends all of them again, so nothing depends on what the driver kept.
  if (wmm->wmm != 0) {
    adWlanRadioWmmEnableSet(name, 1);
    adWlanRadioUapsdEnableSet(name, static_cast<int>(wmm->uapsd));
    adWlanRadioNoackEnableSet(name, static_cast<int>(wmm->noAck));
    for (int type : {WLAN_WMM_TYPE_AP, WLAN_WMM_TYPE_STA})
      for (int ac = 0; ac < WLAN_WMM_AC_MAX; ++ac)
        adWlanRadioEDCAParamSet(name, type, ac, &wmm->edca[type * WLAN_WMM_AC_MAX + ac]);
  } else {
    adWlanRadioWmmEnableSet(name, 0);
  }
  adWlanUp(name);
  adWlanstart(name);
  return 0;
}

int swRadioScan(ScanResultTable* table) {
  ADWLAN_ASSERT_RET(NULL != table, -1, "Invalid param");
  return adWlanRadioScan(nullptr, table);
}

int swRadioGetStatus(uint8_t radioID, WlanRadioStatus* status) {
  if (!validId(radioID)) return -1;
  return adWlanRadioGetStatus(adWlanRadioIndexToName(radioID), status);
}

int swRadioSetMac(const uint8_t* mac) { return adWlanSetMac(mac); }

int swRadioGetRfTestFlag() { return adWlanRfTestFlagGet(); }

int swRadioGetRegionPowerLimit(uint16_t code, int band, int32_t* power, int32_t* offsetA, int32_t* offsetB) {
  if (band != RADIO_BAND_2G && band != RADIO_BAND_5G) {
    printf("ERROR: radioID is incorrect!\n");
    return -1;
  }
  // The limits are kept per band, so the first radioID of the band stands for all its radios.
  return ucRadioGetRegionPowerLimit(code, radioIdMake(static_cast<uint8_t>(band), 0), power, offsetA, offsetB);
}

int swRadioIsHT40Supported(int band) {
  bool ok;
  {
    // The inner block releases the lock before the debug line is written, as the rule at
    // gRegionMutex asks.
    std::lock_guard lock(gRegionMutex);
    ok = ht40(gRegion, band);
  }
  if (!ok) RADIO_DEBUG("!!!Not supported 40M channel width");
  return ok ? 1 : 0;
}

int swRadioIsHT80Supported(int band) {
  std::lock_guard lock(gRegionMutex);
  return ht80(gRegion, band) ? 1 : 0;
}

int swRadioEnable(uint8_t radioID) {
  if (!validId(radioID)) return -1;
  RadioConfig r{};
  r.radioID = radioID;
  if (swRadioGetConfig(&r) != 0) return -1;
  // Already on means no restart, so a repeated call does not disconnect the stations.
  if (r.enable == 1) return 0;
  r.enable = 1;
  const char* name = adWlanRadioIndexToName(radioID);
  // The radio comes back up also when the switch fails, as every other change leaves it.
  if (restartAround(name, [&] { return adWlanRadioEnableSet(name, 1); }) != 0) return -1;
  // Written after the driver accepted the switch; a refused one returns above with the record
  // still off.
  if (ucRadioSetConfig(&r) != 0) {
    syslogAdd(LOG_STORE_FAILED, portOf(radioID).text);
    return -1;
  }
  return 0;
}

int swRadioDisable(uint8_t radioID) {
  if (!validId(radioID)) return -1;
  RadioConfig r{};
  r.radioID = radioID;
  if (swRadioGetConfig(&r) != 0) return -1;
  // Any value other than 1 counts as off already, and the radio is left alone.
  if (r.enable != 1) return 0;
  r.enable = 0;
  const char* name = adWlanRadioIndexToName(radioID);
  restartAround(name, [&] { return adWlanRadioEnableSet(name, 0); });
  return ucRadioSetConfig(&r) == 0 ? 0 : -1;
}

int swRadio11nOnly(uint8_t radioID) {
  RadioConfig r{};
  r.radioID = radioID;
  if (swRadioGetConfig(&r) != 0) return -1;
  // Has three results, 1, 0 and -1 for a radio that cannot be read, so callers must not use it as
  // a plain truth value.
  return r.mode == RADIO_MODE_N ? 1 : 0;
}

int swRadio11bgOnly(const RadioConfig* radio) {
  ADWLAN_ASSERT_RET(NULL != radio, -1, "Invalid param");
  if (!validId(radio->radioID)) return -1;
  // Judges the mode in the caller's record, not the stored one, so a change can be tested before
  // it is applied.
  return modeIsBg(radio->mode) ? 1 : 0;
}

int swRadioTXBFEnable(uint8_t radioID, int enable) {
  if (!validId(radioID)) return -1;
  const char* name = adWlanRadioIndexToName(radioID);
  // Changes the driver alone; no record is written, so the store does not bring this setting back
  // at the next start.
  return restartAround(name, [&] { return adWlanRadioTXBFSet(name, enable); }) == 0 ? 0 : -1;
}
