// Scan-result parse: any reply of any length gives rows only from within it,
// never more than the table's room, and a known security class for each.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/adapters/wlan/adwlan.h"
#include "platform/rt/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int maxRows = getRadioNum() * ADWLAN_SCAN_ROWS_PER_RADIO;
  std::vector<uint8_t> bytes(adWlanScanTableSize(maxRows));
  auto* table = reinterpret_cast<ScanResultTable*>(bytes.data());
  // The first byte picks how full the table already is.
  const uint16_t start = size > 0 ? static_cast<uint16_t>(data[0] * maxRows / 255) : 0;
  table->count = start;
  // An exact copy, so that a read past the reply is caught.
  const std::vector<uint8_t> reply(data + (size > 0 ? 1 : 0), data + size);
  if (reply.empty()) return 0;  // no buffer at all is a missing argument
  if (wl_parse_scanresults(reply.data(), reply.size(), table) != 0) __builtin_trap();
  if (table->count < start || table->count > maxRows) __builtin_trap();
  for (int i = start; i < table->count; ++i) {
    const ScanResultEntry& e = table->entry[i];
    if (e.security > WLAN_SCAN_SEC_WPA_WPA2 || e.band > 1 || e.pad0 || e.pad1 || e.pad2) __builtin_trap();
  }
  return 0;
}
