// The controller's rogue-AP detection (operations 31 to 35), client actions
// (15) and radio tuning: bandwidth limits (11, 12), RSSI filter (13, 14) and
// band steering (62). Where the result ignores core's answer, a refusal still
// leaves a line in the error log.
#include <cstdio>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"
#include "platform/rt/helpers.h"

namespace {

constexpr size_t kRadGlobalReply = 1024;
constexpr size_t kApListReply = 20480;  // what a list usually takes; longer ones arrive whole
constexpr size_t kRssiReply = 200;
constexpr size_t kBandSteerReply = 128;
constexpr int kClientUnauth = 3;  // client action: end the portal authorisation

int parsed_get(cJSON** out, const char* name, size_t replySize, const char* fn) {
  if (!out) {
    ZOR_ERR_AT(fn, "Invalid args.\n\n\r");
    return -1;
  }
  *out = zor_call_parsed(name, replySize);
  return 0;
}

int l_get_radGlobal(const cJSON*, cJSON** out) {
  return parsed_get(out, "imi_keltocs_RADGlobalGet", kRadGlobalReply, __func__);
}
int l_get_raList(const cJSON*, cJSON** out) {
  return parsed_get(out, "imi_keltocs_RaListlGet", kApListReply, __func__);
}
int l_get_taList(const cJSON*, cJSON** out) {
  return parsed_get(out, "imi_keltocs_TaListlGet", kApListReply, __func__);
}

int l_set_radGlobal(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  ZorBlock b;
  imi_param_set_int(&b.p, "enable", zor_is_on(zor_member(item, "enable")) ? 1 : 0);
  const int r = zor_call_logged(__func__, nullptr, "imi_keltocs_RADGlobalSet", &b.p);
  zor_put_success(out, r == 0);
  return r;
}

// core takes "trust" in the old cJSON type numbering (1 is JSON true, the one
// value that trusts); cJSON 1.7 numbers its types otherwise.
int old_type_number(const cJSON* v) {
  if (cJSON_IsFalse(v)) return 0;
  if (cJSON_IsTrue(v)) return 1;
  if (cJSON_IsNull(v)) return 2;
  if (cJSON_IsNumber(v)) return 3;
  if (cJSON_IsString(v)) return 4;
  if (cJSON_IsArray(v)) return 5;
  return 6;
}

int l_set_trustAp(const cJSON* item, cJSON** out) {
  if (!cJSON_IsArray(item)) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  int refused = 0;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    const cJSON* mac = zor_member(element, "mac");
    if (!mac) {
      ZOR_ERR("no mac found in cjson.\n\n\r");
      return -1;
    }
    if (!cJSON_IsString(mac) || !mac->valuestring || !*mac->valuestring) {
      ZOR_ERR("macAddr string is NULL.\n\n\r");
      return -1;
    }
    unsigned char bssid[6];
    if (str2ether(mac->valuestring, bssid) != 0) {
      ZOR_ERR("The format of mac is wrong, check.\n\n\r");
      return -1;
    }
    const cJSON* trust = zor_member(element, "trust");
    if (!trust) {
      ZOR_ERR("no mac found in cjson.\n\n\r");
      return -1;
    }
    ZorBlock b;
    imi_param_set_mem(&b.p, "bssid", bssid, sizeof bssid);
    imi_param_set_int(&b.p, "trust", old_type_number(trust));
    refused |= zor_call_logged(__func__, nullptr, "imi_keltocs_TrustApSet", &b.p);
  }
  zor_put_success(out, refused == 0);
  return 0;
}

int l_set_scan(const cJSON*, cJSON**) {
  ZorBlock b;
  zor_call_logged(__func__, nullptr, "imi_keltocs_ScanSet", &b.p);
  return 0;
}

int l_get_MacBlock(const cJSON*, cJSON**) { return 0; }

// Each element is one block, unblock or portal revocation. The first that
// core refuses ends the walk, which still counts as done. The block is zeroed
// for every element: a call without reply storage leaves its reply there.
int l_set_MacBlock(const cJSON* item, cJSON**) {
  if (!cJSON_IsArray(item)) {
    ZOR_ERR("no data found in cjson %p.\n\n\r", static_cast<const void*>(item));
    return -1;
  }
  ZorBlock b;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, item) {
    // An operation given as text would read as 0 (block): only numbers count.
    const cJSON* operation = zor_member(element, "operation");
    if (!cJSON_IsNumber(operation)) {
      ZOR_ERR("no operation found in cjson.\n\n\r");
      return -1;
    }
    const cJSON* mac = zor_member(element, "clientMac");
    if (!mac) {
      ZOR_ERR("no clientMac found in cjson.\n\n\r");
      return -1;
    }
    if (!cJSON_IsString(mac) || !mac->valuestring) {
      ZOR_ERR("pMac is NULL.\n\n\r");
      return -1;
    }
    imi_param_clear(&b.p);
    const char* name = "imi_keltocs_macblock_set";
    int set = 0;
    if (operation->valueint == kClientUnauth) {
      const cJSON* ssid = zor_member(element, "ssid");
      if (!ssid) {
        ZOR_ERR("no ssid found in cjson.\n\n\r");
        return -1;
      }
      if (!cJSON_IsString(ssid) || !ssid->valuestring) {
        ZOR_ERR("pSsid is NULL.\n\n\r");
        return -1;
      }
      const cJSON* radio = zor_member(element, "radioId");
      if (!cJSON_IsNumber(radio)) {
        ZOR_ERR("no radioId found in cjson.\n\n\r");
        return -1;
      }
      name = "imi_keltocs_PortalUnauthClient";
      set = imi_param_set_str(&b.p, "clientMac", mac->valuestring) | imi_param_set_str(&b.p, "ssid", ssid->valuestring) |
            imi_param_set_int(&b.p, "radioId", radio->valueint);
    } else {
      set = imi_param_set_int(&b.p, "operation", operation->valueint) |
            imi_param_set_str(&b.p, "mac", mac->valuestring);
    }
    if (set != 0) {
      ZOR_ERR("fail to set imi param\n\n\r");
      return -1;
    }
    if (zor_call_logged(__func__, nullptr, name, &b.p) != 0) return 0;
  }
  return 0;
}

