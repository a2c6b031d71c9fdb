// Product information, the operator edition and the region stored in flash.
#pragma once

inline constexpr int NM_PRODUCT_INFO_LEN = 512;
inline constexpr int NM_SUPPORT_LIST_LEN = 512;
inline constexpr const char* NM_SPAIN_CONFIG_BACKUP = "/mnt/rwfs/data/conf/spain_config.backup";
inline constexpr const char* NM_SPAIN2_CONFIG_BACKUP = "/mnt/rwfs/data/conf/spain_2_0_config.backup";

int nm_isSpecialVersion();
void loadRegionFromProductInfo();
// Each cache loads once per process; later flash writes do not change it.
const char* nm_getProductRegionName();
int nm_getProductRegionCode();
const char* nm_getFlashRegionName();
int nm_getFlashRegionCode();
void nm_restoreRegion();
int nm_forSpainBrenvik();
int nm_removeSpainConfigBackup();
// `buffer` holds 8 bytes: "Spain" or "None". 1.
int nm_getSpecialCountry(char* buffer);

// Test hook: empty both caches, as a new process would have them.
void nm_test_resetRegionCaches();
