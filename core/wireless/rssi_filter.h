// The RSSI filter: per radio a switch and a signal threshold. While on, the
// driver ignores weaker management frames and the thread "rssiFilterTask"
// disconnects stations that stay weaker for five samples in a row.
// "ucRssiFilter" is the store, "swRssiFilter" the driver step and the thread,
// then the IMI names.
#pragma once

#include <cstdint>
#include <memory>

#include "core/wireless/mssid.h"  // MssidStaTable
#include "platform/imi/imi.h"

struct RssiFilterCfg {
  uint32_t enable;    // 0 off, non-zero on
  uint32_t radio;     // radio index, 2.4 GHz radios first; the record's slot
  int32_t threshold;  // dBm
};
static_assert(sizeof(RssiFilterCfg) == 12);

constexpr int32_t RSSI_FILTER_FACTORY_THRESHOLD = -95;
// Typed thresholds; the driver step takes -200..0 while the filter is on.
constexpr int32_t RSSI_FILTER_CLI_MIN = -95, RSSI_FILTER_DRIVER_MIN = -200, RSSI_FILTER_MAX = 0;
// Weak samples in a row before the kick, and the pause between cycles.
constexpr uint32_t RSSI_FILTER_KICK_COUNT = 5;
constexpr int RSSI_FILTER_CYCLE_SECONDS = 3;

// One station counted by the thread: weak samples in a row so far.
struct RssiFilterCount {
  uint8_t mac[6];
  uint8_t pad[2];
  uint32_t radio;  // 0: the 2.4 GHz radio, 1: the 5 GHz radio
  uint32_t count;  // 1 to 4
  uint32_t seen;   // 1 when touched in the current cycle
};
static_assert(sizeof(RssiFilterCount) == 20);

// Entries 0 .. num - 1 in use, in no order; room for getRadioMaxSta() * getRadioNum().
struct RssiFilterCountArray {
  uint32_t num;
  RssiFilterCount rssiFilterCount[];
};
struct RssiFilterPalFree {
  void operator()(void* p) const;
};
using RssiFilterCountPtr = std::unique_ptr<RssiFilterCountArray, RssiFilterPalFree>;
// A zeroed count table with the room above (tag "rssiFilter"), or null.
RssiFilterCountPtr rssiFilterCountTableNew();

// ---- Store ("ucRssiFilter") -------------------------------------------------
// Creates "ucRssiFilter_mutex", the block of one record per radio, factory values. 0 or -1.
int ucRssiFilterInit();
int ucRssiFilter_setFactory();
// By the record's radio; -1 for null or a radio this product lacks.
int ucRssiFilterGetCfg(RssiFilterCfg* cfg);
int ucRssiFilterSetCfg(const RssiFilterCfg* cfg);

// ---- Apply side ("swRssiFilter") --------------------------------------------
int swRssiFilterGetCfg(RssiFilterCfg* cfg);
// The driver step, then the store. 0 or -1 (nothing stored when the driver step refuses).
int swRssiFilterSetCfg(const RssiFilterCfg* cfg);
// The driver's filter of the record's radio: "filt_rx_mgmt_rssi" on with the
// fifteen threshold values, or off. -1 for a radio this product lacks or, with
// the filter on, a threshold outside -200..0.
int _swRssiFilterSetWireless(const RssiFilterCfg* cfg);
// Store, names, count table and thread. The OR of the store and the names,
// or -1 when the count table or the thread cannot be had.
int swRssiFilterInit();

// One cycle of the thread against the station table: counts weak samples,
// disconnects at the fifth, forgets stations not seen weak. `sta` has room for
// getRadioMaxSta() * getRadioNum() rows. Gives the number of stations
// disconnected, or -1 when no filter is on (no station is read then).
int rssiFilterCycle(RssiFilterCountArray* counts, MssidStaTable* sta);
// The typed threshold check: -95..0, or -200..0 while the saved configuration
// is replayed (a controller's threshold saved while the filter was on comes back).
bool rssiFilterCliThresholdOk(int32_t threshold, bool configRestored);

// ---- Names ----------------------------------------------------------------
int imi_cli_rssiFilter_config_get(imi_conn_env* env, imi_param_t* params);
int imi_cli_rssiFilterEnable(imi_conn_env* env, imi_param_t* params);
int imi_cli_rssiFilterThreshold(imi_conn_env* env, imi_param_t* params);
int imi_cli_showRssiFilter(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_rssiFilterSet(imi_conn_env* env, imi_param_t* params);
// The controller name, the producer and the CLI names. 0 or -1.
int rssiFilterRegisterNames();
