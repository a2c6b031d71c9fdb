// The interface operations: VLAN records with their chip VLAN, members
// (eth0.<vid>), linkers, the bridges br<vid> with their addresses, and the
// composites the SSID module bridges through. Every operation runs under the
// "netif" semaphore; a failure is reported and nothing is rolled back.
#include "core/network/netif_ops.h"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/notify_events.h"
#include "core/network/dhcpc.h"
#include "core/network/vlan_manage.h"
#include "core/network/netif_cli.h"
#include "core/network/netif_msg.h"
#include "core/network/netif_objects.h"
#include "core/network/netif_ops_priv.h"
#include "core/network/netif_sys.h"
#include "core/network/switch.h"
#include "core/system/sys_manage.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"

#define SWNETIF_ASSERT(...) NETIF_ASSERT("swNetif", __VA_ARGS__)

namespace {

constexpr const char* kTag = "netif";
// VLAN 1 is made by swNetifInit, is kept by the composites when its last linker goes, and has its
// record made and deleted without a call to the switch chip.
constexpr uint32_t kVidDefault = 1;

constexpr uint32_t kLogInitOk = 0x70400001, kLogInitFailed = 0x20400002;
constexpr uint32_t kLogPortAdded = 0x60400005, kLogPortRemoved = 0x60400006;
constexpr uint32_t kLogLinked = 0x60400007, kLogUnlinked = 0x60400008;
constexpr uint32_t kLogVlanifCreated = 0x60400009, kLogVlanifDeleted = 0x6040000a;
constexpr uint32_t kLogAddrSet = 0x4040000b, kLogAddrDeleted = 0x4040000c;
constexpr uint32_t kLogDhcpOn = 0x6040000d, kLogDhcpOff = 0x6040000e;
constexpr uint32_t kLogUp = 0x5040000f, kLogDown = 0x50400010;

// Null until ucNetif_init, which therefore has to run before the first operation that locks.
pal_sem_t l_netif_sem = nullptr;

using Name = std::array<char, NETIF_NAME_LEN>;

// The VLAN of `vid`, or null without vlan_get's own line for a bad id.
Vlan* findVlan(uint32_t vid) { return vid < VLAN_ID_COUNT ? vlan_get(vid) : nullptr; }

// Compares the head stored in the node, so no walk is needed and a member is told from a linker,
// and one VLAN from another. An unlinked node has itself as head and gives false, as does a null
// object, so a lookup result can be passed straight in.
bool onList(const netif* nif, const list_node* head) { return nif != nullptr && nif->vlan_node.head == head; }

Name bridgeName(uint32_t vid) {
  Name n{};
  snprintf(n.data(), n.size(), "br%u", vid);
  return n;
}

void setDeviceMac(const char* ifname) {
  unsigned char mac[6] = {};
  swSysGetDefaultMac(mac);
  // Without a valid default MAC the interface keeps the address it already has.
  if (swSysMacIsValid(mac)) sys_if_set_mac(ifname, mac, sizeof mac);
}

// Bridges keep their other addresses of a subnet when its primary goes, so
// the records never hold an address the kernel dropped with it.
void promoteSecondaries(const char* bridge) {
  const std::string path = std::string("/proc/sys/net/ipv4/conf/") + bridge + "/promote_secondaries";
  if (FILE* f = fopen(path.c_str(), "w")) {
    fputs("1", f);
    fclose(f);
  }
}

// Whether `ifname` is a port of `bridge` now (the kernel's view).
bool isPortOf(const char* ifname, const char* bridge) {
  char target[256];
  const std::string path = std::string("/sys/class/net/") + ifname + "/master";
  // readlink writes no terminator, hence the byte kept free and the explicit '\0'. An interface
  // that is in no bridge has no master link, so the call fails and the answer is false. Otherwise
  // the last path component of the target is the bridge's name.
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* base = strrchr(target, '/');
  return strcmp(base ? base + 1 : target, bridge) == 0;
}

// The kernel's result is dropped here and list_walk ignores the callback's, so one interface that
// cannot be attached does not stop the rest.
int enslave(netif* nif, void* bridge) {
  sys_br_addif(static_cast<const char*>(bridge), nif->ifname);
  return 0;
}
int release(netif* nif, void* bridge) {
  sys_br_delif(static_cast<const char*>(bridge), nif->ifname);
  return 0;
}
template <class Fn>
void eachOn(list_node* head, Fn fn, const char* bridge) {
  // Members and linkers hang on the same vlan_node, so one offset serves both lists. The
  // const_cast is there for list_walk's void* argument; enslave and release read it back as const.
  list_walk<netif>(head, offsetof(netif, vlan_node), fn, const_cast<char*>(bridge));
}

// The VLAN and its bridge for the bridge operations: -1 with the line printed
// for no VLAN or a bridge of another VLAN, 0 with *br null for none, else 1.
int vlanifOf(const char* func, int line, uint32_t vid, netif** br) {
  *br = nullptr;
  Vlan* v = findVlan(vid);
  if (v == nullptr) return netifAssertLine("swNetif", func, line, "no vlan%u", vid), -1;
  if (v->vlanif == nullptr) return 0;
  // The bridge must point back to the VLAN that names it. Callers rely on this when they go from
  // br->vlan to the VLAN.
  if (v->vlanif->vlan != v) return netifAssertLine("swNetif", func, line, "invalid vlan-interface%u", vid), -1;
  *br = v->vlanif;
  return 1;
}
#define VLANIF_OF(vid, br) vlanifOf(__func__, __LINE__, vid, br)

// The first checks of the port and link operations: a name ("alias" or
// "ifname") is given and the VLAN exists; null with the line printed.
Vlan* checkedVlan(const char* func, int line, uint32_t vid, const char* name, const char* what) {
  if (name == nullptr) return netifAssertLine("swNetif", func, line, "no parameter %s", what), nullptr;
  Vlan* v = findVlan(vid);
  if (v == nullptr) netifAssertLine("swNetif", func, line, "no vlan%u", vid);
  return v;
}
#define CHECKED_VLAN(vid, name, what) checkedVlan(__func__, __LINE__, vid, name, what)

// The bridge settings: fn(bridge) under the semaphore when the VLAN has a
// bridge of its own; 0 without one, -1 for no VLAN or a foreign bridge.
template <class Fn>
int withVlanif(const char* func, int line, uint32_t vid, Fn fn) {
  NetifLock lock;
  netif* br = nullptr;
  const int has = vlanifOf(func, line, vid, &br);
  // With a bridge the result is whatever fn returns, so an fn returning 0 looks the same as a VLAN
  // without a bridge. swNetif_vlanif_dhcpc has its fn return 1 to tell the two apart.
  return has <= 0 ? has : fn(br);
}
#define WITH_VLANIF(vid, fn) withVlanif(__func__, __LINE__, vid, fn)

int linkObject(Vlan* v, uint32_t vid, netif* nif, bool logIt) {
  // An interface can be on one VLAN list at a time. Linking it again to the same VLAN is refused
  // as well, so a move has to unlink first.
  if (!list_unlinked(&nif->vlan_node)) return SWNETIF_ASSERT("interface has link to other vlan"), -1;
  nif->vlan = v;
  list_add_tail(&v->linkers, &nif->vlan_node);
  ++v->linker_count;
  // Without a bridge the link exists just in the records; swNetif_vlanif_create attaches the
  // waiting linkers later. Because the record is made before the kernel call, it also stays when
  // the enslavement fails.
  if (v->vlanif == nullptr) return 0;
  const int rc = sys_br_addif(v->vlanif->ifname, nif->ifname);
  if (!logIt) return 0;  // by Linux name the enslavement's result is not reported
  if (rc != 0) return SWNETIF_ASSERT("sys %s add %s failed", v->vlanif->ifname, nif->ifname), -1;
  syslogAdd(kLogLinked, nif->ifname, static_cast<int>(vid));
  return 0;
}

int unlinkObject(Vlan* v, uint32_t vid, netif* nif) {
  // A null object, an unlinked one, a member or a linker of another VLAN has nothing to undo here,
  // and that counts as success.
  if (!onList(nif, &v->linkers)) return 0;
  if (v->vlanif != nullptr) {
    // The kernel is asked before the records change, so after a failure the interface is still a
    // linker and the call can be repeated.
    if (sys_br_delif(v->vlanif->ifname, nif->ifname) != 0)
      return SWNETIF_ASSERT("sys %s delete if %s failed", v->vlanif->ifname, nif->ifname), -1;
    syslogAdd(kLogUnlinked, nif->ifname, static_cast<int>(vid));
  }
  nif->vlan = nullptr;
  list_del(&nif->vlan_node);
  // The count moves together with the list: hasLinker reads the count, and vlan_delete requires
  // both to be empty.
  --v->linker_count;
  return 0;
}

// Address changes of br<vid>; event 46 when the management bridge's primary moved.
template <class Change>
int changeAddress(uint32_t vid, Change change) {
  NetifLock lock;
  Vlan* v = findVlan(vid);
  if (v == nullptr) return SWNETIF_ASSERT("no vlan%u", vid), -1;
  netif* br = v->vlanif;
  if (br == nullptr) return SWNETIF_ASSERT("no vlan-interface%u", vid), -1;
  const bool mng = vid == swNetifMngVlanId();
  uint32_t before = 0;
  // An unreadable address counts as 0, so the first address put on the management bridge shows as
  // a change from 0 and sends the event. A further address that leaves the value read here the
  // same sends none.
  if (mng && sys_if_get_addrv4(br->ifname, &before) != 0) before = 0;
  if (change(br) != 0) return -1;
  uint32_t after = 0;
  if (mng && sys_if_get_addrv4(br->ifname, &after) == 0 && after != before) {
    // The semaphore is still held at this point, as lock lives until the function returns.
    notify_call(NOTIFY_MNG_IP_CHANGE, &after, sizeof after);
  }
  return 0;
}

// Takes the semaphore itself, so the composites call it after their own lock scope has ended.
bool hasLinker(uint32_t vid) {
  NetifLock lock;
  const Vlan* v = findVlan(vid);
  return v != nullptr && v->linker_count != 0;
}

// The order matters: vlan_delete answers -2 while the VLAN has a member or a bridge, so the port
// and the bridge go first. For VLAN 5 the port "eth0.5" becomes the alias "gigabitEthernet
// 1/0/1-5", the key swNetif_vlan_noport looks up.
void tearDown(uint32_t vid) {
  char port[32];
  char alias[NETIF_NAME_LEN];
  snprintf(port, sizeof port, "eth0.%u", vid);
  if (netif_ifname_to_alias(port, alias, nullptr) == 0) swNetif_vlan_noport(vid, alias);
  swNetif_vlanif_remove(vid);
  swNetif_vlan_delete(vid);
}

}  // namespace

