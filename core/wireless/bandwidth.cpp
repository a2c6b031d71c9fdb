// Per-SSID rate limits ("bandwidth"): the CLI and controller names that write
// them into the SSID store, and the driver command of one SSID. No data of its
// own: the SSID store's mutex guards every copy.
#include "core/wireless/bandwidth.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/radio_id.h"
#include "core/system/sys_debug.h"
#include "core/wireless/mssid_priv.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

// Moves rate limits from a request into an SSID's stored record, and from the record to the
// driver. Both setters build a BandWidthCtrlItem and pass it to swBandWidthToSSID, which fetches
// the stored record by radio and name and lays the limits over it; ucMssidSetConfig then saves the
// whole record. The controller's path goes on to swBandWidthCtrlSetByIfname, which sends the
// limits of an enabled SSID, whereas the CLI path refuses an enabled SSID and only stores.
enum : LogId {
  LOG_LIMIT_INIT_OK = 0x61500001,
  LOG_LIMIT_SET = 0x61540002,
  LOG_LIMIT_FAILED = 0x31541003,
};

// A refusal's cause on stdout while the "bandwidth" switch is on.
void refused(const char* text, adwlan::Where at = adwlan::Where::here()) {
  if (sysDebugIsOn("bandwidth")) printf("<bandWidthCtrl>[debug]%s(): %d  -> %s\r\n", at.func, at.line, text);
}

struct JsonFree {
  void operator()(cJSON* p) const { cJSON_Delete(p); }
};

}  // namespace

int swBandWidthCtrlSetByIfname(const MssidConfig* ssid) {
  if (ssid == nullptr) return -1;
  if (ssid->status != 1) return 0;
  // Only 1 turns the limit on; with any other value the driver is sent 0 for both directions,
  // whatever limits the record still holds.
  const bool on = ssid->rateLimit == 1;
  const std::string up = std::to_string(on ? ssid->upLimit : 0u);
  const std::string down = std::to_string(on ? ssid->downLimit : 0u);
  const int rc = adWlanBssBandWidth(ssid->bssif, up.c_str(), down.c_str());
  syslogAdd(rc == 0 ? LOG_LIMIT_SET : LOG_LIMIT_FAILED, ssid->essid,
            radioIdBand(ssid->radioID) == RADIO_BAND_2G ? "2.4G" : "5G", static_cast<int>(ssid->upLimit),
            static_cast<int>(ssid->downLimit));
  return rc;
}

int swBandWidthToSSID(const BandWidthCtrlItem* item, MssidConfig* ssid) {
  if (item == nullptr || ssid == nullptr) return -1;
  // Radio and name are the search key and must be in place before the lookup fills in the rest.
  // The limits are set after it, so that the stored ones do not replace them.
  ssid->radioID = static_cast<uint8_t>(item->radioID & 0xff);
  mssid::copyText(ssid->essid, sizeof ssid->essid, item->ssidName);
  if (!radioIdValid(ssid->radioID) || swMssidGetConfigByEssid(ssid) != 0) return -1;
  ssid->rateLimit = item->enable;
  ssid->upLimit = item->upLimit;
  ssid->downLimit = item->downLimit;
  return 0;
}

