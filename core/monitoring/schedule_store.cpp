// The schedule store ("ucSchedule"): one block under "ucSchedule_mutex", whole
// copies in and out. Every refusal leaves the block as it was (an id already
// drawn from an allocator excepted); no field is ever written past its width.
#include <cstdio>
#include <cstring>

#include "core/monitoring/schedule.h"
#include "core/monitoring/schedule_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"

namespace {

// Keeps the profiles with their rules, and the SSID and AP associations that name a profile by id,
// in fixed tables counted in hdr. Public functions check their arguments, take gMutex, find
// entries through the small lookup helpers, then change the tables or copy data out. The helpers
// take no lock and expect the caller to hold it; a pointer they return is good only until release,
// because a removal shifts later slots. ucScheduleInit has to run first. Adding a profile or rule
// needs a positive id, which the NextProfileId and NextRuleId functions supply.
pal_mutex_t gMutex = nullptr;
// Null until ucScheduleInit has allocated it, so the public functions test it before they touch
// the mutex.
ScheduleStore* gStore = nullptr;

// Scans only the counted slots, so a cleared slot behind profileNum cannot match.
// ucScheduleAddProfile refuses an id already present, so the first match is the only one.
ScheduleProfile* profileById(int32_t id) {
  for (int i = 0; i < gStore->hdr.profileNum; ++i)
    if (gStore->profiles[i].profileId == id) return &gStore->profiles[i];
  return nullptr;
}

ScheduleProfile* profileByName(const char* name) {
  for (int i = 0; i < gStore->hdr.profileNum; ++i)
    if (strcmp(gStore->profiles[i].name, name) == 0) return &gStore->profiles[i];
  return nullptr;
}

// Returns the position rather than a pointer because removeAt and the overwrite in
// ucScheduleEditRule work by index.
int ruleIndex(const ScheduleProfile& p, int32_t ruleId) {
  for (int i = 0; i < p.ruleNum; ++i)
    if (p.rules[i].ruleId == ruleId) return i;
  return -1;
}

// Searches the rules of all profiles: a rule id is unique over the whole store, which is what lets
// the lookups by rule id work without a profile id.
bool ruleIdInUse(int32_t ruleId) {
  for (int i = 0; i < gStore->hdr.profileNum; ++i)
    if (ruleIndex(gStore->profiles[i], ruleId) >= 0) return true;
  return false;
}

// An identical rule under another id.
bool ruleExists(const ScheduleProfile& p, const ScheduleRule& r) {
  // Skipping the rule's own id lets ucScheduleEditRule save a rule unchanged. An add that repeats
  // both id and content passes here and is refused by ruleIdInUse instead.
  for (int i = 0; i < p.ruleNum; ++i)
    if (p.rules[i].ruleId != r.ruleId && scheduleRuleSame(p.rules[i], r)) return true;
  return false;
}

// Radio and name form the key together, so the same SSID on two radios gives two separate entries.
int ssidIndex(const char* ssid, uint32_t radio) {
  for (int i = 0; i < gStore->hdr.ssidNum; ++i)
    if (gStore->ssids[i].radio == radio && strcmp(gStore->ssids[i].ssid, ssid) == 0) return i;
  return -1;
}

int apIndex(const uint8_t mac[6]) {
  for (int i = 0; i < gStore->hdr.apNum; ++i)
    if (memcmp(gStore->aps[i].mac, mac, 6) == 0) return i;
  return -1;
}

// Removes slot `i` of `n`: later entries move down, the freed slot is cleared.
template <typename T>
void removeAt(T* table, int32_t& n, int i) {
  // With n = 5 and i = 1, three entries (2, 3 and 4) move down one slot. For the last entry the
  // count is 0 and nothing moves. The regions overlap, hence memmove.
  memmove(&table[i], &table[i + 1], sizeof(T) * static_cast<size_t>(n - i - 1));
  // Adding relies on free slots being zero: ucScheduleAddProfile copies a name without its
  // terminator and takes the zero already in the slot.
  memset(&table[n - 1], 0, sizeof(T));
  --n;
}

// Lets an association point to no profile or to one that exists now. Call it with the mutex held.
bool profileRefOk(int32_t id) { return id == SCHEDULE_NO_PROFILE || profileById(id) != nullptr; }

// Next id after `last` that `inUse` does not claim; wraps from INT32_MAX to 1.
template <typename InUse>
int32_t nextId(int32_t& last, InUse inUse) {
  // At most 64 ids are in use, so this ends within 65 steps.
  do {
    // The stored counter moves even if the caller never uses the id, so a failed add does not get
    // the same number on the next draw. With last = 4 and ids 5 and 6 in use, the result is 7.
    last = (last <= 0 || last == INT32_MAX) ? 1 : last + 1;
  } while (inUse(last));
  return last;
}

}  // namespace

