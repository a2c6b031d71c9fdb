// The RSSI filter's apply side ("swRssiFilter"): the driver step, the thread
// "rssiFilterTask" with its count table, and the module's start. The driver
// commands run without a shell, word by word; a refused value reaches neither
// the driver nor the store.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/logid.h"
#include "common/radio_id.h"
#include "core/adapters/wlan/adwlan.h"
#include "core/wireless/rssi_filter.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

// Drops stations whose signal stays weak and programs the driver's own management-frame threshold.
// swRssiFilterSetCfg checks a setting, runs the driver commands and then stores it; the thread
// does not hear of it directly but reads the store again in its next cycle. Each cycle compares
// the station table with the thresholds, counts weak readings per station and radio, and
// deauthenticates a station once its run is long enough. swRssiFilterInit must build the store and
// the count table before it starts the thread.
constexpr LogId LOG_INIT_OK = 0x61400001, LOG_INIT_FAILED = 0x21401102;
constexpr int kThresholdSteps = 15;  // driver values with 0 to 14 in the upper half

#define RSSI_DEBUG(fmt, ...) wl::line("rssifilter", "debug", adwlan::Where::here(), fmt, ##__VA_ARGS__)
// Error lines go out whether the debug switch is on or not.
#define RSSI_ERROR(text) printf("[%s:%d]" text "\r\n", __func__, __LINE__)

RssiFilterCountPtr gCounts;  // the thread's alone after start-up

// Sizes the count table and the station table and also bounds every append and row loop, so the
// value must not grow after the tables are allocated.
uint32_t countRoom() { return static_cast<uint32_t>(getRadioMaxSta() * getRadioNum()); }

// Fills the gap with the last entry, so order is not kept and removal needs no shifting. Requires
// i below num; with num at 0 the index num - 1 would wrap.
void removeAt(RssiFilterCountArray* c, uint32_t i) {
  c->rssiFilterCount[i] = c->rssiFilterCount[c->num - 1];
  c->rssiFilterCount[c->num - 1] = RssiFilterCount{};
  --c->num;
}

template <typename Pred>
void removeIf(RssiFilterCountArray* c, Pred pred) {
  // For A, B, C with A and C matching: C moves to slot 0, is tested there and removed, B moves in
  // and stays, leaving num at 1.
  for (uint32_t i = 0; i < c->num;) {
    if (pred(c->rssiFilterCount[i]))
      removeAt(c, i);  // the last entry moved here: look at slot i again
    else
      ++i;
  }
}

// The entry of (mac, radio), or num.
uint32_t findEntry(const RssiFilterCountArray* c, const uint8_t mac[6], uint32_t radio) {
  // A linear search; a result equal to num means not found, so callers must compare before
  // indexing.
  uint32_t i = 0;
  while (i < c->num && !(c->rssiFilterCount[i].radio == radio && memcmp(c->rssiFilterCount[i].mac, mac, 6) == 0)) ++i;
  return i;
}

void kick(const MssidStaRecord& row) {
  char mac[18];
  snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", row.mac[0], row.mac[1], row.mac[2], row.mac[3],
           row.mac[4], row.mac[5]);
  // One byte longer than the field and zeroed, so the name is terminated even when the record
  // fills every byte.
  char ifname[sizeof row.ifname + 1] = {};
  memcpy(ifname, row.ifname, sizeof row.ifname);
  RSSI_DEBUG("cmd: wl -i %s deauthenticate %s", ifname, mac);
  adwlan::run({"wl", "-i", ifname, "deauthenticate", mac});  // the status is not looked at
}

void* swRssiFilterThread(void*) {
  // Allocated once and reused by every cycle. Without it the thread ends and no station is ever
  // counted.
  auto sta = mssidStaTableNew(static_cast<int>(countRoom()));
  if (!sta) {
    RSSI_ERROR("RSSIFILTER_ALLOC failed.");
    return nullptr;
  }
  for (;;) {
    rssiFilterCycle(gCounts.get(), sta.get());
    // The pause follows the work, so a full period is the cycle's own run time plus this delay.
    sleep(RSSI_FILTER_CYCLE_SECONDS);
  }
}

}  // namespace

