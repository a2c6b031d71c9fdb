// The DHCP client of the VLAN interfaces. Owns the shared table, its
// semaphore and the lease queue; the only promise beyond the protocol: a
// lease is never put on a bridge unless it is a host address that the bridge
// does not hold already, and signals go only to a recorded pid above 1.
#include "core/network/dhcpc.h"

#include <dirent.h>
#include <sys/msg.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/notify_events.h"
#include "core/monitoring/monitoring_apname.h"
#include "core/network/lan.h"
#include "core/network/lan_route.h"
#include "core/network/netif_ops.h"
#include "core/system/sys_debug.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

using namespace dhcpcipc;

// Runs a udhcpc client per VLAN bridge and applies what it reports. swDhcpcInit creates the table
// and semaphore and starts the queue thread; the locked table calls do nothing before that.
// Starting a VLAN asks for a table row, launches the client and sets g_running. The thread then
// checks each lease message, swaps the bridge address, raises the notification, fills the row and
// sets the default route. Stopping signals the client, removes the address and clears the row. The
// pid and status in a row are read here but never set, only cleared.
#define DHCPC_DEBUG(fmt, ...)                                                           \
  do {                                                                                  \
    if (sysDebugIsOn("dhcpc")) printf("%s,line%d:" fmt, __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)

namespace {

constexpr uint32_t kVidMax = 4094;
constexpr const char* kClientPath = "/sbin/udhcpc";
constexpr unsigned kStopWaitSec = 2;

// Stays -1 until swDhcpcInit has run; semTake then returns 1 and swDhcpcProcessShm skips its work.
int g_semId = -1;

// Per VLAN (clients on two bridges must not share them): the address the
// thread last put on the bridge, and whether core started a client there.
// The lease is read and changed with the System V semaphore held.
struct Remembered {
  uint32_t ip;
  uint32_t prefix;
};
// One slot for each id from 0 to 4094, indexed directly by VLAN, so an id has to pass validVid or
// dhcpcParseMsg first. An ip of 0 means no address is remembered.
std::array<Remembered, kVidMax + 1> g_lease{};
// Atomic because the starting and stopping callers write it while the queue thread reads it
// without the semaphore.
std::array<std::atomic<bool>, kVidMax + 1> g_running{};

// The lease's VLAN while its event 47 runs, for receivers that care which bridge.
thread_local int32_t t_eventVid = -1;

bool validVid(uint32_t vid) { return vid <= kVidMax; }

void bridgeName(uint32_t vid, char (&out)[20]) { snprintf(out, sizeof out, "br%u", vid); }

int semTake() { return g_semId < 0 ? 1 : semStep(g_semId, -1); }
int semGive() { return g_semId < 0 ? 1 : semStep(g_semId, 1); }

// grep -w: `word` bounded by characters that are not letters, digits or '_'.
bool hasWord(std::string_view text, std::string_view word) {
  auto isWordChar = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Goes on after a failed match, since a later one may stand alone: for "br1", the text "br10
  // br1" fails at 0 and matches at 5.
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool left = at == 0 || !isWordChar(text[at - 1]);
    const size_t end = at + word.size();
    if (left && (end == text.size() || !isWordChar(text[end]))) return true;
  }
  return false;
}

// Ends every process whose command line holds the whole words "udhcpc" and
// `ifname` (signal 15), as the board's ps|grep|kill pipeline does.
void terminateClients(const char* ifname) {
  DIR* d = opendir("/proc");
  if (d == nullptr) return;
  const pid_t self = getpid();
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    const long pid = strtol(e->d_name, &end, 10);
    // Skips /proc entries that are not plain numbers, such as "self", and spares init and this
    // process.
    if (*end != '\0' || pid <= 1 || pid == self) continue;
    std::string path = std::string("/proc/") + e->d_name + "/cmdline";
    FILE* f = fopen(path.c_str(), "r");
    // A process may have ended since the directory was read, which is no reason to stop.
    if (f == nullptr) continue;
    char buf[1024];
    const size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    // The kernel separates the arguments with NUL bytes; as spaces they read like a ps line.
    for (size_t i = 0; i < n; ++i)
      if (buf[i] == '\0') buf[i] = ' ';
    const std::string_view cmd(buf, n);
    if (hasWord(cmd, "udhcpc") && hasWord(cmd, ifname)) kill(static_cast<pid_t>(pid), SIGTERM);
  }
  closedir(d);
}

