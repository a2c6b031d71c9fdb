// The /proc/net/dev line reader: any line gives no name or a name of 1 to 31
// characters without ':' or white space that the line holds, ending at a ':'.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/network/netif_sys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);  // the reader sees it up to the first NUL
  char name[SYS_IFNAME_MAX + 8];
  memset(name, 0x5a, sizeof name);
  if (!sys_procnetdev_line_name(line.c_str(), name)) return 0;
  const size_t len = strnlen(name, SYS_IFNAME_MAX);
  if (len == 0 || len >= SYS_IFNAME_MAX) __builtin_trap();
  if (static_cast<unsigned char>(name[SYS_IFNAME_MAX]) != 0x5a) __builtin_trap();
  if (strpbrk(name, ": \t\n\v\f\r") != nullptr) __builtin_trap();
  const size_t at = line.find(std::string(name) + ":");
  if (at == std::string::npos || line.find_first_not_of(" \t\n\v\f\r") != at) __builtin_trap();
  return 0;
}