// The constructor takes and the destructor gives, so each early return of an operation releases
// the semaphore. The functions here do not nest it: the composites call the locking operations
// with no lock of their own held.
NetifLock::NetifLock() { pal_sem_take(l_netif_sem, -1); }
NetifLock::~NetifLock() { pal_sem_give(l_netif_sem); }

uint32_t swNetifMngVlanId() { return swVlanManageMngVid(); }

int swNetif_vlan_id_valid(uint32_t vid) { return vid < VLAN_ID_COUNT ? 1 : 0; }

int ucNetif_init() {
  if (l_netif_sem != nullptr) return 0;
  l_netif_sem = pal_sem_create("netif", 0, 1);
  if (l_netif_sem == nullptr) {
    NETIF_ASSERT("ucNetif", "pal_sem_create failed");
    return -1;
  }
  return 0;
}

int swNetif_vlan_create(uint32_t vid) {
  NetifLock lock;
  if (vid >= VLAN_ID_COUNT) return SWNETIF_ASSERT("no valid vlan id - %u", vid), -1;
  const int rc = vlan_create(vid);
  // This runs whatever vlan_create returned, also for a VLAN that already had a record. The
  // returned value is that of the record alone.
  if (vid != kVidDefault) swSwitchAddVlan(static_cast<int>(vid));
  return rc;
}

