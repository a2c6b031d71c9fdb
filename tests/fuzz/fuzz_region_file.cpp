// Region file reader: any bytes as a region file give a bounded table whose
// entries follow the rules, and the power-limit reader only ever raises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/wireless/region.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the wanted code; the rest is the file.
  const uint16_t code = static_cast<uint16_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  auto open = [&] { return fmemopen(const_cast<uint8_t*>(data), size, "r"); };

  if (FILE* f = size ? open() : tmpfile()) {
    auto band = std::make_unique<RegionBand>();
    band->band = 5;
    regionReadBand(f, code, band.get());
    fclose(f);
    if (band->chanNum > REGION_BAND_CHANNELS || band->band != 5) __builtin_trap();
    for (int i = 0; i < band->chanNum; ++i) {
      const RegionChannel& c = band->chan[i];
      if (c.maxPower < 0 || c.channel != regionChannelFromFreq(c.freq) || c.spare[0] || c.spare[1]) __builtin_trap();
    }
  }
  if (FILE* f = size ? open() : tmpfile()) {
    int32_t power = INT32_MIN + 1, offsetA = 0, offsetB = INT32_MAX;
    regionReadPowerLimit(f, code, &power, &offsetA, &offsetB);
    fclose(f);
    if (offsetA < 0 || offsetB != INT32_MAX) __builtin_trap();
  }
  return 0;
}
