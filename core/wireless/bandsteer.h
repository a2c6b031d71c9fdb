// Band steering: one device-wide record of the driver's steering of dual-band
// clients. "ucBandSteer" is the store, "swBandSteer" checks and pushes a changed
// record through the wireless adapter, then the IMI names.
#pragma once

#include <cstdint>

#include "platform/imi/imi.h"

struct ucBandSteerCfg {
  uint32_t enable;     // on when non-zero
  uint8_t threshold;   // connection threshold, 2..40
  uint8_t gap;         // difference threshold, 1..8
  uint8_t maxReject;   // 0..100
  bool operator==(const ucBandSteerCfg&) const = default;
};

// Factory values: off, 20, 4, 10.
constexpr ucBandSteerCfg kBandSteerFactory{0, 20, 4, 10};

// ---- Store ("ucBandSteer") ---------------------------------------------------
// Creates "ucBandSteer_mutex" and the record with factory values. 0 or -1.
int ucBandSteerInit();
int ucBandSteer_setFactory();
// Whole copies in and out; -1 for a null argument or before ucBandSteerInit.
int ucBandSteerSetConfig(const ucBandSteerCfg* cfg);
int ucBandSteerGetConfig(ucBandSteerCfg* out);
// The running-configuration lines of the values that differ from factory. 0 or -1.
int ucBandSteer_setCfg(imi_conn_env* env);

// ---- Apply side ("swBandSteer") ----------------------------------------------
// The store, the names, then the stored record to the driver; the OR of the four. 0 or -1.
int swBandSteerInit();
int swBandSteerGetConfig(ucBandSteerCfg* out);
// Refuses values out of range; pushes the record to the driver only when it
// differs from the stored one, and stores it in any case. 0 or -1.
int swBandSteerSetConfig(const ucBandSteerCfg* cfg);
// The stored record to the driver: the OR of the four adapter results.
int bandSteerDefaultSet();

// ---- Names -----------------------------------------------------------------
int imi_cli_bandsteer_config_get(imi_conn_env* env, imi_param_t* params);
int imi_cli_bandsteer_enable(imi_conn_env* env, imi_param_t* params);
int imi_cli_bandsteer_threshold(imi_conn_env* env, imi_param_t* params);
int imi_cli_bandsteer_noThreshold(imi_conn_env* env, imi_param_t* params);
int imi_cli_bandsteer_gap(imi_conn_env* env, imi_param_t* params);
int imi_cli_bandsteer_noGap(imi_conn_env* env, imi_param_t* params);
int imi_cli_bandsteer_maxreject(imi_conn_env* env, imi_param_t* params);
int imi_cli_bandsteer_noMaxreject(imi_conn_env* env, imi_param_t* params);
int imi_cli_bandsteer_show(imi_conn_env* env, imi_param_t* params);
int imi_zor_bandsteer_get(imi_conn_env* env, imi_param_t* params);
int imi_zor_bandsteer_set(imi_conn_env* env, imi_param_t* params);
// The CLI names with the producer, then the controller names. 0 or -1 each.
int bandSteerRegisterCliNames();
int bandSteerRegisterZorNames();
