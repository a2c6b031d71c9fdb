// VLAN wiring of the simulated switch chip. The sandbox's kernel has no 802.1Q
// links, so inside a device the port sub-interface <port>.<vid> is made as one
// end of a veth pair whose other end is a port of the bridge lanbr<vid> in the
// device's LAN namespace: one LAN segment per VLAN, frames of different VLANs
// never meet. Acts only in the calling device's own pair of namespaces.
#pragma once

namespace switchsim {

// True inside a device whose LAN namespace can be wired into.
bool vlanWireAvailable();
// Makes `port`.<vid> (vid 1-4094) in the caller's namespace, wired to
// lanbr<vid> (made when missing). The new link is down and has the port's MAC
// and MTU, as an 802.1Q link would. 0, or -1 with errno set (EINVAL for a bad
// argument or a name that does not fit an interface name, EEXIST, ENODEV
// outside a device or for a missing port, or the failing step's error).
int vlanWireAdd(const char* port, int vid);
// Removes the sub-interface `vlanIfname` made by vlanWireAdd (its LAN end goes
// with it). 0, or -1 with errno set (ENODEV for a missing link or outside a
// device, EINVAL for a link that is not such a wire: the port is never removed).
int vlanWireDel(const char* vlanIfname);

}  // namespace switchsim
