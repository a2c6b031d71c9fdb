// The invariants of the schedule store that every fuzz target of the schedule
// checks after each operation: counts in range, names and ids unique, every
// association pointing at a profile or -1, names within their fields, unused slots zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "core/monitoring/schedule.h"

namespace fuzzschedule {

// Traps at the first broken rule in a copy of the store, so the fuzzer stops at the operation that
// caused it. The header counts are tested first, because the loops then use them to split live
// slots from spare ones. The profile pass has to come before the SSID and AP passes, since it
// gathers the ids their references are looked up in. Nothing is kept between calls, and the store
// is only read.
inline bool zero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t k = 0; k < n; ++k)
    if (b[k]) return false;
  return true;
}

inline bool terminated(const char* s, size_t width) { return memchr(s, 0, width) != nullptr; }

inline void check(const ScheduleStore& s) {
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
    // The terminator test comes first, since the name check and the set insert below take the name
    // as a C string.
    if (!terminated(p.name, sizeof p.name) || !scheduleProfileNameValid(p.name) || p.profileId <= 0) __builtin_trap();
    if (!profileIds.insert(p.profileId).second || !names.insert(p.name).second) __builtin_trap();
    if (p.ruleNum < 0 || p.ruleNum > SCHEDULE_MAX_RULE) __builtin_trap();
    for (int k = 0; k < SCHEDULE_MAX_RULE; ++k) {
      const ScheduleRule& r = p.rules[k];
      if (k >= p.ruleNum) {
        if (!zero(&r, sizeof r)) __builtin_trap();
        continue;
      }
      // ruleIds spans the whole store, so a rule id used again under another profile traps too.
      if (!scheduleRuleValid(r) || r.profileId != p.profileId || r.ruleId <= 0 || !ruleIds.insert(r.ruleId).second)
        __builtin_trap();
      for (int j = 0; j < k; ++j)
        if (scheduleRuleSame(p.rules[j], r)) __builtin_trap();
    }
  }
  // Only live profiles put ids in the set, so a reference left behind by a deleted profile fails
  // here.
  auto refOk = [&](int32_t id) { return id == SCHEDULE_NO_PROFILE || profileIds.count(id) == 1; };
  for (int i = 0; i < SCHEDULE_SSID_SLOTS; ++i) {
    const ScheduleSsidAsso& a = s.ssids[i];
    if (i >= h.ssidNum) {
      if (!zero(&a, sizeof a)) __builtin_trap();
      continue;
    }
    if (!terminated(a.ssid, sizeof a.ssid) || !refOk(a.profileId)) __builtin_trap();
    // The radio is part of the key: the same SSID may appear once for each radio.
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

}  // namespace fuzzschedule