// Shared by add and rename, so both accept the same names.
bool scheduleProfileNameValid(std::string_view name) {
  // 31 bytes leave room for the terminator in the 32-byte buffers that carry names. The "none"
  // text is reserved because ucScheduleGetProfileIdByName turns it into SCHEDULE_NO_PROFILE before
  // looking at any profile.
  if (name.empty() || name.size() > 31 || name == SCHEDULE_NONE_NAME) return false;
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not taken for negative
  // values below 0x20. Control characters, the double quote and the backslash are refused.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
  return true;
}

// Limits the length in bytes, not characters, to the 32 an SSID may have. Unlike profile names,
// the content is not restricted.
bool scheduleSsidNameValid(std::string_view name) { return !name.empty() && name.size() <= 32; }

bool scheduleRuleValid(const ScheduleRule& r) {
  // A mask of 0 would select no day and is refused, as is a bit above SCHEDULE_MASK_ALL.
  if (r.dayMask < 1 || r.dayMask > SCHEDULE_MASK_ALL || r.dayOption > SCHEDULE_DAY_SELECT || r.allDay > 1) return false;
  if (r.startHour > 23 || r.endHour > 23 || r.startMin > 59 || r.endMin > 59) return false;
  // Compared in minutes since midnight, so a rule cannot run past midnight: 22:00 to 06:00 gives
  // 360 against 1320 and is refused. Equal start and end pass. The times are checked for all-day
  // rules too.
  return r.endHour * 60 + r.endMin >= r.startHour * 60 + r.startMin;
}

// Compares the days and times only. The ids are left out so that a rule can be matched before its
// id is known, as ucScheduleGetRuleIdByRule does; allDay is not compared either.
bool scheduleRuleSame(const ScheduleRule& a, const ScheduleRule& b) {
  return a.dayOption == b.dayOption && a.dayMask == b.dayMask && a.startHour == b.startHour &&
         a.startMin == b.startMin && a.endHour == b.endHour && a.endMin == b.endMin;
}

int ucScheduleInit() {
  // Created once and kept, so a repeated init reuses the same mutex. This step and the allocation
  // run outside the lock, so the first call must finish before other threads use the store.
  if (gMutex == nullptr && (gMutex = pal_mutex_create("ucSchedule_mutex")) == nullptr)
    SCHEDULE_FAIL("ucSchedule_mutex create failed.");
  if (gStore == nullptr) {  // kept for the life of core
    gStore = static_cast<ScheduleStore*>(pal_calloc(1, sizeof(ScheduleStore), "schedule"));
    if (gStore == nullptr) SCHEDULE_FAIL("malloc failed.");
  }
  PalMutexHold lock(gMutex);
  // A repeated init empties the store and also restarts both id counters, so the next ids drawn
  // begin at 1.
  memset(gStore, 0, sizeof *gStore);
  return 0;
}

