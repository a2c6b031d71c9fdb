// The DHCP client of the VLAN interfaces, as the interface operations call it.
// Empty until the client lands: each call does nothing and gives 0.
#pragma once

#include <cstdint>

int swDhcpcInit();
// Starts (or renews) the client on br<vid>; noHostname 1 sends no host name.
int swDhcpcEnableV4(uint32_t vid, int noHostname);
int swDhcpcStopV4(uint32_t vid);
int swDhcpcRenew(uint32_t vid);
