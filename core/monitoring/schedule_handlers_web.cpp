// The schedule's web names: parameters and the web rule document become store
// records, the change goes through the engine, and the reply is the envelope
// with the store read back. A rule the boot replay would refuse is refused here.
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/monitoring/schedule.h"
#include "core/monitoring/schedule_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/syslog.h"

namespace {

using namespace schedule;

// Returned by the changing handlers once the request could be read, also when the change was
// refused. It does not mean success: where an envelope is sent, "error" tells the outcome.
constexpr int kWebApplied = 17893;
// Indexed by a rule's dayOption, in the same order as the "weekDay" values 0 to 3 that readRule
// accepts.
constexpr const char* kWebDayLabel[] = {"Weekday", "Weekend", "Daily", "Custom"};

// {"error", "success", "data", and "others" for the profile and rule lists}.
void reply(imi_conn_env* env, int error, cJSON* data, bool others) {
  // Owns `data` from the call on: it is freed with the envelope, or deleted here when no envelope
  // can be made. Callers build it, pass it and let go of it.
  Json root(cJSON_CreateObject());
  if (root == nullptr) {
    cJSON_Delete(data);
    return;
  }
  cJSON_AddNumberToObject(root.get(), "error", error);
  // Derived from `error`, so the two members cannot disagree: only 0 counts as success.
  cJSON_AddBoolToObject(root.get(), "success", error == 0);
  cJSON_AddItemToObject(root.get(), "data", data);
  if (others) {
    cJSON* o = cJSON_AddObjectToObject(root.get(), "others");
    if (o != nullptr) cJSON_AddNumberToObject(o, "max_rules", SCHEDULE_MAX_RULE);
  }
  imi_printJson(env, root.get());
}

// The caller owns the returned object; both users hand it straight to reply(), which takes it
// over.
cJSON* basicData(const ScheduleBasic& b) {
  cJSON* d = cJSON_CreateObject();
  cJSON_AddStringToObject(d, "status", b.enable != 0 ? "on" : "off");
  cJSON_AddNumberToObject(d, "scheduler_type", b.type);
  return d;
}

// The profile list read back; false (after its line) when no copy can be made.
bool replyProfiles(imi_conn_env* env, int error) {
  ScheduleStoreCopy copy;
  // Nothing has been sent when this fails, which is why the callers turn false into -1. A change
  // made before this call stays made.
  if (copy.s == nullptr) {
    printf("[%s:%d]scheduleStruct malloc failed.\r\n", __func__, __LINE__);
    return false;
  }
  cJSON* data = cJSON_CreateArray();
  if (copy.take()) {
    for (int i = 0; i < copy.s->hdr.profileNum; ++i) {
      const ScheduleProfile& p = copy.s->profiles[i];
      cJSON* o = cJSON_CreateObject();
      cJSON_AddNumberToObject(o, "key", p.profileId);
      cJSON_AddNumberToObject(o, "profileId", p.profileId);
      cJSON_AddStringToObject(o, "profileName", p.name);
      cJSON_AddNumberToObject(o, "ruleCount", p.ruleNum);
      cJSON_AddItemToArray(data, o);
    }
  } else {
    // OR with -1 sets all bits, so the error becomes -1 whatever the change returned. The envelope
    // still goes out, with an empty list, and the result is true.
    error |= -1;
  }
  reply(env, error, data, true);
  return true;
}

// The rule list of profile `id` read back; an unknown profile gives "error" -1 and [].
void replyRules(imi_conn_env* env, int error, int32_t id) {
  ScheduleProfile p{};
  cJSON* data = cJSON_CreateArray();
  if (ucScheduleGetProfileByProfileId(id, &p) != 0) {
    // `error | -1` is -1 for any incoming error. Either way `data` passes to reply(), so this
    // early return leaks nothing.
    reply(env, error | -1, data, true);
    return;
  }
  for (int i = 0; i < p.ruleNum; ++i) {
    const ScheduleRule& r = p.rules[i];
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "key", r.ruleId);
    cJSON_AddNumberToObject(o, "profileId", r.profileId);
    // The fallback to index 3 keeps an option beyond SCHEDULE_DAY_SELECT inside the label table.
    cJSON_AddStringToObject(o, "dayOpt", kWebDayLabel[r.dayOption <= SCHEDULE_DAY_SELECT ? r.dayOption : 3]);
    cJSON_AddStringToObject(o, "profile", p.name);
    static constexpr const char* kDays[] = {"dayVal_mon", "dayVal_tue", "dayVal_wed", "dayVal_thu",
                                            "dayVal_fri", "dayVal_sat", "dayVal_sun"};
    // Monday is bit 6 and Sunday bit 0, the order readRule packs them in: a mask of 68 (64 + 4)
    // shows Monday and Friday as 1.
    for (int d = 0; d < 7; ++d) cJSON_AddNumberToObject(o, kDays[d], (r.dayMask >> (6 - d)) & 1);
    cJSON_AddNumberToObject(o, "allDay", r.allDay != 0 ? 1 : 0);
    char start[8], end[8];
    // For allDay 1 the texts are "00:00" and "23:59" whatever times are stored. Otherwise the
    // stored numbers are padded to two digits, so 7 and 5 become "07:05".
    const bool whole = r.allDay == 1;
    snprintf(start, sizeof start, "%02d:%02d", whole ? 0 : r.startHour, whole ? 0 : r.startMin);
    snprintf(end, sizeof end, "%02d:%02d", whole ? 23 : r.endHour, whole ? 59 : r.endMin);
    cJSON_AddStringToObject(o, "tStart", start);
    cJSON_AddStringToObject(o, "tEnd", end);
    cJSON_AddItemToArray(data, o);
  }
  reply(env, error, data, true);
}

