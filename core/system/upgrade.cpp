#include "core/system/upgrade.h"

#include <cstring>

#include "core/adapters/flash/productinfo.h"

namespace {
UpgradePtnEntry s_upgradePtnTable[NM_PTN_NUM_MAX];
}

UpgradePtnEntry* g_upgradePtnTable = nullptr;

int nm_initUpgradeStruct() {
    memset(s_upgradePtnTable, 0, sizeof s_upgradePtnTable);
    g_upgradePtnTable = s_upgradePtnTable;
    return 0;
}

void swUpgradeInit() {
    nm_init();
    nm_restoreRegion();
}
