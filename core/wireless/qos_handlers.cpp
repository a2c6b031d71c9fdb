// The WMM names of the CLI, the web server and the controller, and the
// running-configuration producer. Every value is checked whole before it is
// narrowed; a refused request reaches neither the driver nor the store.
#include <cjson/cJSON.h>

#include <array>
#include <cstdio>
#include <string>

#include "common/logid.h"
#include "common/radio_id.h"
#include "core/framework/running_config.h"
#include "core/wireless/qos.h"
#include "core/wireless/radio.h"
#include "core/wireless/wireless_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

// Answers the CLI, web and controller requests for a radio's WMM record and prints the WMM part of
// the running configuration. A CLI setter reads the whole record through swQosGetWmmCfg, changes
// one setting and hands the record to swQosSetWmmCfg; small constexpr tables tell the shared
// setEdca and setSwitch which field, parameter name and log ids to use. The web and controller
// sets build their record from the request in requestedRecord and apply it through applyRequest,
// and both replies take their keys from kKeyRows. No state is kept here between calls.
// qosRegisterNames makes the handlers known by name.
constexpr int kGroup = 1;
constexpr int kProducerModule = 4;
constexpr int kProducerPriority = 50;
constexpr int kWebApplied = 17893;

constexpr LogId LOG_WMM_ON = 0x51100003, LOG_WMM_OFF = 0x51100004;
constexpr LogId LOG_AP_EDCA_OK = 0x61100005, LOG_AP_EDCA_FAILED = 0x31100006;
constexpr LogId LOG_STA_EDCA_OK = 0x61100007, LOG_STA_EDCA_FAILED = 0x31100008;
constexpr LogId LOG_NOACK_ON = 0x61100009, LOG_NOACK_OFF = 0x6110000a;
constexpr LogId LOG_UAPSD_ON = 0x6110000b, LOG_UAPSD_OFF = 0x6110000c;
constexpr LogId LOG_SET_OK = 0x6110000d, LOG_SET_FAILED = 0x3110000e;

constexpr uint32_t kAbsent = UINT32_MAX;  // preset of a parameter the request must carry

// The getter's return code is not looked at: a value it does not write stays kAbsent, 4294967295,
// which fails the upper limit of each caller (65535, the queue count, 1 or the radio count). One
// range check thus covers a missing parameter and one that is too large.
uint32_t uintParam(const imi_param_t* params, const char* name) {
  uint32_t v = kAbsent;
  imi_param_get_uint(params, name, &v);
  return v;
}

// ---- CLI setters ------------------------------------------------------------------

// Which value of a queue's EDCA entry a setter writes.
enum class EdcaField { Aifs, Cw, Txop };

// Lets one function serve six commands. setEdca computes the entry as side * WLAN_WMM_AC_MAX +
// queue, so the two side constants must be 0 and 1 to match the layout of WmmCfg::edca.
struct EdcaSetter {
  int side;  // WLAN_WMM_TYPE_AP or WLAN_WMM_TYPE_STA
  EdcaField field;
  const char* param;   // the value ("cwmin" for Cw)
  const char* param2;  // "cwmax" for Cw
};

constexpr EdcaSetter kApAifs{WLAN_WMM_TYPE_AP, EdcaField::Aifs, "aifs", nullptr};
constexpr EdcaSetter kApCw{WLAN_WMM_TYPE_AP, EdcaField::Cw, "cwmin", "cwmax"};
// The same field, txop, is called "maxburst" on the access point side and "txoplimit" on the
// station side.
constexpr EdcaSetter kApTxop{WLAN_WMM_TYPE_AP, EdcaField::Txop, "maxburst", nullptr};
constexpr EdcaSetter kStaAifs{WLAN_WMM_TYPE_STA, EdcaField::Aifs, "aifs", nullptr};
constexpr EdcaSetter kStaCw{WLAN_WMM_TYPE_STA, EdcaField::Cw, "cwmin", "cwmax"};
constexpr EdcaSetter kStaTxop{WLAN_WMM_TYPE_STA, EdcaField::Txop, "txoplimit", nullptr};

