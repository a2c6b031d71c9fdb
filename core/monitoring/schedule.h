// The wireless schedule: weekly rules in up to 8 profiles, SSID and AP
// associations naming a profile and an action. "ucSchedule" is the store,
// "swSchedule" the engine that sends event 45 every cycle, then the IMI names.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/imi/imi.h"

constexpr int SCHEDULE_MAX_PROFILE = 8;
constexpr int SCHEDULE_MAX_RULE = 8;
constexpr int SCHEDULE_MAX_SSID = 16;
constexpr int SCHEDULE_SSID_SLOTS = 18;  // the last two: a reserved list never filled
constexpr int SCHEDULE_MAX_AP = 24;
constexpr int SCHEDULE_NO_PROFILE = -1;
constexpr const char* SCHEDULE_NONE_NAME = "++++";

enum : uint32_t { SCHEDULE_DAY_WEEKDAY = 0, SCHEDULE_DAY_WEEKEND = 1, SCHEDULE_DAY_EVERYDAY = 2, SCHEDULE_DAY_SELECT = 3 };
// Day-mask bits: Monday bit 6 down to Sunday bit 0.
constexpr uint32_t SCHEDULE_MASK_WEEKDAY = 0x7c, SCHEDULE_MASK_WEEKEND = 0x03, SCHEDULE_MASK_ALL = 0x7f;

struct ScheduleBasic {
  uint32_t enable;  // 0 off
  uint32_t type;    // 0 associated with SSID, any other value with AP
};
static_assert(sizeof(ScheduleBasic) == 8);

struct ScheduleRule {
  int32_t ruleId;
  int32_t profileId;
  uint32_t dayOption;
  uint32_t dayMask;
  uint32_t allDay;
  uint8_t startHour, startMin, endHour, endMin;
};
static_assert(sizeof(ScheduleRule) == 24);

struct ScheduleProfile {
  int32_t profileId;
  char name[32];
  int32_t ruleNum;
  ScheduleRule rules[SCHEDULE_MAX_RULE];
};
static_assert(sizeof(ScheduleProfile) == 232);

struct ScheduleSsidAsso {
  char ssid[33];
  int32_t profileId;
  uint32_t radio;   // 0-based, 2.4 GHz radios first
  uint32_t action;  // nonzero: on while a rule matches
};
static_assert(sizeof(ScheduleSsidAsso) == 48);

struct ScheduleApAsso {
  uint8_t mac[6];
  int32_t profileId;
  uint32_t action;
};
static_assert(sizeof(ScheduleApAsso) == 16);

struct ScheduleHeader {
  uint32_t enable;
  uint32_t type;
  int32_t profileNum;
  int32_t ssidNum;
  int32_t reservedNum;  // always 0
  int32_t apNum;
  int32_t lastProfileId;
  int32_t lastRuleId;
};
static_assert(sizeof(ScheduleHeader) == 32);

// The whole block, as copies hand it out.
struct ScheduleStore {
  ScheduleHeader hdr;
  ScheduleProfile profiles[SCHEDULE_MAX_PROFILE];
  ScheduleSsidAsso ssids[SCHEDULE_SSID_SLOTS];
  ScheduleApAsso aps[SCHEDULE_MAX_AP];
};
static_assert(sizeof(ScheduleStore) == 32 + 8 * 232 + 18 * 48 + 24 * 16);

// ---- Checks shared by every road ----------------------------------------------
// 1 to 31 bytes, no '"', '\' or control byte, not "++++".
bool scheduleProfileNameValid(std::string_view name);
// 1 to 32 bytes.
bool scheduleSsidNameValid(std::string_view name);
// Mask 1-127, option 0-3, hours 0-23, minutes 0-59, end not before start, all-day 0 or 1.
bool scheduleRuleValid(const ScheduleRule& r);
// Two rules are identical when option, mask and the four time bytes are equal.
bool scheduleRuleSame(const ScheduleRule& a, const ScheduleRule& b);