// Empties the store and presets the counters, so a test can reach the wrap at once: with INT32_MAX
// as the last profile id, the next one drawn is 1.
void ucScheduleResetForTest(int32_t lastProfileId, int32_t lastRuleId) {
  if (gStore == nullptr) return;
  PalMutexHold lock(gMutex);
  memset(gStore, 0, sizeof *gStore);
  gStore->hdr.lastProfileId = lastProfileId;
  gStore->hdr.lastRuleId = lastRuleId;
}

// Takes the copy from the heap, zeroed, so it reads as an empty store until filled. `s` is null
// when the allocation fails and has to be tested before it is dereferenced; ucScheduleGetStruct
// refuses a null target.
ScheduleStoreCopy::ScheduleStoreCopy()
    : s(static_cast<ScheduleStore*>(pal_calloc(1, sizeof(ScheduleStore), "schedule"))) {}
ScheduleStoreCopy::~ScheduleStoreCopy() { pal_free(s, "schedule"); }

// The number of bytes ucScheduleGetStruct writes through its pointer.
uint32_t ucScheduleStructSize() { return sizeof(ScheduleStore); }

// Hands out no SSID; it only tells whether the store has been allocated.
int ucScheduleGetSsid() {
  if (gStore == nullptr) SCHEDULE_FAIL("pucSchedule is NULL.");
  return 0;
}

// Stores both values as given, without a range check, so the caller has to check them first.
int ucScheduleSetBasic(const ScheduleBasic* basic) {
  if (basic == nullptr || gStore == nullptr) SCHEDULE_FAIL("pBasic is NULL.");
  PalMutexHold lock(gMutex);
  gStore->hdr.enable = basic->enable;
  gStore->hdr.type = basic->type;
  return 0;
}

int ucScheduleGetBasic(ScheduleBasic* basic) {
  if (basic == nullptr || gStore == nullptr) SCHEDULE_FAIL("pBasic is NULL.");
  PalMutexHold lock(gMutex);
  basic->enable = gStore->hdr.enable;
  basic->type = gStore->hdr.type;
  return 0;
}

// Only draws the number; nothing is reserved in the table until ucScheduleAddProfile is called
// with it. The result is above 0, so -1 can stand for failure.
int ucScheduleNextProfileId() {
  if (gStore == nullptr) SCHEDULE_FAIL("pucSchedule is NULL.");
  PalMutexHold lock(gMutex);
  return nextId(gStore->hdr.lastProfileId, [](int32_t id) { return profileById(id) != nullptr; });
}

int ucScheduleNextRuleId() {
  if (gStore == nullptr) SCHEDULE_FAIL("pucSchedule is NULL.");
  PalMutexHold lock(gMutex);
  // ruleIdInUse looks through all profiles, so the id drawn is free in the whole store and not
  // just in one profile.
  return nextId(gStore->hdr.lastRuleId, ruleIdInUse);
}

// Takes only the id and the name from the caller's struct; rules in it are ignored and the new
// profile starts with none.
int ucScheduleAddProfile(const ScheduleProfile* profile) {
  if (profile == nullptr || gStore == nullptr) SCHEDULE_FAIL("pProfile is NULL.");
  // The bounded length keeps the read inside the field when no terminator is there. Such a name
  // has the full field length and fails the check below, so the strcmp in profileByName sees
  // terminated text only.
  const std::string_view name(profile->name, strnlen(profile->name, sizeof profile->name));
  if (!scheduleProfileNameValid(name)) SCHEDULE_FAIL("Profile name is invalid.");
  if (profile->profileId <= 0) SCHEDULE_FAIL("Profile id is invalid.");
  PalMutexHold lock(gMutex);
  if (gStore->hdr.profileNum >= SCHEDULE_MAX_PROFILE) SCHEDULE_FAIL("Profile number has reached maximum.");
  if (profileByName(profile->name) != nullptr) SCHEDULE_FAIL("Profile is existed.");
  if (profileById(profile->profileId) != nullptr) SCHEDULE_FAIL("Profile id is existed.");
  // The count goes up only after the last refusal, so a failed add leaves no half-filled slot.
  ScheduleProfile& slot = gStore->profiles[gStore->hdr.profileNum++];
  slot.profileId = profile->profileId;
  memcpy(slot.name, name.data(), name.size());
  slot.ruleNum = 0;
  return 0;
}

