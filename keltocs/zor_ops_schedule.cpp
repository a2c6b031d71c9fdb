// The controller's wireless schedule (operations 25 to 28): the global switch,
// profiles and their rules, and the binding of SSIDs and access points to
// profiles. Every text is measured before it goes on: a name that does not
// fit core's field refuses its element and is never cut.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"

namespace {

constexpr size_t kReply = 1024;
constexpr size_t kBasicReply = 200;
// Longest texts core's fields take.
constexpr size_t kProfileNameMax = 35, kOldProfileNameMax = 31, kSsidMax = 32, kAssocProfileMax = 127;
constexpr size_t kMacTextLen = 17;
constexpr const char* kNoProfile = "++++";  // core unbinds

int invalid_args(const char* fn) {
  ZOR_ERR_AT(fn, "Invalid args.\n\n\r");
  return -1;
}

int set_failed(const char* fn, const char* name) {
  ZOR_ERR_AT(fn, "fail to set imi param %s\n\n\r", name);
  return -1;
}

// core's result of a change; a refusal is logged by name and result.
int change(const char* name, imi_param_t* block, size_t replySize, const char* fn) {
  ZorReply reply(replySize);
  const int r = zor_imi_call(&reply, name, block);
  if (r != 0) ZOR_ERR_AT(fn, "%s refused, result %d.\n\n\r", name, r);
  return r;
}

int get_parsed(const char* name, cJSON** out, const char* fn) {
  if (!out) return invalid_args(fn);
  *out = zor_call_parsed(name, kReply);
  return 0;
}

// ---- Operation 25 ----------------------------------------------------------------

int l_get_schedulerSetting(const cJSON*, cJSON** out) {
  return get_parsed("imi_keltocs_scheduleGetBasic", out, __func__);
}

int l_set_schedulerSetting(const cJSON* item, cJSON** out) {
  const cJSON* enable = zor_member(item, "enable");
  const cJSON* mode = zor_member(item, "mode");
  if (!enable || !mode) return -1;
  if (!cJSON_IsNumber(mode)) {
    ZOR_ERR("mode error.\n\n\r");
    return -1;
  }
  ZorBlock b;
  if (imi_param_set_uint(&b.p, "schedule-status", zor_is_on(enable)) != 0 ||
      imi_param_set_uint(&b.p, "schedule-type", static_cast<uint32_t>(mode->valueint)) != 0)
    return set_failed(__func__, "schedule-type");
  const int r = change("imi_keltocs_scheduleSetBasic", &b.p, kBasicReply, __func__);
  zor_put_success(out, r == 0);
  return r;
}

// ---- Operation 26 ----------------------------------------------------------------

// Where an element that reached core leaves its verdict: the walk keeps the last.
using Verdict = std::optional<int>;

// A text member of at most `max` characters; null (logged with `message`, or
// as too long) otherwise.
const char* name_of(const cJSON* e, const char* member, size_t max, const char* message, const char* fn) {
  const char* t = zor_member_text(e, member);
  if (!t) {
    ZOR_ERR_AT(fn, "%s\n\n\r", message);
  } else if (std::strlen(t) > max) {
    ZOR_ERR_AT(fn, "%s too long.\n\n\r", member);
    t = nullptr;
  }
  return t;
}

const cJSON* profile_id_of(const cJSON* e, const char* fn) {
  const cJSON* id = zor_member(e, "profileId");
  if (cJSON_IsNumber(id)) return id;
  ZOR_ERR_AT(fn, "profileId error.\n\n\r");
  return nullptr;
}

int profile_call(const char* name, const cJSON* id, const char* profile, const char* old, Verdict* v,
                 const char* fn) {
  ZorBlock b;
  if (imi_param_set_int(&b.p, "profileId", id->valueint) != 0) return set_failed(fn, "profileId");
  if (imi_param_set_str(&b.p, "profileName", profile) != 0) return set_failed(fn, "profileName");
  if (old && imi_param_set_str(&b.p, "oldProfileName", old) != 0) return set_failed(fn, "oldProfileName");
  *v = change(name, &b.p, kReply, fn);
  return **v;
}

int _scheProfileAdd(const cJSON* e, Verdict* v) {
  const char* profile = name_of(e, "profileName", kProfileNameMax, "profileName error.", __func__);
  if (!profile) return -1;
  const cJSON* id = profile_id_of(e, __func__);
  if (!id) return -1;
  return profile_call("imi_keltocs_scheduleAddProfile", id, profile, nullptr, v, __func__);
}

int _scheProfileEdit(const cJSON* e, Verdict* v) {
  const char* old = name_of(e, "oldProfileName", kOldProfileNameMax, "oldProfileName error.", __func__);
  if (!old) return -1;
  const char* profile = name_of(e, "profileName", kProfileNameMax, "profileName error.", __func__);
  if (!profile) return -1;
  const cJSON* id = profile_id_of(e, __func__);
  if (!id) return -1;
  return profile_call("imi_keltocs_scheduleModProfile", id, profile, old, v, __func__);
}

int _scheProfileDelete(const cJSON* e, Verdict* v) {
  const cJSON* id = profile_id_of(e, __func__);
  if (!id) return -1;
  const char* profile = name_of(e, "profileName", kProfileNameMax, "profileName error.", __func__);
  if (!profile) return -1;
  return profile_call("imi_keltocs_scheduleDelProfile", id, profile, nullptr, v, __func__);
}

int l_set_schedulerProfile(const cJSON* e, Verdict* v) {
  switch (zor_operation_of(e, __func__)) {
    case kZorOpAdd: return _scheProfileAdd(e, v);
    case kZorOpEdit: return _scheProfileEdit(e, v);
    case kZorOpDelete: return _scheProfileDelete(e, v);
    default: return -1;
  }
}

// The whole element goes to core, which reads its members.
int rule_call(const char* name, const cJSON* e, Verdict* v, const char* fn) {
  ZorBlock b;
  if (zor_param_set_element(&b.p, "rule", e, ZorTextKind::Jumbo) != 0) return -1;
  *v = change(name, &b.p, kReply, fn);
  return 0;
}

int _scheRuleAdd(const cJSON* e, Verdict* v) { return rule_call("imi_keltocs_scheduleAddRule", e, v, __func__); }
int _scheRuleEdit(const cJSON* e, Verdict* v) { return rule_call("imi_keltocs_scheduleModRule", e, v, __func__); }
int _scheRuleDelete(const cJSON* e, Verdict* v) { return rule_call("imi_keltocs_scheduleDelRule", e, v, __func__); }

int l_set_schedulerRuleInProfile(const cJSON* e, Verdict* v) {
  switch (zor_operation_of(e, __func__)) {
    case kZorOpAdd: return _scheRuleAdd(e, v);
    case kZorOpEdit: return _scheRuleEdit(e, v);
    case kZorOpDelete: return _scheRuleDelete(e, v);
    default: return -1;
  }
}

int l_get_schedulerRuleInProfile(const cJSON* first, cJSON** out) {
  if (!out) return invalid_args(__func__);
  const char* profile = zor_member_text(first, "profileName");
  if (!profile) {
    ZOR_ERR("no profileName item found in cJSON.\n\n\r");
    return -1;
  }
  ZorBlock b;
  if (imi_param_set_str(&b.p, "profileName", profile) != 0) return set_failed(__func__, "profileName");
  ZorReply reply(kReply);
  zor_imi_call(&reply, "imi_keltocs_scheduleGetRule", &b.p);
  *out = zor_parse_reply(reply);
  return 0;
}

int l_get_schedulerProfile(cJSON** out) { return get_parsed("imi_keltocs_scheduleGetProfile", out, __func__); }

// The rules of the profile the first element names, or every profile.
int l_get_schedulerRule(const cJSON* item, cJSON** out) {
  const cJSON* rules = zor_member(item, "rule");
  const cJSON* first = cJSON_IsArray(rules) ? rules->child : nullptr;
  if (!first) {
    ZOR_ERR("no rule found in cjson.\n\n\r");
    return -1;
  }
  if (zor_member(first, "profileName") || zor_member(first, "profileId"))
    return l_get_schedulerRuleInProfile(first, out);
  return l_get_schedulerProfile(out);
}

// Elements run in order, a refused one does not stop the rest; the reply is
// core's verdict on the last element that reached it.
int l_set_schedulerRule(const cJSON* item, cJSON** out) {
  const cJSON* rules = zor_rule_array(item, nullptr, "no rule found in cjson.", __func__);
  if (!rules) return -1;
  Verdict last;
  const cJSON* e = nullptr;
  cJSON_ArrayForEach(e, rules) {
    if (zor_member(e, "dayOpt"))
      l_set_schedulerRuleInProfile(e, &last);
    else
      l_set_schedulerProfile(e, &last);
  }
  if (last) zor_put_success(out, *last == 0);
  return 0;
}

// ---- Operations 27 and 28 --------------------------------------------------------

// The profile of an association: "++++" when absent or not a text; null
// (logged) when it does not fit.
const char* assoc_profile(const cJSON* e, const char* fn) {
  const char* t = zor_member_text(e, "profileName");
  if (!t) return kNoProfile;
  if (std::strlen(t) > kAssocProfileMax) {
    ZOR_ERR_AT(fn, "profileName too long.\n\n\r");
    return nullptr;
  }
  return t;
}

// A number member, or null when it is missing or no number.
const cJSON* number_of(const cJSON* e, const char* name) {
  const cJSON* m = zor_member(e, name);
  return cJSON_IsNumber(m) ? m : nullptr;
}

// "aa:bb:cc:dd:ee:0f" as "AA-BB-CC-DD-EE-0F": six hexadecimal pairs, one
// separator of any kind between them. False for any other text.
bool reprint_mac(const char* text, char (&out)[kMacTextLen + 1]) {
  if (std::strlen(text) != kMacTextLen) return false;
  for (size_t i = 0; i < kMacTextLen; ++i) {
    if (i % 3 == 2) continue;
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  }
  for (size_t i = 2; i < kMacTextLen; i += 3) out[i] = '-';
  out[kMacTextLen] = '\0';
  return true;
}

// core's refusals are logged; the controller is told success, as it expects.
int assoc_call(const char* name, imi_param_t* block, const char* fn) {
  change(name, block, kReply, fn);
  return 0;
}

// The walk ends at the first element that is incomplete or does not fit;
// the elements before it stay applied.
int l_set_schedulerAssoc(const cJSON* item, cJSON** out) {
  const cJSON* rules =
      zor_rule_array(item, "no schedulerAssoc found in cjson.", "schedulerAssoc rule empty.", __func__);
  if (!rules) return -1;
  const cJSON* e = nullptr;
  cJSON_ArrayForEach(e, rules) {
    const char* ssid = zor_member_text(e, "ssid");
    const cJSON* band = number_of(e, "band");
    const cJSON* action = number_of(e, "action");
    if (!ssid || !band || !action) {
      ZOR_ERR("ssid, band or action missing.\n\n\r");
      break;
    }
    if (std::strlen(ssid) > kSsidMax) {
      ZOR_ERR("ssid too long.\n\n\r");
      break;
    }
    const char* profile = assoc_profile(e, __func__);
    if (!profile) break;
    ZorBlock b;
    if (imi_param_set_str(&b.p, "ssid", ssid) != 0 ||
        imi_param_set_uint(&b.p, "radio", static_cast<uint32_t>(band->valueint)) != 0 ||
        imi_param_set_str(&b.p, "profileName", profile) != 0 ||
        imi_param_set_uint(&b.p, "action", static_cast<uint32_t>(action->valueint)) != 0) {
      ZOR_ERR("fail to set imi param\n\n\r");
      break;
    }
    assoc_call("imi_keltocs_scheduleSetAssoSsid", &b.p, __func__);
  }
  zor_put_success(out, true);
  return 0;
}

int l_set_schedulerAssocAp(const cJSON* item, cJSON** out) {
  const cJSON* rules =
      zor_rule_array(item, "no schedulerAssocAp found in cjson.", "schedulerAssocAp rule empty.", __func__);
  if (!rules) return -1;
  const cJSON* e = nullptr;
  cJSON_ArrayForEach(e, rules) {
    const char* macText = zor_member_text(e, "mac");
    const cJSON* action = number_of(e, "action");
    if (!macText || !action) {
      ZOR_ERR("mac or action missing.\n\n\r");
      break;
    }
    char mac[kMacTextLen + 1];
    if (!reprint_mac(macText, mac)) {
      ZOR_ERR("mac is not six hexadecimal pairs.\n\n\r");
      break;
    }
    const char* profile = assoc_profile(e, __func__);
    if (!profile) break;
    ZorBlock b;
    if (imi_param_set_str(&b.p, "mac", mac) != 0 || imi_param_set_str(&b.p, "profileName", profile) != 0 ||
        imi_param_set_uint(&b.p, "action", static_cast<uint32_t>(action->valueint)) != 0) {
      ZOR_ERR("fail to set imi param\n\n\r");
      break;
    }
    assoc_call("imi_keltocs_scheduleSetAssoAp", &b.p, __func__);
  }
  zor_put_success(out, true);
  return 0;
}

int l_get_schedulerAssoc(const cJSON*, cJSON** out) {
  return get_parsed("imi_keltocs_scheduleGetAssoSsid", out, __func__);
}
int l_get_schedulerAssocAp(const cJSON*, cJSON** out) {
  return get_parsed("imi_keltocs_scheduleGetAssoAp", out, __func__);
}

constexpr ZorRegInfo kSetting{0, l_get_schedulerSetting, l_set_schedulerSetting};
constexpr ZorRegInfo kRule{0, l_get_schedulerRule, l_set_schedulerRule};
constexpr ZorRegInfo kAssoc{0, l_get_schedulerAssoc, l_set_schedulerAssoc};
constexpr ZorRegInfo kAssocAp{0, l_get_schedulerAssocAp, l_set_schedulerAssocAp};

}  // namespace

int ZOR_schedule_reg() {
  return ZOR_reg_op(25, &kSetting) | ZOR_reg_op(26, &kRule) | ZOR_reg_op(27, &kAssoc) | ZOR_reg_op(28, &kAssocAp);
}
