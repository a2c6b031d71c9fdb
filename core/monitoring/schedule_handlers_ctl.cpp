// The schedule's controller names, called by keltocs: bare replies under
// "rule", rules named by their content, and -1 whenever the store or the
// engine refuses a change, since keltocs tells the controller "success" from it.
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/monitoring/schedule.h"
#include "core/monitoring/schedule_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/syslog.h"

namespace {

using namespace schedule;

// Takes ownership of `rows` on both paths: attached to the root it is freed with the reply, and
// without a root it is deleted here. A caller must not touch `rows` afterwards. When no root can
// be made, nothing is printed.
void replyRows(imi_conn_env* env, cJSON* rows) {
  Json root(cJSON_CreateObject());
  if (root == nullptr) {
    cJSON_Delete(rows);
    return;
  }
  cJSON_AddItemToObject(root.get(), "rule", rows);
  imi_printJson(env, root.get());
}

// Absent is kept apart from Bad because a missing member leaves the caller's default standing,
// while a malformed one fails the whole document.
enum class Got { Absent, Ok, Bad };

// Member `key` (names compared without regard to case) as a whole number that
// fits 32 bits; another type, a fraction or a larger value is Bad.
Got number(const cJSON* root, const std::string& key, int64_t* out) {
  const cJSON* m = cJSON_GetObjectItem(root, key.c_str());
  if (m == nullptr) return Got::Absent;
  if (!cJSON_IsNumber(m)) return Got::Bad;
  const double v = m->valuedouble;
  // The range covers signed and unsigned 32-bit fields alike: -1 and 4294967295 pass, 4294967296
  // and 1.5 are Bad. It has to come before the cast, because converting a double that int64_t
  // cannot hold is undefined.
  if (!std::isfinite(v) || v != std::floor(v) || v < INT32_MIN || v > UINT32_MAX) return Got::Bad;
  *out = static_cast<int64_t>(v);
  return Got::Ok;
}

// Refused is not an early exit: readDoc still resolves the profile, so scheduleAddRule and
// scheduleModRule can log the failure under the profile's name. Failed stops readDoc at once.
enum class Read { Ok, Failed, Refused };

// The rule under keys with `prefix` ("" or "old"): "DayOpt" by its prefixes,
// the day keys for Select Days, "AllTime", the four times. Failed: the
// document is refused (its line printed); Refused: the rule check refuses it.
Read readRule(const cJSON* root, const std::string& prefix, ScheduleRule* r) {
  RuleValues v;
  const cJSON* opt = cJSON_GetObjectItem(root, (prefix + "DayOpt").c_str());
  bool ok = true;
  // Without the option the mask keeps the value RuleValues starts with; an option that is present
  // but not a string ends in the error branch.
  if (opt != nullptr) {
    const char* t = cJSON_IsString(opt) ? opt->valuestring : nullptr;
    // Only the leading characters are compared, and case matters: "Weekdays" passes as "Weekday",
    // while "weekday" is a time set error.
    if (t != nullptr && strncmp(t, "Weekday", 7) == 0) {
      v.mask = SCHEDULE_MASK_WEEKDAY;
    } else if (t != nullptr && strncmp(t, "Weekend", 7) == 0) {
      v.mask = SCHEDULE_MASK_WEEKEND;
    } else if (t != nullptr && strncmp(t, "Every", 5) == 0) {
      v.mask = SCHEDULE_MASK_ALL;
    } else if (t != nullptr && strncmp(t, "Select Days", 11) == 0) {
      static constexpr const char* kDays[] = {"DayMon", "DayTue", "DayWed", "DayThu", "DayFri", "DaySat", "DaySun"};
      for (int d = 0; d < 7; ++d) {
        int64_t bit = 0;
        ok = ok && number(root, prefix + kDays[d], &bit) != Got::Bad;
        // Monday lands in bit 6 and Sunday in bit 0, so Monday and Wednesday give 64 | 16 = 80. A
        // number such as 2 does not clear `ok`; it turns the mask into INT64_MAX, which later days
        // cannot lower because they only OR bits in, and the outcome is Refused instead of Failed.
        v.mask = bit == 0 || bit == 1 ? v.mask | bit << (6 - d) : INT64_MAX;  // INT64_MAX: refused below
      }
    } else {
      printf("[%s:%d]Time set error.\r\n", __func__, __LINE__);
      return Read::Failed;
    }
  }
  ok = ok && number(root, prefix + "AllTime", &v.allDay) != Got::Bad;
  // Only 1 skips the time members and sets the end to 23:59. With any other number, or no member,
  // the four times are read and ruleFrom receives allDay as it was sent.
  if (v.allDay == 1) {
    v.endHour = 23, v.endMin = 59;
  } else {
    static constexpr const char* kTimes[] = {"StartHour", "StartMin", "EndHour", "EndMin"};
    int64_t* dst[] = {&v.startHour, &v.startMin, &v.endHour, &v.endMin};
    // `ok &&` stops reading after the first Bad member, and an absent time keeps its default. The
    // failure is printed once, after the loop.
    for (int k = 0; k < 4; ++k) ok = ok && number(root, prefix + kTimes[k], dst[k]) != Got::Bad;
  }
  if (!ok) {
    printf("[%s:%d]rule member is not a number.\r\n", __func__, __LINE__);
    return Read::Failed;
  }
  return ruleFrom(v, r) ? Read::Ok : Read::Refused;
}

// Add and Mod must carry "ruleId"; Del does without it. Only Mod also reads a second rule under
// the "old" keys.
enum class Op { Add, Mod, Del };

// What readDoc hands to the three rule handlers. `old` and `old_read` are filled for Mod only and
// otherwise keep their initial values. Both read results must be checked before the matching rule
// is used, since readDoc also returns true for a Refused one.
struct RuleDoc {
  ScheduleRule rule{}, old{};
  std::string profile;
  Read rule_read = Read::Ok, old_read = Read::Ok;
};

// Steps 1 to 6 of a rule document; false (after its line) when it is refused.
bool readDoc(const imi_param_t* params, Op op, RuleDoc* d) {
  const char* text = textParam(params, "rule");
  // The parser gets a substitute text when the parameter is missing, so it is not handed a null
  // pointer.
  Json root(cJSON_Parse(text != nullptr ? text : ""));
  // Valid JSON that is not an object, such as an array, is turned away here too, because each
  // later step looks members up by name.
  if (root == nullptr || !cJSON_IsObject(root.get())) {
    printf("[%s:%d]root is NULL.\r\n", __func__, __LINE__);
    return false;
  }
  if (op != Op::Del) {
    int64_t id = 0;
    // number() lets values up to UINT32_MAX through, so the extra bound keeps the cast to int32_t
    // exact: 3000000000 passes number() and is refused here.
    if (number(root.get(), "ruleId", &id) != Got::Ok || id > INT32_MAX) {
      printf("[%s:%d]ruleId is NULL.\r\n", __func__, __LINE__);
      return false;
    }
    d->rule.ruleId = static_cast<int32_t>(id);
  }
  const cJSON* name = cJSON_GetObjectItem(root.get(), "profileName");
  if (!cJSON_IsString(name) || name->valuestring == nullptr) {
    printf("[%s:%d]profileName is NULL.\r\n", __func__, __LINE__);
    return false;
  }
  d->profile = name->valuestring;
  // The old rule is read before the new one, and only Failed ends the read. A Refused result is
  // stored in the document for the handler to act on.
  if (op == Op::Mod && (d->old_read = readRule(root.get(), "old", &d->old)) == Read::Failed) return false;
  if ((d->rule_read = readRule(root.get(), "", &d->rule)) == Read::Failed) return false;
  // The tree can go now: the profile name was copied into a std::string, so nothing used below
  // points into it.
  root.reset();
  int32_t id = 0;
  // The length is tested first, so a name over 31 characters never reaches the lookup.
  if (d->profile.size() > 31 || ucScheduleGetProfileIdByName(d->profile.c_str(), &id) != 0) {
    printf("[%s:%d]get profileId failed.\r\n", __func__, __LINE__);
    return false;
  }
  // One id serves both records. A document has a single "profileName", so the rule being replaced
  // and its replacement carry the same profile.
  d->rule.profileId = d->old.profileId = id;
  return true;
}

// The id of the stored rule with these contents, or 0 (after its line).
int32_t ruleIdByContent(const ScheduleRule& r, Read read) {
  int32_t id = 0;
  // A rule that failed its check is not looked up at all. Both callers take 0 as "no such rule",
  // so 0 cannot serve as a usable rule id here.
  if (read != Read::Ok || ucScheduleGetRuleIdByRule(&r, &id) != 0) {
    printf("[%s:%d]Get ruleId failed.\r\n", __func__, __LINE__);
    return 0;
  }
  return id;
}

bool profileIdOf(const char* name, int32_t* id) {
  // The tests run left to right: null first, then length, then the store lookup. Nothing is
  // printed here; each caller reports the failure in its own words.
  return name != nullptr && strlen(name) <= 31 && ucScheduleGetProfileIdByName(name, id) == 0;
}

// Into a fixed name field; false when it does not fit (refused, never cut).
template <size_t N>
bool copyName(char (&field)[N], const char* text) {
  // N is deduced from the array, and `>=` keeps room for the terminator: a 32-byte field takes 31
  // characters and refuses 32. On refusal the field is left as it was.
  if (text == nullptr || strlen(text) >= N) return false;
  memcpy(field, text, strlen(text) + 1);
  return true;
}

}  // namespace

