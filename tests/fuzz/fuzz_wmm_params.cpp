// The WMM parameter strings of the web and controller sets take any bytes:
// either four numbers that print back the same, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/wireless/qos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto e = qosParseEdcaText(text);
  if (!e) return 0;
  // What was accepted reads back identically from its own printed form.
  char again[64];
  snprintf(again, sizeof again, "%u %u %u %u", unsigned{e->aifs}, unsigned{e->cwmin}, unsigned{e->cwmax},
           unsigned{e->txop});
  const auto back = qosParseEdcaText(again);
  if (!back || back->aifs != e->aifs || back->cwmin != e->cwmin || back->cwmax != e->cwmax || back->txop != e->txop)
    abort();
  // Only digits and blanks were accepted.
  for (char c : text)
    if (c != ' ' && (c < '0' || c > '9')) abort();
  return 0;
}