// Runs fn on the attached table; false when the segment is missing.
template <class Fn>
bool withTable(Fn fn) {
  // Size and key only, without IPC_CREAT: the segment is created in swDhcpcInit, never by a
  // lookup.
  const int shm = shmget(kShmKey, kShmSize, 0);
  if (shm < 0) return false;
  void* base = shmat(shm, nullptr, 0);
  // shmat reports failure as -1, not as a null pointer.
  if (base == reinterpret_cast<void*>(-1)) return false;
  fn(static_cast<DhcpIntf*>(base));
  shmdt(base);
  return true;
}

void* dhcpIpTask(void*);

}  // namespace

// Tests the op bits in the order clear, take, read, check and runs the first that applies. It
// takes no lock and returns 0 in every case, so a caller cannot tell from the result whether a row
// was found.
int swDhcpcSetData(DhcpIntf* table, uint32_t vid, const char* name, uint32_t op, void* data) {
  if (table == nullptr || !validVid(vid) || name == nullptr) return 0;
  const auto v = static_cast<int32_t>(vid);
  if (op & DHCPC_OP_CLEAR) {
    for (int i = 0; i < kEntries; ++i)
      if (table[i].vid == v) table[i] = DhcpIntf{};
  } else if (op & DHCPC_OP_TAKE) {
    // With data, take stores a lease in the VLAN's row; without data it asks for a new row.
    if (data != nullptr) {
      uint32_t lease[4];
      memcpy(lease, data, sizeof lease);
      for (int i = 0; i < kEntries; ++i) {
        if (table[i].vid != v) continue;
        // Word 0 of the lease array is not stored; the address, mask and gateway are words 1 to 3.
        table[i].ip = lease[1], table[i].mask = lease[2], table[i].gateway = lease[3];
        break;
      }
    } else {
      int freeAt = -1;
      for (int i = 0; i < kEntries && table[i].vid != v; ++i)
        if (table[i].vid == 0 && freeAt < 0) freeAt = i;
      if (freeAt >= 0) {
        table[freeAt] = DhcpIntf{};
        table[freeAt].vid = v;
        strncpy(table[freeAt].intfname, name, sizeof table[freeAt].intfname);
      }
    }
  } else if ((op & DHCPC_OP_READ) && data != nullptr) {
    for (int i = 0; i < kEntries; ++i)
      if (table[i].vid == v) memcpy(data, &table[i], sizeof(DhcpIntf));
  } else if ((op & DHCPC_OP_CHECK) && data != nullptr) {
    // The one operation that finds its row by interface name instead of VLAN id.
    for (int i = 0; i < kEntries; ++i)
      if (strncmp(table[i].intfname, name, sizeof table[i].intfname) == 0)
        table[i].ipChk = *static_cast<const uint8_t*>(data);
  }
  return 0;
}

// For callers that already hold the semaphore, such as swDhcpcStopV4 and dhcpcHandleMsg; the
// locking variant would make them wait for themselves.
int swDhcpcProcessShmNOMutex(uint32_t vid, const char* name, uint32_t op, void* data) {
  if (!withTable([&](DhcpIntf* t) { swDhcpcSetData(t, vid, name, op, data); }))
    DHCPC_DEBUG("shm attach failed\n");
  return 0;
}

// Returns 0 even if the semaphore or segment is unavailable. Callers therefore zero their buffer
// before a read and test its fields afterwards.
int swDhcpcProcessShm(uint32_t vid, const char* name, uint32_t op, void* data) {
  if (semTake() != 0) return 0;
  swDhcpcProcessShmNOMutex(vid, name, op, data);
  semGive();
  return 0;
}

