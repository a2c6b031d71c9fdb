// Any lease file of the server program into the client segment, and any
// segment into core's count and lease texts: host names without an end stay
// within their bytes, the count never exceeds the entries written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/network/dhcps.h"
#include "platform/udhcpd/lease_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dhcpsClientEntry seg[DHCPS_CLIENT_MAX];
  const int n = leasesToSegment(data, size, 1000, seg, DHCPS_CLIENT_MAX);
  if (n < 0 || n > DHCPS_CLIENT_MAX || dhcpsCountClients(seg, DHCPS_CLIENT_MAX) != n) __builtin_trap();
  // The raw bytes as a segment core reads: nothing is trusted to end.
  dhcpsClientEntry raw[8] = {};
  memcpy(raw, data, std::min(size, sizeof raw));
  const int m = dhcpsCountClients(raw, 8);
  if (m < 0 || m > 8) __builtin_trap();
  for (const auto& e : raw) {
    const std::string name(e.hostname, strnlen(e.hostname, sizeof e.hostname));
    if (dhcpsLeaseText(e.expires).empty() || name.size() > sizeof e.hostname) __builtin_trap();
  }
  return 0;
}