int swNetif_vlan_delete(uint32_t vid) {
  NetifLock lock;
  if (vid >= VLAN_ID_COUNT) return SWNETIF_ASSERT("no valid vlan id - %u", vid), -1;
  const int rc = vlan_delete(vid);
  if (vid != kVidDefault) swSwitchDelVlan(static_cast<int>(vid));
  return rc;
}

int swNetif_vlan_port(uint32_t vid, const char* alias) {
  NetifLock lock;
  Vlan* v = CHECKED_VLAN(vid, alias, "alias");
  if (v == nullptr) return -1;
  const netif* port = netif_get_by_alias(alias);
  if (port == nullptr) return SWNETIF_ASSERT("no interface %s", printable(alias).c_str()), -1;
  Name sub{};
  // VLAN 0 has no tagged sub-interface. The name is then the port's own, the lookup below finds
  // the port's object, and the call returns 0 before it reaches the kernel. VLAN 5 on eth0 gives
  // "eth0.5".
  if (vid == 0) {
    memcpy(sub.data(), port->ifname, sub.size());
  } else if (snprintf(sub.data(), sub.size(), "%s.%u", port->ifname, vid) >= static_cast<int>(sub.size())) {
    // A name cut to 31 characters would stand for a different interface, so it is refused before
    // anything is made.
    return SWNETIF_ASSERT("system vlan add failed"), -1;
  }
  if (netif_get_by_ifname(sub.data()) != nullptr) return 0;
  if (sys_vlan_add(port->ifname, static_cast<int>(vid)) != 0) return SWNETIF_ASSERT("system vlan add failed"), -1;
  if (netif_create(sub.data()) != 0) return SWNETIF_ASSERT("create netif object failed"), -1;
  setDeviceMac(sub.data());
  // netif_create also returns 0 when the kernel does not list the name, so just this lookup proves
  // that the object exists.
  netif* nif = netif_get_by_ifname(sub.data());
  if (nif == nullptr) return SWNETIF_ASSERT("get interface %s failed", sub.data()), -1;
  nif->vlan = v;
  list_add_tail(&v->members, &nif->vlan_node);
  ++v->member_count;
  if (v->vlanif != nullptr) {
    if (sys_br_addif(v->vlanif->ifname, sub.data()) != 0)
      return SWNETIF_ASSERT("sys %s add %s failed", v->vlanif->ifname, sub.data()), -1;
    syslogAdd(kLogPortAdded, sub.data(), static_cast<int>(vid));
  }
  if (sys_if_up(sub.data()) != 0) return SWNETIF_ASSERT("sys up %s failed", sub.data()), -1;
  return 0;
}

