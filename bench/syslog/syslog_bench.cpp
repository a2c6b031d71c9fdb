// Records per second from the log queue through the receiver, each next to a
// floor of the same run, inside a device:
//   apdev run --build BUILD --fresh -- BUILD/bench/syslog/syslog_bench
// This process runs the daemon's receiver (syslogInit) on the device's queue.
//   Queue floor        bare msgsnd/msgrcv of 460-byte bodies between two threads
//   ToRing             the receiver, factory channels (ring only)
//   UdpFloor           bare connected-UDP send/recv of the same datagrams
//   ToOneServer        the receiver, ring and one remote server
//   RsyslogFloor       rsyslogd's intake of the same datagrams (imudp to a file)
//   ToRsyslog          the receiver, ring and rsyslogd as the one remote server
//   ReplaceFloor       one atomic replace of a 128 KB file in the flash log's folder
//   FlashPeriod0       the receiver, flash on at period 0 (a replace per record)
// The "lost" counter says how many records or datagrams never arrived.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "mzsyslogd/syslog.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"

namespace {

constexpr int kBatch = 1000;  // below the queue's 1024 records
constexpr int kFlashBatch = 50;
constexpr const char* kServerAddr = "10.77.0.2";
constexpr int kServerPort = 5514;
constexpr int kFloorPort = 5515;
constexpr int kRsyslogPort = 5516;

SyslogQueueMsg record() {
  SyslogQueueMsg m{};
  m.mtype = 1;
  m.body.kind = SYSLOG_KIND_RECORD;
  m.body.logId = logIdMake(LOG_SEV_INFO, 0x0d, 17);
  snprintf(m.body.time, sizeof m.body.time, "2026-01-02 03:04:05");
  snprintf(m.body.message, sizeof m.body.message, "Enabled ssid bench-%d.", 42);
  return m;
}

// Waits until `done` holds; false after a minute (a hang guard, counted as loss).
template <typename F>
bool waitUntil(F done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

int daemonQueue() {
  static const int q = [] {
    if (!ap_in_device()) {
      fprintf(stderr, "syslog_bench: run it inside a device (apdev run --fresh -- syslog_bench)\n");
      exit(2);
    }
    if (system((std::string("ip link set lo up && ip addr add ") + kServerAddr + "/32 dev lo").c_str()) != 0)
      exit(2);
    if (syslogModuleInit() != 0 || syslogInit() != 0) exit(2);
    return msgget(SYSLOG_QUEUE_KEY, 0);
  }();
  return q;
}

// A UDP listener on the test address that counts what it receives.
struct Listener {
  int fd;
  std::atomic<long> received{0};
  std::thread t;
  explicit Listener(int port) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int room = 16 << 20;  // a whole batch fits, so the floor loses nothing to the buffer
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kServerAddr, &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) exit(2);
    t = std::thread([this] {
      char buf[512];
      while (recv(fd, buf, sizeof buf, 0) > 0) ++received;
    });
    t.detach();
  }
};

// A connected UDP socket to the test address, and the datagram of record().
struct UdpSender {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  char datagram[SYSLOG_LINE_LEN] = {};
  size_t len = 0;
  explicit UdpSender(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kServerAddr, &to.sin_addr);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const SyslogQueueMsg m = record();
    syslogFormatRemote(&m.body, kServerAddr, datagram);
    len = strlen(datagram);
  }
  ~UdpSender() { close(fd); }
  void send(int n) const {
    for (int i = 0; i < n; ++i) ::send(fd, datagram, len, 0);
  }
};

