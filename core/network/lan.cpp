// The management address: validation, the four mode transitions, the lease
// handover of event 47, the start after the replay and the link watch. Every
// change holds the "lan" semaphore from the first interface step to the
// store, so the interface, the DHCP client and the record move together.
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/notify_events.h"
#include "core/network/dhcpc.h"
#include "core/network/lan.h"
#include "core/network/lan_priv.h"
#include "core/network/lan_route.h"
#include "core/network/netif_ops.h"
#include "core/network/switch.h"
#include "core/system/sys_debug.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

constexpr uint32_t kLogInitOk = 0x70100001;
constexpr uint32_t kLogInvalidIp = 0x40100002;
constexpr uint32_t kLogToStatic = 0x50100003;
constexpr uint32_t kLogToDhcp = 0x50100004;

pal_sem_t g_lanSem = nullptr;
// Under the "lan" semaphore.
bool g_leaseHeld = false;
// The last leased address, 0 before the first lease. g_leaseHeld tells whether a lease has taken
// the place of the interim address on the bridge.
uint32_t g_dhcpIp = 0;

// The link watch: its handle and thread id (0 while none), and its edge state.
// A watch ends by itself at its next poll once its generation is no longer
// the current one (no pthread_cancel: a cancelled thread can hold the client's locks).
std::mutex g_watchMutex;
// Wakes the watch out of its one-second wait, so a stopped one ends early.
std::condition_variable g_watchWake;
// Each stop raises this number. A thread gets its own number as its start argument and compares
// the two under g_watchMutex.
uint64_t g_watchGen = 0;
pthread_t g_watch{};
pid_t g_watchTid = 0;
LanLinkState g_link{{false, false}, true};

bool dynamic(const lan_cfg& c) { return c.connType != LAN_STATIC; }

void addAddr(uint32_t vid, uint32_t ip, uint32_t mask) { swNetif_vlanif_add_addrv4(vid, ip, swLanMaskLen(mask)); }
void delAddr(uint32_t vid, uint32_t ip, uint32_t mask) { swNetif_vlanif_del_addrv4(vid, ip, swLanMaskLen(mask)); }


// One subnet test and the host-address test of an address triple.
bool tripleOk(uint32_t ip, uint32_t mask, uint32_t gateway) {
  // A gateway of 0 means none and passes. Any other must share the network part with ip: with a
  // /24 the first three octets have to match.
  if (gateway != 0 && (gateway & mask) != (ip & mask)) return false;
  return chkLegalHostAddr(ip, mask) == 0;
}

bool portUp(int port) {
  SwitchPortState st{};
  st.port = static_cast<uint8_t>(port);
  // A port whose state can't be read counts as down, so a later successful read of an up port
  // looks like a link coming up.
  if (swSwitchGetPortState(&st) != 0) {
    printf("[%s:%d]Fail to get State.\n", __func__, __LINE__);
    return false;
  }
  return st.state == 1;
}

void* lanLinkThread(void* arg) {
  const auto gen = reinterpret_cast<uintptr_t>(arg);
  std::unique_lock<std::mutex> lock(g_watchMutex);
  // Another stop may have come between the thread's creation and its first turn at the mutex.
  if (gen != g_watchGen) return nullptr;
  // Forgetting the earlier states makes a link that is already up look new at the first poll, so
  // the client starts without a cable being replugged. With two ports it also makes lanLinkPoll
  // set its both-down latch again.
  g_link.prev[0] = g_link.prev[1] = false;
  g_watchTid = gettid();
  for (;;) {
    // The mutex is released while the ports are read and while the client is started, so a stop
    // need not wait for those calls. The generation is tested again afterwards, since a stop may
    // have come in between.
    lock.unlock();
    const int ports = getPortNumber();
    const bool up[2] = {portUp(0), ports >= 2 && portUp(1)};
    lock.lock();
    if (gen != g_watchGen) return nullptr;
    const bool start = lanLinkPoll(g_link, ports, up);
    lock.unlock();
    if (start) swNetif_vlanif_dhcpc(swNetifMngVlanId(), 1);
    lock.lock();
    // Waits one second between polls; the condition guards against spurious wakeups and ends the
    // wait as soon as the generation changes.
    g_watchWake.wait_for(lock, std::chrono::seconds(1), [gen] { return gen != g_watchGen; });
    if (gen != g_watchGen) return nullptr;
  }
}

}  // namespace

void lanDebug(const char* func, int line, const char* fmt, ...) {
  if (!sysDebugIsOn("lan")) return;
  printf("lan fun:%s,line%d:", func, line);
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
}

LanAddr lanInterim(const lan_cfg& c) {
  // Without a fallback, ip/mask is the interim address because the switch from static to dynamic
  // leaves the old static address on the bridge.
  return c.useFallback == 1 ? LanAddr{c.fallbackIp, c.fallbackMask} : LanAddr{c.ip, c.mask};
}

uint32_t swLanMaskLen(uint32_t mask) { return mask == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_ctz(mask)); }

