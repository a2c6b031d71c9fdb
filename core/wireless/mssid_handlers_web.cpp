// The SSID module's web and controller names: a request becomes a whole
// record (every integer checked before it is narrowed, every text refused
// rather than cut), swMssidSetConfig or swMssidAddConfig applies it, and the
// reply lists the radio's SSIDs. The replies carry the keys: the web forms
// show them, and the controller's copy travels inside its client's channel.
#include <cjson/cJSON.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/radio_id.h"
#include "core/wireless/mssid_handlers.h"
#include "core/wireless/mssid_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

// Maps each registered SSID name to a handler that resolves "radioID", builds a MssidConfig and
// hands it to a swMssid operation. Web handlers run their operation inside webCall, which reads
// the radio's table again afterwards and prints it, so the reply shows the stored state after a
// refusal too. Controller handlers answer with their return code, and only the get handler prints.
// A set loads the stored record and an add fills in the defaults before mssidParseRequest runs,
// because the parser keeps the record's value for a field the request leaves out.
constexpr int kGroup = 1;
// Returned by webCall when a changing request succeeded and the list could be read back; a get or
// a refused change gives 0.
constexpr int kWebApplied = 17893;
// Only told to the web client as "max_rules"; what bounds an add is the VAP index it can get, not
// this number.
constexpr int kMaxRules = 8;

using adwlan::Where;

// Absent and Bad stay apart because a missing parameter usually leaves the record's value
// standing, while a bad one refuses the whole request.
enum class Got { Absent, Ok, Bad };

// The integer `name` within lo..hi, checked whole.
Got intIn(const imi_param_t* params, const char* name, int64_t lo, int64_t hi, int64_t* out) {
  int32_t v = 0;
  // Every nonzero result counts as absent: `out` stays untouched, and the caller decides whether
  // the parameter was required.
  if (imi_param_get_int(params, name, &v) != 0) return Got::Absent;
  // Compared at full width before a caller narrows it: 65537 for a 0..65535 field is refused here,
  // where a cast to 16 bits would have stored 1.
  if (v < lo || v > hi) return Got::Bad;
  *out = v;
  return Got::Ok;
}

// A text of at most `max` characters; a longer one is refused, since a cut
// name or key is another one.
Got textIn(const imi_param_t* params, const char* name, size_t max, const char** out) {
  const char* p = nullptr;
  if (imi_param_get_ptr(params, name, &p) != 0 || p == nullptr) return Got::Absent;
  // Looking at max + 1 characters is enough to tell: with max 32, a text of 32 passes, and one of
  // 33 or 3000 characters gives 33 and is refused without being read to its end.
  if (strnlen(p, max + 1) > max) return Got::Bad;
  *out = p;
  return Got::Ok;
}

// False only for a value out of range; an absent one is a success that leaves the field alone. The
// cast is unchecked, so lo and hi have to fit the type of Field.
template <class Field>
bool setInt(const imi_param_t* params, const char* name, int64_t lo, int64_t hi, Field* field) {
  int64_t v = 0;
  const Got g = intIn(params, name, lo, hi, &v);
  if (g == Got::Ok) *field = static_cast<Field>(v);
  return g != Got::Bad;
}

// The whole range of the byte and no more: 256 is refused instead of wrapping to 0. Whether the
// driver knows the value is not decided here.
bool setByte(const imi_param_t* params, const char* name, uint8_t* field) {
  return setInt(params, name, 0, UINT8_MAX, field);
}

// A text field, zero-filled behind the text. `required`: absent is refused.
template <size_t N>
bool setText(const imi_param_t* params, const char* name, char (&field)[N], bool required) {
  const char* p = nullptr;
  // N - 1 keeps one byte for the terminator, so a 33-byte field takes at most 32 characters.
  const Got g = textIn(params, name, N - 1, &p);
  if (g == Got::Bad || (required && g == Got::Absent)) return false;
  if (g == Got::Ok) {
    // Cleared first, or a short new key would leave the tail of a longer old one in the record
    // behind its terminator.
    memset(field, 0, N);
    mssid::copyText(field, N, p);
  }
  return true;
}

