#include "core/wireless/wireless_start.h"

// Placeholders: each module fills in its start when it lands.
int swMacBlockInit() { return 0; }
int swRssiFilterInit() { return 0; }
