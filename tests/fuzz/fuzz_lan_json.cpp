// Any controller "lanConfig" text: a clear refusal or a record, never a crash;
// a record has a connType and mirrors its address into the fallback.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/network/lan.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  lan_cfg c{};
  if (!lanCfgFromCsJson(text.c_str(), &c)) return 0;
  if ((c.connType == LAN_STATIC || c.connType == LAN_DYNAMIC) && (c.ip != c.fallbackIp || c.mask != c.fallbackMask))
    __builtin_trap();
  if (c.useFallback > 1) __builtin_trap();
  return 0;
}