int l_set_rssiFilter(const cJSON* item, unsigned radio) {
  if (!item) {
    ZOR_ERR("no data found in cjson.\n\n\r");
    return -1;
  }
  const cJSON* enable = zor_member(item, "enable");
  if (!enable) {
    ZOR_ERR("no enable item found in list.\n\n\r");
    return -1;
  }
  const cJSON* threshold = zor_member(item, "threshold");
  if (!cJSON_IsNumber(threshold)) {
    ZOR_ERR("no threshold found in rule list.\n\n\r");
    return -1;
  }
  ZorBlock b;
  imi_param_set_uint(&b.p, "radioId", radio);
  imi_param_set_uint(&b.p, "enable", zor_is_on(enable) ? 1 : 0);
  imi_param_set_int(&b.p, "threshold", threshold->valueint);
  ZorReply reply(kRssiReply);
  return zor_call_logged(__func__, &reply, "imi_keltocs_rssiFilterSet", &b.p);
}

int l_set_rssi_2G(const cJSON* item, cJSON**) {
  l_set_rssiFilter(item, 0);
  return 0;
}
int l_set_rssi_5G(const cJSON* item, cJSON**) {
  l_set_rssiFilter(item, 1);
  return 0;
}

int l_get_bandwidthctl(const cJSON*, cJSON**) {
  std::printf("limits: get is not supported.\r\n");
  return 0;
}

// The band is inside each element; both keys share this handler.
int l_set_bandwidthctl(const cJSON* item, cJSON** out) {
  if (!cJSON_IsArray(item)) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  int last = 0;
  if (zor_pass_elements(__func__, item, "imi_keltocs_bandWidthSet", "bandWidthCtrlItem", ZorTextKind::Str, &last) != 0)
    return -1;
  zor_put_success(out, last == 0);
  return last;
}

int _getBandSteer(const cJSON* item, cJSON** out) {
  if (!item || !out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  *out = zor_call_parsed("imi_zor_bandsteer_get", kBandSteerReply);
  return 0;
}

// The item's members in the order core's parameters take them.
struct SteerMember {
  const char* member;
  const char* param;
};
constexpr SteerMember kSteerMembers[] = {
    {"enable", "status"},
    {"connectionThreshold", "threshold"},
    {"differenceThreshold", "gap"},
    {"maxFailures", "maxreject"},
};

// core answers with the settings it then holds (an empty object when it
// refused them); that answer is the reply item.
int _setBandSteer(const cJSON* item, cJSON** out) {
  if (!item || !out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  ZorBlock b;
  for (const SteerMember& m : kSteerMembers) {
    // A text would read as 0: only numbers and JSON true/false count.
    const cJSON* v = zor_member(item, m.member);
    if (!cJSON_IsNumber(v) && !cJSON_IsBool(v)) {
      ZOR_ERR("no value(%s) found in cjson.\n\n\r", m.member);
      return -1;
    }
    imi_param_set_int(&b.p, m.param, cJSON_IsBool(v) ? (cJSON_IsTrue(v) ? 1 : 0) : v->valueint);
  }
  ZorReply reply(kBandSteerReply);
  zor_call_logged(__func__, &reply, "imi_zor_bandsteer_set", &b.p);
  *out = zor_parse_reply(reply);
  return 0;
}

constexpr ZorRegInfo kRadGlobal{0, l_get_radGlobal, l_set_radGlobal};
constexpr ZorRegInfo kRaList{0, l_get_raList, nullptr};
constexpr ZorRegInfo kTaList{0, l_get_taList, nullptr};
constexpr ZorRegInfo kTrustAp{0, nullptr, l_set_trustAp};
constexpr ZorRegInfo kScan{0, nullptr, l_set_scan};
constexpr ZorRegInfo kMacBlock{0, l_get_MacBlock, l_set_MacBlock};
constexpr ZorRegInfo kRssi2G{0, nullptr, l_set_rssi_2G};
constexpr ZorRegInfo kRssi5G{0, nullptr, l_set_rssi_5G};
constexpr ZorRegInfo kBandwidth{0, l_get_bandwidthctl, l_set_bandwidthctl};
constexpr ZorRegInfo kBandSteer{0, _getBandSteer, _setBandSteer};

}  // namespace

// Twice in a row with the same record: one slot, as after the first.
int ZOR_bandSteer_reg() { return ZOR_reg_op(62, &kBandSteer) | ZOR_reg_op(62, &kBandSteer); }

int ZOR_rogueAp_reg() {
  return ZOR_reg_op(31, &kRadGlobal) | ZOR_reg_op(32, &kRaList) | ZOR_reg_op(33, &kTaList) |
         ZOR_reg_op(34, &kTrustAp) | ZOR_reg_op(35, &kScan);
}

int ZOR_bandwidth_reg() { return ZOR_reg_op(11, &kBandwidth) | ZOR_reg_op(12, &kBandwidth); }

int ZOR_rssiFilter_reg() { return ZOR_reg_op(13, &kRssi2G) | ZOR_reg_op(14, &kRssi5G); }

int ZOR_macBlock_reg() { return ZOR_reg_op(15, &kMacBlock); }
