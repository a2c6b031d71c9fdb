// SSID octets heard on the air are any bytes: GBK to UTF-8 never reads past
// the 32 octets, never writes past its target, and gives valid-looking UTF-8
// (lead and continuation bytes in the forms of one to three bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/monitoring/gbk.h"

namespace {

bool utf8Shaped(const unsigned char* s) {
  while (*s) {
    int more = *s < 0x80 ? 0 : (*s & 0xE0) == 0xC0 ? 1 : (*s & 0xF0) == 0xE0 ? 2 : -1;
    if (more < 0) return false;
    ++s;
    for (; more > 0; --more, ++s)
      if ((*s & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The SSID field as stored: 32 octets and a zero, here exactly as long as the input.
  char* ssid = static_cast<char*>(std::malloc(size + 1));
  if (!ssid) return 0;
  std::memcpy(ssid, data, size);
  ssid[size] = '\0';
  char out[gbk::kSsidUtf8Size];
  if (ssidGbkToUtf8(ssid, out)) {
    if (std::memchr(out, '\0', sizeof out) == nullptr || !utf8Shaped(reinterpret_cast<unsigned char*>(out))) abort();
  }
  // The two steps on their own, with any pair order and swap, limits small and large.
  if (size >= 2) {
    uint16_t units[41] = {};  // one more than limit + 1 ever fills: the UCS-2 text always ends
    const int limit = data[0] % 40;
    const int n = gbkToUcs2(reinterpret_cast<const uint8_t*>(ssid) + 1, units, limit, data[1] & 1,
                            static_cast<size_t>(limit) + 1);
    if (n > limit + 1) abort();
    uint8_t bytes[3 * 40 + 1] = {};
    if (ucs2ToUtf8(units, bytes, limit, data[1] >> 7, 3 * (static_cast<size_t>(limit) + 1)) > limit + 1) abort();
  }
  std::free(ssid);
  return 0;
}
