// The schedule engine: start-up, the thread "scheduleTask" that sends event 45
// every 30 s, the all-on restore and the subscribers of events 40 and 41. One
// engine mutex spans a cycle and a basic change, so no "off" follows a restore.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/config_result.h"
#include "common/notify_events.h"
#include "core/framework/config_file.h"
#include "core/monitoring/schedule.h"
#include "core/system/sys_debug.h"
#include "core/system/sys_manage.h"
#include "core/system/sys_time.h"
#include "platform/rt/notify.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

constexpr uint32_t LOG_INIT_OK = 0x61200001, LOG_INIT_FAILED = 0x21201102;
// While the schedule is off the thread looks at the setting once in 60 s, so switching it on can
// take that long to show.
constexpr int kCycleSeconds = 30, kIdleSeconds = 60;

// This device's own MAC, read at start-up and again by the thread. It picks the matching AP
// association and is the address sent with the all-on message.
uint8_t gSelfMac[6] = {};
// The 5 GHz band counts as usable until a radio event reports it unsupported.
volatile int g5gUsable = 1;

// The do/while form makes the macro a single statement, so it can stand in an if/else without
// braces. The arguments are evaluated just when debugging is on.
#define DEBUG(fmt, ...)                                                                         \
  do {                                                                                          \
    if (sysDebugIsOn("schedule")) printf("<schedule>[debug][%s:%d]" fmt "\r\n", __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)

// Held across a cycle (copy, decisions, sends) and across a basic change (all-on,
// store): a switch-off can no longer land between a cycle's copy and its sends.
pal_mutex_t engineMutex() {
  // Created on the first call, which the language runs once even with several threads.
  // swScheduleInit makes that call and stops if the mutex is null.
  static pal_mutex_t m = pal_mutex_create("swSchedule_mutex");
  return m;
}

void sendSsid(uint32_t type, const ScheduleSsidAsso& a) {
  ScheduleNotifyMsg msg{};
  msg.type = type;
  // Copies the full width of the message field and not up to the zero, so the stored SSID array
  // must be at least that wide.
  memcpy(msg.info.ssid_msg.ssid, a.ssid, sizeof msg.info.ssid_msg.ssid);
  msg.info.ssid_msg.radioIndex = static_cast<uint8_t>(a.radio & 0xff);
  notify_call(NOTIFY_WLAN_SCHEDULE, &msg, sizeof msg);
}

void sendAp(uint32_t type, const uint8_t mac[6]) {
  ScheduleNotifyMsg msg{};
  msg.type = type;
  memcpy(msg.info.mac, mac, 6);
  notify_call(NOTIFY_WLAN_SCHEDULE, &msg, sizeof msg);
}

const ScheduleProfile* findProfile(const ScheduleStore& s, int32_t id) {
  // An association without a profile ends here and later counts as having no rules, which means
  // on.
  if (id == SCHEDULE_NO_PROFILE) return nullptr;
  for (int i = 0; i < s.hdr.profileNum; ++i)
    if (s.profiles[i].profileId == id) return &s.profiles[i];
  return nullptr;
}

// NoRules is kept apart from NoMatch because it means on whatever the action says, while NoMatch
// takes the opposite of the action.
enum class Decision { NoRules, Match, NoMatch };

Decision decide(const ScheduleStore& s, int32_t profileId, const struct tm& now) {
  const ScheduleProfile* p = findProfile(s, profileId);
  // A missing profile and one without rules are treated alike, so deleting a profile can't leave a
  // radio switched off by it.
  if (p == nullptr || p->ruleNum <= 0) return Decision::NoRules;
  return swScheduleTimeInProfile(now, *p) ? Decision::Match : Decision::NoMatch;
}

bool wantOn(Decision d, uint32_t action) {
  if (d == Decision::NoRules) return true;
  // The action applies inside the rules and its opposite outside. With action 0, a match gives off
  // and no match gives on; with a nonzero action it is the other way round.
  return (d == Decision::Match) == (action != 0);
}

// The all-on batch for the stored type; the caller holds the engine mutex.
void allOnLocked(const ScheduleStore& s) {
  // Type 0 works on single SSIDs and sends one message for each; any other type switches the whole
  // AP with one message.
  if (s.hdr.type == 0) {
    for (int i = 0; i < s.hdr.ssidNum; ++i) sendSsid(SCHEDULE_SSID_ON, s.ssids[i]);
  } else {
    sendAp(SCHEDULE_ALL_ON, gSelfMac);
  }
}

void* scheduleThread(void*) {
  swSysGetDefaultMac(gSelfMac);
  for (;;) {
    ScheduleBasic b{};
    // A setting that can't be read is handled as disabled: the thread waits and tries again.
    if (ucScheduleGetBasic(&b) != 0 || b.enable == 0) {
      DEBUG("Schedule is disabled, sleep 60s.");
      sleep(kIdleSeconds);
      continue;
    }
    struct tm now {};
    const bool haveTime = configResultIsSuccess(swSysTimeGetLocalTime(&now));
    // This check of enable and the cycle are separate steps, so the cycle checks again under the
    // engine mutex. Without a local time it gets null and does nothing.
    swScheduleRunCycle(haveTime ? &now : nullptr, gSelfMac);
    sleep(kCycleSeconds);
  }
  return nullptr;
}

// The line number is a parameter because __LINE__ used in here would name this function and not
// the step that failed.
int startFailed(const char* text, int line) {
  printf("[%s:%d]%s\r\n", "swScheduleInit", line, text);
  syslogAdd(LOG_INIT_FAILED);
  return -1;
}

}  // namespace

