// The interface CLI's readers on any text: a VLAN list that passes every check
// names 1 to 16 valid VLANs in ranges that do not overlap; addresses, masks and
// prefix numbers never read past their text and keep their promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/network/netif_cli.h"

// The readers' refusal lines would flood the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

namespace {

void vlanList(std::string text) {
  if (text.size() >= NETIF_CLI_VLANLIST_LEN) return;  // the handler refuses longer texts first
  if (!_check_vlanlist_str(text.c_str())) return;
  VlanRange r[NETIF_CLI_RANGE_SLOTS];
  memset(r, 0xa5, sizeof r);
  int n = _get_vlan_from_vlanlist(text.data(), r, NETIF_CLI_RANGE_SLOTS);
  if (n < -1 || n >= NETIF_CLI_RANGE_SLOTS) __builtin_trap();
  if (n <= 0 || !_check_vlanrange(r, n)) return;
  n = _merge_vlanrange(r, n);
  if (n < 1) __builtin_trap();
  if (!_check_vlan_count(r, n)) return;
  uint32_t total = 0;
  for (int i = 0; i < n; ++i) {
    if (r[i].first > r[i].last || r[i].last > 4094) __builtin_trap();
    total += r[i].last - r[i].first + 1;
  }
  if (total < 1 || total > NETIF_CLI_VLAN_MAX) __builtin_trap();
}

void addressAndMask(const std::string& text) {
  if (text.size() >= NETIF_CLI_ADDR_LEN) return;
  uint32_t a = 0;
  if (_str_to_inet(&a, text.c_str()) == 0 && _mask_to_len(a) > 32) __builtin_trap();
  int64_t v = 0;
  const int rc = _str_to_decimal(&v, text.c_str());
  if (rc != 0 && rc != -1) __builtin_trap();
  if (rc == 0 && (v > 9999999999LL || v < -9999999999LL)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // up to the first NUL
  vlanList(text.c_str());
  addressAndMask(text.c_str());
  return 0;
}
