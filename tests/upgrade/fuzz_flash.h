// The fuzz targets' device: a manufactured flash file in a folder of its own
// (AP_FLASH_IMAGE), a firmware key of the right form, the partition table loaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/system/upgrade.h"
#include "tools/mkflash/mkflash.h"

// The folder; stdout goes to /dev/null (the check reports every step).
inline std::string fuzzManufacturedDevice(const char* name) {
  if (!freopen("/dev/null", "w", stdout)) abort();
  std::string dir = std::string("/tmp/") + name + "_XXXXXX";
  if (!mkdtemp(dir.data())) abort();
  const std::string flash = dir + "/flash.img";
  setenv("AP_FLASH_IMAGE", flash.c_str(), 1);
  setenv("AP_IMI_DIR", (dir + "/imi").c_str(), 1);
  MkflashOptions opt;
  opt.mac = {0x00, 0x1d, 0x0f, 1, 2, 3};
  opt.publicKey = std::string(200, 'A');
  std::vector<uint8_t> img;
  if (!mkflash_build(opt, img).empty() || !mkflash_writeFile(flash, img, true).empty()) abort();
  swUpgradeInit();
  return dir;
}
