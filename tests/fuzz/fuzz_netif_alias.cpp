// The alias of any interface name: at most 31 characters and a terminator,
// nothing written past them, and an alias only from a name the rule's rows know.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/network/netif_objects.h"

// The rule's console line for a "vlan" name would flood the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);  // up to the first NUL
  char alias[NETIF_NAME_LEN + 8];
  memset(alias, 0x5a, sizeof alias);
  const int rc = netif_ifname_to_alias(name.c_str(), alias, nullptr);
  for (size_t i = NETIF_NAME_LEN; i < sizeof alias; ++i) {
    if (static_cast<unsigned char>(alias[i]) != 0x5a) __builtin_trap();
  }
  if (rc == 0 && strnlen(alias, NETIF_NAME_LEN) >= static_cast<size_t>(NETIF_NAME_LEN)) __builtin_trap();
  const char* known[] = {"eth", "br", "vlan", "ath", "wl", "wifi", "lo"};
  bool prefixed = false;
  for (const char* k : known) prefixed = prefixed || strncmp(name.c_str(), k, strlen(k)) == 0;
  if (rc == 0 && !prefixed) __builtin_trap();
  if (rc != 0 && rc != -1) __builtin_trap();
  return 0;
}
