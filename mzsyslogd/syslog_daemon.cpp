// The log machinery: its start (syslogInit), the one receiver thread that
// takes every record off the log queue, and the five channels it feeds.
// Nothing here logs through syslogAdd: a record about delivery would be
// delivered again, and the only reader of the queue would feed itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mzsyslogd/syslog.h"
#include "mzsyslogd/syslog_mail.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"
#include "platform/rt/timer.h"

namespace {

// Connection key of the telnet-monitor channel (class 0).
const void* const kMonitorKey = reinterpret_cast<const void*>(uintptr_t{85});
constexpr int kFlashCheckSeconds = 3600;
constexpr int kMailCheckSeconds = 5;
// The queue holds this many records, so that a burst waits instead of being dropped.
constexpr unsigned long kQueueRecords = SYSLOG_RING_SIZE;

int gQueue = -1;

// The one place the log queue is opened: created 0660 when missing, and its
// limit raised to hold kQueueRecords bodies (refused: logged, and the
// kernel's default stays).
int queueOpen() {
  const int q = msgget(SYSLOG_QUEUE_KEY, IPC_CREAT | 0660);
  if (q < 0) return -1;
  struct msqid_ds ds{};
  if (msgctl(q, IPC_STAT, &ds) == 0 && ds.msg_qbytes < kQueueRecords * sizeof(SyslogEntry)) {
    ds.msg_qbytes = kQueueRecords * sizeof(SyslogEntry);
    if (msgctl(q, IPC_SET, &ds) != 0) syslogDiag("msg_queue size not raised: %s", strerror(errno));
  }
  return q;
}

void* receiveTask(void*) {
  int q = gQueue;
  for (;;) {
    SyslogQueueMsg m;
    // MSG_NOERROR: a longer message is cut and taken off, never left at the head.
    const ssize_t n = msgrcv(q, &m, sizeof m.body, 0, MSG_NOERROR);
    if (n >= 0) {
      syslogHandleMessage(&m.body, static_cast<size_t>(n));
      continue;
    }
    // Interrupted: open it again at once. Removed or unusable: open it again
    // (created anew when missing) a second later, so a broken queue never spins.
    if (errno != EINTR) sleep(1);
    if (const int again = queueOpen(); again >= 0) q = again;
  }
  return nullptr;
}

bool filterPasses(uint8_t status, uint8_t module, uint8_t level, const SyslogEntry& e) {
  return status == 1 && logFilterPasses(module, level, logIdModule(e.logId), logIdSeverity(e.logId));
}

// The channel's switch and filter in a copy of the global record.
bool channelPasses(const SyslogGlobalCfg& g, int channel, const SyslogEntry& e) {
  if (g.enable == 0) return false;
  switch (channel) {
    case SYSLOG_CH_BUFFER: return filterPasses(g.buffer, g.bufferModule, g.bufferLevel, e);
    case SYSLOG_CH_FLASH: return filterPasses(g.flash, g.flashModule, g.flashLevel, e);
    case SYSLOG_CH_SERVERS: return g.servers == 1;
    case SYSLOG_CH_CONSOLE: return filterPasses(g.console, g.consoleModule, g.consoleLevel, e);
    case SYSLOG_CH_MONITOR: return filterPasses(g.monitor, g.monitorModule, g.monitorLevel, e);
    default: return false;
  }
}

// One connected UDP socket per server: the kernel picks the source address
// once, and the datagram names it.
struct ServerSocket {
  int fd = -1;
  char address[SYSLOG_ADDR_LEN] = {};
  int port = 0;
  char host[INET_ADDRSTRLEN] = {};
};

std::mutex gServerLock;  // the receiver, and a test or benchmark calling in beside it
std::array<ServerSocket, SYSLOG_SERVER_NUM> gServers;

void closeServer(ServerSocket& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
}

// The socket for `cfg`, made again when its address or port changed; false
// when it cannot be made now (the next record tries again).
bool connectServer(ServerSocket& s, const SyslogServerCfg& cfg) {
  if (s.fd >= 0 && s.port == cfg.port && strncmp(s.address, cfg.address, sizeof s.address) == 0) return true;
  closeServer(s);
  struct sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(cfg.port));
  char address[SYSLOG_ADDR_LEN];
  snprintf(address, sizeof address, "%.*s", static_cast<int>(strnlen(cfg.address, sizeof cfg.address)),
           cfg.address);
  if (inet_pton(AF_INET, address, &to.sin_addr) != 1) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct sockaddr_in self{};
  socklen_t len = sizeof self;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
      inet_ntop(AF_INET, &self.sin_addr, s.host, sizeof s.host) == nullptr) {
    close(fd);
    return false;
  }
  s.fd = fd;
  s.port = cfg.port;
  memcpy(s.address, address, sizeof s.address);
  return true;
}

