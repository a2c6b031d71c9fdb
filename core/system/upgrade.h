// Firmware-upgrade module: its start and the table of a new image's layout.
#pragma once

#include <cstdint>

#include "core/adapters/flash/partition.h"

// One partition of a new image: where it goes and where its data comes from.
struct UpgradePtnEntry {
    PtnEntry ptn;
    uint8_t* data;
    uint32_t dataLen;
    uint32_t dataType;  // 0 undecided, 1 in the image, 2 moved, 3 kept
};

extern UpgradePtnEntry* g_upgradePtnTable;

// Loads the partition table and brings the stored region in line.
void swUpgradeInit();
int nm_initUpgradeStruct();
