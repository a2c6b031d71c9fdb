// The rogue-AP store (enable flag and trusted list) with its running
// configuration, and the pure parts: scan order, merge, import text and export
// text. The store never holds more than getTrustedAPMaxNum() entries.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/framework/running_config.h"
#include "core/monitoring/rogueap.h"
#include "core/monitoring/rogueap_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

// Handlers of several connections run at once: every store operation takes it.
std::mutex gCfgMutex;
// Slots 0 to count - 1 are in use and those from count on are zero; the functions that shrink or
// replace the list restore this. Copies of the whole array rely on it.
RogueApCfg gCfg{};

// A profile value below 0 counts as 0 and one above 256 as 256, so a count kept under this limit
// fits the array.
int maxTrusted() { return std::clamp(getTrustedAPMaxNum(), 0, ROGUEAP_SLOTS); }

// The caller holds gCfgMutex; the position returned is good as long as the lock is held.
int findLocked(const uint8_t bssid[6]) {
  for (uint32_t i = 0; i < gCfg.count; ++i)
    if (std::memcmp(gCfg.entries[i].bssid, bssid, 6) == 0) return static_cast<int>(i);
  return -1;
}

int addLocked(const uint8_t bssid[6]) {
  const int max = maxTrusted();
  // The room check comes before the search, so a full list answers -2 even for a BSSID it already
  // holds.
  if (gCfg.count >= static_cast<uint32_t>(max)) {
    RA_CONSOLE("The number of trusted_ap_num exceeds %d\r\n", max);
    return -2;
  }
  // A BSSID already in the list counts as success and takes no second slot.
  if (findLocked(bssid) >= 0) return 0;
  TrustedApEntry& e = gCfg.entries[gCfg.count];
  e.index = gCfg.count;
  std::memcpy(e.bssid, bssid, 6);
  ++gCfg.count;
  return 0;
}

// The cast matters: isxdigit is undefined for negative values, and an octet above 127 may be a
// negative char.
bool hexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Six hex pairs, each of the five separators '-' or ':' on its own.
bool macToken(std::string_view t) {
  if (t.size() != 17) return false;
  for (size_t i = 0; i < 17; ++i) {
    // The separators stand at positions 2, 5, 8, 11 and 14. Each is checked alone, so a text that
    // mixes '-' and ':' passes.
    if (i % 3 == 2) {
      if (t[i] != '-' && t[i] != ':') return false;
    } else if (!hexDigit(t[i])) {
      return false;
    }
  }
  return true;
}

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Also the most that is quoted from a bad token in the notes, which keeps a long line of junk from
// flooding them.
constexpr size_t kTokenMax = 127;

}  // namespace

int ucRogueApDetect_getStatus() {
  std::lock_guard lock(gCfgMutex);
  return static_cast<int>(gCfg.enable);
}

int ucRogueApDetect_setStatus(int32_t enable) {
  std::lock_guard lock(gCfgMutex);
  gCfg.enable = static_cast<uint32_t>(enable);
  return 0;
}

int ucRogueApDetect_addEntry(const uint8_t bssid[6]) {
  std::lock_guard lock(gCfgMutex);
  return addLocked(bssid);
}

int ucRogueApDetect_delEntry(const uint8_t bssid[6]) {
  std::lock_guard lock(gCfgMutex);
  const int at = findLocked(bssid);
  if (at < 0) {
    RA_CONSOLE("The bssid is not found.\r\n");
    return -1;
  }
  // Later BSSIDs move down; each slot keeps its index, so index stays the position.
  for (uint32_t i = static_cast<uint32_t>(at); i + 1 < gCfg.count; ++i)
    std::memcpy(gCfg.entries[i].bssid, gCfg.entries[i + 1].bssid, 6);
  // Lowered first, so that count names the freed slot to clear. Deleting position 1 of 4 moves
  // slots 2 and 3 down, and slot 3 is then zeroed.
  --gCfg.count;
  gCfg.entries[gCfg.count] = TrustedApEntry{};
  return 0;
}