// Unlike the list handlers, this one puts its members straight into the root object, without a
// "rule" member around them.
int imi_keltocs_scheduleGetBasic(imi_conn_env* env, imi_param_t*) {
  ScheduleBasic b{};
  ucScheduleGetBasic(&b);
  Json root(cJSON_CreateObject());
  if (root == nullptr) return -1;
  cJSON_AddBoolToObject(root.get(), "enable", b.enable != 0);
  cJSON_AddNumberToObject(root.get(), "mode", b.type);
  imi_printJson(env, root.get());
  return 0;
}

int imi_keltocs_scheduleSetBasic(imi_conn_env*, imi_param_t* params) {
  ScheduleBasic b{};
  // Both parameters must be read before the change is made, so a request with only one of them
  // alters nothing.
  if (imi_param_get_uint(params, "schedule-status", &b.enable) != 0 ||
      imi_param_get_uint(params, "schedule-type", &b.type) != 0)
    SCHEDULE_FAIL("schedule-status or schedule-type is NULL.");
  return setBasicLogged(b) == 0 ? 0 : -1;
}

int imi_keltocs_scheduleAddProfile(imi_conn_env*, imi_param_t* params) {
  ScheduleProfile p{};
  if (imi_param_get_int(params, "profileId", &p.profileId) != 0) SCHEDULE_FAIL("profileId is NULL.");
  // A missing or overlong name skips the engine but is logged and answered exactly like a profile
  // the engine refuses.
  const bool fits = copyName(p.name, textParam(params, "profileName"));
  if (!fits || swScheduleAddProfile(&p) != 0) {
    syslogAdd(LOG_ADD_PROFILE_FAILED);
    return -1;
  }
  syslogAdd(LOG_ADD_PROFILE_OK, p.name);
  return 0;
}