int ucScheduleEditProfile(int32_t profileId, const char* newName) {
  if (newName == nullptr || gStore == nullptr) SCHEDULE_FAIL("profileName is NULL.");
  if (!scheduleProfileNameValid(newName)) SCHEDULE_FAIL("Profile name is invalid.");
  PalMutexHold lock(gMutex);
  // Renaming a profile to the name it already has succeeds without a change; the same name on
  // another profile is refused.
  if (const ScheduleProfile* same = profileByName(newName)) {
    if (same->profileId == profileId) return 0;
    SCHEDULE_FAIL("Profile name is existed.");
  }
  ScheduleProfile* p = profileById(profileId);
  if (p == nullptr) SCHEDULE_FAIL("Profile is not existed.");
  // Cleared first because the new name is copied without a terminator: going from "office" to
  // "lab" would otherwise leave "labice".
  memset(p->name, 0, sizeof p->name);
  memcpy(p->name, newName, strlen(newName));
  return 0;
}

// The rules live inside the profile and go with it. Associations that name the id are not touched
// here; ucScheduleDetachProfile resets those.
int ucScheduleDelProfile(int32_t profileId) {
  if (gStore == nullptr) SCHEDULE_FAIL("pucSchedule is NULL.");
  PalMutexHold lock(gMutex);
  ScheduleProfile* p = profileById(profileId);
  if (p == nullptr) SCHEDULE_FAIL("Profile is not existed.");
  // The pointer difference is the slot index. `p` must not be used after this call, since another
  // profile may have moved into its place.
  removeAt(gStore->profiles, gStore->hdr.profileNum, static_cast<int>(p - gStore->profiles));
  return 0;
}

// Puts every association of the profile back to SCHEDULE_NO_PROFILE and keeps the entries
// themselves. It does not need the profile to exist, so it can run before or after the deletion.
int ucScheduleDetachProfile(int32_t profileId) {
  if (gStore == nullptr) return 0;
  PalMutexHold lock(gMutex);
  // The reserved list is cleared too, though nothing fills it.
  for (auto& s : gStore->ssids)
    if (s.profileId == profileId) s.profileId = SCHEDULE_NO_PROFILE;
  for (int i = 0; i < gStore->hdr.apNum; ++i)
    if (gStore->aps[i].profileId == profileId) gStore->aps[i].profileId = SCHEDULE_NO_PROFILE;
  return 0;
}

int ucScheduleAddRule(const ScheduleRule* rule) {
  if (rule == nullptr || gStore == nullptr) SCHEDULE_FAIL("pRule is NULL.");
  if (!scheduleRuleValid(*rule)) SCHEDULE_FAIL("Rule is invalid.");
  if (rule->ruleId <= 0) SCHEDULE_FAIL("Rule id is invalid.");
  PalMutexHold lock(gMutex);
  // The rule names its own profile; the stored copy keeps that id, and
  // ucScheduleGetProfileIdByRuleId later reads it back.
  ScheduleProfile* p = profileById(rule->profileId);
  if (p == nullptr) SCHEDULE_FAIL("Profile is not existed.");
  if (p->ruleNum >= SCHEDULE_MAX_RULE) SCHEDULE_FAIL("Rule number has reached maximum.");
  if (ruleExists(*p, *rule)) SCHEDULE_FAIL("Rule has exsited.");
  if (ruleIdInUse(rule->ruleId)) SCHEDULE_FAIL("Rule id is existed.");
  p->rules[p->ruleNum++] = *rule;
  return 0;
}