int ucRogueApDetect_getTaTable(RogueApCfg* out) {
  if (out == nullptr) return -1;
  std::lock_guard lock(gCfgMutex);
  // The enable member of out is left as the caller had it.
  out->count = gCfg.count;
  std::memcpy(out->entries, gCfg.entries, sizeof gCfg.entries);
  return 0;
}

// Replaces the whole list but leaves the enable flag alone. Entries are taken as given, so the
// caller supplies them without duplicates and with index equal to position, as rogueApParseImport
// builds them.
int ucRogueApDetect_setTaTable(const RogueApCfg* in) {
  if (in == nullptr) return -1;
  std::lock_guard lock(gCfgMutex);
  gCfg.count = std::min(in->count, static_cast<uint32_t>(maxTrusted()));
  std::memcpy(gCfg.entries, in->entries, sizeof gCfg.entries);
  // The copy above takes all 256 slots, so whatever lies past the accepted count is cleared here.
  for (uint32_t i = gCfg.count; i < ROGUEAP_SLOTS; ++i) gCfg.entries[i] = TrustedApEntry{};
  return 0;
}

int ucRogueApDetect_mergeTaTable(const RogueApCfg* list) {
  if (list == nullptr) return -1;
  std::lock_guard lock(gCfgMutex);
  // Present entries keep their positions and new ones go to the end. A full list ends the loop
  // early, and the result is still 0.
  for (uint32_t i = 0; i < std::min<uint32_t>(list->count, ROGUEAP_SLOTS); ++i)
    if (addLocked(list->entries[i].bssid) == -2) break;
  return 0;
}

int ucRogueApDetect_setFactory() {
  std::lock_guard lock(gCfgMutex);
  // Resets the enable flag along with the list, so detection is off afterwards.
  gCfg = RogueApCfg{};
  return 0;
}

int imi_RAD_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  if (imi_param_get_int(params, "config_type", &type) != 0 || type != RUN_CFG_MAIN) return -1;
  RogueApCfg c{};
  {
    // The lock covers just the copy; printing runs without it, so a slow terminal does not hold up
    // other handlers.
    std::lock_guard lock(gCfgMutex);
    c = gCfg;
  }
  imi_printf(env, "%s %d", "rogue-ap-detect enable", static_cast<int>(c.enable));
  for (uint32_t i = 0; i < c.count; ++i) {
    char text[18];
    imi_printf(env, "%s %s", "rogue-ap-detect tatable add", ether2str(c.entries[i].bssid, text, 0));
  }
  return 1;
}

void rogueApDetect_sortScanResult(RogueApScanEntry* entries, uint32_t* count) {
  if (entries == nullptr || count == nullptr || *count <= 1) return;
  uint32_t n = std::min<uint32_t>(*count, ROGUEAP_SLOTS);
  // Stable: an entry moves before another only when strictly smaller.
  std::stable_sort(entries, entries + n, [](const RogueApScanEntry& a, const RogueApScanEntry& b) {
    return std::memcmp(a.bssid, b.bssid, 6) < 0;
  });
  // Of several reports of one BSSID the last in scan order stays.
  uint32_t out = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Equal BSSIDs are now neighbours in scan order, so skipping each one that has an equal
    // successor keeps the last: A1, A2, B becomes A2, B.
    if (i + 1 < n && std::memcmp(entries[i].bssid, entries[i + 1].bssid, 6) == 0) continue;
    if (out != i) entries[out] = entries[i];
    ++out;
  }
  *count = out;
}

