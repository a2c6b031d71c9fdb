// Status reads for the discovery and inform messages (operations 0, 36 to 44)
// and the portal revocation (45). Every get hands core's reply on unchanged;
// nothing here checks its members.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"
#include "platform/rt/profile.h"

namespace {

// Answers status queries by sending a named call to core and parsing its reply into `*out`. The
// six device reads share dev_read, where IfUse picks how the interface is passed, and the two
// station lists share station_list, which sizes its buffer from the radio limits. Both judge
// success by whether the reply parses, not by the call's result; l_getSsidStats checks both, and
// l_get_sysmod reports neither in its return code. The one change made here is
// l_set_unAuthPortalUser, which makes a core call for each array element.
constexpr size_t kSysmodReply = 200;
constexpr size_t kDevReply = 1024;
constexpr size_t kSsidStatsReply = 8192;
constexpr size_t kStationReply = 512;  // per station the radios can hold

// "WIFI1" gives 1: the number after a leading run of non-digits; `none` when
// the text starts with a digit or holds no number.
int radio_of_interface(const char* text, int none) {
  // The cast to unsigned char in the loop matters: isdigit is undefined for the negative values
  // that bytes above 127 have where char is signed.
  size_t i = 0;
  while (text[i] && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == 0 || !text[i]) return none;
  int v = 0;
  const char* end = text + std::strlen(text);
  // Parsing stops at the first character after the digits, so "WIFI1.2" gives 1. A number too
  // large for int sets `ec` and gives `none`.
  const auto [p, ec] = std::from_chars(text + i, end, v);
  return ec == std::errc() ? v : none;
}

// Operations 36 to 41: "mac" always, "interface" for 38, 39 and 41.
enum class IfUse { None, RadioOrMinus1, RadioOrZero, Text };

// Arguments refused before the call return -1 with `*out` untouched; a reply that does not parse
// returns -1 with `*out` null. `parseFail` only chooses the log text for that second case.
int dev_read(const cJSON* item, cJSON** out, const char* imiName, IfUse ifUse, const char* parseFail) {
  if (!item || !out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  const cJSON* mac = zor_member(item, "mac");
  if (!mac) {
    ZOR_ERR("no mac item found in cJSON.\n\n\r");
    return -1;
  }
  if (!cJSON_IsString(mac) || !mac->valuestring || !*mac->valuestring) {
    ZOR_ERR("apMac string is NULL.\n\n\r");
    return -1;
  }
  ZorBlock b;
  if (imi_param_set_str(&b.p, "apMac", mac->valuestring) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  if (ifUse != IfUse::None) {
    const char* ifText = zor_member_text(item, "interface");
    if (!ifText) {
      ZOR_ERR("no interface item found in cJSON.\n\n\r");
      return -1;
    }
    int r;
    // Text sends the name as it stands under "interface". The radio kinds send a number under
    // "radioId" instead, still as a text parameter.
    if (ifUse == IfUse::Text) {
      r = imi_param_set_str(&b.p, "interface", ifText);
    } else {
      char radio[8];  // at most 7 characters
      // "WIFI1" is sent as "1" either way. The two radio kinds differ only for a name without a
      // usable number: "LAN" goes as "-1" for operation 38 and as "0" for 39.
      std::snprintf(radio, sizeof radio, "%d", radio_of_interface(ifText, ifUse == IfUse::RadioOrMinus1 ? -1 : 0));
      r = imi_param_set_str(&b.p, "radioId", radio);
    }
    if (r != 0) {
      ZOR_ERR("fail to set imi param\n\n\r");
      return -1;
    }
  }
  ZorReply reply(kDevReply);
  // The result is not looked at, so a failed call that still left valid JSON in the reply counts
  // as a success.
  zor_imi_call(&reply, imiName, &b.p);
  *out = zor_parse_reply(reply);
  if (!*out) {
    ZOR_ERR("%s\n\n\r", parseFail);
    return -1;
  }
  return 0;
}

int l_get_sysmod(const cJSON*, cJSON** out) {
  if (!out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  ZorBlock b;
  ZorReply reply(kSysmodReply);
  zor_imi_call(&reply, "imi_keltocs_monitorSysmodRpmHtmLoad", &b.p);
  // Start-up goes on without "multiRadio" when the reply does not parse.
  *out = zor_parse_reply(reply);
  // The return is 0 even when `*out` is null, so a caller has to test `*out` itself.
  return 0;
}

int l_dev_get(const cJSON* item, cJSON** out, const char* imiName) {
  return dev_read(item, out, imiName, IfUse::None, "cJSON_Parse() fail.");
}
int l_get_deviceInfo(const cJSON* item, cJSON** out) {
  return l_dev_get(item, out, "imi_keltocs_monitorApDevinfoRpmHtmRead");
}
int l_get_deviceMisc(const cJSON* item, cJSON** out) {
  return l_dev_get(item, out, "imi_keltocs_monitorApDevmiscRpmHtmRead");
}
int l_wirelessInfo_get(const cJSON* item, cJSON** out) {
  return dev_read(item, out, "imi_keltocs_monitorApWsettingRpmHtmRead", IfUse::RadioOrMinus1,
                  "_wirelessInfo2Json() fail.");
}
int l_wirelessSignal_get(const cJSON* item, cJSON** out) {
  return dev_read(item, out, "imi_keltocs_monitorApWsignalRpmHtmRead", IfUse::RadioOrZero,
                  "_wirelessInfo2Json() fail.");
}
int l_lanInfo_get(const cJSON* item, cJSON** out) {
  return dev_read(item, out, "imi_keltocs_monitorApLaninfoRpmHtmRead", IfUse::None, "_devInfo2Json() fail.");
}
int l_infTraffic_get(const cJSON* item, cJSON** out) {
  return dev_read(item, out, "imi_keltocs_monitorApInterfaceRpmHtmRead", IfUse::Text, "_devInfo2Json() fail.");
}

int l_getSsidStats(const cJSON* item, cJSON** out) {
  if (!item || !out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  const cJSON* radio = zor_member(item, "radioId");
  if (!cJSON_IsNumber(radio)) {
    // The pointer tells the two causes apart: null when the member is missing, non-null when it is
    // there but not a number.
    ZOR_ERR("no radioId found in cjson. %p\n\n\r", static_cast<const void*>(radio));
    return -1;
  }
  // The comparison uses `valuedouble` because `valueint` drops the fraction: 1.5 would pass as
  // radio 1, but here it is refused.
  if (radio->valuedouble != 0 && radio->valuedouble != 1) {
    ZOR_ERR("Invalid radioId:%d.\n\n\r", radio->valueint);
    return -1;
  }
  ZorBlock b;
  if (imi_param_set_int(&b.p, "radioId", radio->valueint) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  ZorReply reply(kSsidStatsReply);
  // A nonzero result ends the read before `*out` is written, so a reply that came with a failure
  // is never parsed.
  if (zor_imi_call(&reply, "imi_keltocs_monitorSsidRpmHtmLoad", &b.p) != 0) {
    ZOR_ERR("fail to keltocs_imi_execute\n\n\r");
    return -1;
  }
  *out = zor_parse_reply(reply);
  if (!*out) {
    ZOR_ERR("cJSON_Parse() fail.\n\n\r");
    return -1;
  }
  return 0;
}

// Operations 43 and 44: room for every station the radios can hold.
int station_list(cJSON** out, const char* imiName) {
  if (!out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  const int stations = getRadioMaxSta() * getRadioNum();
  // With 128 stations on each of 2 radios this is 256 * 512 = 131072 bytes. A zero or negative
  // product asks for 0 bytes, since a negative one cast to size_t would become a huge size.
  ZorReply reply(stations > 0 ? static_cast<size_t>(stations) * kStationReply : 0);
  ZorBlock b;
  zor_imi_call(&reply, imiName, &b.p);
  *out = zor_parse_reply(reply);
  if (!*out) {
    ZOR_ERR("cJSON_Parse() fail.\n\n\r");
    return -1;
  }
  return 0;
}
int l_getClientList(const cJSON*, cJSON** out) {
  return station_list(out, "imi_keltocs_monitorClientClientRpmHtmLoad");
}
int l_getPortalUserList(const cJSON*, cJSON** out) {
  return station_list(out, "imi_keltocs_monitorClientPortaluserRpmHtmLoad");
}

// Each element's client goes to core on its own; the SSID and radio go with
// it when the element names them, since core needs them to find the client.
int l_set_unAuthPortalUser(const cJSON* item, cJSON** out) {
  // This also catches a null item. An empty array passes: no call is made, success is reported and
  // 0 is returned.
  if (!cJSON_IsArray(item)) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  int ret = 0;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    const cJSON* mac = zor_member(element, "clientMac");
    if (!mac) {
      ZOR_ERR("no mac found in cjson.\n\n\r");
      // A bad element ends the whole request. The clients before it have already gone to core,
      // those after it are not sent, and `out` is not written.
      return -1;
    }
    if (!cJSON_IsString(mac) || !mac->valuestring) {
      ZOR_ERR("pMac is NULL.\n\n\r");
      return -1;
    }
    // The block belongs to one element, so an SSID or radio that an element leaves out is not
    // carried over from the one before.
    ZorBlock b;
    const char* ssid = zor_member_text(element, "ssid");
    const cJSON* radio = zor_member(element, "radioId");
    if (imi_param_set_str(&b.p, "clientMac", mac->valuestring) != 0 ||
        (ssid && imi_param_set_str(&b.p, "ssid", ssid) != 0) ||
        (cJSON_IsNumber(radio) && imi_param_set_int(&b.p, "radioId", radio->valueint) != 0)) {
      ZOR_ERR("fail to set imi param\n\n\r");
      return -1;
    }
    // A refused client does not stop the loop. The OR keeps a trace of it, but only zero or
    // nonzero has a meaning: results 1 and 2 would merge into 3.
    ret |= zor_imi_call(nullptr, "imi_keltocs_PortalUnauthClient", &b.p);
  }
  // The reply says success whatever core answered; a refusal shows only in the return value.
  zor_put_success(out, true);
  return ret;
}

constexpr ZorRegInfo kSysmod{0, l_get_sysmod, nullptr};
constexpr ZorRegInfo kDeviceInfo{0, l_get_deviceInfo, nullptr};
constexpr ZorRegInfo kDeviceMisc{0, l_get_deviceMisc, nullptr};
constexpr ZorRegInfo kWirelessInfo{0, l_wirelessInfo_get, nullptr};
constexpr ZorRegInfo kWirelessSignal{0, l_wirelessSignal_get, nullptr};
constexpr ZorRegInfo kLanInfo{0, l_lanInfo_get, nullptr};
constexpr ZorRegInfo kInfTraffic{0, l_infTraffic_get, nullptr};
constexpr ZorRegInfo kSsidStats{0, l_getSsidStats, nullptr};
constexpr ZorRegInfo kClients{0, l_getClientList, nullptr};
constexpr ZorRegInfo kPortalUsers{0, l_getPortalUserList, nullptr};
constexpr ZorRegInfo kClientConfig{0, nullptr, l_set_unAuthPortalUser};

}  // namespace

int ZOR_sysmod_reg() { return ZOR_reg_op(0, &kSysmod); }

// The single | evaluates every operand, so one failed registration does not keep the others from
// running, as || would.
int ZOR_monitor_reg() {
  return ZOR_reg_op(36, &kDeviceInfo) | ZOR_reg_op(37, &kDeviceMisc) | ZOR_reg_op(38, &kWirelessInfo) |
         ZOR_reg_op(39, &kWirelessSignal) | ZOR_reg_op(40, &kLanInfo) | ZOR_reg_op(41, &kInfTraffic);
}

int ZOR_ssidStats_reg() { return ZOR_reg_op(42, &kSsidStats); }

int ZOR_client_reg() {
  return ZOR_reg_op(43, &kClients) | ZOR_reg_op(44, &kPortalUsers) | ZOR_reg_op(45, &kClientConfig);
}