int imi_keltocs_scheduleModProfile(imi_conn_env*, imi_param_t* params) {
  int32_t id = 0;
  // The old name is only used to find the id; the edit itself goes by id and gives that profile
  // the new name. Success writes no log entry here, only failure does.
  if (!profileIdOf(textParam(params, "oldProfileName"), &id)) SCHEDULE_FAIL("Profile name is not existed.");
  const char* name = textParam(params, "profileName");
  if (name == nullptr || strlen(name) > 31 || ucScheduleEditProfile(id, name) != 0) {
    syslogAdd(LOG_MOD_PROFILE_FAILED);
    return -1;
  }
  return 0;
}

int imi_keltocs_scheduleDelProfile(imi_conn_env*, imi_param_t* params) {
  ScheduleProfile p{};
  // A name that resolves to SCHEDULE_NO_PROFILE is treated as unknown, so that id is never passed
  // on for deletion. The engine receives a record with nothing but the id filled in.
  if (!profileIdOf(textParam(params, "profileName"), &p.profileId) || p.profileId == SCHEDULE_NO_PROFILE)
    SCHEDULE_FAIL("Profile name is not existed.");
  if (swScheduleDelProfile(&p) != 0) {
    syslogAdd(LOG_DEL_PROFILE_FAILED);
    return -1;
  }
  return 0;
}

int imi_keltocs_scheduleGetProfile(imi_conn_env* env, imi_param_t*) {
  ScheduleStoreCopy copy;
  if (copy.s == nullptr) SCHEDULE_FAIL("scheduleStruct malloc failed.");
  // The array belongs to this function until replyRows takes it over. A store without profiles
  // gives an empty list and still returns 0.
  cJSON* rows = cJSON_CreateArray();
  for (int i = 0; copy.take() && i < copy.s->hdr.profileNum; ++i) {
    const ScheduleProfile& p = copy.s->profiles[i];
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "profileId", p.profileId);
    cJSON_AddStringToObject(o, "profileName", p.name);
    cJSON_AddNumberToObject(o, "count", p.ruleNum);
    cJSON_AddItemToArray(rows, o);
  }
  replyRows(env, rows);
  return 0;
}

