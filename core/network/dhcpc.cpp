// Placeholders of the DHCP client until it lands (see dhcpc.h).
#include "core/network/dhcpc.h"

int swDhcpcInit() { return 0; }
int swDhcpcEnableV4(uint32_t, int) { return 0; }
int swDhcpcStopV4(uint32_t) { return 0; }
int swDhcpcRenew(uint32_t) { return 0; }