int swDhcpcInit() {
  if (shmget(kShmKey, kShmSize, IPC_CREAT | 0666) < 0) DHCPC_DEBUG("dhcpc shmget failed\n");
  g_semId = semget(kSemKey, 1, IPC_CREAT | 0666);
  if (g_semId < 0) {
    DHCPC_DEBUG("dhcpc semget failed\n");
    return -1;
  }
  // A value of 1 makes the semaphore a mutex: one holder at a time. It is set on each init,
  // whatever value was left before.
  if (semctl(g_semId, 0, SETVAL, 1) != 0) {
    DHCPC_DEBUG("dhcpc semctl failed\n");
    return -1;
  }
  return swDhcpcListen();
}

int swDhcpcListen() { return pal_thread_create("dhcpcIp", 10240, 210, dhcpIpTask, nullptr) == 0 ? 0 : -1; }

// SIGUSR1 makes udhcpc renew its lease. The result is 0 even when no client is recorded; 2 means
// the VLAN id is out of range.
int swDhcpcRenew(uint32_t vid) {
  if (!validVid(vid)) return 2;
  char br[20];
  bridgeName(vid, br);
  DhcpIntf e{};
  swDhcpcProcessShm(vid, br, DHCPC_OP_READ, &e);
  // dash's kill refuses "-SIGUSR1"; and never a process group or init.
  if (e.pid > 1) kill(e.pid, SIGUSR1);
  return 0;
}

int swDhcpcEnableV4(uint32_t vid, int noHostname) {
  if (!validVid(vid)) return 2;
  char br[20];
  bridgeName(vid, br);
  char host[MONITORING_AP_NAME_SIZE] = {};
  // Without an AP name, the model name serves as the host name.
  if (monitoringGetApName(host) != 0) snprintf(host, sizeof host, "%s", getDevModleName());

  DhcpIntf e{};
  swDhcpcProcessShm(vid, br, DHCPC_OP_READ, &e);
  // A client that ended ('X') is started again rather than signalled.
  if (e.vid == static_cast<int32_t>(vid) && e.pid != 0 && e.status != 'X') {
    swDhcpcRenew(vid);
    return 0;
  }
  swDhcpcProcessShm(vid, br, DHCPC_OP_TAKE, nullptr);

  // Has to outlive the _eval call, because the argument array points into its text.
  const std::string hostOpt = std::string("hostname:") + host;
  const char* withName[] = {kClientPath, "-i", br, "-R", "-a", "-x", hostOpt.c_str(), nullptr};
  const char* noName[] = {kClientPath, "-i", br, "-R", "-a", "-k", " ", nullptr};
  const int rc = _eval(const_cast<char* const*>(noHostname ? noName : withName), nullptr, 30, nullptr);
  // 127 is the usual exit code for a command that cannot be found. Other exit codes count as
  // started.
  if (rc < 0 || rc == 127) {
    DHCPC_DEBUG("cannot run %s for %s\n", kClientPath, br);
    return 1;
  }
  // From here on dhcpcHandleMsg accepts messages for this VLAN; before that it drops them.
  g_running[vid] = true;
  if (noHostname) sleep(1);
  return 0;
}

int swDhcpcStopV4(uint32_t vid) {
  if (!validVid(vid)) return 2;
  char br[20];
  bridgeName(vid, br);
  sleep(kStopWaitSec);
  if (semTake() != 0) return 0;
  DhcpIntf e{};
  swDhcpcProcessShmNOMutex(vid, br, DHCPC_OP_READ, &e);
  if (e.pid != 0 && e.status != 'X') {
    // SIGUSR2 makes udhcpc give its lease back; the SIGTERM that follows ends the process.
    if (e.pid > 1) kill(e.pid, SIGUSR2);  // release first
    terminateClients(br);
  }
  Remembered& r = g_lease[vid];
  // VLAN 1 may carry the configured fallback address although no lease was remembered; loading it
  // here lets the next step remove it like a lease.
  if (r.ip == 0 && vid == 1) {
    lan_cfg cfg{};
    if (swGetLanCfg(&cfg) == 0 && cfg.connType != LAN_STATIC && cfg.useFallback == 1)
      r = {cfg.fallbackIp, swLanMaskLen(cfg.fallbackMask)};
  }
  if (r.ip != 0) {
    swNetif_netif_IP_del(br, r.ip, r.prefix);
    r = {};
  }
  // Before the semaphore goes: the ended client's last message must find it clear.
  g_running[vid] = false;
  semGive();
  // Runs after semGive because this variant takes the semaphore itself.
  swDhcpcProcessShm(vid, br, DHCPC_OP_CLEAR, nullptr);
  return 0;
}