// Fills only the key entry that the default index selects; the other three keep what the record
// held. The index is therefore parsed before the entry is picked.
bool parseWep(const imi_param_t* params, MssidWep* wep) {
  if (!setByte(params, "wepSubType", &wep->wepSubType)) return false;
  if (!setInt(params, "wepDefKey", 0, 3, &wep->wepDefKey)) return false;
  // When "wepDefKey" is absent the index comes from the record and has not been range-checked; the
  // mask keeps it inside the four entries, so a 5 would pick entry 1.
  MssidWepKey& k = wep->key[wep->wepDefKey & 3];
  // Without "wepKey" the entry's stored text would reach the driver unasked.
  return setByte(params, "wepKeyFormat", &k.wepKeyFormat) && setByte(params, "wepKeyType", &k.wepKeyType) &&
         setText(params, "wepKey", k.wepKey, true);
}

// Serves the PSK and the RADIUS group, which share these three field names. It stops at the first
// bad value with earlier fields already written, so the caller has to pass a working copy. The
// upper limit of "gtkReky" is that of the integer read, so only negative values are refused.
template <class Group>
bool parseWpa(const imi_param_t* params, Group* g) {
  return setByte(params, "wpaVersion", &g->wpaVersion) && setByte(params, "cipherSuit", &g->cipherSuit) &&
         setInt(params, "gtkReky", 0, INT32_MAX, &g->gtkReky);
}

// ---- Replies ---------------------------------------------------------------------

// The 5 GHz name of a web item: "_5g" behind it, "_2g" turned to "_5g", "key" as it is.
std::string webName(std::string base, bool band5) {
  if (!band5 || base == "key") return base;
  // Only the suffix counts: "psk_key_update_2g" becomes "psk_key_update_5g", while "ssidname" gets
  // "_5g" appended. The size test comes first because size() - 3 would wrap for a shorter name.
  if (base.size() > 3 && base.compare(base.size() - 3, 3, "_2g") == 0) return base.replace(base.size() - 3, 3, "_5g");
  return base + "_5g";
}

// Adds to `obj`, remembering a failed addition.
struct Builder {
  // Borrowed: the object hangs in the reply's tree and is freed with the root.
  cJSON* obj;
  // Once false it stays false, and the short circuit skips all later additions. A caller can thus
  // add everything in a row and look at `ok` once at the end.
  bool ok = true;
  void num(const std::string& name, double v) { ok = ok && cJSON_AddNumberToObject(obj, name.c_str(), v) != nullptr; }
  void str(const std::string& name, const char* field, size_t size) {
    // The read is bounded by the field's size, so an array filled to its last byte without a
    // terminator is not read past its end.
    const std::string text(field, strnlen(field, size));
    ok = ok && cJSON_AddStringToObject(obj, name.c_str(), text.c_str()) != nullptr;
  }
  template <size_t N>
  void str(const std::string& name, const char (&field)[N]) {
    str(name, field, N);
  }
};

std::string dotted(uint32_t ip) {
  char buf[16];
  return IpInt2Str(ip, buf);
}

