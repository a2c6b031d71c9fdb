#include "core/wireless/wireless_start.h"

#include "core/adapters/wlan/adwlan.h"
#include "core/wireless/region.h"

// Placeholders: each module fills in its start when it lands.
int swMacFilterInit() { return 0; }
int swBandWidthCtrlInit() { return 0; }
int swQosInit() { return 0; }
int swRadioModuleInit() { return 0; }
int mssidModuleInit() { return 0; }
int swBandSteerInit() { return 0; }
int swMacBlockInit() { return 0; }
int swRssiFilterInit() { return 0; }
int mssidFactorySsidInit() { return 0; }
// The region's name registrations.
int imiCliRegionInit() { return 0; }
int imiHttpRegionInit() { return 0; }
int imiZorRegionInit() { return 0; }

int swRadioGetRfTestFlag() { return adWlanRfTestFlagGet(); }
