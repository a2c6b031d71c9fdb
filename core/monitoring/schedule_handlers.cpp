// The schedule's CLI names and its running-configuration producer, and the pieces
// its web and controller names share. Names are printed through conv2CliStr, so a
// stored name never adds a command line; every value is checked before it is narrowed.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/framework/running_config.h"
#include "core/monitoring/schedule.h"
#include "core/monitoring/schedule_priv.h"
#include "core/system/sys_manage.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"

namespace {

using namespace schedule;

constexpr int kProducerModule = 0;
constexpr int kProducerPriority = 50;

// Stands for a number that was not given. As the largest uint32_t it fails the upper bound each
// caller tests (127 for days, 1 for switches), so no separate "missing" test is needed.
constexpr uint32_t kAbsent = UINT32_MAX;
// Indexed by dayOption, so the order must follow the SCHEDULE_DAY_* values 0 to 3.
constexpr const char* kDayLabel[] = {"Weekday", "Weekend", "Every Day", "Custom"};

// The return code is dropped on purpose: v starts as kAbsent, and callers bound the result before
// they use it.
uint32_t uintParam(const imi_param_t* params, const char* name) {
  uint32_t v = kAbsent;
  imi_param_get_uint(params, name, &v);
  return v;
}

// A text parameter that fits `N` bytes with its terminator; empty when absent or longer.
template <size_t N>
bool strParam(const imi_param_t* params, const char* name, char (&out)[N]) {
  // Cleared before the read, because some callers ignore the result and would otherwise go on with
  // an uninitialised array.
  out[0] = '\0';
  return imi_param_get_str(params, name, out, N) == 0;
}

int fail(imi_conn_env* env, const char* text) {
  imi_print(env, text);
  return -1;
}

// Profile name (or "++++") to id; false with the CLI's line.
bool profileIdOf(imi_conn_env* env, const imi_param_t* params, const char* param, int32_t* id) {
  // 32 bytes match the name field of ScheduleProfile: 31 characters and the terminator. The
  // failure line prints the parameter's name, not the text the user typed.
  char name[32];
  if (!strParam(params, param, name) || ucScheduleGetProfileIdByName(name, id) != 0) {
    imi_printf(env, " Get profileId by %s failed.\r\n", param);
    return false;
  }
  return true;
}

// The name between quotes, as the command line reads it back.
std::string quoted(const char* name) {
  // When the conversion fails, an empty pair of quotes takes the name's place, so the printed line
  // still has a word in that position.
  char buf[80];
  return conv2CliStr(name, -1, buf, sizeof buf) < 0 ? std::string("\"\"") : std::string(buf);
}

// The id is tested as well as the lookup result, so an entry with no profile reads "None" even
// when the lookup succeeds for SCHEDULE_NO_PROFILE. An id that is no longer in the store also
// reads "None".
std::string profileNameOrNone(int32_t id) {
  char name[32];
  return ucScheduleGetProfileNameById(id, name) == 0 && id != SCHEDULE_NO_PROFILE ? std::string(name) : "None";
}

// Steps shared by the rule add and change: days, then the range; false with the line.
bool ruleFromParams(imi_conn_env* env, const imi_param_t* params, ScheduleRule* r) {
  // Zero, no day at all, is refused here with its own message, since the range test in ruleFrom
  // lets it through to scheduleRuleValid.
  const uint32_t mask = uintParam(params, "days");
  if (mask == 0 || mask > SCHEDULE_MASK_ALL) {
    imi_print(env, " Day value error.\r\n");
    return false;
  }
  char range[16];
  if (!strParam(params, "timeRange", range) || !scheduleParseTimeRange(range, r)) {
    imi_print(env, " Time value error.\r\n");
    return false;
  }
  // The parser has just written the times and the all-day flag into r; they are passed back
  // through ruleFrom, which adds the day option and does the final check. ruleId and profileId,
  // set by the caller beforehand, survive because ruleFrom starts from a copy of *r.
  const RuleValues v{mask, r->allDay, r->startHour, r->startMin, r->endHour, r->endMin};
  // Mask, hours and minutes are already in range at this point, so what is left to refuse is the
  // order of the two times, hence the message.
  if (!ruleFrom(v, r)) {
    imi_print(env, " End time must be later than start time.\r\n");
    return false;
  }
  return true;
}

int setBasic(imi_conn_env* env, const ScheduleBasic& b) {
  if (setBasicLogged(b) != 0) return fail(env, " Set schedule basic failed.\r\n");
  return 0;
}

// The copy a show handler lists; false with its line.
bool showCopy(imi_conn_env* env, const ScheduleStoreCopy& copy) {
  // take() returns false for a failed allocation too, so the pointer is tested first to give that
  // case its own line.
  if (copy.s == nullptr) {
    imi_print(env, "schedule struct malloc failed.\r\n");
    return false;
  }
  if (!copy.take()) {
    imi_print(env, " Get schedule struct failed.\r\n");
    return false;
  }
  return true;
}

// The column widths here and in printRules must be changed together, or the rows no longer line up
// with the titles.
void printRuleHeader(imi_conn_env* env) {
  imi_print(env, "\r\n");
  imi_printf(env, "%-10s\t%-20s\t%-12s\t%-10s\t%-8s\r\n", "Rule ID", "Profile Name", "Day of Week", "Start Time",
             "End Time");
}

void printRules(imi_conn_env* env, const ScheduleProfile& p) {
  for (int i = 0; i < p.ruleNum; ++i) {
    const ScheduleRule& r = p.rules[i];
    char start[8], end[8];
    snprintf(start, sizeof start, "%02d:%02d", r.startHour, r.startMin);
    snprintf(end, sizeof end, "%02d:%02d", r.endHour, r.endMin);
    // The name comes from the live store by the rule's own profileId, not from p. If the profile
    // was deleted after p was copied, the row shows "None".
    const std::string name = profileNameOrNone(r.profileId);
    // An option above 3 is shown as "Custom" instead of indexing past the end of kDayLabel.
    imi_printf(env, "%-10d\t%-20s\t%-12s\t%-10s\t%-8s\r\n", r.ruleId, name.c_str(),
               kDayLabel[r.dayOption <= SCHEDULE_DAY_SELECT ? r.dayOption : SCHEDULE_DAY_SELECT], start, end);
  }
}

}  // namespace