// Finds the rule by its id within the named profile and replaces it whole. An edit cannot move a
// rule to another profile, because the id is not found there.
int ucScheduleEditRule(const ScheduleRule* rule) {
  if (rule == nullptr || gStore == nullptr) SCHEDULE_FAIL("pRule is NULL.");
  if (!scheduleRuleValid(*rule)) SCHEDULE_FAIL("Rule is invalid.");
  PalMutexHold lock(gMutex);
  ScheduleProfile* p = profileById(rule->profileId);
  if (p == nullptr) SCHEDULE_FAIL("Profile is not existed.");
  // This refusal prints nothing, unlike the others here.
  if (ruleExists(*p, *rule)) return -1;
  const int i = ruleIndex(*p, rule->ruleId);
  if (i < 0) SCHEDULE_FAIL("Rule is not existed.");
  p->rules[i] = *rule;
  return 0;
}

// Both ids must match: a rule that belongs to another profile is reported as not existing.
int ucScheduleDelRule(int32_t ruleId, int32_t profileId) {
  if (gStore == nullptr) SCHEDULE_FAIL("pucSchedule is NULL.");
  PalMutexHold lock(gMutex);
  ScheduleProfile* p = profileById(profileId);
  if (p == nullptr) SCHEDULE_FAIL("Profile is not existed.");
  const int i = ruleIndex(*p, ruleId);
  if (i < 0) SCHEDULE_FAIL("Rule is not existed.");
  removeAt(p->rules, p->ruleNum, i);
  return 0;
}

int ucScheduleAddSsid(const char* ssid, uint32_t radio) {
  if (ssid == nullptr || gStore == nullptr) SCHEDULE_FAIL("ssid is NULL.");
  if (!scheduleSsidNameValid(ssid)) SCHEDULE_FAIL("Ssid name is invalid.");
  PalMutexHold lock(gMutex);
  if (gStore->hdr.ssidNum >= SCHEDULE_MAX_SSID) SCHEDULE_FAIL("Ssid association entry number has reached maximum.");
  if (ssidIndex(ssid, radio) >= 0) SCHEDULE_FAIL("Ssid association entry has existed.");
  // Kept in radio order, as the SSID module announces its SSIDs when the saved
  // configuration is replayed: the table and its lines are the same after a reboot.
  int at = gStore->hdr.ssidNum;
  while (at > 0 && gStore->ssids[at - 1].radio > radio) --at;
  // Opens a gap at `at`; the full-table check above guarantees the extra slot. With radios 0, 0, 1
  // a new radio 0 entry goes to index 2 and one entry moves. Entries of equal radio keep their
  // order of arrival.
  memmove(&gStore->ssids[at + 1], &gStore->ssids[at], (gStore->hdr.ssidNum - at) * sizeof(ScheduleSsidAsso));
  ++gStore->hdr.ssidNum;
  ScheduleSsidAsso& a = gStore->ssids[at];
  // The slot still holds the entry that was just shifted up, so it is reset before the shorter
  // text is copied in.
  a = ScheduleSsidAsso{};
  memcpy(a.ssid, ssid, strlen(ssid));
  a.profileId = SCHEDULE_NO_PROFILE;
  a.radio = radio;
  a.action = 0;
  return 0;
}

int ucScheduleDelSsid(const char* ssid, uint32_t radio) {
  if (ssid == nullptr || gStore == nullptr) SCHEDULE_FAIL("ssid is NULL.");
  PalMutexHold lock(gMutex);
  const int i = ssidIndex(ssid, radio);
  if (i < 0) SCHEDULE_FAIL("Ssid association entry is not existed.");
  removeAt(gStore->ssids, gStore->hdr.ssidNum, i);
  return 0;
}

