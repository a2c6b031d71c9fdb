// Placeholders: each module fills in its start when it lands.
#include "core/network/lan.h"
#include "core/network/network_start.h"

int swDhcpsInit() { return 0; }
// The DHCP server's hooks of the management address, empty until the server lands.
int swDhcpsLanDynamic() { return 0; }
int swDhcpsLanStatic() { return 0; }
int swDhcpsLanIpChange(uint32_t, uint32_t) { return 0; }