bool swScheduleTimeInRule(const struct tm& now, const ScheduleRule& r) {
  // Sunday (tm_wday 0) is bit 0, and Monday to Saturday run downwards from bit 6 to bit 1: Monday
  // is 1 << 6 = 64, Saturday 1 << 1 = 2.
  const uint32_t dayBit = now.tm_wday == 0 ? 1u : 1u << (7 - now.tm_wday);
  if ((r.dayMask & dayBit) == 0) return false;
  if (r.allDay != 0) return true;
  // No range runs past midnight: an end not after its start never matches.
  const int t = now.tm_hour * 60 + now.tm_min;
  // Times are minutes of the day and the end is excluded: 08:00 to 17:30 covers 480 to 1049, so at
  // 17:30 the rule no longer matches.
  return r.startHour * 60 + r.startMin <= t && t < r.endHour * 60 + r.endMin;
}

bool swScheduleTimeInProfile(const struct tm& now, const ScheduleProfile& p) {
  // One matching rule is enough. The second limit keeps a larger ruleNum from reading past the
  // rule array.
  for (int i = 0; i < p.ruleNum && i < SCHEDULE_MAX_RULE; ++i)
    if (swScheduleTimeInRule(now, p.rules[i])) return true;
  return false;
}

void swScheduleRunCycle(const struct tm* now, const uint8_t selfMac[6]) {
  if (now == nullptr) return;  // without the local time nothing is decided
  ScheduleStoreCopy copy;
  PalMutexHold lock(engineMutex());
  // The copy is taken under the mutex, so a switch-off that got there first is seen here and the
  // cycle sends nothing.
  if (!copy.take() || copy.s->hdr.enable == 0) return;
  const ScheduleStore& s = *copy.s;
  if (s.hdr.type == 0) {
    for (int i = 0; i < s.hdr.ssidNum; ++i) {
      const ScheduleSsidAsso& a = s.ssids[i];
      const Decision d = decide(s, a.profileId, *now);
      const bool on = wantOn(d, a.action);
      if (d == Decision::NoRules)
        DEBUG("Profile is not existed or has no rule, radio on, ssid:%s, radio:%d", a.ssid, static_cast<int>(a.radio));
      else
        DEBUG("Current time is %sin profile rules, radio %s, ssid:%s, radio:%d", d == Decision::Match ? "" : "not ",
              on ? "on" : "off", a.ssid, static_cast<int>(a.radio));
      // Sent in each cycle whether or not the state changed; nothing remembers what was sent
      // before.
      sendSsid(on ? SCHEDULE_SSID_ON : SCHEDULE_SSID_OFF, a);
    }
    return;
  }
  for (int i = 0; i < s.hdr.apNum; ++i) {
    const ScheduleApAsso& a = s.aps[i];
    // The list may name other devices; just the entry with this device's MAC is acted on, and
    // without one nothing is sent.
    if (memcmp(a.mac, selfMac, 6) != 0) continue;
    const Decision d = decide(s, a.profileId, *now);
    const bool on = wantOn(d, a.action);
    if (d == Decision::NoRules)
      DEBUG("Profile is not existed or has no rule, ap on");
    else
      DEBUG("Current time is %sin profile rules, ap %s", d == Decision::Match ? "" : "not ", on ? "on" : "off");
    sendAp(on ? SCHEDULE_ALL_ON : SCHEDULE_ALL_OFF, a.mac);
    return;
  }
}

