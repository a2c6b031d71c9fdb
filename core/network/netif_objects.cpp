// The interface and VLAN objects: two hash tables of netif by Linux name and by
// alias, the global lists in creation order, the VLAN array, and the rule that
// turns a Linux name into its CLI alias. Nothing here talks to the kernel but
// the start, which brings every interface of the namespace up.
#include "core/network/netif_objects.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/network/netif_msg.h"
#include "core/network/netif_sys.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"

#define NETIF_ASSERT_LINE(...) NETIF_ASSERT("netif", __VA_ARGS__)
#define VLAN_ASSERT(...) NETIF_ASSERT("vlan", __VA_ARGS__)

hlist_hash* l_ifname_hash = nullptr;
hlist_hash* l_alias_hash = nullptr;

namespace {

constexpr const char* kTag = "netif";
constexpr uint32_t kDefaultMtu = 1500;
constexpr uint32_t kLogCreateVlan = 0x60400003, kLogDeleteVlan = 0x60400004;

// Each head is built pointing to itself, so list_add_tail, which writes through head->prev, works
// before any start function has run. The same holds for l_vlan_list, which is why vlan_start_init
// has nothing to do.
list_node l_netif_list{&l_netif_list, &l_netif_list, &l_netif_list};
list_node l_vlan_list{&l_vlan_list, &l_vlan_list, &l_vlan_list};
// Indexed by the id itself, null where there is no VLAN. A record here is also on l_vlan_list, so
// vlan_create and vlan_delete change the two together.
std::array<Vlan*, VLAN_ID_COUNT> l_vlans{};

struct AliasRow {
  std::string_view linuxPrefix;
  const char* aliasPrefix;
};
// Searched in order: "bridge" before "br" and "wlan" before "wl" decide.
constexpr std::array<AliasRow, 9> kAliasRows{{
    {"eth", "gigabitEthernet 1/0/"},
    {"bridge", "Vlan-interface"},
    {"br", "Vlan-interface"},
    {"vlan", "Ethernet"},
    {"ath", "WLAN-BSS"},
    {"wlan", "WLAN-CLIENT"},
    {"wl", "WLAN-BSS"},
    {"wifi", "WLAN-Radio"},
    {"lo", "Loopback"},
}};

// Decimal digits at `p` into `n`; false (n untouched) when there are none.
// Wraps past 2^32 - 1: the kernel's names never get there.
bool readNumber(std::string_view& p, uint32_t& n) {
  if (p.empty() || p[0] < '0' || p[0] > '9') return false;
  n = 0;
  while (!p.empty() && p[0] >= '0' && p[0] <= '9') {
    n = n * 10 + static_cast<uint32_t>(p[0] - '0');
    p.remove_prefix(1);
  }
  return true;
}

// Hashes the whole key, while nameHash stops at 32 bytes. The two agree for a name of up to 31
// characters, the longest an object can store. A longer key finds nothing: at index 31 at the
// latest the stored name has its terminator and the key does not.
uint32_t keyHash(const void* key) {
  const auto* s = static_cast<const char*>(key);
  return hlist_string_hash(s, strlen(s), 0);
}
uint32_t nameHash(const char* name) { return hlist_string_hash(name, strnlen(name, NETIF_NAME_LEN), 0); }

const netif* asNetif(const void* obj) { return static_cast<const netif*>(obj); }

uint32_t ifnameObjHash(const void* obj) { return nameHash(asNetif(obj)->ifname); }
// Gives 1 for a match and 0 for a difference, the reverse of strcmp.
int ifnameCmp(const void* obj, const void* key) {
  return strncmp(asNetif(obj)->ifname, static_cast<const char*>(key), NETIF_NAME_LEN) == 0;
}
hlist_node* ifnameNode(void* obj) { return &static_cast<netif*>(obj)->ifname_node; }
// The inverse of ifnameNode. The object embeds one node for each table, so it can be in both
// tables at once without a separate entry being allocated.
void* ifnameObj(hlist_node* n) { return container_of<netif>(n, offsetof(netif, ifname_node)); }

uint32_t aliasObjHash(const void* obj) { return nameHash(asNetif(obj)->alias); }
int aliasCmp(const void* obj, const void* key) {
  return strncmp(asNetif(obj)->alias, static_cast<const char*>(key), NETIF_NAME_LEN) == 0;
}
hlist_node* aliasNode(void* obj) { return &static_cast<netif*>(obj)->alias_node; }
void* aliasObj(hlist_node* n) { return container_of<netif>(n, offsetof(netif, alias_node)); }

void releaseTables() {
  hlist_hash_free(l_ifname_hash);
  hlist_hash_free(l_alias_hash);
  l_ifname_hash = nullptr;
  l_alias_hash = nullptr;
}

// Gives the scan callback no parent, so an undotted name such as "vlan5" gets no rule-made alias
// here and _ifname_cb_func uses the name itself.
int makeObject(const char* ifname, void*) { return _ifname_cb_func(ifname, nullptr); }
int bringUp(const char* ifname, void*) { return sys_if_up(ifname); }

// Expects an object that is already out of both tables and off the global list, since nothing here
// unlinks it. The address records can be freed during the walk because list_walk reads the next
// node before the callback.
void freeObject(netif* nif) {
  list_walk<Ip_settings>(&nif->addr_list, offsetof(Ip_settings, node), [](Ip_settings* ip, void*) {
    pal_free(ip, kTag);
    return 0;
  }, nullptr);
  pal_free(nif, kTag);
}

}  // namespace