// The table comes from pal_calloc, so it must go back through pal_free, with the same "rssiFilter"
// tag, and not through delete.
void RssiFilterPalFree::operator()(void* p) const { pal_free(p, "rssiFilter"); }

// One zeroed block holds the header and countRoom() entries, so the table starts with num at 0.
// The pointer is null when the allocation fails.
RssiFilterCountPtr rssiFilterCountTableNew() {
  const size_t size = sizeof(RssiFilterCountArray) + countRoom() * sizeof(RssiFilterCount);
  return RssiFilterCountPtr(static_cast<RssiFilterCountArray*>(pal_calloc(1, size, "rssiFilter")));
}

int swRssiFilterGetCfg(RssiFilterCfg* cfg) { return ucRssiFilterGetCfg(cfg); }

// Everything is checked before the first driver command. The threshold matters only when the
// filter is being enabled; switching it off accepts any value.
int _swRssiFilterSetWireless(const RssiFilterCfg* cfg) {
  if (cfg == nullptr || cfg->radio >= static_cast<uint32_t>(getRadioNum()) ||
      (cfg->enable != 0 && (cfg->threshold < RSSI_FILTER_DRIVER_MIN || cfg->threshold > RSSI_FILTER_MAX))) {
    RSSI_ERROR("Parameters error.");
    return -1;
  }
  const int radioID = radioNumToRadioId(static_cast<int>(cfg->radio), getRadioNum2g());
  const char* ifname = adWlanRadioIndexToName(radioID);
  if (ifname == nullptr) {
    RSSI_ERROR("ifname is NULL.");
    return -1;
  }
  RSSI_DEBUG("ifname:%s", ifname);
  if (cfg->enable == 0) {
    adwlan::run({"wl", "-i", ifname, "filt_rx_mgmt_rssi", "0"});
    return 0;
  }
  adwlan::run({"wl", "-i", ifname, "filt_rx_mgmt_rssi", "1"});
  // The lower half is the threshold as a 16-bit two's-complement number.
  const uint32_t low = static_cast<uint16_t>(cfg->threshold);
  // Writes the same threshold once per upper-half value: -80 is 0xffb0 in 16 bits, so the values
  // run 0xffb0, 0x1ffb0 and so on up to 0xeffb0. The low half never exceeds 0xffff, so the sum
  // cannot carry into the upper half.
  for (uint32_t i = 0; i < kThresholdSteps; ++i) {
    char value[16];
    snprintf(value, sizeof value, "0x%x", (i << 16) + low);
    adwlan::run({"wl", "-i", ifname, "filt_rx_mgmt_rssi_thresh", value});  // statuses are not looked at
  }
  return 0;
}

int swRssiFilterSetCfg(const RssiFilterCfg* cfg) {
  if (cfg == nullptr) {
    RSSI_ERROR("pRssiFilterCfg is NULL.");
    return -1;
  }
  // The driver step comes first because it also validates; a setting it refuses never reaches the
  // store.
  if (_swRssiFilterSetWireless(cfg) != 0) {
    RSSI_ERROR("_swRssiFilterSetWireless error.");
    return -1;
  }
  if (ucRssiFilterSetCfg(cfg) != 0) {
    RSSI_ERROR("ucRssiFilterSetCfg error.");
    return -1;
  }
  RSSI_DEBUG("radio:%u, enable:%u, threshold:%d", cfg->radio, cfg->enable, cfg->threshold);
  return 0;
}