// rsyslogd on the test address, writing each datagram as it came as one line.
// Every datagram has the same length, so the file's size counts them.
struct Rsyslog {
  const std::string dir = "/tmp/rsyslog-bench";
  const std::string out = dir + "/raw.log";
  size_t lineLen = UdpSender(kRsyslogPort).len + 1;
  bool ok = false;
  Rsyslog() {
    mkdir(dir.c_str(), 0700);
    FILE* f = fopen((dir + "/rsyslog.conf").c_str(), "w");
    if (f == nullptr) return;
    fprintf(f,
            "global(workDirectory=\"%s\")\n"
            "module(load=\"imudp\")\n"
            "input(type=\"imudp\" address=\"%s\" port=\"%d\" rcvbufSize=\"16m\")\n"
            "template(name=\"raw\" type=\"string\" string=\"%%rawmsg%%\\n\")\n"
            "*.* action(type=\"omfile\" file=\"%s\" template=\"raw\")\n",
            dir.c_str(), kServerAddr, kRsyslogPort, out.c_str());
    fclose(f);
    const std::string cmd = "rsyslogd -n -f " + dir + "/rsyslog.conf -i " + dir + "/pid >" + dir + "/log 2>&1 &";
    if (system(cmd.c_str()) != 0) return;
    // Ready once a probe has come through.
    UdpSender probe(kRsyslogPort);
    ok = waitUntil([&] {
      probe.send(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return taken() > 0;
    });
  }
  long taken() const {
    struct stat st{};
    return stat(out.c_str(), &st) == 0 ? static_cast<long>(static_cast<size_t>(st.st_size) / lineLen) : 0;
  }
};

Rsyslog& rsyslog() {
  static Rsyslog r;
  return r;
}

void sendBatch(int q, int n) {
  SyslogQueueMsg m = record();
  for (int i = 0; i < n; ++i) msgsnd(q, &m, sizeof m.body, 0);
}

void report(benchmark::State& state, int perIteration, long lost) {
  state.SetItemsProcessed(state.iterations() * perIteration);
  state.counters["lost"] = static_cast<double>(lost);
}

void BM_QueueFloor(benchmark::State& state) {
  daemonQueue();
  const int q = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  std::atomic<long> got{0};
  std::thread reader([&] {
    SyslogQueueMsg m;
    while (msgrcv(q, &m, sizeof m.body, 0, MSG_NOERROR) >= 0) ++got;
  });
  long lost = 0;
  for (auto _ : state) {
    const long want = got + kBatch;
    sendBatch(q, kBatch);
    if (!waitUntil([&] { return got >= want; })) lost += want - got;
  }
  msgctl(q, IPC_RMID, nullptr);  // ends the reader
  reader.join();
  report(state, kBatch, lost);
}
BENCHMARK(BM_QueueFloor)->UseRealTime();

void BM_ToRing(benchmark::State& state) {
  const int q = daemonQueue();
  long lost = 0;
  for (auto _ : state) {
    state.PauseTiming();
    syslogBufClear();
    state.ResumeTiming();
    sendBatch(q, kBatch);
    if (!waitUntil([] { return syslogBufCount() >= kBatch; })) lost += kBatch - syslogBufCount();
  }
  report(state, kBatch, lost);
}
BENCHMARK(BM_ToRing)->UseRealTime();

// Bare datagrams to `port`; `received` counts what arrived there.
template <typename Count>
void udpFloor(benchmark::State& state, int port, Count received) {
  const UdpSender sender(port);
  long lost = 0;
  for (auto _ : state) {
    const long want = received() + kBatch;
    sender.send(kBatch);
    if (!waitUntil([&] { return received() >= want; })) lost += want - received();
  }
  report(state, kBatch, lost);
}

void BM_UdpFloor(benchmark::State& state) {
  daemonQueue();
  static Listener listener(kFloorPort);
  udpFloor(state, kFloorPort, [] { return listener.received.load(); });
}
BENCHMARK(BM_UdpFloor)->UseRealTime();

// The receiver with server 1 at `port`; `received` counts what arrived there.
template <typename Count>
void toServer(benchmark::State& state, int port, Count received) {
  const int q = daemonQueue();
  SyslogServerCfg server{1, {}, port, LOG_MODULE_ALL, 7};
  snprintf(server.address, sizeof server.address, "%s", kServerAddr);
  if (!configResultIsSuccess(syslogServerCfgSet(1, &server))) {
    state.SkipWithError("server not stored (no log-server feature?)");
    return;
  }
  long lost = 0;
  for (auto _ : state) {
    const long want = received() + kBatch;
    sendBatch(q, kBatch);
    if (!waitUntil([&] { return received() >= want; })) lost += want - received();
  }
  server.enabled = 0;
  syslogServerCfgSet(1, &server);
  report(state, kBatch, lost);
}

void BM_ToOneServer(benchmark::State& state) {
  static Listener listener(kServerPort);
  toServer(state, kServerPort, [] { return listener.received.load(); });
}
BENCHMARK(BM_ToOneServer)->UseRealTime();

bool rsyslogReady(benchmark::State& state) {
  daemonQueue();
  if (!rsyslog().ok) state.SkipWithError("rsyslogd did not start");
  return rsyslog().ok;
}

void BM_RsyslogFloor(benchmark::State& state) {
  if (rsyslogReady(state)) udpFloor(state, kRsyslogPort, [] { return rsyslog().taken(); });
}
BENCHMARK(BM_RsyslogFloor)->UseRealTime();

void BM_ToRsyslog(benchmark::State& state) {
  if (rsyslogReady(state)) toServer(state, kRsyslogPort, [] { return rsyslog().taken(); });
}
BENCHMARK(BM_ToRsyslog)->UseRealTime();

void BM_ReplaceFloor(benchmark::State& state) {
  daemonQueue();
  const std::string image(SYSLOG_FLASH_SIZE, 'x');
  const std::string path = std::string(SYSLOG_FLASH_FILE) + ".bench";
  for (auto _ : state)
    if (!replaceFileAtomic(path.c_str(), image)) state.SkipWithError("replace failed");
  unlink(path.c_str());
  report(state, 1, 0);
}
BENCHMARK(BM_ReplaceFloor)->UseRealTime();

void BM_FlashPeriod0(benchmark::State& state) {
  const int q = daemonQueue();
  SyslogFlashCfg flash{1, LOG_MODULE_ALL, 7, 0};
  if (!configResultIsSuccess(syslogFlashCfgSet(&flash))) {
    state.SkipWithError("flash settings refused");
    return;
  }
  long lost = 0;
  for (auto _ : state) {
    state.PauseTiming();
    syslogBufClear();
    state.ResumeTiming();
    // One more record: its ring append comes after the last one's write-back.
    sendBatch(q, kFlashBatch + 1);
    if (!waitUntil([] { return syslogBufCount() >= kFlashBatch + 1; }))
      lost += kFlashBatch + 1 - syslogBufCount();
  }
  flash.status = 0;
  syslogFlashCfgSet(&flash);
  report(state, kFlashBatch, lost);
}
BENCHMARK(BM_FlashPeriod0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
