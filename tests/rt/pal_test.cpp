/*
 * Exercises the wrappers for memory, mutexes, semaphores and threads in normal use and in failure.
 * Two hooks make the next N allocations or mutex creations fail; the count lives on between calls,
 * so a test uses up what it asked for before it goes on. Blocking is checked with a second thread,
 * and the thread test gets its results back through two atomic globals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/rt/pal.h"

TEST(PalAlloc, FailHookFailsExactlyTheNextN) {
  pal_test_fail_next_allocs(2);
  EXPECT_EQ(pal_alloc(16, "t"), nullptr);
  // Both allocators draw on the same count, so these two calls use it up.
  EXPECT_EQ(pal_calloc(4, 4, "t"), nullptr);
  void* p = pal_alloc(16, "t");
  ASSERT_NE(p, nullptr);
  pal_free(p, "t");
  pal_test_fail_next_allocs(0);
}

TEST(PalAlloc, CallocZeroesAndRefusesOverflow) {
  auto* p = static_cast<unsigned char*>(pal_calloc(100, 3, "t"));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0);
  pal_free(p, "t");
  EXPECT_EQ(pal_calloc(SIZE_MAX / 2, 4, "t"), nullptr);
  // A size of 0 gives nullptr, where malloc may return a pointer.
  EXPECT_EQ(pal_alloc(0, "t"), nullptr);
  pal_free(nullptr, "t");  // harmless
}

TEST(PalMutex, RecursiveNamedAndFailable) {
  pal_mutex_t m = pal_mutex_create("ucTest_mutex");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pal_mutex_take_mz_debug(m, __FILE__, __LINE__), 0);
  EXPECT_EQ(pal_mutex_take_mz_debug(m, __FILE__, __LINE__), 0);  // a store calling its own getter

  std::atomic<bool> got{false};
  std::thread other([&] {
    pal_mutex_take_mz_debug(m, __FILE__, __LINE__);
    got = true;
    pal_mutex_give_mz_debug(m, __FILE__, __LINE__);
  });
  // Gives the other thread time to try the lock. If it starts late the check below still passes,
  // so a slow machine cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  // The mutex was taken twice, so the first give only lowers the depth and the second lets the
  // other thread in.
  EXPECT_EQ(pal_mutex_give_mz_debug(m, __FILE__, __LINE__), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load()) << "still held once";
  EXPECT_EQ(pal_mutex_give_mz_debug(m, __FILE__, __LINE__), 0);
  other.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(pal_mutex_give_mz_debug(m, __FILE__, __LINE__), -1) << "not held";
  pal_mutex_destroy(m);

  EXPECT_EQ(pal_mutex_take_mz_debug(nullptr, __FILE__, __LINE__), -1);
  EXPECT_EQ(pal_mutex_give_mz_debug(nullptr, __FILE__, __LINE__), -1);
  pal_test_fail_next_mutexes(1);
  EXPECT_EQ(pal_mutex_create("cfg mutex"), nullptr);
  pal_mutex_t again = pal_mutex_create("cfg mutex");
  EXPECT_NE(again, nullptr);
  pal_mutex_destroy(again);
}

TEST(PalSem, CountsAndTimesOut) {
  pal_sem_t s = pal_sem_create("netif", 0, 1);  // a lock that starts free
  ASSERT_NE(s, nullptr);
  // A timeout of -1 waits without limit, and 0, used further down, only tries.
  EXPECT_EQ(pal_sem_take(s, -1), 0);
  // The wait runs on the monotonic clock: it may end late on a loaded machine, never early.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pal_sem_take(s, 50), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pal_sem_give(s);
  });
  EXPECT_EQ(pal_sem_take(s, 60000), 0);  // the limit only stops a hang
  giver.join();
  EXPECT_EQ(pal_sem_take(s, 0), -1);
  pal_sem_destroy(s);
  EXPECT_EQ(pal_sem_take(nullptr, 0), -1);
  EXPECT_EQ(pal_sem_give(nullptr), -1);
  EXPECT_EQ(pal_sem_create("bad", -1), nullptr);
}

namespace {
std::atomic<int> gRan{0};
std::atomic<uint64_t> gSelf{0};
void* body(void* arg) {
  // Deep enough that a 4 KiB stack taken literally would overflow.
  volatile char big[32 * 1024];
  // Writes to all 32 KiB, so the stack is really used and not just reserved.
  memset(const_cast<char*>(big), 1, sizeof big);
  // Stored before gRan, because the test waits for gRan alone and then reads both.
  gSelf = pal_thread_self();
  // 41 from the argument plus the 1 read back from the buffer gives 42, and a value other than 0
  // tells the test that the thread has run.
  gRan = *static_cast<int*>(arg) + big[100];
  return nullptr;
}
}  // namespace

TEST(PalThread, SmallStacksAreRaisedAndTheThreadRuns) {
  // Static, so that it still exists if the wait below gives up before the thread has read it.
  static int arg = 41;
  ASSERT_EQ(pal_thread_create("rssiFilterTask", 4096, 180, body, &arg), 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard only
  while (gRan.load() == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(gRan.load(), 42);
  EXPECT_NE(gSelf.load(), pal_thread_self());
  EXPECT_EQ(pal_thread_create("none", 4096, 0, nullptr, nullptr), -1);
}