// Renames in place, so the entry keeps its position, profile and action.
int ucScheduleModSsid(const char* oldSsid, const char* newSsid, uint32_t radio) {
  if (oldSsid == nullptr || newSsid == nullptr || gStore == nullptr) SCHEDULE_FAIL("oldSsid or newSsid is NULL.");
  if (!scheduleSsidNameValid(newSsid)) SCHEDULE_FAIL("Ssid name is invalid.");
  PalMutexHold lock(gMutex);
  const int i = ssidIndex(oldSsid, radio);
  if (i < 0) SCHEDULE_FAIL("Ssid association entry is not existed.");
  ScheduleSsidAsso& a = gStore->ssids[i];
  memset(a.ssid, 0, sizeof a.ssid);
  memcpy(a.ssid, newSsid, strlen(newSsid));
  return 0;
}

int ucScheduleEditAssoSsid(const ScheduleSsidAsso* asso) {
  if (asso == nullptr || gStore == nullptr) SCHEDULE_FAIL("pSsid is NULL.");
  // ssidIndex uses strcmp, so a name without a terminator inside the field has to be refused
  // before the lookup.
  if (memchr(asso->ssid, 0, sizeof asso->ssid) == nullptr) SCHEDULE_FAIL("SSID association entry is not existed.");
  PalMutexHold lock(gMutex);
  const int i = ssidIndex(asso->ssid, asso->radio);
  if (i < 0) SCHEDULE_FAIL("SSID association entry is not existed.");
  if (!profileRefOk(asso->profileId)) SCHEDULE_FAIL("Profile is not existed.");
  // Name and radio already match, so in effect this replaces the profile id and action.
  gStore->ssids[i] = *asso;
  return 0;
}

int ucScheduleAddAp(const uint8_t mac[6]) {
  if (mac == nullptr || gStore == nullptr) SCHEDULE_FAIL("mac is NULL.");
  PalMutexHold lock(gMutex);
  if (gStore->hdr.apNum >= SCHEDULE_MAX_AP) SCHEDULE_FAIL("AP association entry number has reached maximum.");
  if (apIndex(mac) >= 0) SCHEDULE_FAIL("AP association entry has existed.");
  // APs are appended in order of arrival; no sorting as for SSIDs.
  ScheduleApAsso& a = gStore->aps[gStore->hdr.apNum++];
  memcpy(a.mac, mac, 6);
  a.profileId = SCHEDULE_NO_PROFILE;
  a.action = 0;
  return 0;
}

int ucScheduleDelAp(const uint8_t mac[6]) {
  if (mac == nullptr || gStore == nullptr) SCHEDULE_FAIL("mac is NULL.");
  PalMutexHold lock(gMutex);
  const int i = apIndex(mac);
  if (i < 0) SCHEDULE_FAIL("AP association entry is not existed.");
  removeAt(gStore->aps, gStore->hdr.apNum, i);
  return 0;
}

// Works like the SSID edit with the MAC as key, but an unknown MAC returns -1 without printing.
int ucScheduleEditAssoAp(const ScheduleApAsso* asso) {
  if (asso == nullptr || gStore == nullptr) SCHEDULE_FAIL("pAp is NULL.");
  PalMutexHold lock(gMutex);
  const int i = apIndex(asso->mac);
  if (i < 0) return -1;
  if (!profileRefOk(asso->profileId)) SCHEDULE_FAIL("Profile is not existed.");
  gStore->aps[i] = *asso;
  return 0;
}

// Copies the whole store under one lock, so counts and tables in the copy agree with each other.
// Later changes do not show in it.
int ucScheduleGetStruct(ScheduleStore* out) {
  if (out == nullptr || gStore == nullptr) SCHEDULE_FAIL("pScheduleStruct is NULL.");
  PalMutexHold lock(gMutex);
  *out = *gStore;
  return 0;
}