// A decimal text as the web sends it: an optional sign and the leading digits;
// no digits give 0. A value past any field's range stays past it.
int64_t decimal(const char* t) {
  int64_t sign = 1, v = 0;
  // The comparison sees the sign character, and the increment then steps past it. Leading blanks
  // are not skipped, so a text that starts with one gives 0.
  if (*t == '+' || *t == '-') sign = *t++ == '-' ? -1 : 1;
  // Digits stop counting once the value reaches 1000000000. The largest result is therefore
  // 9999999999, far from overflowing int64_t yet still above any 32-bit range, so an overlong
  // number cannot wrap round into a valid one.
  for (; *t >= '0' && *t <= '9'; ++t) v = v < 1000000000 ? v * 10 + (*t - '0') : v;
  return sign * v;
}

enum class Got { Absent, Ok, Bad };

// Member `key` of the document as a decimal text; a member of another type is Bad.
Got textNumber(const cJSON* root, const char* key, int64_t* out) {
  const cJSON* m = cJSON_GetObjectItem(root, key);
  // `*out` is left alone here, so an absent member keeps the default its caller set.
  if (m == nullptr) return Got::Absent;
  // The JSON number 5 is Bad while the text "5" is Ok. A text without digits is also Ok and yields
  // 0, so Bad speaks of the member's type, not of its content.
  if (!cJSON_IsString(m) || m->valuestring == nullptr) return Got::Bad;
  *out = decimal(m->valuestring);
  return Got::Ok;
}

// Refused lets the add and modify handlers carry on to the log entry and the rule list; Failed
// ends them without an envelope. On Refused the profile name has already been filled in, since it
// is read before the rule's members.
enum class Doc { Ok, Failed, Refused };