// A value the 16-bit field holds; false with the CLI's line.
bool edcaValue(imi_conn_env* env, const imi_param_t* params, const char* name, uint16_t* out) {
  const uint32_t v = uintParam(params, name);
  // Compared while still 32 bits wide: 65536 narrowed first would become 0 and pass as a valid
  // value.
  if (v > UINT16_MAX) {
    imi_print(env, " Invalid value, the range is 0-65535.\r\n");
    return false;
  }
  *out = static_cast<uint16_t>(v);
  return true;
}

// Reads the stored record, changes one entry and writes the whole record back, so the driver gets
// the untouched settings again with the new one. All checks come before swQosSetWmmCfg because
// that call takes the radio down.
int setEdca(imi_conn_env* env, const imi_param_t* params, const EdcaSetter& s) {
  WmmCfg cfg{};
  if (!wl::radioOfPort(env, params, &cfg.radioIdx)) return -1;
  if (swQosGetWmmCfg(&cfg) != 0) {
    imi_print(env, " Set qos AP-EDCA parameters failed.\r\n");
    return -1;
  }
  const uint32_t queue = uintParam(params, "queue");
  // Guards the array index below. A missing queue arrives as kAbsent and is refused here too.
  if (queue >= WLAN_WMM_AC_MAX) {
    imi_print(env, " Invalid queue.\r\n");
    return -1;
  }
  uint16_t v = 0, v2 = 0;
  // Both contention window values are read before either is written; param2 is null for the
  // setters with a single value, which skips the second read.
  if (!edcaValue(env, params, s.param, &v) || (s.param2 && !edcaValue(env, params, s.param2, &v2))) return -1;
  WmmEdcaParam& e = cfg.edca[s.side * WLAN_WMM_AC_MAX + queue];
  // A reference into the local record, so writing through it edits what will be sent. Station side
  // (1) and video (queue 2) give entry 1 * 4 + 2 = 6.
  const WmmEdcaParam before = e;
  switch (s.field) {
    case EdcaField::Aifs: e.aifs = v; break;
    case EdcaField::Cw:
      e.cwmin = v;
      e.cwmax = v2;
      break;
    case EdcaField::Txop: e.txop = v; break;
  }
  // An unchanged entry ends here with success, which spares the clients a radio restart. Setting
  // aifs 3 on a queue that already has 3 sends nothing and logs nothing.
  if (e.aifs == before.aifs && e.cwmin == before.cwmin && e.cwmax == before.cwmax && e.txop == before.txop) return 0;
  const bool ap = s.side == WLAN_WMM_TYPE_AP;
  if (swQosSetWmmCfg(&cfg) != 0) {
    imi_print(env, " Set qos AP-EDCA parameters failed.\r\n");
    syslogAdd(ap ? LOG_AP_EDCA_FAILED : LOG_STA_EDCA_FAILED);
    return -1;
  }
  syslogAdd(ap ? LOG_AP_EDCA_OK : LOG_STA_EDCA_OK);
  return 0;
}

// The wireless modes that need WMM, with the refusal of each.
const char* wmmNeededBy(uint8_t mode) {
  switch (mode) {
    case RADIO_MODE_N: return " WMM can not be disabled when the wireless mode is 802.11n only.\r\n";
    case RADIO_MODE_AC:
    case RADIO_MODE_NAC: return " WMM can not be disabled when the wireless mode is 802.11ac only or 802.11n/ac mixed.\r\n";
    default: return nullptr;
  }
}

// The pointer to member selects which of the three on/off fields of WmmCfg setSwitch reads,
// compares and writes.
struct SwitchSetter {
  uint32_t WmmCfg::*field;
  const char* param;
  LogId on, off;
};
constexpr SwitchSetter kWmmSwitch{&WmmCfg::wmm, "qos-enable", LOG_WMM_ON, LOG_WMM_OFF};
constexpr SwitchSetter kNoAckSwitch{&WmmCfg::noAck, "noAck", LOG_NOACK_ON, LOG_NOACK_OFF};
constexpr SwitchSetter kUapsdSwitch{&WmmCfg::uapsd, "uapsd", LOG_UAPSD_ON, LOG_UAPSD_OFF};