// Turns a raw message into a checked lease. `out` is written only on success, so a refused message
// leaves it as it was.
bool dhcpcParseMsg(const void* body, size_t len, DhcpcLease* out) {
  if (body == nullptr || out == nullptr || len < sizeof(DhcpcIpMsg)) return false;
  DhcpcIpMsg m;
  memcpy(&m, body, sizeof m);
  DhcpcLease l{};
  memcpy(l.name, m.name, sizeof m.name);  // l.name keeps a terminator behind the 23 bytes
  if (strncmp(l.name, "br", 2) != 0) return false;
  const char* digits = l.name + 2;
  char* end = nullptr;
  // strtoul would accept a sign or leading blanks, so the first character must be a digit: "br-1"
  // is refused here.
  if (!isdigit(static_cast<unsigned char>(*digits))) return false;
  const unsigned long vid = strtoul(digits, &end, 10);
  // The digits must reach the end of the name: "br12" gives 12, while "br12.5" and "br4095" are
  // refused.
  if (*end != '\0' || vid > kVidMax) return false;
  l.vid = static_cast<uint32_t>(vid);
  l.ip = m.ip;
  // A message without a mask gets 0xffffff00, a 24-bit prefix.
  l.mask = m.mask == 0 ? 0xffffff00u : m.mask;
  l.gateway = m.gateway;
  l.prefix = swLanMaskLen(l.mask);
  l.op = m.op;
  *out = l;
  return true;
}

void dhcpcHandleMsg(const void* body, size_t len) {
  DhcpcLease l{};
  if (!dhcpcParseMsg(body, len, &l) || !g_running[l.vid]) return;
  if (l.op == kOpLease) {
    semTake();
    Remembered& r = g_lease[l.vid];
    uint8_t verdict = 0;
    bool add = false;
    // A renewal of the same address leaves the bridge alone but still notifies and refreshes the
    // row and the route.
    if (l.ip == r.ip && l.prefix == r.prefix) {
      verdict = 1;
    } else if (chkLegalHostAddr(l.ip, l.mask) != 0) {
      DHCPC_DEBUG("illegal lease 0x%x/0x%x\n", l.ip, l.mask);
    } else if (swNetif_netif_IP_check(l.name, l.ip, l.prefix) != 0) {
      DHCPC_DEBUG("the bridge holds 0x%x already\n", l.ip);
    } else {
      // The old address goes first, so the bridge does not keep both after a change of lease.
      if (r.ip != 0) swNetif_netif_IP_del(l.name, r.ip, r.prefix);
      r = {l.ip, l.prefix};
      verdict = 1;
      add = true;
    }
    // Publishes the verdict in the row's ipChk for refused leases too, hence before the early
    // return.
    swDhcpcProcessShmNOMutex(l.vid, l.name, DHCPC_OP_CHECK, &verdict);
    // Released before the notification, so a receiver can call the table functions that take the
    // semaphore.
    semGive();
    if (verdict == 0) return;
    t_eventVid = static_cast<int32_t>(l.vid);
    notify_call(NOTIFY_DHCPC_DONE, &l.ip, sizeof l.ip);
    t_eventVid = -1;
    if (add && swNetif_netif_IP_add(l.name, l.ip, l.prefix) != 0) DHCPC_DEBUG("the ip has exist\n");
    uint32_t lease[4] = {1, l.ip, l.mask, l.gateway};
    swDhcpcProcessShm(l.vid, l.name, DHCPC_OP_TAKE, lease);
    lanRouteSetDefault(l.gateway);
  } else if (l.op == kOpEnded && l.ip != 0) {
    semTake();
    swNetif_netif_IP_del(l.name, l.ip, l.prefix);
    // Forgotten, so a lease that comes back is put on the bridge again.
    Remembered& r = g_lease[l.vid];
    // Compared first, so a late end message for an old address does not forget a newer lease.
    if (r.ip == l.ip) r = {};
    semGive();
    lanRouteDelDefault();
  }
}