// The web rule document: the profile named by "proName", the rule's contents.
// Failed: the handler ends with -1 (its line printed); Refused: a rule the
// store's check refuses, answered like a refused store operation.
Doc readRule(const char* text, ScheduleRule* r, std::string* name) {
  Json root(cJSON_Parse(text != nullptr ? text : ""));
  if (root == nullptr || !cJSON_IsObject(root.get())) {
    printf("[%s:%d]root is NULL.\r\n", __func__, __LINE__);
    return Doc::Failed;
  }
  const cJSON* pro = cJSON_GetObjectItem(root.get(), "proName");
  if (!cJSON_IsString(pro) || pro->valuestring == nullptr) {
    printf("[%s:%d]proName is NULL.\r\n", __func__, __LINE__);
    return Doc::Failed;
  }
  *name = pro->valuestring;
  RuleValues v;
  int64_t week = 0;
  // The range test must precede the table lookup below, which uses `week` as its index. An absent
  // "weekDay" leaves 0 and so means weekdays.
  if (textNumber(root.get(), "weekDay", &week) == Got::Bad || week < 0 || week > 3) {
    printf("[%s:%d]Time set error.\r\n", __func__, __LINE__);
    return Doc::Failed;
  }
  bool ok = true;
  // The last entry is 0 because selected days start from an empty mask and are added one by one
  // below.
  static constexpr int64_t kMask[] = {SCHEDULE_MASK_WEEKDAY, SCHEDULE_MASK_WEEKEND, SCHEDULE_MASK_ALL, 0};
  v.mask = kMask[week];
  if (week == SCHEDULE_DAY_SELECT) {
    static constexpr const char* kDays[] = {"dayVal_mon", "dayVal_tue", "dayVal_wed", "dayVal_thu",
                                            "dayVal_fri", "dayVal_sat", "dayVal_sun"};
    for (int d = 0; d < 7; ++d) {
      int64_t bit = 0;
      ok = ok && textNumber(root.get(), kDays[d], &bit) != Got::Bad;
      // Monday is shifted to bit 6, Sunday to bit 0. A value such as "2" sets the mask to
      // INT64_MAX, and later days only OR bits into it, so the bad value cannot be lost. `ok`
      // stays true, so the result is Refused rather than Failed.
      v.mask = bit == 0 || bit == 1 ? v.mask | bit << (6 - d) : INT64_MAX;  // INT64_MAX: refused below
    }
  }
  int64_t dayTime = 0;
  ok = ok && textNumber(root.get(), "dayTime", &dayTime) != Got::Bad;
  // With "dayTime" at 1 the four time members are not looked at, so even a malformed one among
  // them does no harm to the document.
  if (dayTime == 1) {
    v.allDay = 1, v.endHour = 23, v.endMin = 59;
  } else {
    const char* kTimes[] = {"start_hour", "start_min", "end_hour", "end_min"};
    int64_t* dst[] = {&v.startHour, &v.startMin, &v.endHour, &v.endMin};
    for (int k = 0; k < 4; ++k) ok = ok && textNumber(root.get(), kTimes[k], dst[k]) != Got::Bad;
    // Times that span the full day are stored as an all-day rule: 00:00 to 23:59 gives allDay 1,
    // the same as "dayTime" 1, while 00:00 to 23:58 gives 0.
    v.allDay = v.startHour == 0 && v.startMin == 0 && v.endHour == 23 && v.endMin == 59 ? 1 : 0;
  }
  // One check covers the day, "dayTime" and time members, since `ok` stays false from the first
  // Bad one on. It comes before ruleFrom so that a half-read rule is never judged.
  if (!ok) {
    printf("[%s:%d]rule member is not a text.\r\n", __func__, __LINE__);
    return Doc::Failed;
  }
  return ruleFrom(v, r) ? Doc::Ok : Doc::Refused;
}

// "profileName" of the "profile" document; false (after its line) otherwise.
bool profileNameOf(const imi_param_t* params, std::string* name) {
  Json root(cJSON_Parse(textParam(params, "profile") != nullptr ? textParam(params, "profile") : ""));
  if (root == nullptr) {
    printf("[%s:%d]root is NULL.\r\n", __func__, __LINE__);
    return false;
  }
  const cJSON* n = cJSON_GetObjectItem(root.get(), "profileName");
  // cJSON_IsString is false for a null pointer, so an absent member and one of another type share
  // this exit. The text is copied out before the tree is freed on return.
  if (!cJSON_IsString(n) || n->valuestring == nullptr) {
    printf("[%s:%d]profileName is NULL.\r\n", __func__, __LINE__);
    return false;
  }
  *name = n->valuestring;
  return true;
}