int setSwitch(imi_conn_env* env, const imi_param_t* params, const SwitchSetter& s) {
  WmmCfg cfg{};
  if (!wl::radioOfPort(env, params, &cfg.radioIdx)) return -1;
  if (swQosGetWmmCfg(&cfg) != 0) {
    imi_print(env, " Set qos failed.\r\n");
    return -1;
  }
  // 0 or 1 only: another value would replay as 1 and the driver takes none but these.
  const uint32_t v = uintParam(params, s.param);
  if (v > 1) {
    imi_print(env, " Invalid value, 0 or 1.\r\n");
    return -1;
  }
  if (cfg.*s.field == v) return 0;
  // Only switching WMM off depends on the wireless mode, so the radio's record is fetched for this
  // case alone.
  if (s.field == &WmmCfg::wmm && v == 0) {
    int32_t port = 0;
    imi_param_get_int(params, "radioPort", &port);
    RadioConfig radio{};
    // The radio module finds its records by radioID, which is what radioPort carries; cfg.radioIdx
    // is a running number and would name the wrong radio here.
    radio.radioID = static_cast<uint8_t>(port);
    if (swRadioGetConfig(&radio) != 0) {
      imi_print(env, " Set qos failed.\r\n");
      return -1;
    }
    if (const char* refusal = wmmNeededBy(radio.mode)) {
      imi_print(env, refusal);
      // A refusal because of the mode counts as an answered command: the text is printed and 0
      // returned, with driver, store and log untouched.
      return 0;
    }
  }
  cfg.*s.field = v;
  if (swQosSetWmmCfg(&cfg) != 0) {
    imi_print(env, " Set qos failed.\r\n");
    return -1;
  }
  syslogAdd(v != 0 ? s.on : s.off);
  return 0;
}

// ---- Show -----------------------------------------------------------------------

constexpr std::array<const char*, WLAN_WMM_AC_MAX> kQueueLabel = {"Data 2(Best Effort)", "Data 3(Background)",
                                                                  "Data 1(Video)", "Data 0(Voice)"};
// Rows of the show text and of the replies: voice, video, best effort, background.
constexpr std::array<int, WLAN_WMM_AC_MAX> kShowOrder = {WLAN_WMM_AC_VO, WLAN_WMM_AC_VI, WLAN_WMM_AC_BE,
                                                         WLAN_WMM_AC_BK};

const char* onOff(uint32_t v, const char* on, const char* off) { return v == 1 ? on : off; }

// `side` must point at the first of four consecutive entries, either edca[0] or
// edca[WLAN_WMM_AC_MAX], because it is indexed by queue number.
void printEdcaTable(imi_conn_env* env, const char* title, const WmmEdcaParam* side) {
  const char* head = "%-20s\t%-5s\t%-8s\t%-8s\t%-10s\r\n";
  imi_print(env, title);
  imi_printf(env, head, "Queue", "AIFS", "Min-CW", "Max-CW", "Max-Burst");
  imi_printf(env, head, "-----", "----", "------", "------", "---------");
  // The order holds queue numbers, not row numbers, so the same q picks the label and the entry:
  // the first row is queue 3, voice.
  for (int q : kShowOrder)
    imi_printf(env, "%-20s\t%-5d\t%-8d\t%-8d\t%-10d\r\n", kQueueLabel[q], side[q].aifs, side[q].cwmin, side[q].cwmax,
               side[q].txop);
}

// ---- Web and controller ---------------------------------------------------------

// One row of the replies and of the set's parameter strings, in reply order.
struct KeyRow {
  int entry;        // index into WmmCfg::edca
  const char* web;  // "ap_vo": "ap_vo_aifs" ... "ap_vo_parameters"
  const char* ctl;  // "apVo": "apVoAifs" ...
};
// An entry is the queue number, plus 4 for the station side: station voice is 4 + 3 = 7. The row
// order is also the order in which requestedRecord reads the strings, so the first bad one ends
// the request.
constexpr std::array<KeyRow, 2 * WLAN_WMM_AC_MAX> kKeyRows = {{
    {3, "ap_vo", "apVo"},
    {2, "ap_vi", "apVi"},
    {0, "ap_be", "apBe"},
    {1, "ap_bk", "apBk"},
    {7, "sta_vo", "staVo"},
    {6, "sta_vi", "staVi"},
    {4, "sta_be", "staBe"},
    {5, "sta_bk", "staBk"},
}};

