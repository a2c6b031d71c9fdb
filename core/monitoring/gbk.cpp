// The two conversions walk the source one character at a time; the table is
// indexed directly by code minus the first code.
#include "core/monitoring/gbk.h"

#include <cstring>

namespace {

constexpr uint8_t kLastSingle = 0x80;  // 0x80 itself is one character, U+0080

uint16_t lookup(uint16_t code) {
  const auto& t = gbk::kTable;
  if (code >= t.first && code - t.first < t.count) return t.entry[code - t.first];
  return code;
}

}  // namespace

int gbkToUcs2(const uint8_t* src, uint16_t* dst, int limit, int pairOrder, size_t dstUnits) {
  if (src == nullptr || dst == nullptr) return -1;
  int count = 0;
  for (size_t i = 0;;) {
    if (src[i] == 0) return count;
    if (count > limit || static_cast<size_t>(count) >= dstUnits) return -1;
    uint16_t unit;
    if (src[i] <= kLastSingle) {
      unit = src[i];
      i += 1;
    } else {
      // A lead byte right before the end forms no character.
      if (src[i + 1] == 0) return count;
      const uint16_t code = pairOrder == 0 ? static_cast<uint16_t>(src[i] << 8 | src[i + 1])
                                           : static_cast<uint16_t>(src[i + 1] << 8 | src[i]);
      unit = lookup(code);
      i += 2;
    }
    dst[count++] = unit;
  }
}

int ucs2ToUtf8(const uint16_t* src, uint8_t* dst, int limit, int swap, size_t dstBytes) {
  if (src == nullptr || dst == nullptr) return -1;
  int count = 0;
  size_t used = 0;
  for (size_t i = 0;; ++i) {
    uint16_t u = src[i];
    if (swap == 1) u = static_cast<uint16_t>(u << 8 | u >> 8);
    if (u == 0) return count;
    if (count > limit) return -1;
    uint8_t bytes[3];
    size_t n;
    if (u < 0x80) {
      bytes[0] = static_cast<uint8_t>(u);
      n = 1;
    } else if (u < 0x800) {
      bytes[0] = static_cast<uint8_t>(0xC0 | u >> 6);
      bytes[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
      n = 2;
    } else {
      // Surrogates too: one unit, three bytes.
      bytes[0] = static_cast<uint8_t>(0xE0 | u >> 12);
      bytes[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
      bytes[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
      n = 3;
    }
    if (dstBytes - used < n) return -1;
    std::memcpy(dst + used, bytes, n);
    used += n;
    ++count;
  }
}

bool ssidGbkToUtf8(const char* ssid, char (&out)[gbk::kSsidUtf8Size]) {
  std::memset(out, 0, sizeof out);
  if (ssid == nullptr) return false;
  // The SSID field holds 32 octets and a zero: read no further.
  uint8_t src[34] = {};
  std::memcpy(src, ssid, strnlen(ssid, 32));
  // 33 units of room and one more that stays zero: the UCS-2 text always ends.
  uint16_t units[34] = {};
  if (gbkToUcs2(src, units, 32, 0, 33) < 0) return false;
  return ucs2ToUtf8(units, reinterpret_cast<uint8_t*>(out), 96, 0, sizeof out - 1) >= 0;
}