// A name into a profile head; a name that does not fit is left empty, which the store refuses.
void setName(ScheduleProfile* p, const std::string& name) {
  // Being strictly smaller than the field leaves room for the terminator, which the +1 copies
  // along. Leaving the name empty relies on the caller passing a zeroed profile.
  if (name.size() < sizeof p->name) memcpy(p->name, name.c_str(), name.size() + 1);
}

bool profileIdOf(const char* name, int32_t* id) {
  // Prints its own line, so callers simply return -1. Null and names over 31 characters are
  // stopped before the lookup.
  if (name == nullptr || strlen(name) > 31 || ucScheduleGetProfileIdByName(name, id) != 0) {
    printf("[%s:%d]get profileId failed.\r\n", __func__, __LINE__);
    return false;
  }
  return true;
}

}  // namespace

int imi_http_scheduleGetBasic(imi_conn_env* env, imi_param_t*) {
  ScheduleBasic b{};
  const int rc = ucScheduleGetBasic(&b);
  // A failed read is reported through "error" in the envelope, with whatever `b` then holds; the
  // handler itself still returns 0.
  reply(env, rc, basicData(b), false);
  return 0;
}

int imi_http_scheduleSetBasic(imi_conn_env* env, imi_param_t* params) {
  ScheduleBasic b{};
  if (imi_param_get_uint(params, "schedule-status", &b.enable) != 0 ||
      imi_param_get_uint(params, "schedule-type", &b.type) != 0)
    SCHEDULE_FAIL("schedule-status or schedule-type is NULL.");
  const int rc = setBasicLogged(b);
  if (rc != 0) ucScheduleGetBasic(&b);  // a refused change answers what stays stored
  reply(env, rc, basicData(b), false);
  return kWebApplied;
}

int imi_http_scheduleAddProfile(imi_conn_env* env, imi_param_t* params) {
  std::string name;
  if (!profileNameOf(params, &name)) return -1;
  ScheduleProfile p{};
  setName(&p, name);
  // The request supplies only a name, so profileId is 0 in the record passed to the engine. An
  // overlong name also arrives here, as an empty one, and its refusal is logged and answered with
  // the current list.
  const int rc = swScheduleAddProfile(&p);
  if (rc == 0)
    syslogAdd(LOG_ADD_PROFILE_OK, p.name);
  else
    syslogAdd(LOG_ADD_PROFILE_FAILED);
  // -1 here says only that the list could not be sent; the profile may have been added all the
  // same.
  return replyProfiles(env, rc) ? kWebApplied : -1;
}

int imi_http_scheduleModProfile(imi_conn_env* env, imi_param_t* params) {
  int32_t id = 0;
  if (imi_param_get_int(params, "profileId", &id) != 0) SCHEDULE_FAIL("profileId is NULL.");
  std::string name;
  if (!profileNameOf(params, &name)) return -1;
  // An overlong name is refused without asking the engine, but the web still gets the envelope
  // with the unchanged list. Only failure is logged here.
  const int rc = name.size() > 31 ? -1 : ucScheduleEditProfile(id, name.c_str());
  if (rc != 0) syslogAdd(LOG_MOD_PROFILE_FAILED);
  return replyProfiles(env, rc) ? kWebApplied : -1;
}

int imi_http_scheduleDelProfile(imi_conn_env* env, imi_param_t* params) {
  ScheduleProfile p{};
  if (imi_param_get_int(params, "profileId", &p.profileId) != 0) SCHEDULE_FAIL("profileId is NULL.");
  // The profile is named by id alone. The result decides the log entry and becomes the envelope's
  // "error" beside the list read back after the attempt.
  const int rc = swScheduleDelProfile(&p);
  if (rc != 0) syslogAdd(LOG_DEL_PROFILE_FAILED);
  return replyProfiles(env, rc) ? kWebApplied : -1;
}