// Writes the PSK, RADIUS and WEP groups whatever authType says, so a client also receives the
// values of the modes that are not in use.
bool webObject(cJSON* obj, const MssidConfig& s, bool band5) {
  Builder b{obj};
  auto n = [&](const char* base) { return webName(base, band5); };
  b.str(n("ssidname"), s.essid);
  b.num(n("vlanid"), s.vlan);
  b.num(n("ssidbcast"), s.broadcast);
  b.num(n("isolation"), s.isolation);
  b.num(n("portal"), s.portal);
  b.num(n("key"), s.key);
  const MssidSecurity& sec = s.security;
  b.num(n("securityMode"), sec.authType);
  b.num(n("psk_version"), sec.psk.wpaVersion);
  b.num(n("psk_cipher"), sec.psk.cipherSuit);
  b.str(n("psk_key"), sec.psk.pskKey);
  b.num(n("psk_key_update_2g"), sec.psk.gtkReky);
  b.num(n("wpa_version"), sec.radius.wpaVersion);
  b.num(n("wpa_cipher"), sec.radius.cipherSuit);
  // The temporary string lives until the whole call has ended, so its c_str() is valid while the
  // text is copied into the tree.
  b.str(n("server"), dotted(sec.radius.radiusIp).c_str(), 16);
  b.num(n("port"), sec.radius.radiusPort);
  b.str(n("wpa_key"), sec.radius.secret);
  b.num(n("wpa_key_update_2g"), sec.radius.gtkReky);
  b.num(n("wep_mode"), sec.wep.wepSubType);
  // Counted from 1 in the reply, while the record and the request's "wepDefKey" count from 0: a
  // stored 2 is shown as 3.
  b.num(n("wep_select"), sec.wep.wepDefKey + 1);
  for (int i = 0; i < 4; ++i) {
    // The number goes in front of the band's suffix: entry 0 on 5 GHz is "wep_key1_5g".
    const std::string k = std::to_string(i + 1);
    b.num(n(("wep_format" + k).c_str()), sec.wep.key[i].wepKeyFormat);
    b.str(n(("wep_key" + k).c_str()), sec.wep.key[i].wepKey);
    b.num(n(("wep_type" + k).c_str()), sec.wep.key[i].wepKeyType);
  }
  return b.ok;
}

// The controller's object; `row2` names the binding of the second radio.
bool zorObject(cJSON* obj, const MssidConfig& s, bool row2) {
  Builder b{obj};
  b.num("id", s.key);
  b.str("ssidName", s.essid);
  b.num("vlanId", s.vlan);
  b.num("ssidBcast", s.broadcast);
  b.num("ssidIsolation", s.isolation);
  b.num("portal", s.portal);
  b.str(row2 ? "accessCtrl" : "accessCtrlName", s.accessCtrlName);
  const MssidSecurity& sec = s.security;
  b.num("securityMode", sec.authType);
  // Unlike the web object, only the group in use goes out; an SSID without security ends at
  // "securityMode".
  switch (sec.authType) {
    case MSSID_AUTH_PSK:
      b.num("pskVer", sec.psk.wpaVersion);
      b.num("pskCipher", sec.psk.cipherSuit);
      b.str("pskKey", sec.psk.pskKey);
      b.num("pskKeyUpdate", sec.psk.gtkReky);
      break;
    case MSSID_AUTH_RADIUS:
      b.num("wpaVer", sec.radius.wpaVersion);
      b.num("wpaCipher", sec.radius.cipherSuit);
      b.str("wpaServer", dotted(sec.radius.radiusIp).c_str(), 16);
      b.num("wpaPort", sec.radius.radiusPort);
      b.str("wpaKey", sec.radius.secret);
      b.num("wpaKeyUpdate", sec.radius.gtkReky);
      break;
    case MSSID_AUTH_WEP:
      b.num("wepMode", sec.wep.wepSubType);
      b.num("wepKeyIndex", sec.wep.wepDefKey + 1);
      for (int i = 0; i < 4; ++i) {
        const std::string k = std::to_string(i + 1);
        b.num("wepKeyFormat" + k, sec.wep.key[i].wepKeyFormat);
        b.str("wepKeyValue" + k, sec.wep.key[i].wepKey);
        b.num("wepKeyType" + k, sec.wep.key[i].wepKeyType);
      }
      break;
    default: break;
  }
  return b.ok;
}

