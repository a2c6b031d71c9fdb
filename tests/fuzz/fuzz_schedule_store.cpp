// Schedule store: any sequence of operations keeps the counts in range, names and
// ids unique, every association pointing at a profile or -1, every name within
// its field and every unused slot zero.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "core/monitoring/schedule.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() { return n ? (--n, *p++) : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | byte();
    return static_cast<int32_t>(v);
  }
  // A short id most of the time, so ids meet.
  int32_t id() { return (byte() & 1) ? static_cast<int32_t>(byte() % 12) - 1 : i32(); }
  std::string text(size_t max) {
    const size_t len = byte() % (max + 1);
    std::string s;
    for (size_t k = 0; k < len; ++k) s += static_cast<char>(byte());
    return s;
  }
};

bool zero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t k = 0; k < n; ++k)
    if (b[k]) return false;
  return true;
}

bool terminated(const char* s, size_t width) { return memchr(s, 0, width) != nullptr; }

void check(const ScheduleStore& s) {
  const auto& h = s.hdr;
  if (h.profileNum < 0 || h.profileNum > SCHEDULE_MAX_PROFILE || h.ssidNum < 0 || h.ssidNum > SCHEDULE_MAX_SSID ||
      h.apNum < 0 || h.apNum > SCHEDULE_MAX_AP || h.reservedNum != 0)
    __builtin_trap();
  std::set<int32_t> profileIds, ruleIds;
  std::set<std::string> names;
  for (int i = 0; i < SCHEDULE_MAX_PROFILE; ++i) {
    const ScheduleProfile& p = s.profiles[i];
    if (i >= h.profileNum) {
      if (!zero(&p, sizeof p)) __builtin_trap();
      continue;
    }
    if (!terminated(p.name, sizeof p.name) || !scheduleProfileNameValid(p.name) || p.profileId <= 0) __builtin_trap();
    if (!profileIds.insert(p.profileId).second || !names.insert(p.name).second) __builtin_trap();
    if (p.ruleNum < 0 || p.ruleNum > SCHEDULE_MAX_RULE) __builtin_trap();
    for (int k = 0; k < SCHEDULE_MAX_RULE; ++k) {
      const ScheduleRule& r = p.rules[k];
      if (k >= p.ruleNum) {
        if (!zero(&r, sizeof r)) __builtin_trap();
        continue;
      }
      if (!scheduleRuleValid(r) || r.profileId != p.profileId || r.ruleId <= 0 || !ruleIds.insert(r.ruleId).second)
        __builtin_trap();
      for (int j = 0; j < k; ++j)
        if (scheduleRuleSame(p.rules[j], r)) __builtin_trap();
    }
  }
  auto refOk = [&](int32_t id) { return id == SCHEDULE_NO_PROFILE || profileIds.count(id) == 1; };
  for (int i = 0; i < SCHEDULE_SSID_SLOTS; ++i) {
    const ScheduleSsidAsso& a = s.ssids[i];
    if (i >= h.ssidNum) {
      if (!zero(&a, sizeof a)) __builtin_trap();
      continue;
    }
    if (!terminated(a.ssid, sizeof a.ssid) || !refOk(a.profileId)) __builtin_trap();
    for (int j = 0; j < i; ++j)
      if (s.ssids[j].radio == a.radio && strcmp(s.ssids[j].ssid, a.ssid) == 0) __builtin_trap();
  }
  for (int i = 0; i < SCHEDULE_MAX_AP; ++i) {
    const ScheduleApAsso& a = s.aps[i];
    if (i >= h.apNum) {
      if (!zero(&a, sizeof a)) __builtin_trap();
      continue;
    }
    if (!refOk(a.profileId)) __builtin_trap();
    for (int j = 0; j < i; ++j)
      if (memcmp(s.aps[j].mac, a.mac, 6) == 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int init = ucScheduleInit();
  if (init != 0) __builtin_trap();
  Input in{data, size};
  ucScheduleResetForTest(in.i32(), in.i32());
  auto store = std::make_unique<ScheduleStore>();
  while (in.n) {
    switch (in.byte() % 12) {
      case 0: {
        ScheduleProfile p{};
        p.profileId = in.id();
        const std::string name = in.text(34);
        memcpy(p.name, name.data(), std::min(name.size(), sizeof p.name));
        swScheduleAddProfile(&p);
        break;
      }
      case 1: {
        const int32_t id = in.id();
        ucScheduleEditProfile(id, in.text(34).c_str());
        break;
      }
      case 2: {
        ScheduleProfile p{};
        p.profileId = in.id();
        swScheduleDelProfile(&p);
        break;
      }
      case 3:
      case 4: {
        ScheduleRule r{};
        r.ruleId = in.id();
        r.profileId = in.id();
        r.dayOption = in.byte() % 5;
        r.dayMask = in.byte();
        r.allDay = in.byte() % 3;
        r.startHour = in.byte() % 26, r.startMin = in.byte() % 62, r.endHour = in.byte() % 26, r.endMin = in.byte() % 62;
        if (in.byte() & 1)
          swScheduleAddRule(&r);
        else
          ucScheduleEditRule(&r);
        break;
      }
      case 5: {
        const int32_t rule = in.id();
        ucScheduleDelRule(rule, in.id());
        break;
      }
      case 6: {
        const std::string ssid = in.text(34);
        const uint8_t op = in.byte() % 3;
        swScheduleApiSsidOp(op, in.text(34).c_str(), ssid.c_str(), in.byte() % 3);
        break;
      }
      case 7: {
        ScheduleSsidAsso a{};
        const std::string ssid = in.text(34);
        memcpy(a.ssid, ssid.data(), std::min(ssid.size(), sizeof a.ssid));
        a.radio = in.byte() % 3;
        a.profileId = in.id();
        a.action = in.byte();
        ucScheduleEditAssoSsid(&a);
        break;
      }
      case 8:
      case 9: {
        uint8_t mac[6] = {};
        mac[5] = in.byte() % 30;
        if (in.byte() & 1)
          ucScheduleAddAp(mac);
        else
          ucScheduleDelAp(mac);
        break;
      }
      case 10: {
        ScheduleApAsso a{};
        a.mac[5] = in.byte() % 30;
        a.profileId = in.id();
        a.action = in.byte();
        ucScheduleEditAssoAp(&a);
        break;
      }
      case 11:
        swScheduleClearCfg();
        break;
    }
    if (ucScheduleGetStruct(store.get()) != 0) __builtin_trap();
    check(*store);
  }
  return 0;
}
