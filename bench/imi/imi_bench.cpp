// Round trip and throughput of IMI calls between two processes, next to the
// floor: a bare Unix-socket ping-pong with the same message sizes.
//   imi_bench [calls per measurement, default 20000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/imi/imi.h"
#include "platform/imi/imi_wire.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kServer = 50;
constexpr char kEmpty[] = "bench_empty";
constexpr char kPrints[] = "bench_prints";
// The floor sends as many bytes as these parts of a call to kEmpty add up to, so the two paths are
// compared at equal size. The name counts without its terminating zero: sizeof kEmpty is 12, so it
// adds 11.
constexpr size_t kRequest = sizeof(imi_wire::MsgHead) + sizeof(imi_wire::CallHead) + sizeof kEmpty - 1 + IMI_PARAM_BLOCK_SIZE;
constexpr size_t kReply = sizeof(imi_wire::MsgHead) + sizeof(int32_t);

// Set in main before the forks, so both server processes inherit the value; floor_addr builds the
// same path on the client and the server side from it.
std::string g_dir;

int bench_empty(imi_conn_env*, imi_param_t*) { return 0; }
int bench_prints(imi_conn_env* env, imi_param_t* p) {
  int32_t n = 0;
  imi_param_get_int(p, "count", &n);
  for (int i = 0; i < n; ++i) imi_print(env, "interface dot11radio 1/0/1 channel 6\r\n");
  return n;
}

// Runs `body` in a child that ends with this process; waits for its "ready".
pid_t spawn(const std::function<void(int readyFd)>& body) {
  // The child reports readiness by writing one byte into this pipe, and the parent blocks on the
  // read until then. A client that starts after spawn returns therefore finds the server
  // listening.
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    body(fds[1]);
    // _exit skips the exit handlers and stdio buffers the child copied from its parent, which
    // would otherwise run or be flushed twice.
    _exit(0);
  }
  // The parent must drop its own write end. If the child dies before it is ready, or fork fails,
  // the read then meets end of file and reports the failure instead of blocking for ever.
  close(fds[1]);
  char c;
  if (read(fds[0], &c, 1) != 1) {
    std::fprintf(stderr, "server did not start\n");
    std::exit(1);
  }
  close(fds[0]);
  return pid;
}

sockaddr_un floor_addr() {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s/floor.sock", g_dir.c_str());
  return sa;
}

bool read_n(int fd, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, buf + got, 16384);
    // Zero means the peer closed the connection. This is how a floor server thread learns that its
    // client is gone and ends.
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

void floor_server(int readyFd) {
  sockaddr_un sa = floor_addr();
  int ls = socket(AF_UNIX, SOCK_STREAM, 0);
  if (bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(ls, 64) != 0) _exit(1);
  (void)!write(readyFd, "r", 1);
  for (;;) {
    int c = accept(ls, nullptr, nullptr);
    if (c < 0) continue;
    // The descriptor is captured by value, since c belongs to one pass of the accept loop while
    // the detached thread lives as long as its connection.
    std::thread([c] {
      std::vector<unsigned char> buf(16384);
      unsigned char reply[kReply] = {};
      while (read_n(c, buf.data(), kRequest))
        if (send(c, reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply)) break;
      close(c);
    }).detach();
  }
}

void imi_server(int readyFd) {
  if (imi_process_init(
          [] {
            imi_function_register(1, kEmpty, bench_empty);
            imi_function_register(1, kPrints, bench_prints);
          },
          nullptr, kServer) != 0)
    _exit(1);
  (void)!write(readyFd, "r", 1);
  // The main thread has nothing left to do but must not return, as spawn would then end the
  // process; main stops it with SIGKILL.
  for (;;) pause();
}

// One round trip on this thread's connection.
struct FloorClient {
  int fd;
  std::vector<unsigned char> req = std::vector<unsigned char>(kRequest, 1), buf = std::vector<unsigned char>(16384);
  FloorClient() {
    sockaddr_un sa = floor_addr();
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) std::exit(1);
  }
  ~FloorClient() { close(fd); }
  void once() {
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size()) || !read_n(fd, buf.data(), kReply))
      std::exit(1);
  }
};

// The calls pass the address of this variable as their key; its value is not used here.
int g_key;
void imi_once() {
  imi_param_t p;
  imi_param_clear(&p);
  if (imi_execute(&g_key, 0, kServer, kEmpty, &p) != 0) {
    std::fprintf(stderr, "call failed\n");
    std::exit(1);
  }
}