// Deleting the root frees everything attached to it, so the root alone has an owner and the
// pointers to inner nodes are never deleted by themselves.
struct JsonFree {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

// Appends one object per SSID to `array`; false when one cannot be made.
template <class Fill>
bool addRows(cJSON* array, const MssidTable& t, Fill&& fill) {
  for (int i = 0; i < t.count; ++i) {
    cJSON* obj = cJSON_CreateObject();
    // An object that was not attached still belongs to this function and has to be deleted here; a
    // null one is fine for cJSON_Delete. Once attached it belongs to the array, so a failed `fill`
    // below must not delete it.
    if (obj == nullptr || !cJSON_AddItemToArray(array, obj)) {
      cJSON_Delete(obj);
      return false;
    }
    const MssidConfig s = t.row[i];
    if (!fill(obj, s)) return false;
  }
  return true;
}

// The tree is complete before anything is printed: if one addition fails the function returns
// without output, and a client never takes half a list for the whole one.
void printWeb(imi_conn_env* env, const MssidTable& t, uint8_t radioID, bool success) {
  Json root(cJSON_CreateObject());
  if (!root) return;
  const bool band5 = radioIdBand(radioID) == RADIO_BAND_5G;
  bool ok = cJSON_AddBoolToObject(root.get(), "success", success) != nullptr &&
            cJSON_AddBoolToObject(root.get(), "timeout", false) != nullptr &&
            cJSON_AddBoolToObject(root.get(), "error", success) != nullptr;
  cJSON* data = ok ? cJSON_AddArrayToObject(root.get(), "data") : nullptr;
  ok = data != nullptr && addRows(data, t, [&](cJSON* o, const MssidConfig& s) { return webObject(o, s, band5); });
  cJSON* others = ok ? cJSON_AddObjectToObject(root.get(), "others") : nullptr;
  if (others == nullptr || cJSON_AddNumberToObject(others, "max_rules", kMaxRules) == nullptr) return;
  imi_printJson(env, root.get());
}

void printZor(imi_conn_env* env, const MssidTable& t, uint8_t radioID) {
  Json root(cJSON_CreateObject());
  cJSON* list = root ? cJSON_AddArrayToObject(root.get(), "ssid") : nullptr;
  const bool row2 = mssidRadioTableIndex(radioID) == 1;
  if (list == nullptr || !addRows(list, t, [&](cJSON* o, const MssidConfig& s) { return zorObject(o, s, row2); }))
    return;
  imi_printJson(env, root.get());
}

// The radio of "radioID", or -1 when it names none of the device's radios.
int radioOf(const imi_param_t* params, uint8_t* radioID, Where at = Where::here()) {
  // Stays 0 when "radioID" is missing, so an absent parameter is looked up as radio 0.
  int32_t id = 0;
  imi_param_get_int(params, "radioID", &id);
  // The range is checked before the cast: 257 would otherwise turn into 1 and the request would
  // act on another radio.
  const int index = id >= 0 && id <= UINT8_MAX ? mssidRadioTableIndex(static_cast<uint8_t>(id)) : -1;
  if (index < 0) {
    wl::line("mssid", "error", at, "invalid radioID: %x", static_cast<unsigned>(id));
    return -1;
  }
  *radioID = static_cast<uint8_t>(id);
  // The index is for reading the radio's table; records carry the ID in `radioID`. The two are not
  // interchangeable.
  return index;
}

// The web frame: `op` (false on failure), then the radio's list as it stands.
template <class Op>
int webCall(imi_conn_env* env, const imi_param_t* params, bool changes, Op&& op) {
  // Allocated before `op` runs, so a lack of memory refuses the request while nothing has been
  // changed yet.
  auto table = mssidTableNew(getMssidNumPerRadio());
  if (!table) return -1;
  uint8_t radioID = 0;
  const int index = radioOf(params, &radioID);
  if (index < 0) return 0;
  // Has to come before the table is read, or the reply would list the state before the change.
  bool ok = op(radioID);
  if (swMssidGetTable(index, table.get()) != 0) {
    MSSID_ERROR("failed to get ssid config ");
    ok = false;
    // After a failed read the rows may not be filled; a zero count keeps addRows away from them
    // and the reply carries an empty list.
    table->count = 0;
  }
  printWeb(env, *table, radioID, ok);
  // `ok` covers the read as well, so a change that was applied but could not be listed also
  // returns 0.
  return changes && ok ? kWebApplied : 0;
}

}  // namespace