int swNetif_vlan_noport(uint32_t vid, const char* alias) {
  NetifLock lock;
  Vlan* v = CHECKED_VLAN(vid, alias, "alias");
  if (v == nullptr) return -1;
  netif* nif = netif_get_by_alias(alias);
  // Success without any change when no object has the alias or it is not a member of this VLAN; a
  // linker is not removed this way.
  if (!onList(nif, &v->members)) return 0;
  Name sub{};
  memcpy(sub.data(), nif->ifname, sub.size());
  if (sys_if_down(sub.data()) != 0) return SWNETIF_ASSERT("sys down %s failed", sub.data()), -1;
  if (v->vlanif != nullptr) {
    if (sys_br_delif(v->vlanif->ifname, sub.data()) != 0)
      return SWNETIF_ASSERT("sys %s delete %s failed", v->vlanif->ifname, sub.data()), -1;
    syslogAdd(kLogPortRemoved, sub.data(), static_cast<int>(vid));
  }
  nif->vlan = nullptr;
  // Has to come before netif_remove, which frees the object without taking vlan_node off the
  // member list.
  list_del(&nif->vlan_node);
  --v->member_count;
  if (sys_vlan_del(sub.data()) != 0) return SWNETIF_ASSERT("system vlan delete failed"), -1;
  return netif_remove(alias) == 0 ? 0 : -1;
}

