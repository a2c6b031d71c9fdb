// The access-control store "ucAccessCtrl": 16 entries (dense, in the order of
// creation) and 16 SSID rules (sparse slots) under "ucAccessCtrl_mutex". Every
// change is checked before the first write and tells the kernel module while
// the mutex is held, so the module's state is the sum of the messages sent.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "core/access/access_ctrl.h"
#include "core/access/portal_netlink.h"
#include "core/system/sys_debug.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"

// The arguments are evaluated only while the "accessCtrl" debug switch is on, so they must have no
// side effects. The loop form lets the macro stand as one statement.
#define ACL_DEBUG(fmt, ...)                                                                  \
  do {                                                                                       \
    if (sysDebugIsOn("accessCtrl"))                                                          \
      std::printf("<accessCtrl>[debug]%s(): %d  -> " fmt "\n", __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)

namespace {

constexpr const char* kTag = "accessCtrl";
// Marks a removed item: no prefix has this value.
constexpr uint32_t kRemoved = 0x1020304;

// `count` equals the number of slots whose ifName is set. Slots are not moved when a rule goes, so
// a search has to walk all 16 and not just the first `count`.
struct RuleTable {
  uint32_t count;
  uint32_t capacity;
  AccessCtrlSsidRule rule[kAccessCtrlMaxRules];
};

// The mutex, store and rule table are created and dropped together; a null gStore or gRules tells
// the functions below that there is nothing to lock.
pal_mutex_t gMutex = nullptr;
AccessCtrlStore* gStore = nullptr;
RuleTable* gRules = nullptr;

// 33 covers the terminator of a full-length name, so a 32-character name does not match a longer
// text that begins with it.
bool sameName(const char* a, const char* b) { return std::strncmp(a, b, 33) == 0; }

// Clears the whole array first, so the result is terminated and has no stale tail. For that reason
// `from` must not point into `to`.
template <size_t N>
void copyText(char (&to)[N], const char* from) {
  std::memset(to, 0, N);
  std::strncpy(to, from, N - 1);
}

// Call with the mutex held. The pointer is good only until the mutex is released or an entry is
// deleted, which shifts the later ones down.
AccessCtrlEntry* findEntry(const char* name) {
  for (uint32_t i = 0; i < gStore->count; ++i)
    if (sameName(gStore->entry[i].name, name)) return &gStore->entry[i];
  return nullptr;
}

// Call with the mutex held. SSID and interface together are the key, so one SSID may have a rule
// on each of several interfaces.
int findRule(const char* ssid, const char* ifName) {
  for (uint32_t i = 0; i < kAccessCtrlMaxRules; ++i) {
    const AccessCtrlSsidRule& r = gRules->rule[i];
    if (r.ifName[0] && std::strncmp(r.ssid, ssid, 33) == 0 && std::strncmp(r.ifName, ifName, 17) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// The entry check: a name without control bytes, mode 0 or 1, counts within
// the groups, and every used item masked to its prefix.
bool adjust(AccessCtrlEntry& e) {
  if (!accessCtrlNameOk(e.name) || (e.mode != 0 && e.mode != 1)) return false;
  if (e.subnetCount > kAccessCtrlMaxItems || e.exceptCount > kAccessCtrlMaxItems) return false;
  for (auto [items, n] : {std::pair{e.subnets, e.subnetCount}, std::pair{e.exceptSubnets, e.exceptCount}}) {
    for (uint32_t i = 0; i < n; ++i) {
      if (items[i].prefix > 32) return false;
      items[i].ip &= accessCtrlMask(items[i].prefix);
    }
  }
  // The record is sent to the kernel whole, so whatever the caller left behind the name's
  // terminator and in the padding is zeroed.
  std::memset(e.name + std::strlen(e.name), 0, sizeof e.name - std::strlen(e.name));
  std::memset(e.pad, 0, sizeof e.pad);
  return true;
}

// The kernel receives a normalised copy while the store keeps the items as configured, so the show
// and configuration output still list what was entered.
void sendEntry(const AccessCtrlEntry& e, uint16_t type) {
  const AccessCtrlEntry k = accessCtrlKernelEntry(e);
  portal_notifyToKernel(&k, sizeof k, type);
}

// A delete uses the same full-size record as an add, with only the name filled in.
void sendDelete(const char* name) {
  AccessCtrlEntry k{};
  std::strncpy(k.name, name, kAccessCtrlNameMax);
  portal_notifyToKernel(&k, sizeof k, PORTAL_KMSG_ACL_DEL);
}

// -1 without sending for a missing or too long text.
int sendRule(const char* ssid, const char* ifName, const char* entryName, uint16_t type) {
  // These limits also protect the copies below: 32, 16 and 32 bytes go into fields of 33, 23 and
  // 36, so each keeps a terminator from the zero fill.
  if (!ssid || !ifName || !entryName || std::strlen(ssid) > 32 || std::strlen(ifName) > 16 ||
      std::strlen(entryName) > 32)
    return -1;
  PortalKernelAccessRule k{};
  std::memcpy(k.ssid, ssid, std::strlen(ssid));
  std::memcpy(k.ifName, ifName, std::strlen(ifName));
  std::memcpy(k.entryName, entryName, std::strlen(entryName));
  return portal_notifyToKernel(&k, sizeof k, type);
}

// Re-points a used rule. The unbind goes out before the new bind, so the kernel is told to drop
// the old binding first. `entryName` must not point into the rule, as copyText clears that field
// before reading.
void setRuleEntry(AccessCtrlSsidRule& r, const char* entryName) {
  sendRule(r.ssid, r.ifName, "", PORTAL_KMSG_ACL_UNBIND);
  copyText(r.entryName, entryName);
  sendRule(r.ssid, r.ifName, r.entryName, PORTAL_KMSG_ACL_BIND);
  syslogAdd(kLogAccessCtrlRuleSet, r.entryName, r.ssid, r.ifName);
}

// The slot must be in use, or the count would drop too far. The message and the log line read the
// rule's texts, so both come before the reset that frees the slot.
void clearRule(uint32_t slot) {
  AccessCtrlSsidRule& r = gRules->rule[slot];
  sendRule(r.ssid, r.ifName, "", PORTAL_KMSG_ACL_UNBIND);
  syslogAdd(kLogAccessCtrlRuleDel, r.ssid, r.ifName);
  r = AccessCtrlSsidRule{};
  --gRules->count;
}

// A missing text counts as too long, which lets callers test for null and length in one call.
bool tooLong(const char* text, size_t max) { return !text || std::strlen(text) > max; }

// An item of `a` lies in the subnet of `b` when both, masked to b's prefix, agree.
bool inside(const AccessCtrlItem& a, const AccessCtrlItem& b) {
  const uint32_t m = accessCtrlMask(b.prefix);
  return (a.ip & m) == (b.ip & m);
}

// Fills each gap with the last live item instead of shifting, which is why the order changes. With
// x for removed, [x, a, b, x] first loses its tail, then b moves to the front: [b, a], count 2.
uint32_t compact(AccessCtrlItem* items, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    while (n > 0 && items[n - 1].prefix == kRemoved) --n;
    if (k < n && items[k].prefix == kRemoved) items[k] = items[--n];
  }
  return n;
}

std::string dotted(uint32_t hostIp) {
  char buf[16];
  return IpInt2Str(hostIp, buf);
}

}  // namespace

uint32_t accessCtrlMask(uint32_t prefix) {
  if (prefix == 0) return 0;
  // Prefix 24 gives ~0u << 8, or 0xffffff00. Prefix 0 is handled above because shifting a 32-bit
  // value by 32 is undefined.
  return prefix >= 32 ? 0xffffffffu : ~0u << (32 - prefix);
}

bool accessCtrlNameOk(const char* name) {
  if (!name || !name[0]) return false;
  // Looks at 33 bytes at most, so a name field without a terminator is refused without reading
  // past it.
  const size_t n = strnlen(name, kAccessCtrlNameMax + 1);
  if (n > kAccessCtrlNameMax) return false;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for negative values
    // and refused as control bytes.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

uint32_t accessCtrlNormaliseGroup(AccessCtrlItem* items, uint32_t n) {
  if (n > kAccessCtrlMaxItems) n = kAccessCtrlMaxItems;
  for (uint32_t i = 0; i < n; ++i) {
    if (items[i].prefix == kRemoved) continue;
    for (uint32_t j = i + 1; j < n; ++j) {
      if (items[j].prefix == kRemoved) continue;
      // The wider of the two items survives. If j is wider and holds i, i goes and its inner loop
      // ends; otherwise j goes when it lies inside i. Of two equal items the later one is removed.
      if (items[j].prefix < items[i].prefix) {
        if (inside(items[i], items[j])) {
          items[i].prefix = kRemoved;
          break;
        }
      } else if (inside(items[j], items[i])) {
        items[j].prefix = kRemoved;
      }
    }
  }
  n = compact(items, n);
  for (bool merged = true; merged;) {
    merged = false;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t p = items[i].prefix;
      // Prefix 0 already covers everything, and its shift by 32 below would be undefined.
      if (p == kRemoved || p == 0) continue;
      for (uint32_t j = i + 1; j < n; ++j) {
        if (items[j].prefix != p) continue;
        const uint32_t m = accessCtrlMask(p);
        if (((items[i].ip & m) ^ (items[j].ip & m)) == (1u << (32 - p))) {
          items[i].prefix = p - 1;
          items[j].prefix = kRemoved;
          merged = true;
          break;
        }
      }
    }
  }
  return compact(items, n);
}

AccessCtrlEntry accessCtrlKernelEntry(const AccessCtrlEntry& entry) {
  AccessCtrlEntry k = entry;
  for (auto [items, count] : {std::pair{k.subnets, &k.subnetCount}, std::pair{k.exceptSubnets, &k.exceptCount}}) {
    *count = accessCtrlNormaliseGroup(items, *count);
    for (uint32_t i = 0; i < *count; ++i) {
      const uint32_t m = accessCtrlMask(items[i].prefix);
      items[i] = {htonl(items[i].ip & m), htonl(m)};
    }
  }
  return k;
}

int ucAccessCtrlInit() {
  // A second call keeps the existing store and its entries.
  if (gStore) return 0;
  gMutex = pal_mutex_create("ucAccessCtrl_mutex");
  if (!gMutex) return -1;
  gStore = static_cast<AccessCtrlStore*>(pal_calloc(1, sizeof(AccessCtrlStore), kTag));
  gRules = static_cast<RuleTable*>(pal_calloc(1, sizeof(RuleTable), kTag));
  if (!gStore || !gRules) {
    // Deinit tests each pointer, so it can also clean up when only one of the two allocations
    // succeeded.
    ucAccessCtrlDeinit();
    return -1;
  }
  gStore->capacity = kAccessCtrlMaxEntries;
  gRules->capacity = kAccessCtrlMaxRules;
  syslogAdd(kLogAccessCtrlInit);
  return 0;
}

void ucAccessCtrlDeinit() {
  if (gStore) pal_free(gStore, kTag);
  if (gRules) pal_free(gRules, kTag);
  gStore = nullptr;
  gRules = nullptr;
  if (gMutex) pal_mutex_destroy(gMutex);
  gMutex = nullptr;
}

int ucAccessCtrlEntryNameIsValid(const char* name) {
  if (!name || !gStore) return -1;
  PalMutexHold hold(gMutex);
  return findEntry(name) ? 0 : -1;
}

int ucAccessCtrlEntryAdd(const AccessCtrlEntry* in) {
  if (!in || !gStore) return -1;
  // The check masks and clears fields, so it works on a copy and leaves the caller's entry alone.
  AccessCtrlEntry e = *in;
  if (!adjust(e)) return -1;
  PalMutexHold hold(gMutex);
  if (gStore->count >= kAccessCtrlMaxEntries || findEntry(e.name)) return -1;
  syslogAdd(kLogAccessCtrlEntryAdd, e.name);
  gStore->entry[gStore->count++] = e;
  sendEntry(e, PORTAL_KMSG_ACL_ADD);
  ACL_DEBUG("added %s, %u entries", e.name, gStore->count);
  return 0;
}

int ucAccessCtrlEntryDelByName(const char* name) {
  if (!name || !gStore) return -1;
  PalMutexHold hold(gMutex);
  AccessCtrlEntry* e = findEntry(name);
  if (!e) return -1;
  char kept[33];
  // The shift below overwrites this slot with the next entry, so the name is saved for the
  // messages, the rule search and the log.
  copyText(kept, e->name);
  const auto at = static_cast<uint32_t>(e - gStore->entry);
  // Entries move down by one to stay dense and in creation order; the last slot is then cleared.
  for (uint32_t i = at; i + 1 < gStore->count; ++i) gStore->entry[i] = gStore->entry[i + 1];
  gStore->entry[--gStore->count] = AccessCtrlEntry{};
  sendDelete(kept);
  // Rules must not name an entry that is gone, so those bound to it are unbound too. Clearing does
  // not move other slots, which makes it fine inside the loop.
  for (uint32_t i = 0; i < kAccessCtrlMaxRules; ++i)
    if (gRules->rule[i].ifName[0] && sameName(gRules->rule[i].entryName, kept)) clearRule(i);
  syslogAdd(kLogAccessCtrlEntryDel, kept);
  ACL_DEBUG("deleted %s, %u entries", kept, gStore->count);
  return 0;
}

int ucAccessCtrlEntryMod(const AccessCtrlEntry* in, const char* oldName) {
  if (!in || !oldName || !gStore) return -1;
  AccessCtrlEntry e = *in;
  if (!adjust(e)) return -1;
  PalMutexHold hold(gMutex);
  const bool renamed = !sameName(e.name, oldName);
  // Both lookups come before the first write: a rename to a name already taken, or of an entry
  // that does not exist, changes nothing and sends nothing.
  if (renamed && findEntry(e.name)) return -1;
  AccessCtrlEntry* slot = findEntry(oldName);
  if (!slot) return -1;
  // Saved before the slot is overwritten; the rules still carry the old name and are found by it.
  char old[33];
  copyText(old, slot->name);
  *slot = e;
  if (!renamed) {
    sendEntry(e, PORTAL_KMSG_ACL_MODIFY);
    return 0;
  }
  // A rename is sent as a delete and an add. The rules are re-pointed only afterwards, so each
  // bind names an entry the kernel has already been sent.
  sendDelete(old);
  sendEntry(e, PORTAL_KMSG_ACL_ADD);
  for (AccessCtrlSsidRule& r : gRules->rule)
    if (r.ifName[0] && sameName(r.entryName, old)) setRuleEntry(r, e.name);
  ACL_DEBUG("renamed %s to %s", old, e.name);
  return 0;
}

int ucAccessCtrlGetEntryByName(AccessCtrlEntry* inOut) {
  if (!inOut || !gStore || !inOut->name[0]) return -1;
  char name[33];
  // Takes at most 32 characters, so the search works on a terminated name. On failure the caller's
  // record is left as it was.
  copyText(name, inOut->name);
  PalMutexHold hold(gMutex);
  const AccessCtrlEntry* e = findEntry(name);
  if (!e) return -1;
  *inOut = *e;
  return 0;
}

int ucAccessCtrlGetAllEntries(AccessCtrlStore* out) {
  if (!out || !gStore) return -1;
  PalMutexHold hold(gMutex);
  *out = *gStore;
  return 0;
}

int ucAccessCtrl_isSsidInRuleTbl(const char* ssid, const char* ifName) {
  if (!ssid || !ifName || !gRules) return 0;
  PalMutexHold hold(gMutex);
  return findRule(ssid, ifName) >= 0 ? 1 : 0;
}

int ucAccessCtrl_api_addRule(const char* ssid, const char* ifName, const char* entryName) {
  if (tooLong(ssid, 32) || tooLong(ifName, 16) || tooLong(entryName, 32) || !gRules) return -1;
  if (!ifName[0]) return -1;  // an empty interface would read as a free slot
  PalMutexHold hold(gMutex);
  // A rule can only point to an existing entry; the mutex stays held, so the entry cannot go
  // before the rule is written.
  if (!findEntry(entryName)) return -1;
  // A pair that already has a rule is re-pointed in its own slot, so a full
  // table still lets an SSID move to another entry.
  if (const int at = findRule(ssid, ifName); at >= 0) {
    setRuleEntry(gRules->rule[at], entryName);
    return 0;
  }
  if (gRules->count >= gRules->capacity) return -1;
  for (AccessCtrlSsidRule& r : gRules->rule) {
    if (r.ifName[0]) continue;
    copyText(r.ssid, ssid);
    copyText(r.ifName, ifName);
    copyText(r.entryName, entryName);
    ++gRules->count;
    sendRule(r.ssid, r.ifName, r.entryName, PORTAL_KMSG_ACL_BIND);
    syslogAdd(kLogAccessCtrlRuleSet, r.entryName, r.ssid, r.ifName);
    return 0;
  }
  return -1;
}

int ucAccessCtrl_api_delRule(const char* ssid, const char* ifName) {
  if (tooLong(ssid, 32) || tooLong(ifName, 16) || !gRules) return -1;
  PalMutexHold hold(gMutex);
  if (const int at = findRule(ssid, ifName); at >= 0) clearRule(static_cast<uint32_t>(at));
  // Success also when there was no such rule, so a repeated delete does no harm.
  return 0;
}

int ucAccessCtrlEntryDelAll() {
  if (!gStore) return -1;
  PalMutexHold hold(gMutex);
  // The deletes go out first because they read the names from the store, which the next step
  // empties.
  for (uint32_t i = 0; i < gStore->count; ++i) sendDelete(gStore->entry[i].name);
  *gStore = AccessCtrlStore{};
  // The reset above zeroed the capacity along with the entries, so it is set again.
  gStore->capacity = kAccessCtrlMaxEntries;
  return 0;
}

int ucAccessCtrlGetRules(AccessCtrlSsidRule out[kAccessCtrlMaxRules], uint32_t* used) {
  *used = 0;
  // `*used` is already 0 here, so callers that ignore the result, as the SSID listing does, just
  // see an empty list.
  if (!gRules) return -1;
  PalMutexHold hold(gMutex);
  for (const AccessCtrlSsidRule& r : gRules->rule)
    if (r.ifName[0]) out[(*used)++] = r;
  return 0;
}

void ucAccessCtrlShowEntries(imi_conn_env* env) {
  if (!gStore) return;
  PalMutexHold hold(gMutex);
  const auto group = [env](const AccessCtrlItem* items, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t a = items[i].ip;
      imi_printf(env, "\t%3u.%3u.%3u.%3u/%2u", a >> 24, (a >> 16) & 0xff, (a >> 8) & 0xff, a & 0xff,
                 items[i].prefix);
      // Two items to a line: the break follows items 2, 4 and so on.
      if (i % 2 == 1) imi_print(env, "\n");
    }
  };
  for (uint32_t i = 0; i < gStore->count; ++i) {
    const AccessCtrlEntry& e = gStore->entry[i];
    imi_printf(env, "type:\t%s\tname:\t%s\n", e.mode == 1 ? "Allow" : "Block", cliArgText(e.name).c_str());
    imi_print(env, "\tSubnet:");
    group(e.subnets, e.subnetCount);
    imi_print(env, "\n\tExcept Subnet:");
    group(e.exceptSubnets, e.exceptCount);
    imi_print(env, "\n");
  }
}

void ucAccessCtrlShowSsidRules(imi_conn_env* env) {
  AccessCtrlSsidRule rules[kAccessCtrlMaxRules];
  uint32_t n = 0;
  ucAccessCtrlGetRules(rules, &n);
  for (uint32_t i = 0; i < n; ++i)
    imi_printf(env, "SSID:\t%s\tAccess Ctrl:\t%s\r\n", rules[i].ssid, cliArgText(rules[i].entryName).c_str());
}

// Names that are no plain word go out quoted, so the replay reads them back whole.
void ucAccessCtrl_setCfg(imi_conn_env* env) {
  if (!gStore) return;
  PalMutexHold hold(gMutex);
  for (uint32_t i = 0; i < gStore->count; ++i) {
    const AccessCtrlEntry& e = gStore->entry[i];
    const std::string name = cliArgText(e.name);
    // The bare line comes first because it creates the entry; the mode and subnet lines only edit
    // one that exists. Passing the text through "%s" keeps a percent sign in a name from being
    // read as a format.
    imi_printf(env, "%s", ("access-ctrl " + name).c_str());
    // A new entry is in block mode, so only allow needs a line.
    if (e.mode == 1) imi_printf(env, "%s", ("access-ctrl " + name + " mode allow").c_str());
    for (auto [word, items, n] : {std::tuple{" subnet ", e.subnets, e.subnetCount},
                                  std::tuple{" except-subnet ", e.exceptSubnets, e.exceptCount}})
      for (uint32_t k = 0; k < n; ++k)
        imi_printf(env, "%s",
                   ("access-ctrl " + name + word + dotted(items[k].ip) + " " + std::to_string(items[k].prefix))
                       .c_str());
  }
}