// ---- Store ("ucSchedule"), 0 or -1 with a "[func:line]text" line --------------
int ucScheduleInit();
int ucScheduleSetBasic(const ScheduleBasic* basic);
int ucScheduleGetBasic(ScheduleBasic* basic);
int ucScheduleNextProfileId();
int ucScheduleNextRuleId();
int ucScheduleAddProfile(const ScheduleProfile* profile);
int ucScheduleEditProfile(int32_t profileId, const char* newName);
int ucScheduleDelProfile(int32_t profileId);
int ucScheduleDetachProfile(int32_t profileId);
int ucScheduleAddRule(const ScheduleRule* rule);
int ucScheduleEditRule(const ScheduleRule* rule);
int ucScheduleDelRule(int32_t ruleId, int32_t profileId);
int ucScheduleAddSsid(const char* ssid, uint32_t radio);
int ucScheduleDelSsid(const char* ssid, uint32_t radio);
int ucScheduleModSsid(const char* oldSsid, const char* newSsid, uint32_t radio);
int ucScheduleEditAssoSsid(const ScheduleSsidAsso* asso);
int ucScheduleAddAp(const uint8_t mac[6]);
int ucScheduleDelAp(const uint8_t mac[6]);
int ucScheduleEditAssoAp(const ScheduleApAsso* asso);
int ucScheduleGetStruct(ScheduleStore* out);
uint32_t ucScheduleStructSize();
int ucScheduleGetSsid();
int ucScheduleGetProfileIdByName(const char* name, int32_t* profileId);
int ucScheduleGetProfileNameById(int32_t profileId, char name[32]);
int ucScheduleGetProfileByProfileId(int32_t profileId, ScheduleProfile* out);
int ucScheduleGetProfileByProfileName(const char* name, ScheduleProfile* out);
int ucScheduleGetProfileByRuleId(int32_t ruleId, ScheduleProfile* out);
int ucScheduleGetProfileIdByRuleId(int32_t ruleId, int32_t* profileId);
int ucScheduleGetRuleIdByRule(const ScheduleRule* rule, int32_t* ruleId);
// A copy of the whole block on the heap (2.6 KB; thread stacks stay small).
struct ScheduleStoreCopy {
  ScheduleStore* s;
  ScheduleStoreCopy();
  ~ScheduleStoreCopy();
  ScheduleStoreCopy(const ScheduleStoreCopy&) = delete;
  ScheduleStoreCopy& operator=(const ScheduleStoreCopy&) = delete;
  // Fills the copy from the store; false when it could not be allocated or read.
  bool take() const { return s != nullptr && ucScheduleGetStruct(s) == 0; }
};
// Test hook: back to the factory state, with the two id counters at the given values.
void ucScheduleResetForTest(int32_t lastProfileId = 0, int32_t lastRuleId = 0);

// ---- Engine ("swSchedule") ---------------------------------------------------
int swScheduleInit();
// Whether `now` (local time) falls in the rule / in one of the profile's rules.
bool swScheduleTimeInRule(const struct tm& now, const ScheduleRule& r);
bool swScheduleTimeInProfile(const struct tm& now, const ScheduleProfile& p);
// One cycle at `now` (nullptr: the clock could not be read, nothing is sent);
// `selfMac` is the device MAC. Sends nothing while the schedule is off.
void swScheduleRunCycle(const struct tm* now, const uint8_t selfMac[6]);
int swScheduleSetBasic(const ScheduleBasic* basic);
void swScheduleAllOn();
int swScheduleAddProfile(ScheduleProfile* profile);
int swScheduleDelProfile(const ScheduleProfile* profile);
int swScheduleAddRule(ScheduleRule* rule);
int swScheduleApiSsidOp(int op, const char* oldSsid, const char* ssid, int radio);
void swScheduleRecvSsidNotify(void* payload, int len);
void swScheduleRecvRadioNotify(void* payload, int len);
int swScheduleGet5gUsable();
int swScheduleClearCfg();
// The device MAC the engine uses (read once at start).
void swScheduleSelfMac(uint8_t mac[6]);

// ---- Names (registered by swScheduleInit) ------------------------------------
int imi_cli_schedule_config_get(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleEnable(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleType(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleAddProfile(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleDelProfile(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleModProfile(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleAddRule(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleDelRule(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleModRule(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleEditAssoSsid(imi_conn_env* env, imi_param_t* params);
int imi_cli_scheduleEditAssoAp(imi_conn_env* env, imi_param_t* params);
int imi_cli_showScheduleBasic(imi_conn_env* env, imi_param_t* params);
int imi_cli_showScheduleProfile(imi_conn_env* env, imi_param_t* params);
int imi_cli_showScheduleProfileAll(imi_conn_env* env, imi_param_t* params);
int imi_cli_showScheduleAssoSsid(imi_conn_env* env, imi_param_t* params);
int imi_cli_showScheduleAssoAp(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleGetBasic(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleSetBasic(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleAddProfile(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleModProfile(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleDelProfile(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleGetProfile(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleAddRule(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleModRule(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleDelRule(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleGetRule(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleGetAssoSsid(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleSetAssoSsid(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleGetAssoAp(imi_conn_env* env, imi_param_t* params);
int imi_http_scheduleSetAssoAp(imi_conn_env* env, imi_param_t* params);
// The controller's names: bare replies under "rule"; a set that the store or
// the engine refuses returns -1.
int imi_keltocs_scheduleGetBasic(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleSetBasic(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleAddProfile(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleModProfile(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleDelProfile(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleGetProfile(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleAddRule(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleModRule(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleDelRule(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleGetRule(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleGetAssoSsid(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleSetAssoSsid(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleGetAssoAp(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_scheduleSetAssoAp(imi_conn_env* env, imi_param_t* params);
// Every name above, the producer first.
int scheduleRegisterNames();
// "HH:MM-HH:MM" exactly, into the rule's times and all-day flag; false otherwise.
bool scheduleParseTimeRange(std::string_view text, ScheduleRule* r);