int swNetif_vlan_link(uint32_t vid, const char* alias) {
  NetifLock lock;
  Vlan* v = CHECKED_VLAN(vid, alias, "alias");
  if (v == nullptr) return -1;
  netif* nif = netif_get_by_alias(alias);
  if (nif == nullptr) return SWNETIF_ASSERT("no interface %s", printable(alias).c_str()), -1;
  return linkObject(v, vid, nif, true);
}

int swNetif_vlan_nolink(uint32_t vid, const char* alias) {
  NetifLock lock;
  Vlan* v = CHECKED_VLAN(vid, alias, "alias");
  if (v == nullptr) return -1;
  return unlinkObject(v, vid, netif_get_by_alias(alias));
}

int swNetif_vlan_link_by_ifname(uint32_t vid, const char* ifname) {
  NetifLock lock;
  Vlan* v = CHECKED_VLAN(vid, ifname, "ifname");
  if (v == nullptr) return -1;
  // One object a name: a second object of a linked interface would keep its
  // VLAN alive for ever.
  netif* nif = netif_get_by_ifname(ifname);
  if (nif == nullptr) {
    // An interface that appeared after the start has no object yet, so one is made on demand. A
    // name the kernel does not list still gives 0 here, which is why the lookup is repeated and
    // its result checked.
    if (netif_create(ifname) != 0) return SWNETIF_ASSERT("create netif object failed"), -1;
    nif = netif_get_by_ifname(ifname);
  }
  if (nif == nullptr) return SWNETIF_ASSERT("no interface %s", printable(ifname).c_str()), -1;
  return linkObject(v, vid, nif, false);
}

int swNetif_vlan_nolink_by_ifname(uint32_t vid, const char* ifname) {
  NetifLock lock;
  Vlan* v = CHECKED_VLAN(vid, ifname, "ifname");
  if (v == nullptr) return -1;
  // No object is made here: an unknown name yields null, and unlinkObject turns that into 0.
  return unlinkObject(v, vid, netif_get_by_ifname(ifname));
}

int swNetif_vlanif_create(uint32_t vid) {
  NetifLock lock;
  Vlan* v = findVlan(vid);
  if (v == nullptr) return SWNETIF_ASSERT("no vlan%u", vid), -1;
  if (v->vlanif != nullptr) return 0;
  const Name br = bridgeName(vid);
  // The kernel bridge comes first, because netif_create makes an object just for a name that
  // /proc/net/dev lists.
  if (sys_br_add(br.data()) != 0) return SWNETIF_ASSERT("create vlan-interface%u failed", vid), -1;
  setDeviceMac(br.data());
  promoteSecondaries(br.data());
  netif* nif = netif_create(br.data()) == 0 ? netif_get_by_ifname(br.data()) : nullptr;
  if (nif == nullptr) return SWNETIF_ASSERT("create netif %s failed", br.data()), -1;
  syslogAdd(kLogVlanifCreated, br.data());
  // The bridge object and the VLAN point to each other, which is what vlanifOf checks. The
  // bridge's own vlan_node stays unlinked, as it is neither a member nor a linker.
  nif->vlan = v;
  v->vlanif = nif;
  // Ports and linkers that joined while there was no bridge are attached now.
  eachOn(&v->members, enslave, br.data());
  eachOn(&v->linkers, enslave, br.data());
  if (sys_if_up(br.data()) != 0) return SWNETIF_ASSERT("up %s failed", br.data()), -1;
  return 0;
}