void rogueApDetect_mergeList(RogueApTable* a, const RogueApTable* b) {
  if (a == nullptr || b == nullptr) return;
  // The result is built apart because a is still being read as input; writing into it directly
  // could overwrite entries not yet merged.
  auto work = std::make_unique<RogueApTable>();
  const uint32_t na = std::min<uint32_t>(a->count, ROGUEAP_SLOTS), nb = std::min<uint32_t>(b->count, ROGUEAP_SLOTS);
  uint32_t i = 0, j = 0, n = 0;
  // Both inputs must be sorted by BSSID. Output comes in the same order, so when the two hold more
  // than 256 BSSIDs together, the highest ones fall away.
  while (i < na && j < nb && n < ROGUEAP_SLOTS) {
    const RogueApScanEntry &x = a->entries[i], &y = b->entries[j];
    const int cmp = std::memcmp(x.bssid, y.bssid, 6);
    if (cmp < 0) {
      work->entries[n++] = x;
      ++i;
    } else if (cmp > 0) {
      work->entries[n++] = y;
      ++j;
    } else {
      // The cached report stays only when recent and stronger.
      const bool keepCached = y.stamp - x.stamp <= 3 && y.rssi - y.noise < x.rssi - x.noise;
      // A cached signal of 40 heard 2 s before beats a scanned 30; at 4 s, or with equal signals,
      // the scanned report wins. A cached stamp later than the scanned one wraps to a huge
      // difference, so the scanned report wins there too.
      work->entries[n++] = keepCached ? x : y;
      ++i;
      ++j;
    }
  }
  while (i < na && n < ROGUEAP_SLOTS) work->entries[n++] = a->entries[i++];
  while (j < nb && n < ROGUEAP_SLOTS) work->entries[n++] = b->entries[j++];
  work->count = n;
  *a = *work;
}

int rogueApParseImport(std::string_view text, int max, RogueApCfg* out, std::vector<std::string>* notes) {
  if (out == nullptr) return -1;
  *out = RogueApCfg{};
  max = std::clamp(max, 0, ROGUEAP_SLOTS);
  const auto note = [&](std::string line) {
    if (notes) notes->push_back(std::move(line));
  };
  size_t pos = 0;
  for (;;) {
    // Tested before the next token is read, so text beyond the limit is not checked and the result
    // stays 0.
    if (out->count >= static_cast<uint32_t>(max)) {
      note("It can import not more than " + std::to_string(max) + " macAddr, the exceeded will be ignored.");
      break;
    }
    while (pos < text.size() && space(text[pos])) ++pos;
    if (pos == text.size()) break;
    size_t end = pos;
    while (end < text.size() && !space(text[end])) ++end;
    const std::string_view token = text.substr(pos, end - pos);
    pos = end;
    // A NUL inside would cut the text the parser sees: no MAC text either.
    if (token.size() > kTokenMax || !macToken(token)) {
      note("\"" + std::string(token.substr(0, kTokenMax)) + "\" has wrong format, check it please!!");
      // Entries read before the bad token remain in out, so a caller should use the list just when
      // the result is 0.
      return -3;
    }
    // The view is not zero-terminated and str2ether takes a C string, hence the copy.
    const std::string t(token);
    uint8_t mac[6];
    if (const int rc = str2ether(t.c_str(), mac); rc != 0) {
      note("It failed to transform the string of macAddr!!!");
      return rc;
    }
    bool dup = false;
    // Compares the six bytes and not the text, so the same address in other letter case or with
    // other separators is found too.
    for (uint32_t k = 0; k < out->count && !dup; ++k) dup = std::memcmp(out->entries[k].bssid, mac, 6) == 0;
    if (dup) {
      note(t + " is duplicated, ignore it.");
      continue;
    }
    out->entries[out->count].index = out->count;
    std::memcpy(out->entries[out->count].bssid, mac, 6);
    ++out->count;
  }
  return 0;
}

std::string rogueApExportText(const RogueApCfg& list) {
  std::string text;
  const uint32_t n = std::min<uint32_t>(list.count, ROGUEAP_SLOTS);
  // 17 characters and one separator for each BSSID, plus the last newline: three entries need 55
  // bytes.
  text.reserve(18 * n + 1);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* m = list.entries[i].bssid;
    char item[19];
    // After every fifth BSSID the separator is a newline, otherwise a space. The import skips
    // either, so an exported file can be read back.
    std::snprintf(item, sizeof item, "%02X:%02X:%02X:%02X:%02X:%02X%c", m[0], m[1], m[2], m[3], m[4], m[5],
                  (i + 1) % 5 == 0 ? '\n' : ' ');
    text += item;
  }
  text += '\n';
  return text;
}