// Returns how many stations were kicked, or -1 for a null table or when no radio has the filter
// on.
int rssiFilterCycle(RssiFilterCountArray* counts, MssidStaTable* sta) {
  if (counts == nullptr || sta == nullptr) return -1;
  const int radios = getRadioNum();
  std::array<RssiFilterCfg, 16> cfg{};
  bool anyOn = false;
  for (int j = 0; j < radios && j < static_cast<int>(cfg.size()); ++j) {
    cfg[j].radio = static_cast<uint32_t>(j);
    if (ucRssiFilterGetCfg(&cfg[j]) != 0) cfg[j].enable = 0;
    // Counts of a disabled radio are dropped at once, before the early return below, so switching
    // the filter on again starts from zero.
    if (cfg[j].enable == 0)
      removeIf(counts, [j](const RssiFilterCount& e) { return e.radio == static_cast<uint32_t>(j); });
    anyOn = anyOn || cfg[j].enable != 0;
  }
  if (!anyOn) return -1;

  // Clears the marks so that the sweep at the end can tell which entries had a weak reading in
  // this cycle.
  for (uint32_t i = 0; i < counts->num; ++i) counts->rssiFilterCount[i].seen = 0;
  sta->count = 0;
  if (swMssidGetStaTable(sta) != 0) sta->count = 0;  // a failed read: no stations this cycle
  // The reported count is capped at the number of rows the thread allocated.
  const uint32_t rows = std::min(sta->count, countRoom());
  int kicked = 0;
  for (uint32_t k = 0; k < rows; ++k) {
    const MssidStaRecord& row = sta->row[k];
    // One radio per band: the 2.4 GHz radio is index 0.
    const uint32_t radio = radioIdBand(row.radioID) == RADIO_BAND_2G ? 0 : 1;
    if (radio >= cfg.size() || cfg[radio].enable == 0) continue;
    RSSI_DEBUG("rssiFilterCountArray->num: %u", counts->num);
    const uint32_t at = findEntry(counts, row.mac, radio);
    // With a threshold of -75, readings of -75 and -60 are good and -76 is weak. One good reading
    // deletes the entry, so weak readings must follow each other without a break.
    if (cfg[radio].threshold <= row.rssi) {  // equal to the threshold is not weak
      removeIf(counts, [&](const RssiFilterCount& e) { return e.radio == radio && memcmp(e.mac, row.mac, 6) == 0; });
      continue;
    }
    if (at < counts->num) {
      RssiFilterCount& e = counts->rssiFilterCount[at];
      // The stored count excludes the current reading. If the limit were 3, the first weak cycle
      // would store 1, the second 2, and the third would kick.
      if (e.count >= RSSI_FILTER_KICK_COUNT - 1) {
        kick(row);
        removeAt(counts, at);
        ++kicked;
      } else {
        RSSI_DEBUG("rssiFilterCountArray->rssiFilterCount[i].count: %u", e.count);
        ++e.count;
        e.seen = 1;
      }
    } else if (counts->num < countRoom()) {
      // Reached only while there is room; with a full table a new weak station is simply not
      // counted in this cycle.
      RssiFilterCount& e = counts->rssiFilterCount[counts->num++];
      e = RssiFilterCount{};
      memcpy(e.mac, row.mac, 6);
      e.radio = radio;
      e.count = 1;
      // Without this mark the sweep below would delete the new entry in the same cycle.
      e.seen = 1;
    }
  }
  // Drops stations that were absent this cycle, so a station that leaves and returns begins a new
  // run.
  removeIf(counts, [](const RssiFilterCount& e) { return e.seen == 0; });
  return kicked;
}

// While the saved configuration is being replayed the lower bound is the driver's, the same one
// _swRssiFilterSetWireless applies; afterwards typed values are held to the command line's own
// minimum. Both ends are inclusive.
bool rssiFilterCliThresholdOk(int32_t threshold, bool configRestored) {
  const int32_t min = configRestored ? RSSI_FILTER_CLI_MIN : RSSI_FILTER_DRIVER_MIN;
  return threshold >= min && threshold <= RSSI_FILTER_MAX;
}

int swRssiFilterInit() {
  // The bitwise or makes both calls run even if the first fails. A failure here is logged and
  // makes the final result -1, but the table and the thread are still created.
  const int rc = ucRssiFilterInit() | rssiFilterRegisterNames();
  if (rc != 0) syslogAdd(LOG_INIT_FAILED);
  if (!gCounts && !(gCounts = rssiFilterCountTableNew())) {
    RSSI_ERROR("rssiFilterCountArray malloc failed.");
    syslogAdd(LOG_INIT_FAILED);
    return -1;
  }
  // Started last, because the thread uses gCounts from its first cycle without any lock.
  if (pal_thread_create("rssiFilterTask", 4096, 180, swRssiFilterThread, nullptr) != 0) {
    RSSI_ERROR("create RSSI filter thread failed.");
    syslogAdd(LOG_INIT_FAILED);
    return -1;
  }
  syslogAdd(LOG_INIT_OK);
  return rc != 0 ? -1 : 0;
}