int imi_http_scheduleGetProfile(imi_conn_env* env, imi_param_t*) { return replyProfiles(env, 0) ? 0 : -1; }

int imi_http_scheduleAddRule(imi_conn_env* env, imi_param_t* params) {
  ScheduleRule r{};
  std::string name;
  const Doc doc = readRule(textParam(params, "rule"), &r, &name);
  // The profile is looked up even for a Refused rule, because its id is needed for the list sent
  // back. A failed document or an unknown profile ends the handler with no envelope and no log
  // entry.
  if (doc == Doc::Failed || !profileIdOf(name.c_str(), &r.profileId)) return -1;
  const int rc = doc == Doc::Ok ? swScheduleAddRule(&r) : -1;
  syslogAdd(rc == 0 ? LOG_ADD_RULE_OK : LOG_ADD_RULE_FAILED, name.c_str());
  replyRules(env, rc, r.profileId);
  return kWebApplied;
}

int imi_http_scheduleModRule(imi_conn_env* env, imi_param_t* params) {
  ScheduleRule r{};
  // The id is set before readRule fills in the contents, so the edit depends on ruleFrom leaving
  // ruleId as it finds it.
  if (imi_param_get_int(params, "ruleId", &r.ruleId) != 0) SCHEDULE_FAIL("ruleId is NULL.");
  std::string name;
  const Doc doc = readRule(textParam(params, "rule"), &r, &name);
  if (doc == Doc::Failed || !profileIdOf(name.c_str(), &r.profileId)) return -1;
  // A Refused rule skips the engine and counts as -1, yet it is logged and answered with the
  // stored rules like any refused edit.
  const int rc = doc == Doc::Ok ? ucScheduleEditRule(&r) : -1;
  syslogAdd(rc == 0 ? LOG_MOD_RULE_OK : LOG_MOD_RULE_FAILED, name.c_str());
  replyRules(env, rc, r.profileId);
  return kWebApplied;
}

int imi_http_scheduleDelRule(imi_conn_env* env, imi_param_t* params) {
  int32_t ruleId = 0, profileId = 0;
  // The profile must be found before the delete, while the rule can still lead to it: its id is
  // needed both for the delete and for the list sent afterwards.
  if (imi_param_get_int(params, "ruleId", &ruleId) != 0 || ucScheduleGetProfileIdByRuleId(ruleId, &profileId) != 0)
    SCHEDULE_FAIL("Get profileId by ruleId failed.");
  const int rc = ucScheduleDelRule(ruleId, profileId);
  syslogAdd(rc == 0 ? LOG_DEL_RULE_OK : LOG_DEL_RULE_FAILED, ruleId);
  replyRules(env, rc, profileId);
  return kWebApplied;
}

int imi_http_scheduleGetRule(imi_conn_env* env, imi_param_t* params) {
  const char* name = textParam(params, "profileName");
  ScheduleProfile p{};
  // A missing, overlong or unknown name still gets an envelope, with "error" -1 and an empty list,
  // and the handler returns 0.
  if (name == nullptr || strlen(name) > 31 || ucScheduleGetProfileByProfileName(name, &p) != 0) {
    reply(env, -1, cJSON_CreateArray(), true);
    return 0;
  }
  // Only the id is kept from this lookup; replyRules reads the profile again and reports -1 itself
  // if it is gone by then.
  replyRules(env, 0, p.profileId);
  return 0;
}

int imi_http_scheduleGetAssoSsid(imi_conn_env* env, imi_param_t*) {
  ScheduleStoreCopy copy;
  if (copy.s == nullptr) SCHEDULE_FAIL("scheduleStruct malloc failed.");
  const bool ok = copy.take();
  // Passes true where the controller's handler passes false to get every entry. `ok` is kept
  // because it decides both the error and whether the copy may be read at all.
  reply(env, ok ? 0 : -1, ok ? ssidAssoRows(*copy.s, true) : cJSON_CreateArray(), false);
  return 0;
}

