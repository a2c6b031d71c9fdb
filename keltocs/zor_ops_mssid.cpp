// The SSIDs of a radio (operations 6 and 7, one handler pair; the radio is
// the item's "radioId"): add, edit and delete entries, one core call each,
// then core's list of the radio as the reply item. Keys and secrets are
// passed on but never logged: lines name members, never their values.
#include <cstdio>
#include <cstring>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_radio.h"
#include "keltocs/zor_reg.h"
#include "platform/rt/helpers.h"

namespace {

// The block refused a parameter (it is full): logged by name only.
int set_failed(const char* param) {
  ZOR_ERR("fail to set imi param %s\n\n\r", param);
  return -1;
}

constexpr size_t kEntryReply = 128;
constexpr size_t kGetReply = 512;
constexpr size_t kListReply = 8192;
constexpr size_t kSsidMax = 32, kWpaKeyMax = 64, kWepKeyMax = 32;
constexpr int kOpAdd = 1, kOpDelete = 2, kOpEdit = 3;

// A number member; null (logged) when it is missing or no number.
const cJSON* number_of(const cJSON* entry, const char* name) {
  const cJSON* m = zor_member(entry, name);
  if (cJSON_IsNumber(m)) return m;
  ZOR_ERR("no value(%s) found in cjson.\n\n\r", name);
  return nullptr;
}

// A number member as int parameter `param`; -1 (logged) when it is missing.
int put_number(const cJSON* entry, const char* name, imi_param_t* block, const char* param) {
  const cJSON* m = number_of(entry, name);
  if (!m) return -1;
  return imi_param_set_int(block, param, m->valueint) == 0 ? 0 : set_failed(param);
}

// A switch member (present, 1 only for JSON true); -1 (logged) when missing.
int put_switch(const cJSON* entry, const char* name, imi_param_t* block, const char* param) {
  const cJSON* m = zor_member(entry, name);
  if (!m) {
    ZOR_ERR("no value(%s) found in cjson.\n\n\r", name);
    return -1;
  }
  return imi_param_set_int(block, param, zor_is_on(m)) == 0 ? 0 : set_failed(param);
}

// A text member of at most `max` characters (empty refused when `nonEmpty`);
// a missing or non-text member is logged, a wrong length is not (the text
// may be a key).
int put_text(const cJSON* entry, const char* name, size_t max, bool nonEmpty, imi_param_t* block,
             const char* param) {
  const char* text = zor_member_text(entry, name);
  if (!text) {
    ZOR_ERR("no string(%s) found in cjson.\n\n\r", name);
    return -1;
  }
  const size_t len = std::strlen(text);
  if ((nonEmpty && len == 0) || len > max) return -1;
  return imi_param_set_str(block, param, text) == 0 ? 0 : set_failed(param);
}

int radio_id_of(const cJSON* item) {
  const cJSON* index = number_of(item, "radioId");
  if (!index) return -1;
  const int radioID = zor_radio_id(index, getRadioNum());
  if (radioID < 0) ZOR_ERR("Invalid radioId:%d, index:%d.\n\n\r", radioID, index->valueint);
  return radioID;
}

int band_check(int radioID) {
  if (!radioIdValid(static_cast<uint32_t>(radioID))) {
    ZOR_ERR("Invalid radio Id: %x\n\n\r", static_cast<unsigned>(radioID));
    return -1;
  }
  return 0;
}

int _mssidBuildSecImi(const cJSON* entry, imi_param_t* block) {
  const cJSON* mode = number_of(entry, "securityMode");
  if (!mode) return -1;
  const int type = mode->valueint;
  if (mode->valuedouble != type || type < 0 || type > 3) {
    ZOR_ERR("Invalid security type: %d\n\n\r", type);
    return -1;
  }
  if (imi_param_set_int(block, "authType", type) != 0) return set_failed("authType");
  switch (type) {
    case 3:
      if (put_number(entry, "pskVer", block, "wpaVersion") || put_number(entry, "pskCipher", block, "cipherSuit") ||
          put_text(entry, "pskKey", kWpaKeyMax, false, block, "pskKey") ||
          put_number(entry, "pskKeyUpdate", block, "gtkReky"))
        return -1;
      return 0;
    case 2: {
      if (put_number(entry, "wpaVer", block, "wpaVersion") || put_number(entry, "wpaCipher", block, "cipherSuit"))
        return -1;
      const char* server = zor_member_text(entry, "wpaServer");
      if (!server) {
        ZOR_ERR("no string(%s) found in cjson.\n\n\r", "wpaServer");
        return -1;
      }
      // First octet in the top byte, as core keeps it.
      if (chkLegalIpAddr(server) != 0 ||
          imi_param_set_int(block, "radiusIp", static_cast<int32_t>(IpStr2Int(server))) != 0)
        return -1;
      if (put_number(entry, "wpaPort", block, "radiusPort") ||
          put_text(entry, "wpaKey", kWpaKeyMax, false, block, "secret") ||
          put_number(entry, "wpaKeyUpdate", block, "gtkReky"))
        return -1;
      return 0;
    }
    case 1: {
      if (put_number(entry, "wepMode", block, "wepSubType")) return -1;
      const cJSON* index = number_of(entry, "wepKeyIndex");
      if (!index) return -1;
      // Key names exist for 1 to 4 only.
      const int n = index->valueint;
      if (index->valuedouble != n || n < 1 || n > 4) {
        ZOR_ERR("Invalid wepKeyIndex: %d\n\n\r", n);
        return -1;
      }
      if (imi_param_set_int(block, "wepDefKey", n - 1) != 0) return set_failed("wepDefKey");
      char format[16], type[16], value[16];
      std::snprintf(format, sizeof format, "wepKeyFormat%d", n);
      std::snprintf(type, sizeof type, "wepKeyType%d", n);
      std::snprintf(value, sizeof value, "wepKeyValue%d", n);
      if (put_number(entry, format, block, "wepKeyFormat") || put_number(entry, type, block, "wepKeyType") ||
          put_text(entry, value, kWepKeyMax, false, block, "wepKey"))
        return -1;
      return 0;
    }
    default: return 0;
  }
}

// The parameters add and edit share, then the security ones.
int _mssidBuildImi(const cJSON* entry, imi_param_t* block) {
  if (put_text(entry, "ssidName", kSsidMax, true, block, "essid") || put_number(entry, "vlanId", block, "vlan") ||
      put_switch(entry, "ssidBcast", block, "broadcast") || put_switch(entry, "ssidIsolation", block, "isolation") ||
      put_switch(entry, "portal", block, "portal"))
    return -1;
  const char* acl = zor_member_text(entry, "accessControlRuleName");
  if (!acl) {
    ZOR_ERR("no string(%s) found in cjson.\n\n\r", "accessControlRuleName");
    return -1;
  }
  if (imi_param_set_str(block, "accCtrlName", acl) != 0) return set_failed("accCtrlName");
  return _mssidBuildSecImi(entry, block);
}

// One core call for a built entry; core's refusal is logged, never returned:
// the list that comes back shows what was applied.
int entry_call(const char* name, imi_param_t* block) {
  ZorReply reply(kEntryReply);
  const int result = zor_imi_call(&reply, name, block);
  if (result != 0) ZOR_ERR("%s refused, result %d.\n\n\r", name, result);
  return 0;
}

int _mssidItemAdd(const cJSON* entry, int radioID) {
  if (band_check(radioID) != 0) return -1;
  ZorBlock b;
  if (imi_param_set_int(&b.p, "radioID", radioID) != 0 || put_number(entry, "id", &b.p, "key") != 0 ||
      _mssidBuildImi(entry, &b.p) != 0)
    return -1;
  return entry_call("imi_zor_mssid_add_config", &b.p);
}

int _mssidItemEdit(const cJSON* entry, int radioID) {
  if (band_check(radioID) != 0) return -1;
  ZorBlock b;
  if (imi_param_set_int(&b.p, "radioID", radioID) != 0 ||
      put_text(entry, "oldSsidName", kSsidMax, true, &b.p, "oldEssid") != 0 || _mssidBuildImi(entry, &b.p) != 0)
    return -1;
  return entry_call("imi_zor_mssid_set_config", &b.p);
}

int _mssidItemDelete(const cJSON* entry, int radioID) {
  if (band_check(radioID) != 0) return -1;
  ZorBlock b;
  if (imi_param_set_int(&b.p, "radioID", radioID) != 0 ||
      put_text(entry, "ssidName", kSsidMax, true, &b.p, "essid") != 0)
    return -1;
  return entry_call("imi_zor_mssid_del_config", &b.p);
}

int list_of(int radioID, size_t reserve, cJSON** out) {
  ZorBlock b;
  if (imi_param_set_int(&b.p, "radioID", radioID) != 0) return -1;
  ZorReply reply(reserve);
  zor_imi_call(&reply, "imi_zor_mssid_get_config", &b.p);
  *out = zor_parse_reply(reply);
  return 0;
}

int _getMssid(const cJSON* item, cJSON** out) {
  if (!item || !out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  const int radioID = radio_id_of(item);
  return radioID < 0 ? -1 : list_of(radioID, kGetReply, out);
}

// A refused entry does not fail the operation; an entry without "operation"
// does, and the entries after it are not tried.
int _setMssid(const cJSON* item, cJSON** out) {
  if (!item || !out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  const int radioID = radio_id_of(item);
  if (radioID < 0) return -1;
  const cJSON* list = zor_member(item, "ssid");
  if (!cJSON_IsArray(list)) {
    ZOR_ERR("no ssid found in cjson.\n\n\r");
    return -1;
  }
  const cJSON* entry = nullptr;
  cJSON_ArrayForEach(entry, list) {
    const cJSON* op = number_of(entry, "operation");
    if (!op) return -1;
    if (op->valuedouble == kOpAdd)
      _mssidItemAdd(entry, radioID);
    else if (op->valuedouble == kOpDelete)
      _mssidItemDelete(entry, radioID);
    else if (op->valuedouble == kOpEdit)
      _mssidItemEdit(entry, radioID);
    else
      ZOR_ERR("unknown operation: %d\n\n\r", op->valueint);
  }
  return list_of(radioID, kListReply, out);
}

constexpr ZorRegInfo kMssid{0, _getMssid, _setMssid};

}  // namespace

int ZOR_mssid_reg() { return ZOR_reg_op(6, &kMssid) | ZOR_reg_op(7, &kMssid); }