// The four values of an entry under the names of one reply.
void addEntry(cJSON* obj, const KeyRow& row, const WmmEdcaParam& e, bool web) {
  // The side decides the name of the txop key. Entry 7 gives "sta_vo_txopLimit" on the web and
  // "staVoTxopLimit" for the controller, entry 3 gives "ap_vo_maxBurst" and "apVoMaxBurst".
  const bool ap = row.entry < WLAN_WMM_AC_MAX;
  const std::string base = web ? row.web : row.ctl;
  const char* const names[2][4] = {{"_aifs", "_cwmin", "_cwmax", ap ? "_maxBurst" : "_txopLimit"},
                                   {"Aifs", "CwMin", "CwMax", ap ? "MaxBurst" : "TxopLimit"}};
  // Must stay in the order of the names above, since both are read with the same index.
  const uint16_t values[4] = {e.aifs, e.cwmin, e.cwmax, e.txop};
  for (int i = 0; i < 4; ++i) cJSON_AddNumberToObject(obj, (base + names[web ? 0 : 1][i]).c_str(), values[i]);
}

// Sends the result code in every reply it can build; the settings follow for rc 0, while a failed
// request gets an empty "data" object.
void printWebReply(imi_conn_env* env, const WmmCfg& cfg, int rc) {
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) {
    printf("[%s:%d]root is NULL.\r\n", __func__, __LINE__);
    return;
  }
  cJSON_AddNumberToObject(root, "error", rc);
  cJSON_AddBoolToObject(root, "success", rc == 0);
  cJSON* data = cJSON_AddObjectToObject(root, "data");
  if (data == nullptr) {
    printf("[%s:%d]data is NULL.\r\n", __func__, __LINE__);
    // Objects added to root belong to it, so deleting root on each way out frees the whole tree.
    cJSON_Delete(root);
    return;
  }
  if (rc == 0) {
    for (const KeyRow& row : kKeyRows) addEntry(data, row, cfg.edca[row.entry], true);
    cJSON_AddStringToObject(data, "wmm_enable", onOff(cfg.wmm, "on", "off"));
    cJSON_AddStringToObject(data, "noAck_enable", onOff(cfg.noAck, "on", "off"));
    cJSON_AddStringToObject(data, "uapsd_enable", onOff(cfg.uapsd, "on", "off"));
  }
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// The record a web or controller set asks for; nullopt when the request is
// refused as a whole: a switch other than 0 or 1, or a parameter string
// missing or not four numbers of 0..65535.
std::optional<WmmCfg> requestedRecord(const imi_param_t* params) {
  // Starts from zeros, so a radioIdx the getter does not write means radio 0, and a wmm_enable it
  // does not write means off.
  WmmCfg cfg{};
  imi_param_get_uint(params, "radioIdx", &cfg.radioIdx);
  imi_param_get_uint(params, "wmm_enable", &cfg.wmm);
  if (cfg.wmm > 1) return std::nullopt;
  if (cfg.wmm == 0) {
    // Only the switch changes: the driver gets it alone, the rest stays as stored.
    if (swQosGetWmmCfg(&cfg) != 0) return std::nullopt;
    // The read above replaced the whole record, including the requested switch, so the 0 has to be
    // set again.
    cfg.wmm = 0;
    return cfg;
  }
  for (const KeyRow& row : kKeyRows) {
    const char* text = nullptr;
    // Builds names such as "ap_vo_parameters". All eight strings are required when WMM is on,
    // since this record is not filled from the store and a skipped entry would be sent as zeros.
    if (imi_param_get_ptr(params, (std::string(row.web) + "_parameters").c_str(), &text) != 0) return std::nullopt;
    const auto e = qosParseEdcaText(text);
    if (!e) return std::nullopt;
    cfg.edca[row.entry] = *e;
  }
  imi_param_get_uint(params, "noAck_enable", &cfg.noAck);
  imi_param_get_uint(params, "uapsd_enable", &cfg.uapsd);
  if (cfg.noAck > 1 || cfg.uapsd > 1) return std::nullopt;
  return cfg;
}

