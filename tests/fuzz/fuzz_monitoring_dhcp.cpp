// The DHCP-snooping parser: any message of the hook's channel is dropped or
// stored without reading past the bytes received, and every stored host name
// is valid UTF-8 of at most 32 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/monitoring/monitoring.h"

namespace {

bool validUtf8(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    int n = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
    if (n == 0) return false;
    for (int i = 1; i < n; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (freopen("/dev/null", "w", stdout) == nullptr) return false;  // drop lines would only slow the run
    return monitoringInitTablesForTest() == 0;
  }();
  if (!ready) __builtin_trap();
  // An exact copy: anything read past it is caught by the sanitizer.
  std::vector<uint8_t> msg(data, data + size);
  monitoringDhcpReceive(msg.data(), msg.size(), 0);
  static std::vector<MonitoringDhcpEntry> rows(monitoringClientCapacity());
  const uint32_t n = monitoringDhcpSnapshot(rows.data(), static_cast<uint32_t>(rows.size()));
  for (uint32_t i = 0; i < n; ++i) {
    if (rows[i].hostName[32] != '\0' || !validUtf8(rows[i].hostName)) __builtin_trap();
    if (rows[i].ip == 0 && rows[i].hostName[0] == '\0') __builtin_trap();
  }
  if (n == rows.size()) monitoringResetForTest();  // keep room for new rows
  return 0;
}
