// Any bytes as an uploaded image, with signature and checksum bypassed: the
// check refuses or accepts without reading past the file, and any payload
// given to the table build leaves every carried entry inside it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/adapters/flash/partition.h"
#include "core/system/upgrade.h"
#include "tests/upgrade/fuzz_flash.h"

namespace {
std::string gImage;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gImage = fuzzManufacturedDevice("fuzz_upgrade") + "/httpUploadFile.bin";
  upgradeTestSetImagePath(gImage);
  upgradeTestSkipAuthentication(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The payload alone, through the table build and the content check.
  if (nm_buildUpgradeStruct(data, static_cast<uint32_t>(size)) == 0) {
    for (int i = 0; i < NM_PTN_NUM_MAX; ++i) {
      const UpgradePtnEntry& e = g_upgradePtnTable[i];
      if (e.ptn.used == 1 && e.dataType == UPGRADE_DATA_IMAGE &&
          (e.data < data || e.data + e.dataLen > data + size))
        __builtin_trap();
    }
  }
  // The whole file: the first bytes are L, the rest the image.
  const int fd = open(gImage.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);
  if (swCheckFirm(nullptr) == UPGRADE_OK) swUpgradeCleanup();
  return 0;
}
