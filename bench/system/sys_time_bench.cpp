// Local-time calls per second from 1 and 8 threads, with a zone and the USA DST
// rule on and the device clock set away from the host's, against the floor of a
// clock read plus gmtime_r measured in the same run. Prints the figures and the
// ratio; the device clock is a temporary file, so it runs on the host.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/system/sys_time.h"
#include "platform/rt/devclock.h"

namespace {

constexpr int kCallsPerThread = 2'000'000;

template <typename Fn>
double callsPerSecond(int threads, Fn fn) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      struct tm t;
      for (int n = 0; n < kCallsPerThread; ++n) fn(&t);
    });
  while (ready.load() < threads) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go.store(true);
  for (auto& th : pool) th.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return threads * static_cast<double>(kCallsPerThread) / secs;
}

void floorCall(struct tm* out) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  gmtime_r(&ts.tv_sec, out);
}

void localCall(struct tm* out) { swSysTimeGetLocalTime(out); }

}  // namespace

// --local-only skips the floor, so that `strace -c` shows the local-time path alone.
int main(int argc, char** argv) {
  const bool localOnly = argc > 1 && std::string(argv[1]) == "--local-only";
  char path[] = "/tmp/sys_time_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  close(fd);
  setenv("AP_DEVCLOCK_FILE", path, 1);
  setenv("TZ", "UTC", 1);
  tzset();
  if (!configResultIsSuccess(ucSysTimeInit())) return 1;
  const struct timespec summer{1435752000, 0};  // 2015-07-01 12:00 UTC: DST in force
  devClockSet(&summer);
  SysTimeCfg cfg;
  ucSysTimeGetConfig(&cfg);
  cfg.zoneMinutes = -300;
  cfg.dstEnable = 1;
  cfg.dst = *swSysTimeGetPredefinedDst(0);
  ucSysTimeSetConfig(&cfg);

  printf("%-8s %16s %16s %8s\n", "threads", "floor calls/s", "local calls/s", "ratio");
  for (int threads : {1, 8}) {
    const double f = localOnly ? 0 : callsPerSecond(threads, floorCall);
    const double l = callsPerSecond(threads, localCall);
    printf("%-8d %16.0f %16.0f %8.2f\n", threads, f, l, f / l);
  }
  unlink(path);
  return 0;
}