int netif_ifname_to_alias(const char* ifname, char* alias, const char* parent) {
  // The comma operator prints the line first and then yields -1 as the returned value; the other
  // checks use the same form.
  if (ifname == nullptr) return NETIF_ASSERT_LINE("no parameter ifname"), -1;
  if (alias == nullptr) return NETIF_ASSERT_LINE("no parameter alias"), -1;
  const std::string_view name(ifname);
  const AliasRow* row = nullptr;
  for (const AliasRow& r : kAliasRows) {
    if (name.starts_with(r.linuxPrefix)) {
      row = &r;
      break;
    }
  }
  if (row == nullptr) return -1;

  // The numbers stay 0 where the name holds none, as a scan with "%u" or "%u.%u" leaves them.
  uint32_t n = 0, m = 0;
  // For "eth0.5" the rest is "0.5": n becomes 0, the dot is skipped and m becomes 5, which gives
  // "gigabitEthernet 1/0/1-5". For "br5" n is 5 and the alias is "Vlan-interface5".
  std::string_view rest = name.substr(row->linuxPrefix.size());
  // A dot anywhere in the name counts, not just one after the first number. "br-a.7" has no digit
  // right after its prefix, so both numbers stay 0 and the alias is "Vlan-interface0-0".
  const bool dotted = name.find('.') != std::string_view::npos;
  const bool eth = name.starts_with("eth");
  if (readNumber(rest, n) && dotted && rest.starts_with('.')) {
    rest.remove_prefix(1);
    readNumber(rest, m);
  }
  if (eth && !dotted) {
    // Ethernet ports count from 0 in Linux and from 1 in the alias, so eth0 ends in 1. The buffer
    // must hold NETIF_NAME_LEN bytes, as its size is not passed in.
    snprintf(alias, NETIF_NAME_LEN, "%s%u", row->aliasPrefix, n + 1);
  } else if (eth) {
    snprintf(alias, NETIF_NAME_LEN, "%s%u-%u", row->aliasPrefix, n + 1, m);
  } else if (dotted) {
    // A dotted vlan name ends here with or without a parent. Just the undotted form needs one, and
    // then parent is tested for null and its text is not used.
    snprintf(alias, NETIF_NAME_LEN, "%s%u-%u", row->aliasPrefix, n, m);
  } else if (name.starts_with("vlan") && parent == nullptr) {
    printf("!!!Need parent interface ifname!!!\r");
    return -1;
  } else {
    snprintf(alias, NETIF_NAME_LEN, "%s%u", row->aliasPrefix, n);
  }
  return 0;
}