int imi_http_scheduleSetAssoSsid(imi_conn_env* env, imi_param_t* params) {
  ScheduleSsidAsso a{};
  const char* ssid = textParam(params, "ssid");
  if (ssid == nullptr || imi_param_get_uint(params, "radio", &a.radio) != 0 ||
      imi_param_get_uint(params, "action", &a.action) != 0)
    SCHEDULE_FAIL("ssid, radio or action is NULL.");
  if (!profileIdOf(textParam(params, "profileName"), &a.profileId)) return -1;
  int rc = -1;
  // An invalid name skips the edit and leaves rc at -1, so it is logged like a refused change.
  if (scheduleSsidNameValid(ssid)) {
    // The copy has no length check of its own: it depends on scheduleSsidNameValid accepting only
    // names that fit the field. The bytes after the name are zero from `a{}`.
    memcpy(a.ssid, ssid, strlen(ssid));
    rc = ucScheduleEditAssoSsid(&a);
  }
  syslogAdd(rc == 0 ? LOG_SSID_OK : LOG_SSID_FAILED);
  // No envelope is sent from here; the outcome shows only in the log entry, as the return value is
  // the same for success and refusal.
  return kWebApplied;
}

int imi_http_scheduleGetAssoAp(imi_conn_env* env, imi_param_t*) {
  ScheduleStoreCopy copy;
  if (copy.s == nullptr) SCHEDULE_FAIL("scheduleStruct malloc failed.");
  const bool ok = copy.take();
  // A failed copy gives "error" -1 with an empty list, so the web can tell it from a store without
  // entries.
  reply(env, ok ? 0 : -1, ok ? apAssoRows(*copy.s) : cJSON_CreateArray(), false);
  return 0;
}

int imi_http_scheduleSetAssoAp(imi_conn_env* env, imi_param_t* params) {
  ScheduleApAsso a{};
  const char* mac = textParam(params, "mac");
  // All request values are checked before the profile lookup, and macText fills a.mac as it checks
  // the text.
  if (mac == nullptr || !macText(mac, a.mac) || imi_param_get_uint(params, "action", &a.action) != 0)
    SCHEDULE_FAIL("mac or action is invalid.");
  if (!profileIdOf(textParam(params, "profileName"), &a.profileId)) return -1;
  const int rc = ucScheduleEditAssoAp(&a);
  // Both outcomes are logged, and the return value below does not tell them apart.
  syslogAdd(rc == 0 ? LOG_AP_OK : LOG_AP_FAILED);
  return kWebApplied;
}

int schedule::registerWebNames() {
  static constexpr std::pair<const char*, imi_handler_t> kWeb[] = {
      {"imi_http_scheduleGetBasic", imi_http_scheduleGetBasic},
      {"imi_http_scheduleSetBasic", imi_http_scheduleSetBasic},
      {"imi_http_scheduleAddProfile", imi_http_scheduleAddProfile},
      {"imi_http_scheduleModProfile", imi_http_scheduleModProfile},
      {"imi_http_scheduleDelProfile", imi_http_scheduleDelProfile},
      {"imi_http_scheduleGetProfile", imi_http_scheduleGetProfile},
      {"imi_http_scheduleAddRule", imi_http_scheduleAddRule},
      {"imi_http_scheduleModRule", imi_http_scheduleModRule},
      {"imi_http_scheduleDelRule", imi_http_scheduleDelRule},
      {"imi_http_scheduleGetRule", imi_http_scheduleGetRule},
      {"imi_http_scheduleGetAssoSsid", imi_http_scheduleGetAssoSsid},
      {"imi_http_scheduleSetAssoSsid", imi_http_scheduleSetAssoSsid},
      {"imi_http_scheduleGetAssoAp", imi_http_scheduleGetAssoAp},
      {"imi_http_scheduleSetAssoAp", imi_http_scheduleSetAssoAp},
  };
  int rc = 0;
  // Each name is tried even after a failure, and OR-ing keeps any nonzero result. Zero therefore
  // means that the whole table was registered.
  for (const auto& [name, fn] : kWeb) rc |= imi_function_register(kGroup, name, fn);
  return rc;
}
