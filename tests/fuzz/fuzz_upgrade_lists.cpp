// Any bytes as a support-list partition and as the product information: no
// read past the given length, and a parsed identity is terminated and bounded.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/system/upgrade.h"
#include "tests/upgrade/fuzz_flash.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzManufacturedDevice("fuzz_upgrade_lists");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size copies, so that a read past the end is caught.
  std::vector<uint8_t> content(data, data + size);
  const int supported = nm_checkSupportList(content.data(), static_cast<uint32_t>(content.size()));
  if (supported != 0 && supported != 1) __builtin_trap();
  ProductInfo info{};
  if (nm_parseProductInfo(reinterpret_cast<const char*>(content.data()), content.size(), &info) == 0) {
    if (strnlen(info.deviceKey, sizeof info.deviceKey) >= sizeof info.deviceKey) __builtin_trap();
    if (strlen(info.publicKey) != 200) __builtin_trap();
  }
  return 0;
}