int swNetif_vlanif_remove(uint32_t vid) {
  NetifLock lock;
  netif* br = nullptr;
  const int has = VLANIF_OF(vid, &br);
  if (has <= 0) return has;
  Vlan* v = br->vlan;
  // Linux refuses to delete a bridge that is still up, so it is taken down first.
  if (sys_if_down(br->ifname) != 0) return SWNETIF_ASSERT("down %s failed", br->ifname), -1;
  // Just the kernel's enslavement is undone. The interfaces stay on the VLAN's lists, so a bridge
  // created later picks them up again.
  eachOn(&v->members, release, br->ifname);
  eachOn(&v->linkers, release, br->ifname);
  if (sys_br_del(br->ifname) != 0) return SWNETIF_ASSERT("sys delete vlan-interface%u failed", vid), -1;
  syslogAdd(kLogVlanifDeleted, br->ifname);
  br->vlan = nullptr;
  // Cleared before the object is freed. A pointer left here would lead to freed memory and keep
  // vlan_delete answering -2.
  v->vlanif = nullptr;
  Name alias{};
  // The alias lives in the object that netif_remove frees, so a copy is passed. The address
  // records of the bridge are freed along with it.
  memcpy(alias.data(), br->alias, alias.size());
  if (netif_remove(alias.data()) != 0) return SWNETIF_ASSERT("netif remove %s failed", alias.data()), -1;
  return 0;
}

int swNetif_vlanif_shutdown(uint32_t vid) {
  return WITH_VLANIF(vid, [](netif* br) {
    // The flag and the log entry do not depend on the kernel's answer; a failure shows just in the
    // result. swNetif_vlanif_noshutdown works the same way.
    br->shutdown = 1;
    const int rc = sys_if_down(br->ifname);
    syslogAdd(kLogDown, br->ifname);
    return rc;
  });
}

int swNetif_vlanif_noshutdown(uint32_t vid) {
  return WITH_VLANIF(vid, [](netif* br) {
    br->shutdown = 0;
    const int rc = sys_if_up(br->ifname);
    syslogAdd(kLogUp, br->ifname);
    return rc;
  });
}

int swNetif_vlanif_mtu(uint32_t vid, uint32_t mtu) {
  return WITH_VLANIF(vid, [mtu](netif* br) {
    br->mtu = mtu;
    return sys_if_set_mtu(br->ifname, static_cast<int>(mtu));
  });
}

int swNetif_vlanif_dhcpc(uint32_t vid, int on) {
  // Just the low byte counts: 1 and 257 switch the client on, 0 and 256 switch it off.
  const uint8_t enable = static_cast<uint8_t>(on & 0xff);
  Name br{};
  const int has = WITH_VLANIF(vid, [&](netif* nif) {
    nif->dhcpc = enable;
    // The name is copied while the semaphore is held, because the bridge object may be gone by the
    // time the log line is written.
    memcpy(br.data(), nif->ifname, br.size());
    return 1;
  });
  if (has <= 0) return has;
  // Given back first: the client takes its own semaphore, then comes back here for addresses.
  if (enable != 0) {
    swDhcpcEnableV4(vid, 0);
    syslogAdd(kLogDhcpOn, br.data());
  } else {
    swDhcpcStopV4(vid);
    syslogAdd(kLogDhcpOff, br.data());
  }
  return 0;
}

int swNetif_vlanif_add_addrv4(uint32_t vid, uint32_t addr, uint32_t prefix) {
  return changeAddress(vid, [&](netif* br) {
    // The kernel decides first, so an address it refuses leaves no record.
    if (sys_if_add_addrv4(br->ifname, addr, prefix) != 0) return SWNETIF_ASSERT("sys_if_add_addrv4 failed"), -1;
    // Fifteen characters for the longest dotted address and one for the terminator.
    char dotted[16];
    syslogAdd(kLogAddrSet, br->ifname, IpInt2Str(addr, dotted));
    auto* ip = static_cast<Ip_settings*>(pal_calloc(1, sizeof(Ip_settings), kTag));
    if (ip == nullptr) return SWNETIF_ASSERT("malloc Ip_settings failed"), -1;
    list_init(&ip->node);
    ip->addr = addr;
    ip->prefix = prefix;
    list_add_tail(&br->addr_list, &ip->node);
    return 0;
  });
}