void deliver(const SyslogEntry& e, const char* line) {
  SyslogGlobalCfg g;
  if (syslogGlobalCfgRead(&g) != 0) return;
  if (channelPasses(g, SYSLOG_CH_CONSOLE, e)) syslogConsoleOut(line);
  if (channelPasses(g, SYSLOG_CH_MONITOR, e)) syslogMonitorOut(line);
  if (channelPasses(g, SYSLOG_CH_BUFFER, e)) syslogBufAdd(&e);
  if (channelPasses(g, SYSLOG_CH_SERVERS, e)) syslogSendToServers(&e);
  if (channelPasses(g, SYSLOG_CH_FLASH, e)) {
    syslogFlashAdd(line, 1);
    if (g.flashPeriod == 0) syslogFlashWriteBack();
  }
}

}  // namespace

int syslogInit() {
  uint32_t includeLog = 0;
  if (getIncludeLog(&includeLog) != 1 || includeLog == 0) return 0;
  imi_add_conn_env(0, kMonitorKey);
  if (syslogRingLockCreate() != 0 || syslogFlashLockCreate() != 0) {
    syslogDiag("semaphore create failed!");
    return -1;
  }
  if (syslogFlashInit() != 0) {
    syslogDiag("pFlashLogCache create failed!");
    return -1;
  }
  if (syslogRingInit() != 0) {
    syslogDiag("logEntryBuf SYSLOG_ALLOC error.");
    syslogDiag("mem init error!");
    return -1;
  }
  gQueue = queueOpen();
  if (gQueue < 0) {
    syslogDiag("msg_queue create failed!");
    return -1;
  }
  pthread_t thread;
  if (pthread_create(&thread, nullptr, receiveTask, nullptr) != 0) {
    syslogDiag("syslog task create failed!");
    return -1;
  }
  pthread_detach(thread);
  syslogMailTimerReset();
  if (timer_init() == 0 && (add_timer(kFlashCheckSeconds, syslogFlashPeriodicCheck, nullptr, -1) < 0 ||
                            add_timer(kMailCheckSeconds, syslogAutoMailCheck, nullptr, -1) < 0)) {
    syslogDiag("Fatal error:syslogInit,add timer error.");
    return -1;
  }
  return 0;
}

int syslogFilterMatch(int channel, const SyslogEntry* entry) {
  SyslogGlobalCfg g;
  if (entry == nullptr || syslogGlobalCfgRead(&g) != 0) return 0;
  return channelPasses(g, channel, *entry) ? 1 : 0;
}

void syslogConsoleOut(const char* line) {
  if (line) fputs(line, stdout);
}

void syslogMonitorOut(const char* line) {
  if (line == nullptr) return;
  imi_param_t block;
  imi_param_clear(&block);
  if (imi_param_set_str(&block, "loginfo", line) != 0) return;
  imi_execute(kMonitorKey, 0, IMI_PROC_CLI, "imi_cli_log_to_all_telnet", &block);
}

void syslogSendToServers(const SyslogEntry* entry) {
  if (entry == nullptr) return;
  std::lock_guard lock(gServerLock);
  for (int i = 0; i < SYSLOG_SERVER_NUM; ++i) {
    SyslogServerCfg cfg;
    ServerSocket& s = gServers[static_cast<size_t>(i)];
    // Without the log-server feature every read fails: no servers, no log.
    if (!configResultIsSuccess(syslogServerCfgGet(i + 1, &cfg)) || cfg.enabled != 1 || cfg.port < 1 ||
        cfg.port > 65535) {
      closeServer(s);
      continue;
    }
    if (!filterPasses(cfg.enabled, cfg.module, cfg.level, *entry) || !connectServer(s, cfg)) continue;
    char datagram[SYSLOG_LINE_LEN];
    if (syslogFormatRemote(entry, s.host, datagram) != 0) continue;
    const size_t len = strlen(datagram);
    ssize_t sent = send(s.fd, datagram, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A connected socket reports an earlier ICMP refusal instead of sending; once.
    if (sent < 0 && errno == ECONNREFUSED) sent = send(s.fd, datagram, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A lost datagram is the protocol's; a broken socket is made again next time.
    if (sent < 0 && errno != EAGAIN && errno != ECONNREFUSED) closeServer(s);
  }
}

void syslogHandleMessage(const void* body, size_t len) {
  // A short body is no record; a longer one was cut to the record by the queue.
  if (body == nullptr || len < sizeof(SyslogEntry)) return;
  SyslogEntry e;
  memcpy(&e, body, sizeof e);
  e.time[sizeof e.time - 1] = '\0';
  e.message[sizeof e.message - 1] = '\0';
  e.second[sizeof e.second - 1] = '\0';
  if (e.kind == SYSLOG_KIND_MAIL_NOW) {
    syslogMailJob();
  } else if (e.kind == SYSLOG_KIND_RECORD) {
    char line[SYSLOG_LINE_LEN] = {};
    syslogFormatLine(&e, line);
    deliver(e, line);
  }
}
