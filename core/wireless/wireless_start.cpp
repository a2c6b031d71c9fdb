#include "core/wireless/wireless_start.h"

// Placeholders: each module fills in its start when it lands.
int swMacFilterInit() { return 0; }
