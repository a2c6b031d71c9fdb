// Starts of the network modules called by core's start-up.
// Placeholders until the interface, LAN, DHCP and switch modules land.
#pragma once

int swSwitchInit();
int swVlanManageInit();
int swNetifInit();
int swLanInit();
int swDhcpsInit();
int swLanApplyAfterConfig();
int swSwitchEnablePorts();
