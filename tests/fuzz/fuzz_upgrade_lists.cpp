// Any bytes as a support-list partition and as the product information: no
// read past the given length, and a parsed identity is terminated and bounded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/system/upgrade.h"
#include "tools/mkflash/mkflash.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  char dir[] = "/tmp/fuzz_upgrade_lists_XXXXXX";
  if (!mkdtemp(dir)) abort();
  const std::string flash = std::string(dir) + "/flash.img";
  setenv("AP_FLASH_IMAGE", flash.c_str(), 1);
  MkflashOptions opt;
  opt.mac = {0x00, 0x1d, 0x0f, 1, 2, 3};
  opt.publicKey = std::string(200, 'A');
  std::vector<uint8_t> img;
  if (!mkflash_build(opt, img).empty() || !mkflash_writeFile(flash, img, true).empty()) abort();
  swUpgradeInit();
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