int imi_keltocs_scheduleAddRule(imi_conn_env*, imi_param_t* params) {
  RuleDoc d;
  if (!readDoc(params, Op::Add, &d)) return -1;
  // A Refused rule becomes -1 without calling the engine, and then shares the log entry and return
  // value of a rule the engine rejects. A document that failed to read has already returned above,
  // without a log entry.
  const int rc = d.rule_read == Read::Ok ? swScheduleAddRule(&d.rule) : -1;
  syslogAdd(rc == 0 ? LOG_ADD_RULE_OK : LOG_ADD_RULE_FAILED, d.profile.c_str());
  return rc == 0 ? 0 : -1;
}

int imi_keltocs_scheduleModRule(imi_conn_env*, imi_param_t* params) {
  RuleDoc d;
  if (!readDoc(params, Op::Mod, &d)) return -1;
  // The old contents find the stored rule. When they were refused or match nothing, the handler
  // ends before the edit and before the log call.
  const int32_t id = ruleIdByContent(d.old, d.old_read);
  if (id == 0) return -1;
  // Replaces the "ruleId" taken from the document: it had to be present, but the id found through
  // the old contents decides which rule is edited.
  d.rule.ruleId = id;
  const int rc = d.rule_read == Read::Ok ? ucScheduleEditRule(&d.rule) : -1;
  syslogAdd(rc == 0 ? LOG_MOD_RULE_OK : LOG_MOD_RULE_FAILED, d.profile.c_str());
  return rc == 0 ? 0 : -1;
}

int imi_keltocs_scheduleDelRule(imi_conn_env*, imi_param_t* params) {
  RuleDoc d;
  if (!readDoc(params, Op::Del, &d)) return -1;
  // The document describes the rule to delete by its contents; the id found for it, together with
  // the profile id from readDoc, drives the delete. The log entry carries this id, not the profile
  // name that add and modify log.
  const int32_t id = ruleIdByContent(d.rule, d.rule_read);
  if (id == 0) return -1;
  const int rc = ucScheduleDelRule(id, d.rule.profileId);
  syslogAdd(rc == 0 ? LOG_DEL_RULE_OK : LOG_DEL_RULE_FAILED, id);
  return rc == 0 ? 0 : -1;
}

int imi_keltocs_scheduleGetRule(imi_conn_env* env, imi_param_t* params) {
  cJSON* rows = cJSON_CreateArray();
  ScheduleProfile p{};
  const char* name = textParam(params, "profileName");
  // A missing, overlong or unknown profile name is no failure here: the loop is skipped, and the
  // controller gets an empty list and a return of 0.
  if (name != nullptr && strlen(name) <= 31 && ucScheduleGetProfileByProfileName(name, &p) == 0) {
    static constexpr const char* kOpt[] = {"Weekday", "Weekend", "Daily", "Selectdays"};
    static constexpr const char* kDays[] = {"dayMon", "dayTue", "dayWed", "dayThu", "dayFri", "daySta", "daySun"};
    for (int i = 0; i < p.ruleNum; ++i) {
      const ScheduleRule& r = p.rules[i];
      cJSON* o = cJSON_CreateObject();
      cJSON_AddNumberToObject(o, "ruleId", r.ruleId);
      cJSON_AddNumberToObject(o, "profileId", r.profileId);
      // An option beyond SCHEDULE_DAY_SELECT is shown as the last label, which keeps the index
      // inside the four-entry table.
      cJSON_AddStringToObject(o, "dayOpt", kOpt[r.dayOption <= SCHEDULE_DAY_SELECT ? r.dayOption : 3]);
      cJSON_AddStringToObject(o, "profileName", p.name);
      // Reverses the packing in readRule: bit 6 is Monday, bit 0 Sunday. A mask of 80 gives 1 for
      // Monday and Wednesday and 0 for the other days.
      for (int d = 0; d < 7; ++d) cJSON_AddNumberToObject(o, kDays[d], (r.dayMask >> (6 - d)) & 1);
      // Only allDay 1 replaces the stored times with 0:00 to 23:59. Any other nonzero value still
      // reports "allTime" 1 but shows the times as stored.
      const bool whole = r.allDay == 1;
      cJSON_AddNumberToObject(o, "allTime", r.allDay != 0 ? 1 : 0);
      cJSON_AddNumberToObject(o, "startHour", whole ? 0 : r.startHour);
      cJSON_AddNumberToObject(o, "startMin", whole ? 0 : r.startMin);
      cJSON_AddNumberToObject(o, "endHour", whole ? 23 : r.endHour);
      cJSON_AddNumberToObject(o, "endMin", whole ? 59 : r.endMin);
      cJSON_AddItemToArray(rows, o);
    }
  }
  replyRows(env, rows);
  return 0;
}