int ucScheduleGetProfileIdByName(const char* name, int32_t* profileId) {
  if (name == nullptr || profileId == nullptr) SCHEDULE_FAIL("profileName or profileId is NULL.");
  // Answered before the store is looked at, so it works even ahead of ucScheduleInit.
  if (strcmp(name, SCHEDULE_NONE_NAME) == 0) {
    *profileId = SCHEDULE_NO_PROFILE;
    return 0;
  }
  if (gStore == nullptr) return -1;
  PalMutexHold lock(gMutex);
  const ScheduleProfile* p = profileByName(name);
  if (p == nullptr) return -1;
  *profileId = p->profileId;
  return 0;
}

int ucScheduleGetProfileNameById(int32_t profileId, char name[32]) {
  if (name == nullptr) SCHEDULE_FAIL("profileName is NULL.");
  // Written first so that the buffer holds valid text on failure too: an unknown id returns -1 and
  // leaves the "none" name.
  snprintf(name, 32, "%s", SCHEDULE_NONE_NAME);
  if (profileId == SCHEDULE_NO_PROFILE) return 0;
  if (gStore == nullptr) return -1;
  PalMutexHold lock(gMutex);
  const ScheduleProfile* p = profileById(profileId);
  if (p == nullptr) return -1;
  memcpy(name, p->name, 32);
  return 0;
}

int ucScheduleGetProfileByProfileId(int32_t profileId, ScheduleProfile* out) {
  if (out == nullptr || gStore == nullptr) SCHEDULE_FAIL("pProfile is NULL.");
  PalMutexHold lock(gMutex);
  const ScheduleProfile* p = profileById(profileId);
  if (p == nullptr) SCHEDULE_FAIL("get profile failed.");
  *out = *p;
  return 0;
}

int ucScheduleGetProfileByProfileName(const char* name, ScheduleProfile* out) {
  if (name == nullptr || out == nullptr || gStore == nullptr) SCHEDULE_FAIL("profileName or pProfile is NULL.");
  PalMutexHold lock(gMutex);
  const ScheduleProfile* p = profileByName(name);
  if (p == nullptr) SCHEDULE_FAIL("Profile is not existed.");
  *out = *p;
  return 0;
}

// Copies out the whole owning profile, not just the rule. A missing rule returns -1 silently and
// leaves `out` untouched.
int ucScheduleGetProfileByRuleId(int32_t ruleId, ScheduleProfile* out) {
  if (out == nullptr || gStore == nullptr) SCHEDULE_FAIL("pProfile is NULL.");
  PalMutexHold lock(gMutex);
  for (int i = 0; i < gStore->hdr.profileNum; ++i)
    if (ruleIndex(gStore->profiles[i], ruleId) >= 0) {
      *out = gStore->profiles[i];
      return 0;
    }
  return -1;
}

int ucScheduleGetProfileIdByRuleId(int32_t ruleId, int32_t* profileId) {
  if (profileId == nullptr || gStore == nullptr) SCHEDULE_FAIL("profileId is NULL.");
  PalMutexHold lock(gMutex);
  for (int i = 0; i < gStore->hdr.profileNum; ++i) {
    const ScheduleProfile& p = gStore->profiles[i];
    const int k = ruleIndex(p, ruleId);
    if (k >= 0) {
      *profileId = p.rules[k].profileId;
      return 0;
    }
  }
  return -1;
}

// Finds the id of a rule known only by its content, within the profile it names. The caller's
// ruleId field is not consulted.
int ucScheduleGetRuleIdByRule(const ScheduleRule* rule, int32_t* ruleId) {
  if (rule == nullptr || ruleId == nullptr || gStore == nullptr) SCHEDULE_FAIL("pRule or ruleId is NULL.");
  PalMutexHold lock(gMutex);
  const ScheduleProfile* p = profileById(rule->profileId);
  if (p == nullptr) return -1;
  for (int i = 0; i < p->ruleNum; ++i)
    if (scheduleRuleSame(p->rules[i], *rule)) {
      *ruleId = p->rules[i].ruleId;
      return 0;
    }
  return -1;
}