int _ifname_cb_func(const char* ifname, const char* parent) {
  if (ifname == nullptr) return NETIF_ASSERT_LINE("no parameter ifname"), -1;
  auto* nif = static_cast<netif*>(pal_calloc(1, sizeof(netif), kTag));
  if (nif == nullptr) return NETIF_ASSERT_LINE("malloc netif failed"), -1;
  printf("ifname: %s\r\n", ifname);
  snprintf(nif->ifname, sizeof nif->ifname, "%s", ifname);
  if (netif_ifname_to_alias(nif->ifname, nif->alias, parent) != 0) {
    printf("!!!Convert ifname to alias failed, copy ifname!!!\r");
    // An interface that no rule covers, such as "tap0", is still reachable by alias: its alias is
    // the Linux name. The two arrays have the same size, so the terminator is copied too.
    memcpy(nif->alias, nif->ifname, sizeof nif->alias);
  }
  printf("alias: %s\r\n", nif->alias);
  nif->mtu = kDefaultMtu;
  // pal_calloc leaves null pointers, which is not the unlinked state. Without these calls
  // list_unlinked would take a new object for a linked one, and linkObject would refuse it.
  list_init(&nif->addr_list);
  list_init(&nif->all_node);
  list_init(&nif->vlan_node);
  // Without both tables (no start yet, or a failed one) the object could never be found.
  if (hlist_hash_add(l_ifname_hash, nif) != 0) {
    pal_free(nif, kTag);
    return -1;
  }
  if (hlist_hash_add(l_alias_hash, nif) != 0) {
    // The object is freed next, so the first table must not keep a pointer to it. The global list
    // is joined after both insertions and needs no undoing here.
    hlist_hash_remove(l_ifname_hash, nif);
    pal_free(nif, kTag);
    return -1;
  }
  list_add_tail(&l_netif_list, &nif->all_node);
  return 0;
}

int netif_start_init() {
  l_ifname_hash = hlist_hash_new(ifnameObjHash, keyHash, ifnameCmp, ifnameNode, ifnameObj, NETIF_HASH_BUCKETS);
  if (l_ifname_hash == nullptr) {
    NETIF_ASSERT_LINE("new ifname hash failed");
    return releaseTables(), -1;
  }
  printf("Get l_ifname_hash = %p\r\n", static_cast<void*>(l_ifname_hash));
  l_alias_hash = hlist_hash_new(aliasObjHash, keyHash, aliasCmp, aliasNode, aliasObj, NETIF_HASH_BUCKETS);
  if (l_alias_hash == nullptr) {
    NETIF_ASSERT_LINE("new alias hash failed");
    return releaseTables(), -1;
  }
  printf("Get l_alias_hash = %p\r\n", static_cast<void*>(l_alias_hash));
  // The tables must exist by now, because makeObject inserts each new object into both.
  if (sys_ifname_foreach(makeObject, nullptr) != 0) {
    NETIF_ASSERT_LINE("sys ifname init failed");
    return releaseTables(), -1;
  }
  // Every listed interface, whatever each single result.
  if (sys_ifname_foreach(bringUp, nullptr) != 0) {
    NETIF_ASSERT_LINE("sys ifname up failed");
    return releaseTables(), -1;
  }
  return 0;
}

int netif_create(const char* ifname) {
  if (ifname == nullptr) return NETIF_ASSERT_LINE("no parameter ifname"), -1;
  return sys_ifname_forone(ifname, makeObject, nullptr);
}

int netif_remove(const char* alias) {
  if (alias == nullptr) return NETIF_ASSERT_LINE("no parameter alias"), -1;
  auto* nif = static_cast<netif*>(hlist_hash_get(l_alias_hash, alias));
  if (nif == nullptr) return 0;
  // The object found by alias must also be the one its Linux name leads to. If another one
  // answers, nothing is removed and the tables stay as they are.
  if (hlist_hash_get(l_ifname_hash, nif->ifname) != nif) return NETIF_ASSERT_LINE("hash confict"), -1;
  hlist_hash_remove(l_ifname_hash, nif);
  hlist_hash_remove(l_alias_hash, nif);
  // vlan_node is not touched here. A caller whose object is a member or linker takes it off that
  // list first, or the VLAN would keep a node inside freed memory.
  list_del(&nif->all_node);
  freeObject(nif);
  return 0;
}

netif* netif_get_by_alias(const char* alias) {
  if (alias == nullptr) return NETIF_ASSERT_LINE("no parameter alias"), nullptr;
  return static_cast<netif*>(hlist_hash_get(l_alias_hash, alias));
}

