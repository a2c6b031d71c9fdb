// Partition data for the upgrade tests: recognisable bytes, and where they landed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testutil {

// Bytes that differ from partition to partition (by seed) and from 512-byte block to block.
inline std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 9));
  return v;
}

// Whether `data` stands in `flash` at `at`.
inline bool sameAt(const std::vector<uint8_t>& flash, uint32_t at, const std::vector<uint8_t>& data) {
  return at + data.size() <= flash.size() && std::equal(data.begin(), data.end(), flash.begin() + at);
}

}  // namespace testutil