// The set of both roads: the record it applied (or tried to) and 0 or -1.
int applyRequest(const imi_param_t* params, WmmCfg* applied) {
  const auto cfg = requestedRecord(params);
  const int rc = cfg && swQosSetWmmCfg(&*cfg) == 0 ? 0 : -1;
  // The record is handed out even if applying it failed. After a refusal there is none, and
  // *applied keeps the caller's zeros.
  if (cfg) *applied = *cfg;
  syslogAdd(rc == 0 ? LOG_SET_OK : LOG_SET_FAILED);
  return rc;
}

}  // namespace

int imi_cli_qos_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1;
  imi_param_get_int(params, "config_type", &type);
  // Other configuration types are refused with -1 and no output.
  if (type != RUN_CFG_MAIN) return -1;
  for (int i = 0; i < getRadioNum(); ++i) {
    // The blocks are printed radio by radio, so a failure stops the loop with the earlier blocks
    // already written.
    if (ucQos_setCfg(env, static_cast<uint32_t>(i)) != 0) {
      imi_print(env, " Get wmm config failed.\r\n");
      return -1;
    }
  }
  return 0;  // each block ends with its own "#"
}

int imi_cli_qosEnable(imi_conn_env* env, imi_param_t* params) { return setSwitch(env, params, kWmmSwitch); }
int imi_cli_qosApEdcaAifs(imi_conn_env* env, imi_param_t* params) { return setEdca(env, params, kApAifs); }
int imi_cli_qosApEdcaCW(imi_conn_env* env, imi_param_t* params) { return setEdca(env, params, kApCw); }
int imi_cli_qosApEdcaMaxburst(imi_conn_env* env, imi_param_t* params) { return setEdca(env, params, kApTxop); }
int imi_cli_qosStaEdcaAifs(imi_conn_env* env, imi_param_t* params) { return setEdca(env, params, kStaAifs); }
int imi_cli_qosStaEdcaCW(imi_conn_env* env, imi_param_t* params) { return setEdca(env, params, kStaCw); }
int imi_cli_qosStaEdcaTxoplimit(imi_conn_env* env, imi_param_t* params) { return setEdca(env, params, kStaTxop); }
int imi_cli_qosNoAck(imi_conn_env* env, imi_param_t* params) { return setSwitch(env, params, kNoAckSwitch); }
int imi_cli_qosUapsd(imi_conn_env* env, imi_param_t* params) { return setSwitch(env, params, kUapsdSwitch); }

int imi_cli_showQos(imi_conn_env* env, imi_param_t* params) {
  WmmCfg cfg{};
  // Takes the radio number itself, not a port as the setters do. A missing one is kAbsent and
  // fails the next check.
  cfg.radioIdx = uintParam(params, "radioIdx");
  if (cfg.radioIdx >= static_cast<uint32_t>(getRadioNum())) {
    imi_print(env, " Invalid radio index.\r\n");
    return -1;
  }
  if (swQosGetWmmCfg(&cfg) != 0) {
    imi_print(env, " Get QoS configuration failed.\r\n");
    return -1;
  }
  imi_print(env, "\r\n");
  imi_printf(env, "Wi-Fi Multimedia(WMM): %s\r\n", onOff(cfg.wmm, "Enabled", "Disabled"));
  imi_print(env, "\r\n");
  printEdcaTable(env, "AP EDCA Parameters:\r\n", &cfg.edca[0]);
  imi_print(env, "\r\n");
  printEdcaTable(env, "Station EDCA Parameters:\r\n", &cfg.edca[WLAN_WMM_AC_MAX]);
  imi_print(env, "\r\n");
  imi_printf(env, "No Acknowledgement:\t\t\t\t%s\r\n", onOff(cfg.noAck, "Enabled", "Disabled"));
  imi_printf(env, "Unscheduled Automatic Power Save Delivery:\t%s\r\n", onOff(cfg.uapsd, "Enabled", "Disabled"));
  imi_print(env, "\r\n");
  return 0;
}

