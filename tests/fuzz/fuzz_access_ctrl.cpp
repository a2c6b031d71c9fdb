// What reaches access control from outside, picked by the first byte: the
// controller's entry JSON (the store keeps at most 16 entries, each with
// terminated names of plain bytes and groups of at most 16 masked items), a
// subnet group for the normalisation (checked against the set of addresses it
// covers), and a /proc/net/arp line for the browser's MAC.
#include <arpa/inet.h>

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/access/access_ctrl.h"
#include "core/access/access_mac.h"
#include "platform/imi/imi.h"

namespace {

// Aborting is what the fuzzer records as a finding, and unlike assert it stays active in every
// build.
void check(bool ok) {
  if (!ok) std::abort();
}

void checkStore() {
  AccessCtrlStore s{};
  check(swAccessCtrlGetAllEntries(&s) == 0);
  check(s.count <= kAccessCtrlMaxEntries && s.capacity == kAccessCtrlMaxEntries);
  for (uint32_t i = 0; i < s.count; ++i) {
    const AccessCtrlEntry& e = s.entry[i];
    check(accessCtrlNameOk(e.name) && (e.mode == 0 || e.mode == 1));
    check(e.subnetCount <= kAccessCtrlMaxItems && e.exceptCount <= kAccessCtrlMaxItems);
    for (uint32_t k = 0; k < e.subnetCount; ++k)
      check(e.subnets[k].prefix <= 32 && (e.subnets[k].ip & ~accessCtrlMask(e.subnets[k].prefix)) == 0);
  }
}

void controller(const uint8_t* data, size_t size) {
  static bool ready = ucAccessCtrlInit() == 0;
  check(ready);
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A NUL would cut the text short at c_str(), and a longer text does not fit the parameter.
  if (text.find('\0') != std::string::npos || text.size() > IMI_JUMBO_STR_MAX) return;
  imi_param_t p;
  imi_param_clear(&p);
  if (imi_param_set_jumbo_str(&p, "accessCtrl_entry", text.c_str()) != 0) return;
  // The result is ignored on purpose of the check that follows: accepted or refused, the entry
  // must leave a sound store.
  imi_keltocs_accessCtrl_entry(nullptr, &p);
  checkStore();
  static unsigned calls = 0;
  // Entries pile up between clears, so inputs also meet a filled store, yet it does not stay full
  // for the whole run.
  if (++calls % 64 == 0) swAccessCtrlClearAll();
}

// Items inside 10.0.0.0/22, three bytes each.
void normalise(const uint8_t* data, size_t size) {
  constexpr uint32_t kBase = 0x0a000000;
  AccessCtrlItem items[kAccessCtrlMaxItems];
  uint32_t n = 0;
  for (; n < kAccessCtrlMaxItems && size >= 3; ++n, data += 3, size -= 3) {
    items[n].prefix = 22 + data[0] % 11;
    items[n].ip = (kBase + ((data[1] << 8 | data[2]) & 0x3ff)) & accessCtrlMask(items[n].prefix);
  }
  const auto cover = [](const AccessCtrlItem* it, uint32_t count) {
    std::bitset<1024> s;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t m = accessCtrlMask(it[i].prefix), lo = it[i].ip & m;
      for (uint32_t a = lo; a <= (lo | ~m); ++a) s.set(a - kBase);
    }
    return s;
  };
  AccessCtrlItem out[kAccessCtrlMaxItems];
  std::memcpy(out, items, sizeof items);
  const uint32_t k = accessCtrlNormaliseGroup(out, n);
  check(k <= n && cover(items, n) == cover(out, k));
  for (uint32_t i = 0; i < k; ++i)
    for (uint32_t j = 0; j < k; ++j) {
      if (i == j) continue;
      const uint32_t m = accessCtrlMask(out[j].prefix);
      // No item may lie inside another, duplicates included.
      check(!(out[i].prefix >= out[j].prefix && (out[i].ip & m) == (out[j].ip & m)));
      check(!(out[i].prefix == out[j].prefix && (out[i].ip ^ out[j].ip) == (1u << (32 - out[i].prefix))));
    }
}

void arpLine(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string mac = managerAccessArpLine(line, "192.168.0.100");
  check(mac.size() <= 18);
  // An empty result passes; otherwise hex letters must be upper case and colons replaced.
  for (char c : mac) check(!(c >= 'a' && c <= 'f') && c != ':');
}

}  // namespace

// The first byte only selects the target and is not passed on, so an empty input has to leave
// early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      controller(data + 1, size - 1);
      break;
    case 1:
      normalise(data + 1, size - 1);
      break;
    default:
      arpLine(data + 1, size - 1);
  }
  return 0;
}
