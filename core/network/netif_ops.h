// The interface operations: the only code that makes or removes VLAN
// sub-interfaces and bridges, bridges interfaces into VLANs and puts IPv4
// addresses on VLAN interfaces, keeping the objects and the kernel in step.
// Every operation takes the "netif" semaphore for its whole run unless said.
// Results: 0 on success, -1 on failure (with one line on stdout) unless said.
#pragma once

#include <cstdint>
#include <string>

struct imi_conn_env;

// The port every VLAN's sub-interface is made on (eth0).
constexpr const char* NETIF_VLAN_PORT_ALIAS = "gigabitEthernet 1/0/1";

// Creates the "netif" semaphore (once; a second call keeps it).
int ucNetif_init();
// The start of the subsystem: objects, VLAN 1 with eth0.1 and br1, the CLI, the
// DHCP client. Always 0. Only in a device: it brings every interface up.
int swNetifInit();

// The management VLAN's id, read afresh on every use (the management interface
// is its bridge). No semaphore.
uint32_t swNetifMngVlanId();
// 1 for ids below 4095 (0 included), else 0. No semaphore.
int swNetif_vlan_id_valid(uint32_t vid);

// The VLAN record, and the chip's VLAN for every id but 1 whatever the record
// gave. delete: -2 while the VLAN still has a bridge, member or linker.
int swNetif_vlan_create(uint32_t vid);
int swNetif_vlan_delete(uint32_t vid);

// Members: the sub-interface <port>.<vid> of the port with `alias`; noport takes
// the sub-interface's own alias (gigabitEthernet 1/0/1-5).
int swNetif_vlan_port(uint32_t vid, const char* alias);
int swNetif_vlan_noport(uint32_t vid, const char* alias);
// Linkers: an existing interface bridged into the VLAN; at most one VLAN each.
int swNetif_vlan_link(uint32_t vid, const char* alias);
int swNetif_vlan_nolink(uint32_t vid, const char* alias);
// By Linux name; the link reuses the name's object, so relinking adds none.
int swNetif_vlan_link_by_ifname(uint32_t vid, const char* ifname);
int swNetif_vlan_nolink_by_ifname(uint32_t vid, const char* ifname);

// The VLAN interface br<vid>. On a VLAN without one, shutdown, noshutdown,
// mtu and dhcpc give 0 and do nothing.
int swNetif_vlanif_create(uint32_t vid);
int swNetif_vlanif_remove(uint32_t vid);
int swNetif_vlanif_shutdown(uint32_t vid);
int swNetif_vlanif_noshutdown(uint32_t vid);
int swNetif_vlanif_mtu(uint32_t vid, uint32_t mtu);
// Gives the semaphore before it calls the DHCP client; 0 whatever that gives.
int swNetif_vlanif_dhcpc(uint32_t vid, int on);
// Host byte order, prefix 0-32. Raise event 46 (NOTIFY_MNG_IP_CHANGE, the new
// primary address) when the management bridge's primary address changed and
// one is left; its receivers run with the semaphore held and must not call here.
int swNetif_vlanif_add_addrv4(uint32_t vid, uint32_t addr, uint32_t prefix);
int swNetif_vlanif_del_addrv4(uint32_t vid, uint32_t addr, uint32_t prefix);

// By bridge name "br<vid>" (the DHCP client). check: 0 when the bridge's
// records hold no equal address and prefix, -1 when they do or on failure.
int swNetif_netif_IP_check(const char* name, uint32_t addr, uint32_t prefix);
int swNetif_netif_IP_add(const char* name, uint32_t addr, uint32_t prefix);
int swNetif_netif_IP_del(const char* name, uint32_t addr, uint32_t prefix);
// The primary address of any interface; no semaphore.
int swNetif_netif_get_addrv4(const char* ifname, uint32_t* addr);

// What the SSID module bridges through (ifname may be null). No semaphore
// across steps. add: the VLAN, eth0.<vid>, br<vid>, then the link. del and
// change never tear down VLAN 1 or the management VLAN, nor a VLAN another
// interface is still linked to; change with equal ids only makes sure the
// interface is a port of br<vid>.
int swNetif_vlan_vlan_add(uint32_t vid, const char* ifname);
int swNetif_vlan_vlan_del(uint32_t vid, const char* ifname);
int swNetif_vlan_vlan_change(uint32_t newVid, uint32_t oldVid, const char* ifname);

// The DHCP client's renew of br<vid>; no semaphore.
int swNetifDhcpcRenew(uint32_t vid);

// The shows of the interface CLI, printed to `env`.
void swNetif_vlan_prtAll(imi_conn_env* env);
void swNetif_vlan_prtOne(uint32_t vid, imi_conn_env* env);
void swNetif_vlanif_prtAll(imi_conn_env* env);
void swNetif_vlanif_prtOne(uint32_t vid, imi_conn_env* env);
void swNetif_netif_prtAll(imi_conn_env* env);
// Their texts; `vid` above 4094 shows everything (the vlan text of a bad id is
// made by its prtOne, which also prints the check's line).
constexpr uint32_t NETIF_SHOW_ALL = 0xffffffffu;
std::string swNetifVlanText(uint32_t vid);
std::string swNetifVlanifText(uint32_t vid);
std::string swNetifNetifText();