int mssidParseRequest(const imi_param_t* params, bool zor, MssidConfig* s) {
  // All parsing goes into this copy, which is assigned to `s` as the last step. The helpers write
  // field by field, so a refusal halfway would otherwise leave a mix of old and new values.
  MssidConfig m = *s;
  // The request has no parameter for the status, so setting a disabled SSID marks it enabled too.
  m.status = 1;
  int64_t vlan = 0;
  switch (intIn(params, "vlan", 0, 4094, &vlan)) {
    case Got::Bad: return -1;
    // A controller's 0 is stored as 1, a web request's 0 stays 0.
    case Got::Ok: m.vlan = static_cast<uint16_t>(zor && vlan == 0 ? 1 : vlan); break;
    case Got::Absent: break;
  }
  // A stored 2 would be visible to the driver but replay hidden: 0 or 1 only.
  if (!setText(params, "essid", m.essid, false) || !setInt(params, "broadcast", 0, 1, &m.broadcast) ||
      !setInt(params, "isolation", 0, 1, &m.isolation) || !setInt(params, "portal", 0, 1, &m.portal))
    return -1;
  if (zor) {
    // The controller's binding: required, its first 32 characters kept.
    const char* acl = nullptr;
    if (imi_param_get_ptr(params, "accCtrlName", &acl) != 0 || acl == nullptr) return -1;
    // An empty text is accepted and clears the binding; only a missing parameter is refused.
    memset(m.accessCtrlName, 0, sizeof m.accessCtrlName);
    mssid::copyText(m.accessCtrlName, sizeof m.accessCtrlName, acl);
  }
  // Parsed ahead of the switch that depends on it. When it is absent the record's type decides
  // which group is read, and parameters of the other groups are ignored.
  if (!setInt(params, "authType", 0, 3, &m.security.authType)) return -1;
  switch (m.security.authType) {
    case MSSID_AUTH_NONE: break;
    case MSSID_AUTH_WEP:
      if (!parseWep(params, &m.security.wep)) return -1;
      break;
    case MSSID_AUTH_RADIUS: {
      MssidRadius& r = m.security.radius;
      if (!parseWpa(params, &r) || !setInt(params, "radiusPort", 0, 65535, &r.radiusPort) ||
          !setText(params, "secret", r.secret, false))
        return -1;
      uint32_t ip = 0;
      // Every 32-bit value is accepted, so there is no range to check; a failed read keeps the
      // stored address.
      if (imi_param_get_uint(params, "radiusIp", &ip) == 0) r.radiusIp = ip;
      break;
    }
    case MSSID_AUTH_PSK:
      // An absent "pskKey" keeps the stored key, so the cipher can be changed without sending the
      // key again.
      if (!parseWpa(params, &m.security.psk) || !setText(params, "pskKey", m.security.psk.pskKey, false)) return -1;
      break;
    // Also stops a record whose own type fits no case when "authType" is absent.
    default: return -1;
  }
  *s = m;
  return 0;
}

// ---- Web -------------------------------------------------------------------------

int imi_http_mssid_get_config(imi_conn_env* env, imi_param_t* params) {
  // Nothing to do but succeed: the list webCall prints is the answer.
  return webCall(env, params, false, [](uint8_t) { return true; });
}

int imi_http_mssid_set_config(imi_conn_env* env, imi_param_t* params) {
  return webCall(env, params, true, [&](uint8_t radioID) {
    MssidConfig s{};
    s.radioID = radioID;
    imi_param_get_uint(params, "key", &s.key);
    MSSID_DEBUG("key: %x", s.key);
    // The stored record is loaded before the parse; without it, each field the request leaves out
    // would be saved as zero.
    if (s.key == MSSID_KEY_NOUSED || swMssidGetConfigByKey(&s) != 0) return false;
    return mssidParseRequest(params, false, &s) == 0 && swMssidSetConfig(&s) == 0;
  });
}

int imi_http_mssid_del_config(imi_conn_env* env, imi_param_t* params) {
  // The radio only chooses the list in the reply; the SSID to delete is looked up by its key
  // alone.
  return webCall(env, params, true, [&](uint8_t) {
    uint32_t key = 0;
    imi_param_get_uint(params, "key", &key);
    MSSID_DEBUG("mssid key to del: %x", key);
    return key != MSSID_KEY_NOUSED && swMssidDelConfigByKey(key) == 0;
  });
}

