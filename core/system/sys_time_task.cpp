// The SNTP time task: the thread "sysTimeTask" is the only one that talks to
// NTP servers, sets the clock from them and arms or deletes the re-sync and
// retry timers; everyone else asks it through its System V queue, so
// synchronisations never overlap and run in the order they were asked for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "core/system/sys_time.h"
#include "core/system/sys_time_priv.h"
#include "platform/rt/devclock.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"
#include "platform/rt/timer.h"

namespace {

constexpr key_t kQueueKey = 0x4E5450;
constexpr long kMsgSync = 2;
constexpr uint16_t kNtpPort = 123;
constexpr size_t kPacketSize = 48;
constexpr uint32_t kNtpToUnix = 2208988800u;  // seconds from 1900 to 1970
constexpr int kServerTimeout = 60;            // sixtieths of a second: one second a server
constexpr uint32_t kRetrySeconds = 60;
constexpr time_t kStartClock = 1388534400;    // 2014-01-01 00:00:00 UTC

// Ids of the running function in the result words.
constexpr uint32_t kFnSetSntptime = 0x0b;
constexpr uint32_t kFnSetSntp = 0x0c;
constexpr uint32_t kFnAutoGetTime = 0x0d;

enum : int { SYNC_RUNNING = 0, SYNC_OK = 1, SYNC_FAILED = 2 };

struct SysTimeMsg {
  long type;  // kMsgSync, anything else stops the timers
  struct {
    uint32_t senderTid;
    uint32_t spare;
  } body;
};
static_assert(sizeof(SysTimeMsg::body) == 8);

// Written by the task only; read without a lock by swSysTimeSetSntp.
std::atomic<int> gSyncState{SYNC_FAILED};
std::atomic<int> gQueueId{-1};
// Touched by the task thread only.
int gResyncTimer = -1;
int gRetryTimer = -1;

ConfigResultCode applyOk(uint32_t fn) { return configResultSuccess(CFG_LAYER_APPLY, SYSTIME_MODULE_ID, fn); }
ConfigResultCode applyFailed(uint32_t fn, int rc) {
  return configResultFailure(CFG_LAYER_APPLY, SYSTIME_MODULE_ID, fn, static_cast<uint32_t>(rc) & 0xffu);
}

// Success when the send, or its one repetition, went through.
int sysTimeQueueSend(long type) {
  const int q = msgget(kQueueKey, IPC_CREAT | 0777);
  if (q < 0) return -1;
  SysTimeMsg m{type, {static_cast<uint32_t>(pal_thread_self()), 0}};
  if (msgsnd(q, &m, sizeof m.body, 0) != 0 && msgsnd(q, &m, sizeof m.body, 0) != 0) return -1;
  return static_cast<int>(applyOk(kFnAutoGetTime));
}

void deleteTimer(int* id) {
  if (*id == -1) return;
  del_timer(*id);
  *id = -1;
}

void sysTimeTimerExpired(void*) { swSntpSetAutoGetTime(); }

int swSntpSetSntptimeToSystem(const char* server, int timeout) {
  uint32_t sec = 0, nsec = 0;
  if (sntpQuery(server, timeout, &sec, &nsec) != 0) return -1;
  syslogAdd(0x60800004);
  const struct timespec ts{static_cast<time_t>(sec), static_cast<long>(nsec)};
  const int rc = devClockSet(&ts);
  if (rc != 0) {
    const ConfigResultCode code = applyFailed(kFnSetSntptime, rc);
    sysTimeDebug("swSntpSetSntptimeToSystem: setting the clock failed, 0x%08x\n", code);
    return static_cast<int>(code);
  }
  return static_cast<int>(applyOk(kFnSetSntptime));
}

// One attempt on one server; a success re-arms the re-sync timer with the rate of this moment.
int sysTimeSyncServer(const char* server, int timeout) {
  if (server[0] == '\0') return -1;
  const int rc = swSntpSetSntptimeToSystem(server, timeout);
  if (rc != static_cast<int>(applyOk(kFnSetSntptime))) return rc;
  gSyncState = SYNC_OK;
  deleteTimer(&gResyncTimer);
  deleteTimer(&gRetryTimer);
  const timer_period every{ucSysTimeGetRate() * 3600, 0};
  gResyncTimer = add_timer(&every, sysTimeTimerExpired, nullptr, -1);
  return rc;
}

void synchronise() {
  gSyncState = SYNC_RUNNING;
  std::array<char, 18> primary{}, backup{};
  swSntpGetPreferSrv(primary.data(), backup.data());
  for (const char* server : {primary.data(), backup.data()})
    if (sysTimeSyncServer(server, kServerTimeout) == static_cast<int>(applyOk(kFnSetSntptime))) return;
  // Both failed: retry in a minute; a running re-sync timer stays as it is.
  gSyncState = SYNC_FAILED;
  deleteTimer(&gRetryTimer);
  const timer_period retry{kRetrySeconds, 0};
  gRetryTimer = add_timer(&retry, sysTimeTimerExpired, nullptr, 1);
}

void* sysTimeTask(void*) {
  while (true) {
    const int q = msgget(kQueueKey, IPC_CREAT | 0777);
    gQueueId = q;
    if (q < 0) return nullptr;
    SysTimeMsg m{};
    if (msgrcv(q, &m, sizeof m.body, 0, 0) < 0) continue;
    if (m.type != kMsgSync) {
      deleteTimer(&gResyncTimer);
      deleteTimer(&gRetryTimer);
      continue;
    }
    synchronise();
  }
}

// Closes the socket on every way out of the exchange.
struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

uint32_t readBe32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

int sysTimeTaskStart() {
  const int q = msgget(kQueueKey, IPC_CREAT | 0660);
  if (q < 0) {
    syslogAdd(0x20801002);
    return -1;
  }
  gQueueId = q;
  const struct timespec start{kStartClock, 0};
  if (devClockSet(&start) != 0) sysTimeDebug("sysTimeTaskStart: the clock keeps its time (errno %d)\n", errno);
  if (pal_thread_create("sysTimeTask", 4096, 220, sysTimeTask, nullptr) != 0) {
    syslogAdd(0x2080100a);
    return -1;
  }
  syslogAdd(0x70800009);
  return 0;
}

ConfigResultCode swSntpSetAutoGetTime() {
  const int rc = sysTimeQueueSend(kMsgSync);
  if (rc == static_cast<int>(applyOk(kFnAutoGetTime))) return applyOk(kFnAutoGetTime);
  const ConfigResultCode code = applyFailed(kFnAutoGetTime, rc);
  sysTimeDebug("swSntpSetAutoGetTime: 0x%08x\n", code);
  return code;
}

int swSysTimeStopTimers(uint32_t type) { return sysTimeQueueSend(static_cast<long>(type)); }

ConfigResultCode swSysTimeSetSntp() {
  const ConfigResultCode sent = swSntpSetAutoGetTime();
  if (!configResultIsSuccess(sent)) {
    const ConfigResultCode code = applyFailed(kFnSetSntp, static_cast<int>(configResultError(sent)));
    sysTimeDebug("swSysTimeSetSntp: 0x%08x\n", code);
    return code;
  }
  // An idle task finishes a synchronisation of both servers well within this wait.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  return gSyncState == SYNC_OK ? applyOk(kFnSetSntp) : applyFailed(kFnSetSntp, SYSTIME_ERR_SYNC);
}

void swSysTimeMngIpChange(void*, int) { swSysTimeSetSntp(); }

int swSntpGetPreferSrv(char* primary, char* backup) {
  SysTimeCfg cfg{};
  if (!configResultIsSuccess(ucSysTimeGetConfig(&cfg))) return -1;
  IpInt2Str(cfg.primaryNtpServer, primary);
  IpInt2Str(cfg.backupNtpServer, backup);
  return 0;
}

int swSysTimeGetSyncState() { return gSyncState; }

int sntpParseReply(const unsigned char* reply, size_t len, uint32_t server, uint32_t from, uint16_t fromPort,
                   uint32_t* seconds, uint32_t* nanoseconds) {
  // A short datagram would leave the transmit time to bytes it never carried.
  if (reply == nullptr || len < kPacketSize) return -1;
  if (from != server || fromPort != htons(kNtpPort)) return -1;
  const unsigned version = (reply[0] >> 3) & 7u;
  if ((reply[0] & 0x3f) == 0 || version == 0 || version >= 4) return -1;
  const uint32_t tx = readBe32(reply + 40);
  if (tx == 0) return -1;
  *seconds = tx - kNtpToUnix;  // modulo 2^32, as the era wraps
  *nanoseconds = static_cast<uint32_t>((uint64_t{readBe32(reply + 44)} * 1000000000u) >> 32);
  return 0;
}

int sntpQuery(const char* server, int timeout, uint32_t* seconds, uint32_t* nanoseconds) {
  if (server == nullptr) return -1;
  const in_addr_t addr = inet_addr(server);
  if (addr == INADDR_NONE) return -1;
  Socket s{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (bind(s.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return -1;

  std::array<unsigned char, kPacketSize> packet{};
  packet[0] = 0x0b;  // no leap warning, version 1, client
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = addr;
  to.sin_port = htons(kNtpPort);
  if (sendto(s.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    printf("sendto error: %d\n", errno);
    return -1;
  }
  pollfd p{s.fd, POLLIN, 0};
  const long long waitMs = timeout == -1 ? -1 : (timeout < 0 ? 0 : timeout / 60 * 1000LL);
  if (poll(&p, 1, static_cast<int>(std::min<long long>(waitMs, INT32_MAX))) <= 0) return -1;
  sockaddr_in from{};
  socklen_t fromLen = sizeof from;
  packet.fill(0);
  const ssize_t n = recvfrom(s.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
  if (n < 0) return -1;
  return sntpParseReply(packet.data(), static_cast<size_t>(n), addr, from.sin_addr.s_addr, from.sin_port, seconds,
                        nanoseconds);
}