void ucLanLock() { pal_sem_take(g_lanSem, -1); }
void ucLanUnlock() { pal_sem_give(g_lanSem); }
// Forgets only the address. With g_leaseHeld kept, the next lease still counts as different and
// takes the interim address off the bridge.
void swLanResetDhcpIp() { g_dhcpIp = 0; }
void swLanResetLease() {
  g_dhcpIp = 0;
  g_leaseHeld = false;
}

bool lanLinkPoll(LanLinkState& s, int ports, const bool up[2]) {
  auto edge = [&s, up](int p) {
    // 2 stands for a link that came up, 1 for one that went down, 0 for no change. The call also
    // stores the new state, so it must run once per port and poll.
    const int e = up[p] && !s.prev[p] ? 2 : (!up[p] && s.prev[p] ? 1 : 0);
    s.prev[p] = up[p];
    return e;
  };
  if (ports < 2) {
    if (edge(0) != 2) return false;
    s.bothDown = false;
    return true;
  }
  // Tests the states of the previous poll, so it has to come before the edge calls overwrite them.
  if (!s.prev[0] && !s.prev[1]) s.bothDown = true;
  const int e0 = edge(0);
  const int e1 = edge(1);
  bool start = false;
  // The first rise clears the latch, so two ports coming up in the same poll start the client
  // once. A second cable plugged in while the first port is up starts nothing; both must have been
  // down first.
  for (int e : {e1, e0}) {
    if (s.bothDown && e == 2) {
      start = true;
      s.bothDown = false;
    }
  }
  return start;
}

void swLanStopLinkThread() {
  std::lock_guard<std::mutex> hold(g_watchMutex);
  // Doesn't wait for the old thread: it may still finish a port read, but it sees the new
  // generation before it acts on the result.
  ++g_watchGen;
  g_watch = pthread_t{};
  g_watchTid = 0;
  g_watchWake.notify_all();
}

int initLanLinkThread() {
  swLanStopLinkThread();
  // Taken only after swLanStopLinkThread has released it, since the mutex isn't recursive. Holding
  // it across the creation keeps the new thread at its first lock until g_watch is set.
  std::lock_guard<std::mutex> hold(g_watchMutex);
  pthread_t t{};
  if (pthread_create(&t, nullptr, lanLinkThread, reinterpret_cast<void*>(static_cast<uintptr_t>(g_watchGen))) != 0) {
    printf("[%s:%d]\n", __func__, __LINE__);
    return -1;
  }
  pthread_detach(t);
  g_watch = t;
  return 0;
}

int swChkLanCfg(const lan_cfg* c) {
  if (c == nullptr) {
    printf("[%s:%d]swChkLanCfg:data is null \r\n", __func__, __LINE__);
    return -1;
  }
  char dotted[16];
  // A static record needs a valid address triple. In dynamic mode ip and mask aren't checked, and
  // the fallback triple only counts while the fallback is on.
  if (!dynamic(*c)) {
    if (tripleOk(c->ip, c->mask, c->gateway)) return 0;
    printf("[%s:%d]swChkLanCfg:The IP chk fail \r\n", __func__, __LINE__);
    syslogAdd(kLogInvalidIp, IpInt2Str(c->ip, dotted));
    return -1;
  }
  if (c->useFallback != 1 || tripleOk(c->fallbackIp, c->fallbackMask, c->fallbackGateway)) return 0;
  printf("[%s:%d]swChkLanCfg:The fallback IP chk fail \r\n", __func__, __LINE__);
  syslogAdd(kLogInvalidIp, IpInt2Str(c->fallbackIp, dotted));
  return -1;
}