int imi_http_mssid_add_config(imi_conn_env* env, imi_param_t* params) {
  return webCall(env, params, true, [&](uint8_t radioID) {
    MssidConfig s{};
    s.radioID = radioID;
    // Defaults first, then the request over them; the other way round the defaults could wipe what
    // was asked for.
    if (swMssidConfigSetDefault(&s) != 0 || mssidParseRequest(params, false, &s) != 0) return false;
    s.key = MSSID_KEY_NOUSED;  // the store gives a fresh one
    return swMssidAddConfig(&s) == 0;
  });
}

// ---- Controller ------------------------------------------------------------------

int imi_zor_mssid_get_config(imi_conn_env* env, imi_param_t* params) {
  auto table = mssidTableNew(getMssidNumPerRadio());
  uint8_t radioID = 0;
  // Without a table the radio is not looked up, and the -1 leads to the same refusal as an unknown
  // radio.
  const int index = table ? radioOf(params, &radioID) : -1;
  if (index < 0 || swMssidGetTable(index, table.get()) != 0) return -1;
  printZor(env, *table, radioID);
  return 0;
}

int imi_zor_mssid_set_config(imi_conn_env*, imi_param_t* params) {
  MssidConfig s{};
  if (radioOf(params, &s.radioID) < 0) return -1;
  const char* old = nullptr;
  if (textIn(params, "oldEssid", WLAN_MAX_ESSID_LEN, &old) != Got::Ok) return -1;
  // Here `essid` holds the old name as the search key. The lookup has to be done before the parse,
  // which may put the new name from "essid" over it.
  mssid::copyText(s.essid, sizeof s.essid, old);
  if (swMssidGetConfigByEssid(&s) != 0) {
    MSSID_ERROR("failed to get config by essid: %s", s.essid);
    return -1;
  }
  if (mssidParseRequest(params, true, &s) != 0) return -1;
  return swMssidSetConfig(&s) == 0 ? 0 : -1;
}

int imi_zor_mssid_del_config(imi_conn_env*, imi_param_t* params) {
  uint8_t radioID = 0;
  if (radioOf(params, &radioID) < 0) return 0;
  const char* name = nullptr;
  // Absent and too long are both refused: a name cut to fit could be that of another SSID, which
  // would then be deleted.
  if (textIn(params, "essid", WLAN_MAX_ESSID_LEN, &name) != Got::Ok) return -1;
  MSSID_DEBUG("ssid to del: %s", name);
  return swMssidDelConfigByEssid(radioID, name) == 0 ? 0 : -1;
}

int imi_zor_mssid_add_config(imi_conn_env*, imi_param_t* params) {
  MssidConfig s{};
  if (radioOf(params, &s.radioID) < 0) return -1;
  if (swMssidConfigSetDefault(&s) != 0 || mssidParseRequest(params, true, &s) != 0) return -1;
  // Drops whatever key the defaults left. Unlike the web add, the controller may choose the key
  // itself; swMssidAddConfig refuses one that is already in use.
  s.key = MSSID_KEY_NOUSED;
  imi_param_get_uint(params, "key", &s.key);
  return swMssidAddConfig(&s) == 0 ? 0 : -1;
}

int imiHttpMssidInit() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_http_mssid_get_config", imi_http_mssid_get_config},
      {"imi_http_mssid_set_config", imi_http_mssid_set_config},
      {"imi_http_mssid_del_config", imi_http_mssid_del_config},
      {"imi_http_mssid_add_config", imi_http_mssid_add_config},
  };
  int rc = 0;
  // The codes are gathered with OR, so one failed registration does not keep the remaining names
  // from being registered.
  for (const auto& [name, fn] : kNames) rc |= imi_function_register(kGroup, name, fn);
  return rc == 0 ? 0 : -1;
}

int imiZorMssidInit() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_zor_mssid_get_config", imi_zor_mssid_get_config},
      {"imi_zor_mssid_set_config", imi_zor_mssid_set_config},
      {"imi_zor_mssid_del_config", imi_zor_mssid_del_config},
      {"imi_zor_mssid_add_config", imi_zor_mssid_add_config},
  };
  int rc = 0;
  // Same group as the web names; the names alone keep the two sets apart.
  for (const auto& [name, fn] : kNames) rc |= imi_function_register(kGroup, name, fn);
  return rc == 0 ? 0 : -1;
}