struct Latency {
  double median, p99;
};

Latency latency(const std::function<void()>& once, int n) {
  // A tenth of the calls run untimed first, so connection set-up and cold caches stay out of the
  // samples.
  for (int i = 0; i < n / 10; ++i) once();
  std::vector<double> us(static_cast<size_t>(n));
  for (auto& v : us) {
    auto t0 = Clock::now();
    once();
    v = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  }
  std::sort(us.begin(), us.end());
  // Both figures are picked by index from the sorted samples: with n = 20000 the median is
  // us[10000] and p99 is us[19800]. n must be at least 1; main passes no less than 100.
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

// Calls per second with `threads` threads, each doing `n` calls on its own connection.
template <typename MakeOnce>
double throughput(int threads, int n, MakeOnce make) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> ts;
  std::vector<double> secs(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] {
      // make runs inside the thread, so a floor client connects here and belongs to this thread
      // alone. Connecting and warming up both come before ready is raised, which keeps them out of
      // the timed part.
      auto once = make();
      for (int i = 0; i < n / 10; ++i) once();
      ++ready;
      while (!go) std::this_thread::yield();
      auto t0 = Clock::now();
      for (int i = 0; i < n; ++i) once();
      secs[size_t(t)] = std::chrono::duration<double>(Clock::now() - t0).count();
    });
  while (ready < threads) std::this_thread::yield();
  // Released only when all threads are warm, so that they load the server together from the first
  // timed call.
  go = true;
  for (auto& t : ts) t.join();
  // The slowest thread sets the time: 8 threads of 20000 calls with a slowest time of 0.5 s give
  // 320000 calls/s.
  return threads * double(n) / *std::max_element(secs.begin(), secs.end());
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (n < 100) n = 100;
  char tmpl[] = "/tmp/imi-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  setenv("AP_IMI_DIR", (g_dir + "/imi").c_str(), 1);
  pid_t fl = spawn(floor_server);
  pid_t srv = spawn(imi_server);

  std::printf("message sizes: call %zu bytes, reply %zu bytes; %d calls a measurement\n", kRequest, kReply, n);
  FloorClient fc;
  Latency fLat = latency([&] { fc.once(); }, n);
  Latency iLat = latency(imi_once, n);
  std::printf("round trip     floor: median %7.2f us  p99 %7.2f us\n", fLat.median, fLat.p99);
  std::printf("round trip     imi:   median %7.2f us  p99 %7.2f us   ratio median %.2fx  p99 %.2fx\n", iLat.median,
              iLat.p99, iLat.median / fLat.median, iLat.p99 / fLat.p99);

  for (int threads : {1, 8}) {
    double f = throughput(threads, n, [] {
      // The returned callable is copied around, and a copied FloorClient would close the same
      // descriptor twice. The shared pointer leaves one owner, which closes the connection when
      // the thread's callable goes.
      auto c = std::make_shared<FloorClient>();
      return [c] { c->once(); };
    });
    double i = throughput(threads, n, [] { return imi_once; });
    std::printf("%d thread(s)   floor: %9.0f calls/s  imi: %9.0f calls/s   imi/floor %.2f\n", threads, f, i, i / f);
  }

  // Prints stream without a round trip each.
  for (int count : {10, 1000}) {
    imi_param_t p;
    imi_param_clear(&p);
    imi_param_set_int(&p, "count", count);
    // Fewer calls for more prints keeps the total near n: 20000 gives 2000 calls of 10 prints or
    // 20 calls of 1000. At least ten calls are averaged.
    int calls = std::max(10, n / count);
    auto t0 = Clock::now();
    for (int k = 0; k < calls; ++k)
      if (imi_execute(&g_key, 0, kServer, kPrints, &p) != count) return 1;
    double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / calls;
    std::printf("call with %4d prints: %9.1f us (%.2f us a print)\n", count, us, us / count);
  }

  // No server is started under number 59, so this times the failure path; the result is dropped
  // because an error is the expected answer.
  Latency gone = latency([] { imi_execute(&g_key, 0, 59, kEmpty, nullptr); }, 1000);
  std::printf("call to a process not running: median %.2f us  p99 %.2f us\n", gone.median, gone.p99);

  kill(fl, SIGKILL);
  kill(srv, SIGKILL);
  waitpid(fl, nullptr, 0);
  waitpid(srv, nullptr, 0);
  std::filesystem::remove_all(g_dir);
  return 0;
}
