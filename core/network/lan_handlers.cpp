// The management address's CLI, web and controller names and its producer.
// Parsing and replies only; every change goes through swSetLanCfg. A record
// or value that is refused changes nothing.
#include <cjson/cJSON.h>
#include <endian.h>

#include <cstdio>
#include <cstring>

#include "core/framework/running_config.h"
#include "core/network/lan.h"
#include "core/network/lan_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"

namespace {

constexpr int kGroup = 1;
constexpr int kProducerModule = 1;
constexpr int kProducerPriority = 50;
// The web set returns this on every path, refused records included; the outcome is in the "error"
// and "success" fields of the reply.
constexpr int kWebApplied = 17893;
// The longest value text the CLI set accepts; its buffer adds one byte for the terminator.
constexpr size_t kLanValueMax = 32;

// These are the CLI's "cfg_type" numbers, so their order must stay. kConnType (3) and kFallback
// (4) carry an integer, the others an address text.
enum CfgType { kIp = 0, kMask, kGateway, kConnType, kFallback, kFallbackIp, kFallbackMask, kFallbackGateway };

// A dotted text, or "" for 0; false for anything else.
bool addrText(const char* text, uint32_t* out) {
  if (text == nullptr) return false;
  // An empty text is how a caller clears an address. On failure *out isn't written, so the old
  // value survives.
  if (*text == '\0') return *out = 0, true;
  if (chkLegalIpAddr(text) != 0) return false;
  *out = IpStr2Int(text);
  return true;
}

const char* dotted(uint32_t v, char (&buf)[16]) { return IpInt2Str(v, buf); }

// A zero address becomes either an empty text or its dotted form, depending on emptyForZero. The
// reply uses the empty form for the address and the gateways, not for the masks.
void addText(cJSON* o, const char* key, uint32_t v, bool emptyForZero) {
  char buf[16];
  cJSON_AddStringToObject(o, key, v == 0 && emptyForZero ? "" : dotted(v, buf));
}

void webReply(imi_conn_env* env, int code, const lan_cfg& c) {
  cJSON* root = cJSON_CreateObject();
  cJSON* data = cJSON_CreateObject();
  if (root == nullptr || data == nullptr) {
    // Either object may be the one that failed. cJSON_Delete accepts null, so both are released
    // without a test, and no reply is sent.
    cJSON_Delete(root);
    cJSON_Delete(data);
    return;
  }
  cJSON_AddNumberToObject(root, "error", code);
  cJSON_AddBoolToObject(root, "success", code == 0);
  cJSON_AddStringToObject(data, "connType", c.connType == LAN_DYNAMIC ? "dynamic" : "static");
  addText(data, "ipAddress", c.ip, true);
  addText(data, "netMask", c.mask, false);
  cJSON_AddBoolToObject(data, "isUseFallback", c.useFallback != 0);
  addText(data, "fallbackIp", c.fallbackIp, false);
  addText(data, "fallbackMask", c.fallbackMask, false);
  addText(data, "fallbackGateway", c.fallbackGateway, true);
  addText(data, "gateWay", c.gateway, true);
  // From here root owns data, so the single delete below frees both.
  cJSON_AddItemToObject(root, "data", data);
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// The raw record of the web server: eight little-endian words.
bool rawRecord(const imi_param_t* params, lan_cfg* out) {
  uint32_t w[8];
  if (params == nullptr || imi_param_get(params, "lan_cfg", w, sizeof w) != 0) return false;
  // The words arrive little-endian; le32toh leaves them as they are on a little-endian machine and
  // swaps them on others. The copy relies on lan_cfg being exactly these 32 bytes.
  for (uint32_t& v : w) v = le32toh(v);
  memcpy(out, w, sizeof w);
  return true;
}

// A JSON address text; a missing or non-text key gives 0.
uint32_t jsonAddr(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItem(o, key);
  if (!cJSON_IsString(v)) return 0;
  uint32_t a = 0;
  // A malformed address also gives 0, so callers can't tell it from a missing one;
  // imi_keltocs_LanCfgSet therefore tests for zeros.
  return addrText(v->valuestring, &a) ? a : 0;
}

}  // namespace

lan_cfg lanWebNormalise(const lan_cfg& posted, const lan_cfg& live) {
  lan_cfg c = posted;
  if (c.connType != LAN_STATIC) {
    // In dynamic mode the posted static address is ignored and the live one kept. The posted
    // fallback counts only while its flag is set; otherwise the live fallback is kept as well.
    c.ip = live.ip, c.mask = live.mask, c.gateway = live.gateway;
    if (c.useFallback == 0)
      c.fallbackIp = live.fallbackIp, c.fallbackMask = live.fallbackMask, c.fallbackGateway = live.fallbackGateway;
  } else {
    // In static mode the fallback mirrors the static triple and the flag keeps its live value,
    // whatever was posted for them.
    c.useFallback = live.useFallback;
    c.fallbackIp = c.ip, c.fallbackMask = c.mask, c.fallbackGateway = c.gateway;
  }
  return c;
}

bool lanCliApply(const lan_cfg& live, int type, const char* text, int32_t number, lan_cfg* out) {
  lan_cfg c = live;
  // The live mode decides which addresses can be set: the static triple in static mode, the
  // fallback triple in dynamic mode with the fallback on. A connection type must therefore be
  // stored before the addresses that belong to it.
  const bool isStatic = live.connType == LAN_STATIC;
  const bool fallbackOn = !isStatic && live.useFallback == 1;
  // Stays null when the address doesn't apply in the current mode, which the test after the switch
  // turns into a refusal.
  uint32_t* field = nullptr;
  switch (type) {
    case kIp: field = isStatic ? &c.ip : nullptr; break;
    case kMask: field = isStatic ? &c.mask : nullptr; break;
    case kGateway: field = isStatic ? &c.gateway : nullptr; break;
    case kFallbackIp: field = fallbackOn ? &c.fallbackIp : nullptr; break;
    case kFallbackMask: field = fallbackOn ? &c.fallbackMask : nullptr; break;
    case kFallbackGateway: field = fallbackOn ? &c.fallbackGateway : nullptr; break;
    case kConnType: c.connType = static_cast<uint32_t>(number); break;
    case kFallback:
      if (isStatic) return false;
      c.useFallback = static_cast<uint32_t>(number);
      // Switching the fallback off also clears its three addresses in the record.
      if (number == 0) c.fallbackIp = c.fallbackMask = c.fallbackGateway = 0;
      break;
    default: return false;
  }
  // The two integer types were dealt with in the switch. For an address, addrText writes straight
  // into the copy c, so a failure leaves the caller's record alone.
  if (type != kConnType && type != kFallback) {
    if (field == nullptr || !addrText(text, field)) return false;
  }
  // Tests the new type, not the live one. A change from dynamic to static thus overwrites the
  // fallback with ip, mask and gateway too.
  if (c.connType == LAN_STATIC) c.fallbackIp = c.ip, c.fallbackMask = c.mask, c.fallbackGateway = c.gateway;
  *out = c;
  return true;
}

bool lanCfgFromCsJson(const char* text, lan_cfg* out) {
  cJSON* root = text != nullptr ? cJSON_Parse(text) : nullptr;
  if (root == nullptr) {
    printf("[%s:%d]Param in is NULL!\n", __func__, __LINE__);
    return false;
  }
  const cJSON* type = cJSON_GetObjectItem(root, "connType");
  // cJSON_IsNumber is false for a missing key as well, so one test covers both cases.
  if (!cJSON_IsNumber(type)) {
    printf("[%s:%d]Pointer Address: 0x%X\n", __func__, __LINE__, 0u);
    cJSON_Delete(root);
    return false;
  }
  lan_cfg c{};
  c.connType = static_cast<uint32_t>(type->valueint);
  if (c.connType == LAN_DYNAMIC) {
    const cJSON* fb = cJSON_GetObjectItem(root, "useFallBack");
    // The flag may come as a JSON true or as the number 1; any other value, or none, means off.
    c.useFallback = (cJSON_IsTrue(fb) || (cJSON_IsNumber(fb) && fb->valueint == 1)) ? 1 : 0;
    // One value fills both the fallback and the main address, so the two are equal after a
    // controller's set. The static branch does the same with its own keys.
    c.fallbackIp = c.ip = jsonAddr(root, "fallBackIp");
    c.fallbackMask = c.mask = jsonAddr(root, "fallBackMask");
  } else if (c.connType == LAN_STATIC) {
    c.fallbackIp = c.ip = jsonAddr(root, "ipAddr");
    // cJSON_GetObjectItem ignores case, so the "netMask" that imi_keltocs_LanCfgGet writes is
    // found under this key too.
    c.fallbackMask = c.mask = jsonAddr(root, "netmask");
  }
  // The gateways aren't mirrored like the addresses: each comes from its own key in both modes,
  // and a missing one is 0.
  c.gateway = jsonAddr(root, "gateway");
  c.fallbackGateway = jsonAddr(root, "fallbackGateway");
  cJSON_Delete(root);
  *out = c;
  return true;
}

int imi_Http_set_lan_date(imi_conn_env* env, imi_param_t* params) {
  lan_cfg live{};
  swGetLanCfg(&live);
  lan_cfg posted{};
  if (!rawRecord(params, &posted)) {
    // Without a readable record the reply carries the live settings along with error -1.
    webReply(env, -1, live);
    return kWebApplied;
  }
  // The record is normalised before the check, so the check sees exactly what would be stored. If
  // it fails, nothing is applied, but the reply still shows the normalised record with the error
  // code.
  const lan_cfg c = lanWebNormalise(posted, live);
  const int code = swChkLanCfg(&c);
  if (code == 0) swSetLanCfg(&c);
  webReply(env, code, c);
  return kWebApplied;
}

int imi_Http_get_lan_date(imi_conn_env* env, imi_param_t*) {
  lan_cfg c{};
  swGetLanCfg(&c);
  webReply(env, 0, c);
  return 0;
}

int imi_CliLanCfgSet(imi_conn_env* env, imi_param_t* params) {
  // -1 matches no type.
  int32_t type = -1;
  if (params == nullptr || imi_param_get_int(params, "cfg_type", &type) != 0) return 0;
  int32_t number = 0;
  char text[kLanValueMax + 1] = {};
  // The value's form depends on the type, so it is fetched as an integer for these two and as text
  // for the rest. A missing integer ends the command without a message.
  if (type == kConnType || type == kFallback) {
    if (imi_param_get_int(params, "lan_value", &number) != 0) return 0;
  } else if (imi_param_get_str(params, "lan_value", text, sizeof text) != 0) {
    imi_cli_error(env, "Invalid address.");  // absent, or longer than any address
    return -1;
  }
  lan_cfg live{};
  swGetLanCfg(&live);
  lan_cfg c{};
  if (!lanCliApply(live, type, text, number, &c)) {
    // lanCliApply refuses for several reasons, but only a malformed address is reported. A
    // well-formed address that doesn't apply in the current mode ends quietly with 0 and changes
    // nothing.
    if (type != kConnType && type != kFallback && *text != '\0' && chkLegalIpAddr(text) != 0) {
      imi_cli_error(env, "Invalid address %s.", printable(text).c_str());
      return -1;
    }
    return 0;
  }
  swSetLanCfg(&c);
  return 0;
}

int imi_lan_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  // Only the main running configuration gets lines from here; any other type, or none, returns -1,
  // while a printed one returns 1.
  if (params == nullptr || imi_param_get_int(params, "config_type", &type) != 0 || type != RUN_CFG_MAIN) return -1;
  lan_cfg c{};
  swGetLanCfg(&c);
  // The factory record is passed along as the reference the live values are set against.
  for (const std::string& line : lanConfigLines(c, ucLanFactory())) imi_print(env, line.c_str());
  return 1;
}

