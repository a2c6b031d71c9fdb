// core's records of the Linux interfaces (netif, found by Linux name or CLI
// alias) and of the VLANs it made (Vlan, found by id). Callers hold the "netif"
// semaphore of the interface operations; only the start runs without it.
#pragma once

#include <cstdint>

#include "core/network/netif_hash.h"
#include "core/network/netif_list.h"

constexpr int NETIF_NAME_LEN = 32;
constexpr uint32_t VLAN_ID_COUNT = 4095;  // ids 0-4094
constexpr uint32_t NETIF_HASH_BUCKETS = 1024;

struct Vlan;

// One IPv4 address put on an interface; host byte order. Allocated with
// pal_calloc and freed with its netif.
struct Ip_settings {
  list_node node;  // on the addr_list of its netif
  uint32_t addr;
  uint32_t prefix;
};

struct netif {
  char ifname[NETIF_NAME_LEN];
  char alias[NETIF_NAME_LEN];
  uint8_t dhcpc;
  uint8_t shutdown;
  uint32_t mtu;
  Vlan* vlan;
  list_node addr_list;
  list_node all_node;
  list_node vlan_node;  // on vlan's members or linkers
  hlist_node ifname_node;
  hlist_node alias_node;
};

struct Vlan {
  char name[NETIF_NAME_LEN];  // "VLAN%04u"
  netif* vlanif;               // the bridge br<vid>
  uint32_t member_count;
  uint32_t linker_count;
  list_node members;
  list_node linkers;
  list_node all_node;
};

// The two tables; null before the start and after a failed one.
extern hlist_hash* l_ifname_hash;
extern hlist_hash* l_alias_hash;

// Makes both tables, an object for every interface of /proc/net/dev, then
// brings every listed interface up. 0 or -1 (tables released).
int netif_start_init();
// Makes one object for `ifname` (with no parent given); 0 or -1.
int _ifname_cb_func(const char* ifname, const char* parent);
// An object for `ifname` when /proc/net/dev lists it (else nothing, still 0).
int netif_create(const char* ifname);
// Frees the object with `alias` and its addresses; 0 also when none has it.
int netif_remove(const char* alias);
netif* netif_get_by_alias(const char* alias);
netif* netif_get_by_ifname(const char* ifname);
int netif_check_existence_by_alias(const char* alias);
// cb for every object in creation order; cb may remove the object it is given.
int netif_foreach(int (*cb)(netif* nif, void* arg), void* arg);
// The CLI alias of a Linux name (at most 31 characters); -1 when no rule makes one.
int netif_ifname_to_alias(const char* ifname, char* alias, const char* parent);

int vlan_start_init();
int vlan_create(uint32_t id);
// 0, -1 for a bad id, -2 while the VLAN still has a bridge, member or linker.
int vlan_delete(uint32_t id);
Vlan* vlan_get(uint32_t id);
int vlan_check_existence(uint32_t id);
int vlan_foreach(int (*cb)(Vlan* vlan, void* arg), void* arg);
int vlan_forone(uint32_t id, int (*cb)(Vlan* vlan, void* arg), void* arg);