int swSetLanCfg(const lan_cfg* cfg) {
  if (cfg == nullptr) {
    printf("[%s:%d]swSetLanCfg:data is null \r\n", __func__, __LINE__);
    return -1;
  }
  const lan_cfg n = *cfg;
  lan_cfg o{};
  swGetLanCfg(&o);
  const uint32_t vid = swNetifMngVlanId();
  // The record is eight 32-bit words without padding, so a byte comparison is exact. An unchanged
  // record touches neither interface nor store.
  if (memcmp(&n, &o, sizeof n) == 0) return 0;

  PalSemHold hold(g_lanSem);
  if (!dynamic(o) && !dynamic(n)) {
    // A change of the gateway alone skips this block and only resets the route, so the address
    // stays up.
    if (n.ip != o.ip || n.mask != o.mask) {
      LAN_DEBUG("change ip to staitc ip:%x,mask_len:%d\n\r", n.ip, swLanMaskLen(n.mask));
      delAddr(vid, o.ip, o.mask);
      addAddr(vid, n.ip, n.mask);
      swDhcpsLanIpChange(n.ip, n.mask);
    }
    lanRouteSetDefault(n.gateway);
  } else if (dynamic(o) && !dynamic(n)) {
    // With a lease held, the interim address has already been removed by swLanDhcpcDone, so there
    // is nothing to delete.
    if (!g_leaseHeld) {
      const LanAddr a = lanInterim(o);
      LAN_DEBUG("del old ip:%x,mask_len:%d\n\n\r", a.ip, swLanMaskLen(a.mask));
      delAddr(vid, a.ip, a.mask);
    }
    swLanResetLease();
    swNetif_vlanif_dhcpc(vid, 0);
    // The watch has to end along with the client, or it would start the client again at the next
    // link-up.
    swLanStopLinkThread();
    syslogAdd(kLogToStatic);
    addAddr(vid, n.ip, n.mask);
    swDhcpsLanStatic();
    lanRouteSetDefault(n.gateway);
  } else if (!dynamic(o) && dynamic(n)) {
    LAN_DEBUG("change ip to dhcp ip\n\r");
    // Without a fallback the static address stays on the bridge until a lease comes.
    if (n.useFallback == 1) {
      delAddr(vid, o.ip, o.mask);
      addAddr(vid, n.fallbackIp, n.fallbackMask);
      lanRouteSetDefault(n.fallbackGateway);
    }
    syslogAdd(kLogToDhcp);
    // The client isn't started here directly; the new watch does it at its first poll that finds a
    // link up.
    initLanLinkThread();
    swDhcpsLanDynamic();
  } else if (n.useFallback == 1) {
    // While no lease is held the fallback stands on the bridge, so a changed one is swapped at
    // once. With a lease it is only stored, unless it equals the leased address, in which case the
    // client is told to renew.
    if (!g_leaseHeld) {
      if (n.fallbackIp != o.fallbackIp || n.fallbackMask != o.fallbackMask) {
        LAN_DEBUG("del fallback old ip:%x,mask_len:%d\n\n\r", o.fallbackIp, swLanMaskLen(o.fallbackMask));
        delAddr(vid, o.fallbackIp, o.fallbackMask);
        addAddr(vid, n.fallbackIp, n.fallbackMask);
      }
      lanRouteSetDefault(n.fallbackGateway);
    } else if (n.fallbackIp == g_dhcpIp) {
      swNetifDhcpcRenew(vid);
      g_leaseHeld = false;
    }
  }
  ucLanStore(n);
  return 0;
}

void swLanDhcpcDone(void* payload, int len) {
  // The payload must hold at least the four bytes of an address; memcpy reads them without relying
  // on alignment.
  if (payload == nullptr || len < static_cast<int>(sizeof(uint32_t))) return;
  uint32_t addr = 0;
  memcpy(&addr, payload, sizeof addr);
  PalSemHold hold(g_lanSem);
  lan_cfg c{};
  swGetLanCfg(&c);
  const uint32_t vid = swNetifMngVlanId();
  // A lease that arrives after the switch to static mode is dropped.
  if (!dynamic(c)) return;
  // A lease of another bridge (a client of the interface CLI, or one that was
  // already on its way when the management VLAN moved) is not the management
  // address: the interim address stays.
  const int32_t leaseVid = dhcpcEventVid();
  if (leaseVid >= 0 && static_cast<uint32_t>(leaseVid) != vid) return;
  LAN_DEBUG("DhcpIp is 0x%x, ip is 0x%x.\n\n\r", g_dhcpIp, addr);
  // The first lease, or one with a new address, removes the interim address. A renewal of the same
  // address skips the removal.
  if (addr != g_dhcpIp) {
    LAN_DEBUG("Got different IP\n\n\r");
    const LanAddr a = lanInterim(c);
    delAddr(vid, a.ip, a.mask);
  }
  g_leaseHeld = true;
  g_dhcpIp = addr;
}

int swLanApplyAfterConfig() {
  lan_cfg c{};
  swGetLanCfg(&c);
  if (!dynamic(c)) return 0;
  const lan_cfg f = ucLanFactory();
  // Only a fallback that still equals the factory one is put on the bridge here.
  if (c.useFallback == f.useFallback && c.fallbackIp == f.fallbackIp && c.fallbackMask == f.fallbackMask)
    addAddr(swNetifMngVlanId(), c.fallbackIp, c.fallbackMask);
  initLanLinkThread();
  return 0;
}

void swLanRegisterNames();

int swLanInit() {
  LAN_DEBUG("swLanInit now+++++++++++++++++++++++++++++++++++.\r\n\n\r");
  // A second call keeps the existing semaphore, which may be held by a change in progress.
  if (g_lanSem == nullptr) g_lanSem = pal_sem_create("lan", 0, 1);
  if (g_lanSem == nullptr) printf("[%s:%d]the lan pal_sem_create failed \r\n", __func__, __LINE__);
  ucLanStoreInit();
  const lan_cfg f = ucLanFactory();
  lanRouteAddDefault(f.gateway);
  swLanRegisterNames();
  notify_reg(NOTIFY_DHCPC_DONE, swLanDhcpcDone, 10);
  syslogAdd(kLogInitOk);
  return 0;
}
