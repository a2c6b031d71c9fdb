// The chipset state's lock holds across threads and processes at once: readers
// in threads of two processes never see a writer's half-made change, whichever
// process or thread the writer runs in.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/wldrv/wlsim_fixture.h"

namespace {

// The writer keeps bsThreshold == bsGap; it writes them apart, with a yield
// between, so a reader that is not excluded sees them differ.
constexpr int kReadsPerThread = 4000;
constexpr long kWritesGuard = 5'000'000;  // hang guard only: writers stop on the flag

// Writes until the readers raise bsEnable; gives the number of writes.
long writeUntilStopped(int32_t base) {
  long n = 0;
  bool stop = false;
  while (!stop && n < kWritesGuard) {
    wlsim::withState(true, [&](wlsim::State& s) {
      stop = s.bsEnable != 0;
      if (stop) return;
      s.bsThreshold = base + static_cast<int32_t>(n);
      sched_yield();
      s.bsGap = base + static_cast<int32_t>(n);
    });
    ++n;
  }
  return n;
}

// Reads `count` times in each of `threads` threads; gives the torn reads.
long readTorn(int threads, int count) {
  std::atomic<long> torn{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = 0; i < count; ++i)
        wlsim::withState(false, [&](wlsim::State& s) {
          int32_t gap = s.bsGap;
          sched_yield();
          if (s.bsThreshold != gap) ++torn;
        });
    });
  for (std::thread& t : pool) t.join();
  return torn;
}

using StateLock = WlsimTest;

TEST_F(StateLock, ReadersInThreadsAndProcessesSeeNoHalfWrittenState) {
  std::vector<pid_t> kids;
  // Two writer processes and one process of reader threads, forked before this
  // process starts threads of its own.
  for (int32_t base : {1'000'000, 2'000'000}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(writeUntilStopped(base) > 0 ? 0 : 3);
    kids.push_back(pid);
  }
  pid_t readerKid = fork();
  ASSERT_GE(readerKid, 0);
  if (readerKid == 0) _exit(readTorn(3, kReadsPerThread) == 0 ? 0 : 4);

  std::thread writer([] { writeUntilStopped(3'000'000); });
  long torn = readTorn(3, kReadsPerThread);
  // The reader process is done when it exits; then the writers may stop.
  int status = -1;
  ASSERT_EQ(waitpid(readerKid, &status, 0), readerKid);
  ASSERT_TRUE(wlsim::withState(true, [](wlsim::State& s) { s.bsEnable = 1; }));
  writer.join();
  EXPECT_EQ(torn, 0) << "reads of this process saw a half-made write";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader process saw a half-made write";
  for (pid_t pid : kids) {
    int st = -1;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "writer " << pid;
  }
  bool same = false;
  ASSERT_TRUE(wlsim::withState(false, [&](wlsim::State& s) { same = s.bsThreshold == s.bsGap; }));
  EXPECT_TRUE(same);
}

}  // namespace