int swNetif_vlanif_del_addrv4(uint32_t vid, uint32_t addr, uint32_t prefix) {
  return changeAddress(vid, [&](netif* br) {
    if (sys_if_del_addrv4(br->ifname, addr, prefix) != 0) return SWNETIF_ASSERT("sys_if_del_addrv4 failed"), -1;
    char dotted[16];
    syslogAdd(kLogAddrDeleted, br->ifname, IpInt2Str(addr, dotted));
    for (list_node* n = br->addr_list.next; n != &br->addr_list; n = n->next) {
      auto* ip = container_of<Ip_settings>(n, offsetof(Ip_settings, node));
      if (ip->addr == addr) {  // the first with this address, whatever its prefix
        list_del(n);
        pal_free(ip, kTag);
        // The walk has to end here: list_del made n point to itself and its memory has been freed.
        // An address without a record leaves the list as it was and still gives 0.
        break;
      }
    }
    return 0;
  });
}

namespace {
// The VLAN id of a bridge name "br<vid>"; false for another name.
bool bridgeVid(const char* name, uint32_t* vid) {
  if (name == nullptr || strncmp(name, "br", 2) != 0) return false;
  // "br5" gives 5, and so does "br5x", since the scan stops after the digits. "bridge0" passes the
  // prefix test but has no number after "br" and gives false.
  return sscanf(name, "br%u", vid) == 1;
}
}  // namespace

int swNetif_netif_IP_check(const char* name, uint32_t addr, uint32_t prefix) {
  uint32_t vid = 0;
  if (!bridgeVid(name, &vid)) return -1;
  NetifLock lock;
  const Vlan* v = findVlan(vid);
  if (v == nullptr) return SWNETIF_ASSERT("no vlan%u", vid), -1;
  if (v->vlanif == nullptr) return SWNETIF_ASSERT("no vlan-interface%u", vid), -1;
  for (const list_node* n = v->vlanif->addr_list.next; n != &v->vlanif->addr_list; n = n->next) {
    const auto* ip = container_of<const Ip_settings>(const_cast<list_node*>(n), offsetof(Ip_settings, node));
    // Both values must match for the address to count as present. With a recorded prefix of 24,
    // the same address asked with 16 gives 0, unlike the deletion, which goes by the address
    // alone.
    if (ip->addr == addr && ip->prefix == prefix) return -1;
  }
  return 0;
}

int swNetif_netif_IP_add(const char* name, uint32_t addr, uint32_t prefix) {
  uint32_t vid = 0;
  // No lock is taken here, as the called operation takes it.
  return bridgeVid(name, &vid) ? swNetif_vlanif_add_addrv4(vid, addr, prefix) : -1;
}

int swNetif_netif_IP_del(const char* name, uint32_t addr, uint32_t prefix) {
  uint32_t vid = 0;
  return bridgeVid(name, &vid) ? swNetif_vlanif_del_addrv4(vid, addr, prefix) : -1;
}

int swNetif_netif_get_addrv4(const char* ifname, uint32_t* addr) { return sys_if_get_addrv4(ifname, addr); }

int swNetif_vlan_vlan_add(uint32_t vid, const char* ifname) {
  // The VLAN must exist before its port and bridge, and the bridge before the link, so that the
  // link can enslave at once. The first three steps return 0 for what already exists, so repeating
  // them does no harm. With an interface name the result is that of the link alone, and -1 if it
  // is already linked.
  swNetif_vlan_create(vid);
  swNetif_vlan_port(vid, NETIF_VLAN_PORT_ALIAS);
  const int rc = swNetif_vlanif_create(vid);
  return ifname != nullptr ? swNetif_vlan_link_by_ifname(vid, ifname) : rc;
}

