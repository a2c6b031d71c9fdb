// An uploaded trusted list is any bytes: the parse gives 0 with at most the
// limit of distinct BSSIDs, each the bytes of one token of the text, or an
// error and an empty list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/monitoring/rogueap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the limit, so the stop at the limit is reached too.
  const int max = data[0] % (ROGUEAP_SLOTS + 8);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto list = std::make_unique<RogueApCfg>();
  const int rc = rogueApParseImport(text, max, list.get(), nullptr);
  if (rc != 0) {
    if (rc > 0) abort();
    return 0;
  }
  if (list->count > static_cast<uint32_t>(max) || list->count > ROGUEAP_SLOTS) abort();
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->entries[i].index != i) abort();
    for (uint32_t k = 0; k < i; ++k)
      if (std::memcmp(list->entries[k].bssid, list->entries[i].bssid, 6) == 0) abort();
  }
  // What was accepted exports and imports back the same.
  auto back = std::make_unique<RogueApCfg>();
  if (rogueApParseImport(rogueApExportText(*list), ROGUEAP_SLOTS, back.get(), nullptr) != 0) abort();
  if (back->count != list->count || std::memcmp(back->entries, list->entries, list->count * sizeof(TrustedApEntry)) != 0)
    abort();
  return 0;
}