int imi_keltocs_scheduleGetAssoSsid(imi_conn_env* env, imi_param_t*) {
  ScheduleStoreCopy copy;
  if (copy.s == nullptr) SCHEDULE_FAIL("scheduleStruct malloc failed.");
  // Every entry, whatever the 5 GHz flag says: the controller keeps both bands.
  replyRows(env, copy.take() ? ssidAssoRows(*copy.s, false) : cJSON_CreateArray());
  return 0;
}

int imi_keltocs_scheduleSetAssoSsid(imi_conn_env*, imi_param_t* params) {
  ScheduleSsidAsso a{};
  if (!profileIdOf(textParam(params, "profileName"), &a.profileId)) SCHEDULE_FAIL("get profileId failed.");
  // Each step runs only if those before it succeeded, so the store is edited last and only with a
  // complete record. A failure anywhere in the chain gives the same log entry and -1.
  const bool ok = copyName(a.ssid, textParam(params, "ssid")) && scheduleSsidNameValid(a.ssid) &&
                  imi_param_get_uint(params, "radio", &a.radio) == 0 &&
                  imi_param_get_uint(params, "action", &a.action) == 0 && ucScheduleEditAssoSsid(&a) == 0;
  syslogAdd(ok ? LOG_SSID_OK : LOG_SSID_FAILED);
  return ok ? 0 : -1;
}

int imi_keltocs_scheduleGetAssoAp(imi_conn_env* env, imi_param_t*) {
  ScheduleStoreCopy copy;
  if (copy.s == nullptr) SCHEDULE_FAIL("scheduleStruct malloc failed.");
  // A failed copy of the store is answered with an empty list and 0; only a missing buffer ends
  // the handler above.
  replyRows(env, copy.take() ? apAssoRows(*copy.s) : cJSON_CreateArray());
  return 0;
}

int imi_keltocs_scheduleSetAssoAp(imi_conn_env*, imi_param_t* params) {
  ScheduleApAsso a{};
  const char* mac = textParam(params, "mac");
  // macText both judges the text and fills a.mac, so the address is in the record before the
  // profile is looked up.
  if (mac == nullptr || !macText(mac, a.mac)) SCHEDULE_FAIL("mac is invalid.");
  if (!profileIdOf(textParam(params, "profileName"), &a.profileId)) SCHEDULE_FAIL("get profileId failed.");
  if (imi_param_get_uint(params, "action", &a.action) != 0 || ucScheduleEditAssoAp(&a) != 0) return -1;
  syslogAdd(LOG_AP_OK);
  return 0;
}

int schedule::registerCtlNames() {
  static constexpr std::pair<const char*, imi_handler_t> kCtl[] = {
      {"imi_keltocs_scheduleGetBasic", imi_keltocs_scheduleGetBasic},
      {"imi_keltocs_scheduleSetBasic", imi_keltocs_scheduleSetBasic},
      {"imi_keltocs_scheduleAddProfile", imi_keltocs_scheduleAddProfile},
      {"imi_keltocs_scheduleModProfile", imi_keltocs_scheduleModProfile},
      {"imi_keltocs_scheduleDelProfile", imi_keltocs_scheduleDelProfile},
      {"imi_keltocs_scheduleGetProfile", imi_keltocs_scheduleGetProfile},
      {"imi_keltocs_scheduleAddRule", imi_keltocs_scheduleAddRule},
      {"imi_keltocs_scheduleModRule", imi_keltocs_scheduleModRule},
      {"imi_keltocs_scheduleDelRule", imi_keltocs_scheduleDelRule},
      {"imi_keltocs_scheduleGetRule", imi_keltocs_scheduleGetRule},
      {"imi_keltocs_scheduleGetAssoSsid", imi_keltocs_scheduleGetAssoSsid},
      {"imi_keltocs_scheduleSetAssoSsid", imi_keltocs_scheduleSetAssoSsid},
      {"imi_keltocs_scheduleGetAssoAp", imi_keltocs_scheduleGetAssoAp},
      {"imi_keltocs_scheduleSetAssoAp", imi_keltocs_scheduleSetAssoAp},
  };
  int rc = 0;
  // OR-ing the results lets registration go on after a failure, and no later success can clear it.
  // The sum is zero only if each name registered; a nonzero value need not be any single call's
  // code.
  for (const auto& [name, fn] : kCtl) rc |= imi_function_register(kGroup, name, fn);
  return rc;
}