namespace {

void* dhcpIpTask(void*) {
  const int q = msgget(kQueueKey, IPC_CREAT | 0777);
  if (q < 0) {
    DHCPC_DEBUG("msg_queue create failed!\n");
    return nullptr;
  }
  for (;;) {
    // Zeroed for each message: the full body size is passed on below, so bytes a short message did
    // not fill read as 0.
    QueueMsg m{};
    // Type 0 takes the oldest message of any type. A failed receive, for example one interrupted
    // by a signal, is simply tried again.
    if (msgrcv(q, &m, sizeof m.body, 0, 0) < 0) continue;
    dhcpcHandleMsg(&m.body, sizeof m.body);
  }
  return nullptr;
}

}  // namespace

// Gives the VLAN only on the thread that is inside the lease notification; anywhere else it is -1.
int32_t dhcpcEventVid() { return t_eventVid; }

// Sends no release signal and leaves the bridge address and the remembered lease alone;
// swDhcpcStopV4 is the call that handles those.
int swDhcpcStopV4noWait(uint32_t vid) {
  if (!validVid(vid)) return 2;
  char br[20];
  bridgeName(vid, br);
  terminateClients(br);
  swDhcpcProcessShm(vid, br, DHCPC_OP_CLEAR, nullptr);
  return 0;
}

int swDhcpcReleasebyName(const char* ifname) {
  if (ifname == nullptr) return -1;
  const char* argv[] = {"ifconfig", ifname, "0.0.0.0", nullptr};
  _eval(const_cast<char* const*>(argv), nullptr, 10, nullptr);
  return 0;
}

int swDhcpcReleasebyVlan(uint32_t vid) {
  if (!validVid(vid)) return 2;
  char br[20];
  bridgeName(vid, br);
  return swDhcpcReleasebyName(br);
}

// A result of 0 does not prove that a row exists. Zero `out` before the call and look at its vid
// or pid afterwards.
int swDhcpcGetIp(uint32_t vid, DhcpIntf* out) {
  if (!validVid(vid) || out == nullptr) return -1;
  char br[20];
  bridgeName(vid, br);
  return swDhcpcProcessShm(vid, br, DHCPC_OP_READ, out);
}

int swDhcpcStartV4(uint32_t vid) { return swDhcpcEnableV4(vid, 0); }
int swDhcpcStartV4NoHostname(uint32_t vid) { return swDhcpcEnableV4(vid, 1); }

void swDhcpcShowOne(uint32_t vid) {
  DhcpIntf e{};
  if (swDhcpcGetIp(vid, &e) != 0) return;
  // The precision limits the read to 20 characters, since strncpy leaves no terminator when the
  // name fills its field.
  printf("vid=%4d,pid=%4d,intfname=%.20s,status = %d,ip=0x%x,mask=0x%x\n", e.vid, e.pid, e.intfname, e.status, e.ip,
         e.mask);
}

void swDhcpcShowAll() {
  // Attaches without the semaphore, so it also prints in a process that has not run swDhcpcInit,
  // where swDhcpcShowOne would show zeros.
  withTable([](DhcpIntf* t) {
    for (int i = 0; i < kEntries; ++i)
      printf("vid=%4d,pid=%4d,intfname=%.20s,ip=0x%x,mask=0x%x\n", t[i].vid, t[i].pid, t[i].intfname, t[i].ip,
             t[i].mask);
  });
}