int imi_http_qosGet(imi_conn_env* env, imi_param_t* params) {
  WmmCfg cfg{};
  imi_param_get_uint(params, "radioIdx", &cfg.radioIdx);
  // printWebReply takes cfg by reference, so it sees the record that the get, run while the
  // arguments are evaluated, has filled in. Passing cfg by value would make the result depend on
  // evaluation order.
  printWebReply(env, cfg, swQosGetWmmCfg(&cfg) == 0 ? 0 : -1);
  return 0;
}

int imi_http_qosSet(imi_conn_env* env, imi_param_t* params) {
  WmmCfg applied{};
  const int rc = applyRequest(params, &applied);
  printWebReply(env, applied, rc);
  // The web caller gets the special code only after a successful set; failure is told by "error"
  // and "success" in the reply, and the return is 0.
  return rc == 0 ? kWebApplied : 0;
}

int imi_keltocs_qosGet(imi_conn_env* env, imi_param_t* params) {
  WmmCfg cfg{};
  imi_param_get_uint(params, "radioIdx", &cfg.radioIdx);
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) {
    printf("[%s:%d]root is NULL.\r\n", __func__, __LINE__);
    return 0;
  }
  // If the record cannot be read, the controller receives an empty object rather than zeros that
  // look like settings.
  if (swQosGetWmmCfg(&cfg) == 0) {
    cJSON_AddNumberToObject(root, "radioId", cfg.radioIdx);
    for (const KeyRow& row : kKeyRows) addEntry(root, row, cfg.edca[row.entry], false);
    cJSON_AddBoolToObject(root, "wmmEnable", cfg.wmm != 0);
    cJSON_AddBoolToObject(root, "noAckEnable", cfg.noAck != 0);
    cJSON_AddBoolToObject(root, "uapsdEnable", cfg.uapsd != 0);
  }
  imi_printJson(env, root);
  cJSON_Delete(root);
  return 0;
}

int imi_keltocs_qosSet(imi_conn_env*, imi_param_t* params) {
  WmmCfg applied{};
  // The controller gets the return code alone and no JSON, so the applied record is dropped.
  return applyRequest(params, &applied);
}

int qosRegisterNames() {
  int rc = 0;
  rc |= imi_function_register(kGroup, "imi_http_qosGet", imi_http_qosGet);
  rc |= imi_function_register(kGroup, "imi_http_qosSet", imi_http_qosSet);
  rc |= imi_function_register(kGroup, "imi_cli_qos_config_get", imi_cli_qos_config_get);
  // The producer is registered by its handler's name, so that name is registered first, one line
  // above.
  rc |= cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_qos_config_get", kProducerPriority);
  static constexpr std::pair<const char*, imi_handler_t> kCli[] = {
      {"imi_cli_qosEnable", imi_cli_qosEnable},
      {"imi_cli_qosApEdcaAifs", imi_cli_qosApEdcaAifs},
      {"imi_cli_qosApEdcaCW", imi_cli_qosApEdcaCW},
      {"imi_cli_qosApEdcaMaxburst", imi_cli_qosApEdcaMaxburst},
      {"imi_cli_qosStaEdcaAifs", imi_cli_qosStaEdcaAifs},
      {"imi_cli_qosStaEdcaCW", imi_cli_qosStaEdcaCW},
      {"imi_cli_qosStaEdcaTxoplimit", imi_cli_qosStaEdcaTxoplimit},
      {"imi_cli_qosNoAck", imi_cli_qosNoAck},
      {"imi_cli_qosUapsd", imi_cli_qosUapsd},
      {"imi_cli_showQos", imi_cli_showQos},
  };
  for (const auto& [name, fn] : kCli) rc |= imi_function_register(kGroup, name, fn);
  rc |= imi_function_register(kGroup, "imi_keltocs_qosGet", imi_keltocs_qosGet);
  rc |= imi_function_register(kGroup, "imi_keltocs_qosSet", imi_keltocs_qosSet);
  // The results are OR-ed so that one failure does not stop the later registrations; the mix of
  // codes is then reduced to -1.
  return rc != 0 ? -1 : 0;
}