// Nothing is written to *r until the whole text has passed, so a refused range leaves the rule as
// it was. The order of start and end is not checked here; ruleFrom does that through
// scheduleRuleValid.
bool scheduleParseTimeRange(std::string_view t, ScheduleRule* r) {
  // Exactly "HH:MM-HH:MM": every number is read whole before it is narrowed.
  if (t.size() != 11 || t[2] != ':' || t[5] != '-' || t[8] != ':') return false;
  int v[4];
  for (int k = 0; k < 4; ++k) {
    // Each two-digit group and its separator take three characters, so the digits start at 0, 3, 6
    // and 9. "08:30-17:45" gives v = {8, 30, 17, 45}.
    const char a = t[k * 3], b = t[k * 3 + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    v[k] = (a - '0') * 10 + (b - '0');
  }
  if (v[0] > 23 || v[2] > 23 || v[1] > 59 || v[3] > 59) return false;
  r->startHour = static_cast<uint8_t>(v[0]);
  r->startMin = static_cast<uint8_t>(v[1]);
  r->endHour = static_cast<uint8_t>(v[2]);
  r->endMin = static_cast<uint8_t>(v[3]);
  // The flag is derived from the text alone: the full-day range sets 1, and even "00:00-23:58"
  // gives 0.
  r->allDay = t == "00:00-23:59" ? 1 : 0;
  return true;
}

// Prints the schedule as command lines, working from one copy of the store so that the counts and
// the arrays agree. It answers only config_type 1; any other or missing type returns -1 with
// nothing printed.
int imi_cli_schedule_config_get(imi_conn_env* env, imi_param_t* params) {
  uint32_t type = 0;
  if (imi_param_get_uint(params, "config_type", &type) != 0 || type != 1) return -1;
  ScheduleStoreCopy copy;
  if (!copy.take()) return -1;
  const ScheduleStore& s = *copy.s;
  // Only nonzero settings get a line. No line means off here, and association with SSID for the
  // type below.
  if (s.hdr.enable != 0) imi_print(env, "scheduler enable");
  if (s.hdr.type != 0) imi_printf(env, "%s %s", "scheduler type", "asso-ap");
  for (int i = 0; i < s.hdr.profileNum; ++i) {
    const ScheduleProfile& p = s.profiles[i];
    const std::string name = quoted(p.name);
    // The profile line must come before its rule lines and the association lines, because those
    // name the profile and the name has to exist when they are run.
    imi_printf(env, "scheduler profile add name %s", name.c_str());
    for (int k = 0; k < p.ruleNum; ++k) {
      const ScheduleRule& r = p.rules[k];
      // Monday is bit 6 and Sunday bit 0. The weekday mask 0x7c is 1111100 in binary, so it prints
      // 1 for Monday to Friday and 0 for Saturday and Sunday.
      auto bit = [&](int b) { return static_cast<int>((r.dayMask >> b) & 1); };
      // Rule id, day option and all-day flag are not in the line. The option can be worked out
      // again from the mask and the flag from the times, but a rule id is not preserved.
      imi_printf(env,
                 "scheduler profile rule add profile-name %s day Monday %d Tuesday %d Wednesday %d Thursday %d "
                 "Friday %d Saturday %d Sunday %d start-time %02d:%02d end-time %02d:%02d",
                 name.c_str(), bit(6), bit(5), bit(4), bit(3), bit(2), bit(1), bit(0), r.startHour, r.startMin,
                 r.endHour, r.endMin);
    }
  }
  char pname[32];
  for (int i = 0; i < s.hdr.ssidNum; ++i) {
    const ScheduleSsidAsso& a = s.ssids[i];
    // An entry without a profile has nothing to restore and is left out. Names are looked up in
    // the live store, so an entry whose profile was deleted after the copy was taken is skipped
    // too.
    if (a.profileId == SCHEDULE_NO_PROFILE || ucScheduleGetProfileNameById(a.profileId, pname) != 0) continue;
    // The strings made by quoted() live until the end of this full statement, which is why their
    // c_str() pointers may be passed straight into the call.
    imi_printf(env, "scheduler association-ssid ssid-name %s band %s profile-name %s action %s", quoted(a.ssid).c_str(),
               a.radio != 0 ? "5GHz" : "2GHz", quoted(pname).c_str(), a.action != 0 ? "radio-on" : "radio-off");
  }
  for (int i = 0; i < s.hdr.apNum; ++i) {
    const ScheduleApAsso& a = s.aps[i];
    if (a.profileId == SCHEDULE_NO_PROFILE || ucScheduleGetProfileNameById(a.profileId, pname) != 0) continue;
    imi_printf(env, "scheduler association-ap ap-mac %02X:%02X:%02X:%02X:%02X:%02X profile-name %s action %s",
               a.mac[0], a.mac[1], a.mac[2], a.mac[3], a.mac[4], a.mac[5], quoted(pname).c_str(),
               a.action != 0 ? "radio-on" : "radio-off");
  }
  return 0;
}

int imi_cli_scheduleEnable(imi_conn_env* env, imi_param_t* params) {
  const uint32_t v = uintParam(params, "schedule-enable");
  if (v >= 2) return fail(env, " Invalid schedule state.\r\n");
  ScheduleBasic b{};
  // The setter takes both fields at once, so the current pair is read first and only enable is
  // replaced. Without this read the type would fall back to 0.
  if (ucScheduleGetBasic(&b) != 0) return fail(env, " Set schedule basic failed.\r\n");
  b.enable = v;
  return setBasic(env, b);
}

int imi_cli_scheduleType(imi_conn_env* env, imi_param_t* params) {
  const uint32_t v = uintParam(params, "schedule-type");
  if (v >= 2) return fail(env, " Invalid schedule type.\r\n");
  ScheduleBasic b{};
  // The same read, change and write as for enable; here it is the on/off state that must be kept.
  if (ucScheduleGetBasic(&b) != 0) return fail(env, " Set schedule basic failed.\r\n");
  b.type = v;
  return setBasic(env, b);
}

int imi_cli_scheduleAddProfile(imi_conn_env* env, imi_param_t* params) {
  ScheduleProfile p{};
  // The || stops at the first failure, so the engine is not called when the name is missing or too
  // long. Both cases share one log entry and one message.
  if (!strParam(params, "profileName", p.name) || swScheduleAddProfile(&p) != 0) {
    syslogAdd(LOG_ADD_PROFILE_FAILED);
    return fail(env, " Add schedule profile failed.\r\n");
  }
  syslogAdd(LOG_ADD_PROFILE_OK, p.name);
  return 0;
}

int imi_cli_scheduleDelProfile(imi_conn_env* env, imi_param_t* params) {
  ScheduleProfile p{};
  if (!profileIdOf(env, params, "profileName", &p.profileId)) return -1;
  // The result can be ignored: profileIdOf has just read the same parameter into a buffer of the
  // same size. The name is needed for the engine call and the log entry.
  strParam(params, "profileName", p.name);
  if (swScheduleDelProfile(&p) != 0) {
    syslogAdd(LOG_DEL_PROFILE_FAILED);
    return fail(env, " Delete schedule profile failed.\r\n");
  }
  syslogAdd(LOG_DEL_PROFILE_OK, p.name);
  return 0;
}

int imi_cli_scheduleModProfile(imi_conn_env* env, imi_param_t* params) {
  int32_t id = 0;
  if (!profileIdOf(env, params, "oldProfileName", &id)) return -1;
  char name[32];
  // The rename works by id. Rules and associations hold the profile's id, not its name, so they
  // stay attached.
  if (!strParam(params, "newProfileName", name) || ucScheduleEditProfile(id, name) != 0) {
    syslogAdd(LOG_MOD_PROFILE_FAILED);
    return fail(env, " Modify schedule profile failed.\r\n");
  }
  return 0;
}

int imi_cli_scheduleAddRule(imi_conn_env* env, imi_param_t* params) {
  ScheduleRule r{};
  // The profile id has to be set before ruleFromParams runs, which keeps it while filling in the
  // days and times.
  if (!profileIdOf(env, params, "profileName", &r.profileId)) return -1;
  if (!ruleFromParams(env, params, &r)) return -1;
  char name[32];
  strParam(params, "profileName", name);
  if (swScheduleAddRule(&r) != 0) {
    syslogAdd(LOG_ADD_RULE_FAILED, name);
    return fail(env, " Add schedule profile rule failed.\r\n");
  }
  syslogAdd(LOG_ADD_RULE_OK, name);
  return 0;
}

int imi_cli_scheduleDelRule(imi_conn_env* env, imi_param_t* params) {
  int32_t ruleId = 0, profileId = 0;
  // The user gives only the rule id; the owning profile is looked up because the store's delete
  // takes both.
  if (imi_param_get_int(params, "ruleId", &ruleId) != 0 || ucScheduleGetProfileIdByRuleId(ruleId, &profileId) != 0)
    return fail(env, " Get profileId by ruleId failed.\r\n");
  if (ucScheduleDelRule(ruleId, profileId) != 0) {
    syslogAdd(LOG_DEL_RULE_FAILED, ruleId);
    return fail(env, " Delete schedule profile rule failed.\r\n");
  }
  syslogAdd(LOG_DEL_RULE_OK, ruleId);
  return 0;
}

int imi_cli_scheduleModRule(imi_conn_env* env, imi_param_t* params) {
  ScheduleRule r{};
  if (imi_param_get_int(params, "ruleId", &r.ruleId) != 0 || ucScheduleGetProfileIdByRuleId(r.ruleId, &r.profileId) != 0)
    return fail(env, " Get profileId by ruleId failed.\r\n");
  // The change starts from a zeroed rule, not the stored one, so days and time range must both be
  // given even if only one of them changes.
  if (!ruleFromParams(env, params, &r)) return -1;
  if (ucScheduleEditRule(&r) != 0) return fail(env, " Edit schedule profile rule failed.\r\n");
  return 0;
}

int imi_cli_scheduleEditAssoSsid(imi_conn_env* env, imi_param_t* params) {
  ScheduleSsidAsso a{};
  if (!profileIdOf(env, params, "profileName", &a.profileId)) return -1;
  a.radio = uintParam(params, "ssidBand");
  a.action = uintParam(params, "action");
  // A band or action that was not given is kAbsent and fails the > 1 tests. The store call stands
  // last, so it runs only once name, band and action have all passed.
  if (!strParam(params, "ssidName", a.ssid) || a.radio > 1 || a.action > 1 || ucScheduleEditAssoSsid(&a) != 0) {
    syslogAdd(LOG_SSID_FAILED);
    return fail(env, " Edit schedule association ssid entry failed.\r\n");
  }
  syslogAdd(LOG_SSID_OK);
  return 0;
}

int imi_cli_scheduleEditAssoAp(imi_conn_env* env, imi_param_t* params) {
  ScheduleApAsso a{};
  if (!profileIdOf(env, params, "profileName", &a.profileId)) return -1;
  char mac[24];
  a.action = uintParam(params, "action");
  // As in the SSID handler, the order matters: the MAC text must be read and converted before the
  // store sees a.mac.
  if (!strParam(params, "apMac", mac) || str2ether(mac, a.mac) != 0 || a.action > 1 || ucScheduleEditAssoAp(&a) != 0) {
    syslogAdd(LOG_AP_FAILED);
    return fail(env, " Edit schedule association ap entry failed.\r\n");
  }
  syslogAdd(LOG_AP_OK);
  return 0;
}

int imi_cli_showScheduleBasic(imi_conn_env* env, imi_param_t*) {
  // Zeroed first, so if the read fails the output falls back to "Disabled" and "Associated with
  // SSID".
  ScheduleBasic b{};
  ucScheduleGetBasic(&b);
  imi_printf(env, " %-25s%s\r\n", "Schedule Status: ", b.enable != 0 ? "Enabled" : "Disabled");
  imi_printf(env, " %-25s%s\r\n", "Schedule Type: ", b.type != 0 ? "Associated with AP" : "Associated with SSID");
  return 0;
}

int imi_cli_showScheduleProfile(imi_conn_env* env, imi_param_t* params) {
  ScheduleProfile p{};
  char name[32];
  if (!strParam(params, "profileName", name) || ucScheduleGetProfileByProfileName(name, &p) != 0)
    return fail(env, " Get profile by profileName failed.\r\n");
  printRuleHeader(env);
  printRules(env, p);
  imi_print(env, "\r\n");
  return 0;
}

int imi_cli_showScheduleProfileAll(imi_conn_env* env, imi_param_t*) {
  ScheduleStoreCopy copy;
  if (!showCopy(env, copy)) return -1;
  printRuleHeader(env);
  // The header is printed once for all profiles; a profile without rules adds no row.
  for (int i = 0; i < copy.s->hdr.profileNum; ++i) printRules(env, copy.s->profiles[i]);
  imi_print(env, "\r\n");
  return 0;
}

int imi_cli_showScheduleAssoSsid(imi_conn_env* env, imi_param_t*) {
  ScheduleStoreCopy copy;
  if (!showCopy(env, copy)) return -1;
  imi_print(env, "\r\n");
  imi_printf(env, "%-20s\t%-6s\t%-20s\t%-10s\r\n", "SSID Name", "Band", "Profile Name", "Action");
  const bool show5g = swScheduleGet5gUsable() != 0;
  for (int i = 0; i < copy.s->hdr.ssidNum; ++i) {
    const ScheduleSsidAsso& a = copy.s->ssids[i];
    // Hidden from the table only. The association stays in the store, and the
    // running-configuration producer still prints it.
    if (a.radio == 1 && !show5g) continue;
    imi_printf(env, "%-20s\t%-6s\t%-20s\t%-10s\r\n", a.ssid, a.radio == 0 ? "2.4GHz" : "5GHz",
               profileNameOrNone(a.profileId).c_str(), a.action != 0 ? "Radio On" : "Radio Off");
  }
  imi_print(env, "\r\n");
  return 0;
}

int imi_cli_showScheduleAssoAp(imi_conn_env* env, imi_param_t*) {
  ScheduleStoreCopy copy;
  if (!showCopy(env, copy)) return -1;
  // Every row shows this device's own system name; it is not looked up from the row's MAC.
  const std::string name = apName();
  imi_print(env, "\r\n");
  imi_printf(env, "%-20s\t%-18s\t%-20s\t%-10s\r\n", "AP Name", "AP MAC", "Profile Name", "Action");
  for (int i = 0; i < copy.s->hdr.apNum; ++i) {
    const ScheduleApAsso& a = copy.s->aps[i];
    imi_printf(env, "%-20s\t%-18s\t%-20s\t%-10s\r\n", name.c_str(), macDash(a.mac).c_str(), profileNameOrNone(a.profileId).c_str(),
               a.action != 0 ? "Radio On" : "Radio Off");
  }
  imi_print(env, "\r\n");
  return 0;
}

// The return codes are OR-ed together, so one failure does not stop the later registrations, and
// any nonzero code ends as -1.
int scheduleRegisterNames() {
  int rc = imi_function_register(kGroup, "imi_cli_schedule_config_get", imi_cli_schedule_config_get);
  // The producer is handed over by its registered name, so this string must match the one in the
  // line above.
  rc |= cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_schedule_config_get", kProducerPriority);
  static constexpr std::pair<const char*, imi_handler_t> kCli[] = {
      {"imi_cli_scheduleEnable", imi_cli_scheduleEnable},
      {"imi_cli_scheduleType", imi_cli_scheduleType},
      {"imi_cli_scheduleAddProfile", imi_cli_scheduleAddProfile},
      {"imi_cli_scheduleDelProfile", imi_cli_scheduleDelProfile},
      {"imi_cli_scheduleModProfile", imi_cli_scheduleModProfile},
      {"imi_cli_scheduleAddRule", imi_cli_scheduleAddRule},
      {"imi_cli_scheduleDelRule", imi_cli_scheduleDelRule},
      {"imi_cli_scheduleModRule", imi_cli_scheduleModRule},
      {"imi_cli_scheduleEditAssoSsid", imi_cli_scheduleEditAssoSsid},
      {"imi_cli_scheduleEditAssoAp", imi_cli_scheduleEditAssoAp},
      {"imi_cli_showScheduleBasic", imi_cli_showScheduleBasic},
      {"imi_cli_showScheduleProfile", imi_cli_showScheduleProfile},
      {"imi_cli_showScheduleProfileAll", imi_cli_showScheduleProfileAll},
      {"imi_cli_showScheduleAssoSsid", imi_cli_showScheduleAssoSsid},
      {"imi_cli_showScheduleAssoAp", imi_cli_showScheduleAssoAp},
  };
  for (const auto& [name, fn] : kCli) rc |= imi_function_register(kGroup, name, fn);
  rc |= registerWebNames();
  rc |= registerCtlNames();
  return rc != 0 ? -1 : 0;
}

// ---- Shared with the web and controller names ------------------------------------

namespace schedule {

// Only exact masks get a named option. 0x7c is weekday and 0x7f every day, while 0x7e, Monday to
// Saturday, falls through to SCHEDULE_DAY_SELECT.
uint32_t optionOfMask(uint32_t mask) {
  return mask == SCHEDULE_MASK_ALL       ? SCHEDULE_DAY_EVERYDAY
         : mask == SCHEDULE_MASK_WEEKDAY ? SCHEDULE_DAY_WEEKDAY
         : mask == SCHEDULE_MASK_WEEKEND ? SCHEDULE_DAY_WEEKEND
                                         : SCHEDULE_DAY_SELECT;
}

bool ruleFrom(const RuleValues& v, ScheduleRule* r) {
  auto in = [](int64_t x, int64_t hi) { return x >= 0 && x <= hi; };
  // Bounds come before the casts below: an hour of 256 cast to uint8_t would become 0 and pass as
  // midnight.
  if (!in(v.mask, SCHEDULE_MASK_ALL) || !in(v.allDay, 1) ||
      !in(v.startHour, 23) || !in(v.endHour, 23) || !in(v.startMin, 59) || !in(v.endMin, 59))
    return false;
  // The work is done on a copy, which carries over the ids already in *r and leaves *r untouched
  // if the rule is refused.
  ScheduleRule t = *r;
  // The option follows the mask, as the replay derives it: a rule stored now
  // is the rule the saved line gives back, and no two rules differ by it alone.
  t.dayOption = optionOfMask(static_cast<uint32_t>(v.mask));
  t.dayMask = static_cast<uint32_t>(v.mask);
  t.allDay = static_cast<uint32_t>(v.allDay);
  t.startHour = static_cast<uint8_t>(v.startHour);
  t.startMin = static_cast<uint8_t>(v.startMin);
  t.endHour = static_cast<uint8_t>(v.endHour);
  t.endMin = static_cast<uint8_t>(v.endMin);
  // Catches what the single-field tests above cannot, such as an empty mask or an end before the
  // start.
  if (!scheduleRuleValid(t)) return false;
  *r = t;
  return true;
}

// Reads six pairs of hex digits, upper or lower case, each followed by one separator except the
// last, 17 characters in all. The separator characters are not compared, so the dash form of
// macDash and the colon form both read.
bool macText(std::string_view text, uint8_t mac[6]) {
  if (text.size() != 17) return false;
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  // Filled first and copied at the end, so a bad digit in a later pair does not leave the caller's
  // MAC half changed.
  uint8_t out[6];
  for (int i = 0; i < 6; ++i) {
    const int hi = hex(text[i * 3]), lo = hex(text[i * 3 + 1]);
    if (hi < 0 || lo < 0) return false;
    // The first digit is the high half: "AB" gives 10 << 4 | 11 = 171.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  memcpy(mac, out, 6);
  return true;
}

std::string macDash(const uint8_t mac[6]) {
  // 17 characters and the terminator.
  char buf[18];
  snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return buf;
}

std::string apName() {
  SysDescri d{};
  swSysGetSystemDescri(&d);
  // strnlen stops at the array's end in case the name fills it without a terminator.
  return std::string(d.name, strnlen(d.name, sizeof d.name));
}

// Null means the parameter could not be read, so callers must test for it. Unlike strParam this
// sets no length limit; that is left to the caller.
const char* textParam(const imi_param_t* params, const char* name) {
  const char* p = nullptr;
  return imi_param_get_ptr(params, name, &p) == 0 ? p : nullptr;
}

// Builds a new array that the caller owns and must free or attach to a reply. With web set, 5 GHz
// rows are dropped while that band is unusable and the band is text; otherwise every entry is
// listed with the radio number.
cJSON* ssidAssoRows(const ScheduleStore& s, bool web) {
  cJSON* rows = cJSON_CreateArray();
  const bool hide5g = web && swScheduleGet5gUsable() == 0;
  for (int i = 0; i < s.hdr.ssidNum; ++i) {
    const ScheduleSsidAsso& a = s.ssids[i];
    if (a.radio == 1 && hide5g) continue;
    char pname[32];
    ucScheduleGetProfileNameById(a.profileId, pname);
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "ssid", std::string(a.ssid, strnlen(a.ssid, sizeof a.ssid)).c_str());
    cJSON_AddStringToObject(o, "profileName", pname);
    cJSON_AddNumberToObject(o, "profileId", a.profileId);
    if (web)
      cJSON_AddStringToObject(o, "band", a.radio != 0 ? "5GHz" : "2.4GHz");
    else
      cJSON_AddNumberToObject(o, "band", a.radio);
    cJSON_AddNumberToObject(o, "action", a.action);
    // The array takes ownership of the row, so the row is not freed separately.
    cJSON_AddItemToArray(rows, o);
  }
  return rows;
}

// As with the SSID rows, the caller owns the returned array. All rows carry the same AP name, so
// it is read once.
cJSON* apAssoRows(const ScheduleStore& s) {
  cJSON* rows = cJSON_CreateArray();
  const std::string name = apName();
  for (int i = 0; i < s.hdr.apNum; ++i) {
    const ScheduleApAsso& a = s.aps[i];
    char pname[32];
    ucScheduleGetProfileNameById(a.profileId, pname);
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "apName", name.c_str());
    cJSON_AddStringToObject(o, "mac", macDash(a.mac).c_str());
    cJSON_AddStringToObject(o, "profileName", pname);
    cJSON_AddNumberToObject(o, "profileId", a.profileId);
    cJSON_AddNumberToObject(o, "action", a.action);
    cJSON_AddItemToArray(rows, o);
  }
  return rows;
}

int setBasicLogged(const ScheduleBasic& b) {
  // The saved lines carry only on/off and SSID/AP: other values would not come back.
  if (b.enable > 1 || b.type > 1) return -1;
  // The old values are read only to log real changes. Setting the same value again writes no log
  // entry but still goes on to the engine.
  ScheduleBasic old{};
  ucScheduleGetBasic(&old);
  if (old.enable != b.enable) syslogAdd(b.enable != 0 ? LOG_ENABLED : LOG_DISABLED);
  if (old.type != b.type) syslogAdd(LOG_TYPE, b.type != 0 ? "Associated with AP" : "Associated with SSID");
  return swScheduleSetBasic(&b);
}

}  // namespace schedule