int l_handleBandWidthCtrlOneItem(const cJSON* json) {
  BandWidthCtrlItem item{};
  const cJSON* enable = cJSON_GetObjectItem(json, "enable");
  if (enable == nullptr) {
    refused("item is error");
    return -1;
  }
  // The controller sends a boolean; a number counts by its value, anything else as off.
  item.enable = cJSON_IsTrue(enable) || (cJSON_IsNumber(enable) && enable->valuedouble != 0) ? 1 : 0;
  const cJSON* down = cJSON_GetObjectItem(json, "downLimit");
  const cJSON* up = cJSON_GetObjectItem(json, "upLimit");
  const cJSON* radio = cJSON_GetObjectItem(json, "radioId");
  const cJSON* name = cJSON_GetObjectItem(json, "ssidName");
  // cJSON_IsNumber is false for null too, so a missing key and one of the wrong type end in the
  // same refusal.
  if (!cJSON_IsNumber(down)) {
    refused("downLimit is error");
    return -1;
  }
  if (!cJSON_IsNumber(up)) {
    refused("upLimit is error");
    return -1;
  }
  // Bounded as a double, before the conversion to int further down, which is undefined for values
  // an int cannot hold.
  if (!cJSON_IsNumber(radio) || radio->valuedouble < 0 || radio->valuedouble > 255) {
    refused("radioId is error");
    return -1;
  }
  if (!cJSON_IsString(name) || name->valuestring == nullptr || strlen(name->valuestring) > WLAN_MAX_ESSID_LEN) {
    refused("item is error");
    return -1;
  }
  // Out-of-range numbers end at the limits of a u32, never beyond.
  auto u32 = [](double v) { return v <= 0 ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v); };
  // valuedouble is read because valueint stops at 2147483647: 3000000000 arrives whole, -5 becomes
  // 0 and 5000000000 becomes 4294967295.
  item.downLimit = u32(down->valuedouble);
  item.upLimit = u32(up->valuedouble);
  const int n = static_cast<int>(radio->valuedouble);
  // A number of getRadioNum() or more gives a radio no SSID has.
  item.radioID = n < getRadioNum() ? radioNumToRadioId(n, getRadioNum2g()) : 0;
  mssid::copyText(item.ssidName, sizeof item.ssidName, name->valuestring);
  MssidConfig ssid{};
  // Stored first, then applied: when the driver fails, the call answers -1 but the new limits stay
  // in the store.
  if (swBandWidthToSSID(&item, &ssid) != 0 || ucMssidSetConfig(&ssid) != 0) return -1;
  return swBandWidthCtrlSetByIfname(&ssid) == 0 ? 0 : -1;
}

int imi_keltocs_bandWidthSet(imi_conn_env*, imi_param_t* params) {
  const char* text = nullptr;
  if (imi_param_get_ptr(params, "bandWidthCtrlItem", &text) != 0 || text == nullptr || *text == '\0') return -1;
  std::unique_ptr<cJSON, JsonFree> json(cJSON_Parse(text));
  // Text that parses but is no object, such as 5, passes here and is refused later for its missing
  // enable.
  if (!json) return -1;
  return l_handleBandWidthCtrlOneItem(json.get());
}

int imi_cli_mssid_bandWidthCtrlSet(imi_conn_env* env, imi_param_t* params) {
  const char* ssid = nullptr;
  int32_t status = 0, down = 0, up = 0, port = 0;
  if (imi_param_get_ptr(params, "ssid", &ssid) != 0 || ssid == nullptr) return -1;
  if (imi_param_get_int(params, "status", &status) != 0) return -1;
  if (imi_param_get_int(params, "downLimit", &down) != 0) {
    refused("unable to get cli downLimit\n");
    return -1;
  }
  if (imi_param_get_int(params, "upLimit", &up) != 0) {
    refused("unable to get cli upLimit\n");
    return -1;
  }
  if (imi_param_get_int(params, "radioPort", &port) != 0) return -1;
  BandWidthCtrlItem item{};
  item.enable = static_cast<uint32_t>(status);
  item.downLimit = static_cast<uint32_t>(down);
  item.upLimit = static_cast<uint32_t>(up);
  // Used as the radio ID itself, unlike the controller's radioId, which is a number that
  // radioNumToRadioId converts.
  item.radioID = port;
  mssid::copyText(item.ssidName, sizeof item.ssidName, ssid);
  MssidConfig cfg{};
  if (swBandWidthToSSID(&item, &cfg) != 0) return -1;
  // This status is the stored record's, read by the lookup, not the status parameter, which went
  // into enable.
  if (cfg.status == 1) {
    imi_printf(env, "ssid is enable, please disable it first\n");
    return -1;
  }
  // No driver command follows: the SSID is not enabled here, and swBandWidthCtrlSetByIfname would
  // send nothing for it.
  return ucMssidSetConfig(&cfg);
}

int swBandWidthCtrlInit() {
  imi_function_register(1, "imi_cli_mssid_bandWidthCtrlSet", imi_cli_mssid_bandWidthCtrlSet);
  imi_function_register(1, "imi_keltocs_bandWidthSet", imi_keltocs_bandWidthSet);
  syslogAdd(LOG_LIMIT_INIT_OK);
  return 0;
}
