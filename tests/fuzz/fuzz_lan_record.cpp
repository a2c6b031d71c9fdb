// Any raw "lan_cfg" record as the web server sends it: normalised against a
// live record, validated, and printed as running-configuration lines; a
// static record always mirrors its triple and every line is a known command.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/network/lan.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(lan_cfg)) return 0;
  lan_cfg posted{};
  memcpy(&posted, data, sizeof posted);
  const lan_cfg live = lanFactoryCfg();
  const lan_cfg n = lanWebNormalise(posted, live);
  if (n.connType == LAN_STATIC && (n.fallbackIp != n.ip || n.fallbackMask != n.mask || n.fallbackGateway != n.gateway))
    __builtin_trap();
  const int rc = swChkLanCfg(&n);
  if (rc != 0 && rc != -1) __builtin_trap();
  for (const std::string& line : lanConfigLines(n, live))
    if (line.rfind("lan-cfg-set ", 0) != 0 || line.size() > 48) __builtin_trap();
  return 0;
}
