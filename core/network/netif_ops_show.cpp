// The shows of the interface operations: VLANs with their members and
// linkers, VLAN interfaces with their kernel state and addresses, and every
// interface object. Each text is made under the "netif" semaphore.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/network/netif_msg.h"
#include "core/network/netif_objects.h"
#include "core/network/netif_ops.h"
#include "core/network/netif_ops_priv.h"
#include "core/network/netif_sys.h"
#include "platform/imi/imi.h"
#include "platform/rt/pal.h"

namespace {

// Each show builds its whole text first and prints it afterwards. The print functions call a text
// function that takes the lock, walks the objects with a callback appending to one string passed
// through the void pointer, and returns that string, so the lock is already released when
// imi_print runs. The VLAN and VLAN interface shows share one walker and differ in the callback.
// Names and addresses come from the objects, while state, MTU and MAC are read from the kernel
// during the walk.
constexpr const char* kRule = "------------\r\n";

// One call adds at most 255 characters; vsnprintf cuts the rest, a closing line break included.
__attribute__((format(printf, 2, 3))) void add(std::string& out, const char* fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  out += line;
}

// "Members: " or "Linkers: ", then one alias a line, N/A for none.
void addList(std::string& out, const char* title, list_node* head, bool cutAtDash) {
  add(out, "%-20s", title);
  if (list_empty(head)) {
    out += "N/A\r\n";
    return;
  }
  bool first = true;
  // The nodes sit inside the netif objects and the head belongs to none, so the walk ends on
  // reaching the head again.
  for (list_node* n = head->next; n != head; n = n->next) {
    const netif* nif = container_of<netif>(n, offsetof(netif, vlan_node));
    // strnlen keeps the read inside the array even if the alias fills it without a terminator.
    std::string alias(nif->alias, strnlen(nif->alias, sizeof nif->alias));
    // "gigabitEthernet 1/0/1-5" becomes "gigabitEthernet 1/0/1"; without a dash, find gives npos
    // and the alias stays whole.
    if (cutAtDash) alias = alias.substr(0, alias.find('-'));
    if (first) {
      add(out, "%s\r\n", alias.c_str());
    } else {
      add(out, "%-20s%s\r\n", " ", alias.c_str());
    }
    first = false;
  }
}

int addVlan(Vlan* v, void* arg) {
  auto& out = *static_cast<std::string*>(arg);
  out += kRule;
  add(out, "%-20s%s\r\n", "Description: ", v->name);
  addList(out, "Members: ", &v->members, true);
  addList(out, "Linkers: ", &v->linkers, false);
  return 0;
}

int addVlanif(Vlan* v, void* arg) {
  const netif* br = v->vlanif;
  // A VLAN without an interface adds nothing, not even the rule line.
  if (br == nullptr) return 0;
  auto& out = *static_cast<std::string*>(arg);
  out += kRule;
  add(out, "%-20s%s\r\n", "Description: ", br->alias);
  add(out, "%-20s%s\r\n", "Device: ", br->ifname);
  add(out, "%-20s%s\r\n", "State: ", sys_if_is_up(br->ifname) == 1 ? "UP" : "DOWN");
  add(out, "%-20s%u\r\n", "MTU: ", static_cast<unsigned>(sys_if_get_mtu(br->ifname)));
  unsigned char mac[6] = {};
  // A failed read shows as 00-00-00-00-00-00 instead of dropping the line.
  if (sys_if_get_mac(br->ifname, mac, sizeof mac) != 0) memset(mac, 0, sizeof mac);
  add(out, "%-20s%02x-%02x-%02x-%02x-%02x-%02x\r\n", "HWaddr: ", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  for (const list_node* n = br->addr_list.next; n != &br->addr_list; n = n->next) {
    const auto* ip = container_of<const Ip_settings>(const_cast<list_node*>(n), offsetof(Ip_settings, node));
    // The address is in host byte order, so 0xC0A80101 prints its top byte first: 192.168.1.1.
    add(out, "%-20s%u.%u.%u.%u/%u\r\n", "IPv4 address: ", ip->addr >> 24, (ip->addr >> 16) & 0xff,
        (ip->addr >> 8) & 0xff, ip->addr & 0xff, ip->prefix);
  }
  return 0;
}

int addNetif(netif* nif, void* arg) {
  auto& out = *static_cast<std::string*>(arg);
  add(out, "interface-name: %s\r\n", nif->alias);
  add(out, "device-name: %s\r\n", nif->ifname);
  return 0;
}

}  // namespace

namespace {
// cb for every VLAN (NETIF_SHOW_ALL) or the one of `vid`; nothing for a bad id.
std::string vlanWalk(uint32_t vid, int (*cb)(Vlan*, void*)) {
  NetifLock lock;
  std::string out;
  if (vid == NETIF_SHOW_ALL) {
    vlan_foreach(cb, &out);
  } else if (vid < VLAN_ID_COUNT) {
    vlan_forone(vid, cb, &out);
  }
  return out;
}
}  // namespace

std::string swNetifVlanText(uint32_t vid) {
  // A bad id is reported here, but the walk still runs and gives an empty string.
  if (vid != NETIF_SHOW_ALL && vid >= VLAN_ID_COUNT) NETIF_ASSERT("swNetif", "no valid vlan id - %u", vid);
  return vlanWalk(vid, addVlan);
}

std::string swNetifVlanifText(uint32_t vid) { return vlanWalk(vid, addVlanif); }

std::string swNetifNetifText() {
  NetifLock lock;
  std::string out;
  netif_foreach(addNetif, &out);
  return out;
}

// The temporary string lives until the call ends, which keeps its c_str() valid for imi_print.
void swNetif_vlan_prtAll(imi_conn_env* env) { imi_print(env, swNetifVlanText(NETIF_SHOW_ALL).c_str()); }
void swNetif_vlan_prtOne(uint32_t vid, imi_conn_env* env) { imi_print(env, swNetifVlanText(vid).c_str()); }
void swNetif_vlanif_prtAll(imi_conn_env* env) { imi_print(env, swNetifVlanifText(NETIF_SHOW_ALL).c_str()); }
void swNetif_vlanif_prtOne(uint32_t vid, imi_conn_env* env) { imi_print(env, swNetifVlanifText(vid).c_str()); }
void swNetif_netif_prtAll(imi_conn_env* env) { imi_print(env, swNetifNetifText().c_str()); }