int swNetif_vlan_vlan_del(uint32_t vid, const char* ifname) {
  // Unlinking comes first so that hasLinker below counts just the interfaces that remain. As long
  // as there is one, the VLAN stays.
  if (ifname != nullptr) swNetif_vlan_nolink_by_ifname(vid, ifname);
  if (vid == kVidDefault || vid == swNetifMngVlanId()) return 0;
  {
    NetifLock lock;
    if (findVlan(vid) == nullptr) {
      printf("swNetif_vlan_vlan_del:get the pvlan ==NULL,vlanid=%d!!!\r\n", static_cast<int>(vid));
      return -1;
    }
  }
  if (hasLinker(vid)) return 0;
  tearDown(vid);
  return 0;
}

int swNetif_vlan_vlan_change(uint32_t newVid, uint32_t oldVid, const char* ifname) {
  if (newVid == oldVid) {
    // Called so on every SSID apply: the VLAN, its bridge and its addresses
    // stay; only a lost enslavement is made again.
    Name br{};
    bool linked = false;
    {
      NetifLock lock;
      Vlan* v = findVlan(newVid);
      if (v != nullptr && v->vlanif != nullptr) {
        memcpy(br.data(), v->vlanif->ifname, br.size());
        // Without an interface name the existing bridge is enough. With one, the interface must be
        // a linker of this very VLAN; otherwise the add below builds what is missing, after the
        // lock has been released.
        linked = ifname == nullptr || onList(netif_get_by_ifname(ifname), &v->linkers);
        if (linked && ifname != nullptr && !isPortOf(ifname, br.data())) sys_br_addif(br.data(), ifname);
      }
    }
    return linked ? 0 : swNetif_vlan_vlan_add(newVid, ifname);
  }
  // Must precede the add, because linkObject refuses an interface that is still on a list. Moving
  // from VLAN 10 to 20 unlinks from 10, tears 10 down if it has no linker left and is not the
  // management VLAN, then builds 20 and links there.
  if (ifname != nullptr) swNetif_vlan_nolink_by_ifname(oldVid, ifname);
  {
    NetifLock lock;
    if (findVlan(oldVid) == nullptr) {
      printf("swNetif_vlan_vlan_change:get the pvlan ==NULL,vlanid_old=%d!!!\r\n", static_cast<int>(oldVid));
      return -1;
    }
  }
  if (oldVid != kVidDefault && oldVid != swNetifMngVlanId() && !hasLinker(oldVid)) tearDown(oldVid);
  return swNetif_vlan_vlan_add(newVid, ifname);
}

int swNetifDhcpcRenew(uint32_t vid) { return swDhcpcRenew(vid); }

int swNetifInit() {
  bool ok = sys_init() == 0;
  if (!ok) printf("\r\n!!!sys_init failed!!!\r\n");
  printf("[netif]sys init ok ...\r\n");
  // The call stands left of &&, so it runs even when an earlier step failed, while ok keeps the
  // earlier failure. The later steps follow the same pattern.
  ok = netif_start_init() == 0 && ok;
  if (!ok) printf("\r\n!!!netif_start_init failed!!!\r\n");
  printf("[netif]netif start init ok ...\r\n");
  ok = vlan_start_init() == 0 && ok;
  if (!ok) printf("\r\n!!!vlan_start_init failed!!!\r\n");
  printf("[netif]vlan start init ok ...\r\n");
  ok = ucNetif_init() == 0 && ok;
  if (!ok) printf("\r\n!!!ucNetif_init failed!!!\r\n");
  printf("[netif]ucNetif start init ok ...\r\n");
  swNetifCliInit();
  // Needs the objects from netif_start_init to find the port and the semaphore from ucNetif_init
  // to lock. The null name means VLAN 1 gets its port and bridge but no linker.
  swNetif_vlan_vlan_add(kVidDefault, nullptr);
  swDhcpcInit();
  // The outcome of the start goes to the log; the function itself returns 0 in either case.
  syslogAdd(ok ? kLogInitOk : kLogInitFailed);
  return 0;
}
