// The interface subsystem's only road to the kernel: the interface list of
// /proc/net/dev, bridges, VLAN links, flags, MTU, MAC (ioctls on one AF_UNIX
// datagram socket) and IPv4 addresses (route netlink, acknowledged by the kernel).
// A name that does not fit the kernel's request is refused, never cut.
#pragma once

#include <cstdint>

// Longest /proc/net/dev name plus its terminator.
constexpr int SYS_IFNAME_MAX = 32;

// Opens the ioctl socket and the route netlink socket. 0, or -1 with both closed.
int sys_init();
// Closes both (tests and a second start); every request fails afterwards.
void sys_close();

// The name of one /proc/net/dev data line (at most 511 bytes, NUL-terminated):
// leading white space skipped, the name runs to ':' or white space; it counts
// only when it ends at ':' and has 1 to 31 characters. Writes it to `name` and
// gives true, or false for a line without a name. Reads nothing else.
bool sys_procnetdev_line_name(const char* line, char name[SYS_IFNAME_MAX]);

using sys_ifname_func = int (*)(const char* ifname, void* arg);
int sys_chk_name_from_procnetdev(const char* name);  // 1 listed, else 0
int sys_ifname_foreach(sys_ifname_func cb, void* arg);
int sys_ifname_forone(const char* name, sys_ifname_func cb, void* arg);

int sys_br_add(const char* br);
int sys_br_del(const char* br);
int sys_br_addif(const char* br, const char* ifname);
int sys_br_delif(const char* br, const char* ifname);

// Makes <ifname>.<vid>; removes a VLAN link by its name.
int sys_vlan_add(const char* ifname, int vid);
int sys_vlan_del(const char* vlanname);

int sys_if_up(const char* ifname);
int sys_if_down(const char* ifname);
int sys_if_is_up(const char* ifname);
int sys_if_set_mtu(const char* ifname, int mtu);
int sys_if_get_mtu(const char* ifname);
int sys_if_get_mac(const char* ifname, unsigned char* mac, int len);
int sys_if_set_mac(const char* ifname, const unsigned char* mac, int len);

// Addresses in host byte order.
int sys_if_add_addrv4(const char* ifname, uint32_t addr, uint32_t prefix);
int sys_if_del_addrv4(const char* ifname, uint32_t addr, uint32_t prefix);
int sys_if_get_addrv4(const char* ifname, uint32_t* addr);
