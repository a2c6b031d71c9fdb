// Inside the device: one start of the partition manager as core's start does
// it, then what it found. "flash_probe set-region TEXT" also stores a region
// as the factory test protocol would.
#include <cstdio>
#include <cstring>

#include "core/adapters/flash/partition.h"
#include "core/adapters/flash/productinfo.h"
#include "core/system/upgrade.h"
#include "platform/rt/eval.h"

int main(int argc, char** argv) {
    if (!ap_in_device()) {
        fprintf(stderr, "flash_probe: runs inside the device only\n");
        return 1;
    }
    swUpgradeInit();
    if (argc == 3 && strcmp(argv[1], "set-region") == 0) {
        char region[NM_REGION_LEN] = {};
        // The stored field has no terminator: a full-length region fills it.
        memcpy(region, argv[2], strnlen(argv[2], sizeof region));
        if (nm_api_writePtnToNvram("region", region, sizeof region) != 0) return 1;
    }
    unsigned char mac[6] = {};
    if (nm_api_readPtnFromNvram("default-mac", mac, 6) != 6) return 1;
    unsigned char area[NM_REGION_LEN] = {};
    if (nm_api_readPtnFromNvram("region", area, sizeof area) != int(sizeof area)) return 1;
    printf("\nmac=%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    printf(" product=%s/%d flash=%s/%d area=", nm_getProductRegionName(), nm_getProductRegionCode(),
           nm_getFlashRegionName(), nm_getFlashRegionCode());
    for (unsigned char b : area) printf("%02x", b);
    printf(" operator=%d\n", nm_forSpainBrenvik());
    return 0;
}
