// What the schedule's CLI, web and controller names share: the log ids, the
// one road from read values to a rule (range-checked before any narrowing),
// the strict MAC text and the texts every listing prints.
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/monitoring/schedule.h"
#include "platform/imi/imi.h"

// The "[function:line]text" failure line of every schedule operation, then -1.
#define SCHEDULE_FAIL(text)                              \
  do {                                                   \
    printf("[%s:%d]" text "\r\n", __func__, __LINE__); \
    return -1;                                           \
  } while (0)

namespace schedule {

constexpr int kGroup = 1;

constexpr uint32_t LOG_ENABLED = 0x51200003, LOG_DISABLED = 0x51200004, LOG_TYPE = 0x51210005;
constexpr uint32_t LOG_ADD_PROFILE_OK = 0x61210006, LOG_ADD_PROFILE_FAILED = 0x31200007;
constexpr uint32_t LOG_DEL_PROFILE_OK = 0x61210008, LOG_DEL_PROFILE_FAILED = 0x31200009;
constexpr uint32_t LOG_MOD_PROFILE_FAILED = 0x3120000c;
constexpr uint32_t LOG_ADD_RULE_OK = 0x6121000d, LOG_ADD_RULE_FAILED = 0x3121000e;
constexpr uint32_t LOG_DEL_RULE_OK = 0x6121000f, LOG_DEL_RULE_FAILED = 0x31210010;
constexpr uint32_t LOG_MOD_RULE_OK = 0x61210012, LOG_MOD_RULE_FAILED = 0x31210013;
constexpr uint32_t LOG_SSID_OK = 0x61200014, LOG_SSID_FAILED = 0x31200015;
constexpr uint32_t LOG_AP_OK = 0x61200016, LOG_AP_FAILED = 0x31200017;

struct JsonFree {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

// A rule as a road reads it, every value still wide. Out-of-range values stay
// out of range here and are refused below, never wrapped into 8 bits. The day
// option is not among them: it follows from the mask.
struct RuleValues {
  int64_t mask = 0, allDay = 0;
  int64_t startHour = 0, startMin = 0, endHour = 0, endMin = 0;
};
// Fills `r`'s contents (not its ids); false when the rule check refuses them.
bool ruleFrom(const RuleValues& v, ScheduleRule* r);
// Day option of a mask, as the replay of a saved rule derives it.
uint32_t optionOfMask(uint32_t mask);

// Exactly 17 characters with two hex digits at 0, 3, 6, 9, 12 and 15 (either
// case); the separators are not examined. false, `mac` untouched, otherwise.
bool macText(std::string_view text, uint8_t mac[6]);
// "%02X-%02X-%02X-%02X-%02X-%02X".
std::string macDash(const uint8_t mac[6]);
// The device's system name, as every AP listing shows it.
std::string apName();
// The text parameter `name`, or nullptr when absent.
const char* textParam(const imi_param_t* params, const char* name);

// One object per SSID association in store order. `web`: "band" as text and the
// radio-1 entries left out while the 5 GHz band is unusable; else the radio number, all entries.
cJSON* ssidAssoRows(const ScheduleStore& s, bool web);
// One object per AP association: "apName", "mac", "profileName", "profileId", "action".
cJSON* apAssoRows(const ScheduleStore& s);

// Logs the basic-settings change (status and type, each when it differs) and stores it;
// -1 for a status or type other than 0 and 1.
int setBasicLogged(const ScheduleBasic& b);

int registerWebNames();
int registerCtlNames();

}  // namespace schedule
