// Placeholders: each module fills in its start when it lands.
#include "core/network/network_start.h"

int swVlanManageInit() { return 0; }
int swLanInit() { return 0; }
int swDhcpsInit() { return 0; }
int swLanApplyAfterConfig() { return 0; }
