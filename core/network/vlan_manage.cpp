// The management VLAN's record and its moves. The record's mutex is held only
// for the 8-byte copy; the moves hold the "lan" semaphore, never the mutex.
#include "core/network/vlan_manage.h"

#include <csignal>
#include <cstdio>

#include "core/adapters/switch/adswitch.h"
#include "core/network/lan.h"
#include "core/network/lan_route.h"
#include "core/network/netif_ops.h"
#include "core/system/sys_debug.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

// The arguments are evaluated only while the "vlanManage" debug switch is on, so they must have no
// side effects. The do-while form makes the macro a single statement, usable in an unbraced if.
#define VM_DEBUG(fmt, ...)                                                                   \
  do {                                                                                       \
    if (sysDebugIsOn("vlanManage")) printf("<VlanManage>[debug][%s:%d]" fmt, __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)

namespace {

constexpr uint32_t kLogEnabled = 0x6a200001;
constexpr uint32_t kLogDisabled = 0x6a200002;
constexpr uint32_t kLogInitOk = 0x6a200003;
constexpr int kVidMax = 4094;
constexpr uint32_t kPort0Untagged = 1;

pal_mutex_t g_mutex = nullptr;
VlanManageCfg* g_cfg = nullptr;

// Returns a reference into the shared table, so callers assign to the call itself. The getter puts
// 0 there and the setter 1.
uint32_t& funSlot() { return shr_err_fun_id[errFunIdSlot(CFG_LAYER_APPLY, VLAN_MANAGE_MODULE)]; }

// A port number of 2 gives 35 and any other value 33, the two differing only in bit 1.
uint32_t members() { return getPortNumber() == 2 ? 35u : 33u; }

// An empty handler is enough: with SIGPIPE caught, a write to a closed pipe or socket fails with
// EPIPE instead of ending the process.
void noPipe(int) {}

// The interim address on br<vid>, which no lease has replaced there yet.
void putInterim(uint32_t vid, const lan_cfg& c) {
  const LanAddr a = lanInterim(c);
  swNetif_vlanif_add_addrv4(vid, a.ip, swLanMaskLen(a.mask));
  swLanResetLease();
}

}  // namespace

void swVlanManageRegisterNames();

bool swVlanManageIncluded() {
  uint32_t v = 0;
  // Both the return value and the value read must be 1.
  return getIncludeVlanManage(&v) == 1 && v == 1;
}

// Falls back to VLAN 1 when the feature is left out, the record does not exist yet, the read fails
// or the feature is off. Callers therefore need no error path.
uint32_t swVlanManageMngVid() {
  if (!swVlanManageIncluded() || g_cfg == nullptr) return 1;
  VlanManageCfg c{};
  if (swVlanManageConfigGet(&c) != 0 || c.enable != 1) return 1;
  return static_cast<uint32_t>(c.vid);
}

int swVlanManageInit() {
  // Both an excluded feature and a second call return success. The second call must not allocate
  // again, as that would lose the current settings.
  if (!swVlanManageIncluded() || g_cfg != nullptr) return 0;
  g_mutex = pal_mutex_create("swVlanManage mutex lock");
  struct sigaction sa{};
  sa.sa_handler = noPipe;
  // The signal action holds for the whole process, not just for this module.
  sigaction(SIGPIPE, &sa, nullptr);
  g_cfg = static_cast<VlanManageCfg*>(pal_alloc(sizeof(VlanManageCfg), "vlanManage"));
  if (g_cfg == nullptr) return -1;
  *g_cfg = VlanManageCfg{0, 1};
  // Registered once the record is filled, because the handlers read it. An excluded feature or a
  // failed allocation leaves the names unregistered.
  swVlanManageRegisterNames();
  syslogAdd(kLogInitOk);
  return 0;
}

ConfigResultCode swVlanManageConfigGet(VlanManageCfg* out) {
  funSlot() = 0;
  if (out == nullptr || g_cfg == nullptr) return VLAN_MANAGE_GET_NULL;
  PalMutexHold hold(g_mutex);
  *out = *g_cfg;
  return 0;
}

ConfigResultCode swVlanManageConfigSet(VlanManageCfg* cfg) {
  funSlot() = 1;
  if (cfg == nullptr || g_cfg == nullptr) return VLAN_MANAGE_SET_BAD;
  // Written into the caller's struct, so the caller sees the value as stored. Reducing it to 0 or
  // 1 also lets the old and new enable be compared directly, here and in vlanManageTask.
  if (cfg->enable != 1) cfg->enable = 0;
  if (cfg->vid < 1 || cfg->vid > kVidMax) return VLAN_MANAGE_SET_BAD;
  VlanManageCfg old{};
  {
    // One hold covers both copies, so `old` is exactly the record being replaced and a reader
    // never sees a new enable with an old vid.
    PalMutexHold hold(g_mutex);
    old = *g_cfg;
    *g_cfg = *cfg;
  }
  vlanManageTask(old, *cfg);
  if (old.enable != cfg->enable) syslogAdd(cfg->enable == 1 ? kLogEnabled : kLogDisabled);
  return 0;
}

// Only differences cause work. A new vid while the feature is off, or the same record again,
// touches neither bridges nor address. A change from 10 to 20 while enabled moves the address from
// br10 to br20.
int vlanManageTask(const VlanManageCfg& o, const VlanManageCfg& n) {
  const auto oldVid = static_cast<uint32_t>(o.vid);
  const auto newVid = static_cast<uint32_t>(n.vid);
  if (o.enable == n.enable) {
    if (n.enable == 1 && oldVid != newVid) {
      VM_DEBUG("vlan_id from %d to %d\r\n", o.vid, n.vid);
      // The address leaves the old bridge before the VLAN changes its id and returns once the new
      // id is in place.
      swVlanManageDestroyIP(oldVid);
      swNetif_vlan_vlan_change(newVid, oldVid, nullptr);
      swVlanManageRestoreIP(newVid);
    }
  } else if (n.enable == 1) {
    VM_DEBUG("enable vlan_id %d\r\n", n.vid);
    // The new VLAN must exist before the address can move to it.
    swNetif_vlan_vlan_add(newVid, nullptr);
    adSwitchAddVlan(1, 0, members());
    swVlanManageChangeIP(1, newVid);
  } else {
    VM_DEBUG("disable vlan_id %d\r\n", o.vid);
    // The reverse order of enabling: the address goes back to br1 while the old VLAN still exists,
    // and only then is that VLAN deleted. The old vid is used, since the new record may carry
    // another one.
    swVlanManageChangeIP(oldVid, 1);
    swNetif_vlan_vlan_del(oldVid, nullptr);
    adSwitchAddVlan(1, kPort0Untagged, members());
  }
  return 0;
}

int swVlanManageChangeIP(uint32_t from, uint32_t to) {
  if (from == to) return 0;
  VM_DEBUG("change IP from br%u to br%u.\n\r\n", from, to);
  lan_cfg c{};
  swGetLanCfg(&c);
  ucLanLock();
  // Every type other than static runs the DHCP client. The client stops on the old bridge first,
  // then the interim address and its gateway keep the device reachable until the client on the new
  // bridge has a lease.
  if (c.connType != LAN_STATIC) {
    swNetif_vlanif_dhcpc(from, 0);
    putInterim(to, c);
    lanRouteSetDefault(c.fallbackGateway);
    swNetif_vlanif_dhcpc(to, 1);
  } else {
    swNetif_vlanif_del_addrv4(from, c.ip, swLanMaskLen(c.mask));
    swNetif_vlanif_add_addrv4(to, c.ip, swLanMaskLen(c.mask));
  }
  ucLanUnlock();
  return 0;
}

// First half of a vid change, completed by swVlanManageRestoreIP. In between the device has no
// management address, and without a static address no default route either.
int swVlanManageDestroyIP(uint32_t vid) {
  lan_cfg c{};
  swGetLanCfg(&c);
  ucLanLock();
  if (c.connType != LAN_STATIC) {
    swNetif_vlanif_dhcpc(vid, 0);
    swLanResetDhcpIp();
    lanRouteDelDefault();
  } else {
    swNetif_vlanif_del_addrv4(vid, c.ip, swLanMaskLen(c.mask));
  }
  ucLanUnlock();
  return 0;
}

int swVlanManageRestoreIP(uint32_t vid) {
  lan_cfg c{};
  swGetLanCfg(&c);
  ucLanLock();
  // Mirrors the removal: the interim address comes first, then the default route through the
  // fallback gateway, then the client. A static address only has to be added again.
  if (c.connType != LAN_STATIC) {
    putInterim(vid, c);
    lanRouteAddDefault(c.fallbackGateway);
    swNetif_vlanif_dhcpc(vid, 1);
  } else {
    swNetif_vlanif_add_addrv4(vid, c.ip, swLanMaskLen(c.mask));
  }
  ucLanUnlock();
  return 0;
}