netif* netif_get_by_ifname(const char* ifname) {
  if (ifname == nullptr) return NETIF_ASSERT_LINE("no parameter ifname"), nullptr;
  return static_cast<netif*>(hlist_hash_get(l_ifname_hash, ifname));
}

int netif_check_existence_by_alias(const char* alias) {
  if (alias == nullptr) return NETIF_ASSERT_LINE("no parameter alias"), 0;
  return hlist_hash_get(l_alias_hash, alias) != nullptr ? 1 : 0;
}

int netif_foreach(int (*cb)(netif* nif, void* arg), void* arg) {
  if (cb == nullptr) return NETIF_ASSERT_LINE("no parameter cb_func"), -1;
  // A callback must not free the record after its own: list_walk already holds that node and would
  // step onto it.
  list_walk(&l_netif_list, offsetof(netif, all_node), cb, arg);  // cb may remove its object
  return 0;
}

int vlan_start_init() { return 0; }

int vlan_create(uint32_t id) {
  if (id >= VLAN_ID_COUNT) return VLAN_ASSERT("no valid vlan id, %d", static_cast<int>(id)), -1;
  // Creating an existing VLAN succeeds without a second record or log entry, so callers may repeat
  // the call.
  if (l_vlans[id] != nullptr) return 0;
  auto* v = static_cast<Vlan*>(pal_calloc(1, sizeof(Vlan), kTag));
  if (v == nullptr) return VLAN_ASSERT("malloc Vlan failed"), -1;
  // Id 7 gives "VLAN0007".
  snprintf(v->name, sizeof v->name, "VLAN%04u", id);
  list_init(&v->members);
  list_init(&v->linkers);
  list_init(&v->all_node);
  l_vlans[id] = v;
  list_add_tail(&l_vlan_list, &v->all_node);
  syslogAdd(kLogCreateVlan, static_cast<int>(id));
  return 0;
}

int vlan_delete(uint32_t id) {
  if (id >= VLAN_ID_COUNT) return VLAN_ASSERT("no valid vlan id, %d", static_cast<int>(id)), -1;
  Vlan* v = l_vlans[id];
  if (v == nullptr) return 0;
  // The objects on these lists and the bridge point back to this record through their vlan field,
  // so it may be freed only when nothing refers to it.
  if (v->vlanif != nullptr || v->member_count != 0 || v->linker_count != 0 || !list_empty(&v->members) ||
      !list_empty(&v->linkers)) {
    return VLAN_ASSERT("%s is being referenced", v->name), -2;
  }
  list_del(&v->all_node);
  l_vlans[id] = nullptr;
  pal_free(v, kTag);
  syslogAdd(kLogDeleteVlan, static_cast<int>(id));
  return 0;
}

Vlan* vlan_get(uint32_t id) {
  if (id >= VLAN_ID_COUNT) return VLAN_ASSERT("no valid vlan id, %d", static_cast<int>(id)), nullptr;
  return l_vlans[id];
}

int vlan_check_existence(uint32_t id) {
  if (id >= VLAN_ID_COUNT) return VLAN_ASSERT("no valid vlan id, %d", static_cast<int>(id)), 0;
  return l_vlans[id] != nullptr ? 1 : 0;
}

int vlan_foreach(int (*cb)(Vlan* vlan, void* arg), void* arg) {
  if (cb == nullptr) return VLAN_ASSERT("no parameter cb_func"), -1;
  list_walk(&l_vlan_list, offsetof(Vlan, all_node), cb, arg);  // cb may delete its VLAN
  return 0;
}

int vlan_forone(uint32_t id, int (*cb)(Vlan* vlan, void* arg), void* arg) {
  if (id >= VLAN_ID_COUNT) return VLAN_ASSERT("no valid vlan id, %d", static_cast<int>(id)), -1;
  if (cb == nullptr) return VLAN_ASSERT("no parameter cb_func"), -1;
  // The callback's result is dropped and a VLAN that does not exist also gives 0, so the caller
  // cannot tell from the result whether cb ran.
  if (l_vlans[id] != nullptr) cb(l_vlans[id], arg);
  return 0;
}