void swScheduleAllOn() {
  ScheduleStoreCopy copy;
  PalMutexHold lock(engineMutex());
  // The enable flag plays no part here, so the restore also works with the schedule off. If the
  // copy fails, nothing is sent.
  if (copy.take()) allOnLocked(*copy.s);
}

int swScheduleSetBasic(const ScheduleBasic* basic) {
  if (basic == nullptr) {
    printf("[%s:%d]pBasic is NULL.\r\n", __func__, __LINE__);
    return -1;
  }
  ScheduleStoreCopy copy;
  PalMutexHold lock(engineMutex());
  // Disabling first turns everything on, by the type still stored and not the one in basic. A
  // waiting cycle gets the mutex after the new setting is stored and then finds enable 0. A failed
  // copy skips the restore but not the store.
  if (basic->enable == 0 && copy.take()) allOnLocked(*copy.s);
  return ucScheduleSetBasic(basic);
}

int swScheduleAddProfile(ScheduleProfile* profile) {
  if (profile == nullptr) {
    printf("[%s:%d]pProfile is NULL.\r\n", __func__, __LINE__);
    return -1;
  }
  // Id 0 asks for a new profile. The chosen id is written into the caller's structure, which is
  // how the caller learns it.
  if (profile->profileId == 0) profile->profileId = ucScheduleNextProfileId();
  return ucScheduleAddProfile(profile);
}

int swScheduleDelProfile(const ScheduleProfile* profile) {
  // The detaching below runs after a successful delete, so a failed one leaves the associations as
  // they were.
  if (profile == nullptr || ucScheduleDelProfile(profile->profileId) != 0) {
    printf("[%s:%d]Delete profile failed.\r\n", __func__, __LINE__);
    return -1;
  }
  return ucScheduleDetachProfile(profile->profileId);
}

int swScheduleAddRule(ScheduleRule* rule) {
  if (rule == nullptr) {
    printf("[%s:%d]pRule is NULL.\r\n", __func__, __LINE__);
    return -1;
  }
  // As with profiles, 0 means a new rule, and the caller reads the chosen id from its own
  // structure.
  if (rule->ruleId == 0) rule->ruleId = ucScheduleNextRuleId();
  return ucScheduleAddRule(rule);
}

int swScheduleApiSsidOp(int op, const char* oldSsid, const char* ssid, int radio) {
  const auto r = static_cast<uint32_t>(radio);
  // The add and delete cases break to the shared message at the end when the SSID is null; the
  // change case needs two names and reports for itself.
  switch (op) {
    case NOTIFY_WLAN_SSID_ADD:
      if (ssid == nullptr) break;
      DEBUG("add SSID, ssid:%s, radio:%d", ssid, radio);
      return ucScheduleAddSsid(ssid, r);
    case NOTIFY_WLAN_SSID_CHANGE:
      if (ssid == nullptr || oldSsid == nullptr) {
        printf("[%s:%d]oldSsid or newSsid is NULL.\r\n", __func__, __LINE__);
        return -1;
      }
      DEBUG("modify SSID, oldSsid:%s, newSsid:%s, radio:%d", oldSsid, ssid, radio);
      return ucScheduleModSsid(oldSsid, ssid, r);
    case NOTIFY_WLAN_SSID_DELETE:
      if (ssid == nullptr) break;
      DEBUG("delete SSID, ssid:%s, radio:%d", ssid, radio);
      return ucScheduleDelSsid(ssid, r);
    default: printf("[%s:%d]Error op:%d.\r\n", __func__, __LINE__, op); return -1;
  }
  printf("[%s:%d]newSsid is NULL.\r\n", __func__, __LINE__);
  return -1;
}

