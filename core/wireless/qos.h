// The WMM module: per radio the WMM, U-APSD and no-ack switches and the EDCA
// parameters of both sides. "ucQos" is the store, "swQos" the apply side (the
// radio module's swRadioQosSet drives the chipset), then the IMI names.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/adapters/wlan/adwlan.h"  // WmmEdcaParam
#include "platform/imi/imi.h"

struct WmmCfg {
  uint32_t radioIdx;  // radio number, 2.4 GHz radios first
  uint32_t wmm;       // 1 on, 0 off
  uint32_t uapsd;
  uint32_t noAck;
  // Entries 0-3: the access point's queues 0-3 (best effort, background, video,
  // voice); entries 4-7: the same queues as advertised to stations.
  WmmEdcaParam edca[2 * WLAN_WMM_AC_MAX];
  // Byte-wise: the record has no padding (its size below).
  bool operator==(const WmmCfg& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
static_assert(sizeof(WmmCfg) == 80);

// The factory record of radio number `radioIdx`.
WmmCfg qosFactoryRecord(uint32_t radioIdx);

// One parameter string of the web and controller sets: exactly four decimal
// integers "aifs cwmin cwmax txop" separated by blanks, each 0..65535. Anything
// else (a sign, a fifth number, a letter, a value too large) gives nothing.
std::optional<WmmEdcaParam> qosParseEdcaText(std::string_view text);

// ---- Store ("ucQos") ---------------------------------------------------------
// Creates "ucQos_mutex", the block of one record per radio, factory values. 0 or -1.
int ucQosInit();
// Factory record in every slot. 0 or -1.
int ucQos_setFactory();
// Whole copies in and out by radioIdx. 0, or -1 for a null record or a radio this product lacks.
int ucQosSetWmmCfg(const WmmCfg* cfg);
int ucQosGetWmmCfg(WmmCfg* cfg);
// The running-configuration block of one radio: its "interface dot11radio" header,
// the lines whose values differ from factory, "#". 0, or -1 for a radio this product lacks.
int ucQos_setCfg(imi_conn_env* env, uint32_t radioIdx);

// ---- Apply side ("swQos") ----------------------------------------------------
// The store and the names; nothing reaches the driver. 0 or -1.
int swQosInit();
// The record to the driver (a restart of its radio), then into the store. 0 or -1.
int swQosSetWmmCfg(const WmmCfg* cfg);
int swQosGetWmmCfg(WmmCfg* cfg);

// ---- Names (registered by swQosInit) -----------------------------------------
int imi_cli_qos_config_get(imi_conn_env* env, imi_param_t* params);
int imi_cli_qosEnable(imi_conn_env* env, imi_param_t* params);
int imi_cli_qosApEdcaAifs(imi_conn_env* env, imi_param_t* params);
int imi_cli_qosApEdcaCW(imi_conn_env* env, imi_param_t* params);
int imi_cli_qosApEdcaMaxburst(imi_conn_env* env, imi_param_t* params);
int imi_cli_qosStaEdcaAifs(imi_conn_env* env, imi_param_t* params);
int imi_cli_qosStaEdcaCW(imi_conn_env* env, imi_param_t* params);
int imi_cli_qosStaEdcaTxoplimit(imi_conn_env* env, imi_param_t* params);
int imi_cli_qosNoAck(imi_conn_env* env, imi_param_t* params);
int imi_cli_qosUapsd(imi_conn_env* env, imi_param_t* params);
int imi_cli_showQos(imi_conn_env* env, imi_param_t* params);
int imi_http_qosGet(imi_conn_env* env, imi_param_t* params);
int imi_http_qosSet(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_qosGet(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_qosSet(imi_conn_env* env, imi_param_t* params);
// Registers the names above and the producer in the order start-up needs. 0 or -1.
int qosRegisterNames();