int imi_keltocs_LanCfgGet(imi_conn_env* env, imi_param_t*) {
  lan_cfg c{};
  swGetLanCfg(&c);
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) {
    printf("[%s:%d]cJSON body is NULL\n", __func__, __LINE__);
    return 0;
  }
  cJSON_AddNumberToObject(root, "connType", c.connType);
  addText(root, "ipAddr", c.ip, false);
  addText(root, "netMask", c.mask, false);
  cJSON_AddBoolToObject(root, "useFallBack", c.useFallback != 0);
  addText(root, "fallBackIp", c.fallbackIp, false);
  addText(root, "fallBackMask", c.fallbackMask, false);
  // A gateway of 0 is left out of the reply. lanCfgFromCsJson reads a missing key as 0, so the
  // record keeps its meaning when it is sent back.
  if (c.gateway != 0) addText(root, "gateway", c.gateway, false);
  if (c.fallbackGateway != 0) addText(root, "fallbackGateway", c.fallbackGateway, false);
  imi_printJson(env, root);
  cJSON_Delete(root);
  return 0;
}

int imi_keltocs_LanCfgSet(imi_conn_env*, imi_param_t* params) {
  const char* text = nullptr;
  // A missing parameter becomes a null text, which lanCfgFromCsJson refuses, so both failures end
  // in the same -1.
  if (params == nullptr || imi_param_get_ptr(params, "lanConfig", &text) != 0) text = nullptr;
  lan_cfg c{};
  if (!lanCfgFromCsJson(text, &c)) return -1;
  // A missing address or mask would leave the device unreachable for good.
  const bool hole = c.connType == LAN_STATIC ? (c.ip == 0 || c.mask == 0)
                                             : (c.useFallback == 1 && (c.fallbackIp == 0 || c.fallbackMask == 0));
  // Such a record is refused before swSetLanCfg, so the bridge and the stored record stay as they
  // were.
  if (hole) return -1;
  return swSetLanCfg(&c) == -1 ? -1 : 0;
}

void swLanRegisterNames() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_Http_set_lan_date", imi_Http_set_lan_date}, {"imi_Http_get_lan_date", imi_Http_get_lan_date},
      {"imi_keltocs_LanCfgGet", imi_keltocs_LanCfgGet}, {"imi_keltocs_LanCfgSet", imi_keltocs_LanCfgSet},
      {"imi_CliLanCfgSet", imi_CliLanCfgSet},           {"imi_lan_config_get", imi_lan_config_get},
  };
  // A new handler needs only a row in the table above.
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  // The producer is given by name, so this text must match the table's entry for
  // imi_lan_config_get.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_lan_config_get", kProducerPriority);
}