void swScheduleRecvSsidNotify(void* payload, int len) {
  // Shorter payloads are dropped because the copy below reads a full event; longer ones are
  // accepted and the rest is ignored.
  if (payload == nullptr || len < static_cast<int>(sizeof(WlanSsidEvent))) return;
  WlanSsidEvent ev;
  // Working on a copy avoids any demand on the payload's alignment and lets the names be
  // terminated without changing the sender's data.
  memcpy(&ev, payload, sizeof ev);
  if (ev.type > NOTIFY_WLAN_SSID_DELETE) return;  // portal and access-control kinds are not ours
  // The handlers below treat the names as C strings, so a field filled to its last octet loses
  // that octet to the zero.
  ev.essid[sizeof ev.essid - 1] = '\0';
  ev.oldEssid[sizeof ev.oldEssid - 1] = '\0';
  // The high four bits of radioID give the band and the low four the radio within it.
  const int band = ev.radioID >> 4, low = ev.radioID & 0x0f;
  // 5 GHz radios are numbered after the 2.4 GHz ones: 0x21 is radio 1, and 0x50 with two 2.4 GHz
  // radios is radio 2. Other bands give -1 and the event is dropped.
  const int radio = band == 2 ? low : band == 5 ? low + getRadioNum2g() : -1;
  if (radio < 0) return;
  swScheduleApiSsidOp(static_cast<int>(ev.type), ev.oldEssid, ev.essid, radio);
}

void swScheduleRecvRadioNotify(void* payload, int len) {
  if (payload == nullptr || len < static_cast<int>(sizeof(RadioChangeEvent))) return;
  RadioChangeEvent ev;
  memcpy(&ev, payload, sizeof ev);
  // Any other event type sets it back to 1, so the band can become usable again.
  g5gUsable = ev.type == BAND_UNSUPPORTED ? 0 : 1;
}

int swScheduleGet5gUsable() { return g5gUsable; }

void swScheduleSelfMac(uint8_t mac[6]) { memcpy(mac, gSelfMac, 6); }

int swScheduleClearCfg() {
  ScheduleStoreCopy copy;
  if (!copy.take()) {
    printf("[%s:%d]scheduleStruct malloc failed.\r\n", __func__, __LINE__);
    return -1;
  }
  // Walks a copy because each delete changes the live list. Results are not checked, so one failed
  // delete does not stop the rest, and the function still returns 0.
  for (int i = 0; i < copy.s->hdr.profileNum; ++i) swScheduleDelProfile(&copy.s->profiles[i]);
  return 0;
}

int swScheduleInit() {
  // The order is fixed by the short circuit: mutex, then store, then handler names, so no handler
  // is registered before the store it works on is set up.
  if (engineMutex() == nullptr || ucScheduleInit() != 0 || scheduleRegisterNames() != 0)
    return startFailed("ucScheduleInit or cliScheduleInit failed.", __LINE__);
  if (ucScheduleGetSsid() != 0) return startFailed("ucScheduleGetSsid failed.", __LINE__);
  swSysGetDefaultMac(gSelfMac);  // all zero when unread: the AP association still exists
  if (ucScheduleAddAp(gSelfMac) != 0)
    return startFailed("ucScheduleGetAp failed.", __LINE__);
  ucClearHookRegister(ucClearHook::Schedule, swScheduleClearCfg);
  notify_reg(NOTIFY_WLAN_SSID, swScheduleRecvSsidNotify, 10);
  notify_reg(NOTIFY_WLAN_RADIO_CHANGE, swScheduleRecvRadioNotify, 10);
  // Started last, when the store, the associations and the subscribers are in place for the first
  // cycle. A failure here leaves the earlier registrations standing.
  if (pal_thread_create("scheduleTask", 4096, 200, scheduleThread, nullptr) != 0)
    return startFailed("create schedule thread failed.", __LINE__);
  syslogAdd(LOG_INIT_OK);
  return 0;
}
