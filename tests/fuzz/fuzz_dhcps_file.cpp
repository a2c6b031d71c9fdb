// The server's file for any settings and reservations: every line is one of
// the forms the server reads, so no value can add a line of its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>

#include "core/network/dhcps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dhcps_cfg c{};
  dhcpsDarTable t{};
  if (size < sizeof c + 4) return 0;
  memcpy(&c, data, sizeof c);
  uint32_t ip = 0;
  memcpy(&ip, data + sizeof c, 4);
  const size_t rest = size - sizeof c - 4;
  t.count = static_cast<uint32_t>(std::min<size_t>(rest / sizeof(dhcpsDarEntry), DHCPS_DAR_MAX));
  memcpy(t.entry, data + sizeof c + 4, t.count * sizeof(dhcpsDarEntry));
  const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
  static const std::regex form(
      "(start  |end    |opt    lease   |opt    domain  |opt    router  |opt    subnet  |static_lease   "
      "[0-9a-f:]{17} |interface  |max_leases |auto_time  |lease_file |pidfile    |opt    dns )[-0-9A-Za-z./ ]*");
  std::istringstream lines(dhcpsConfigText(c, t, ip, mac));
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n)
    if (!std::regex_match(line, form)) __builtin_trap();
  if (n < 11) __builtin_trap();
  return 0;
}
