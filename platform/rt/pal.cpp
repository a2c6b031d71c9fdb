/*
 * Builds the runtime's memory, locks, semaphores and threads on malloc and pthreads. Memory blocks
 * carry a hidden header in front of the caller's pointer, so what pal_alloc or pal_calloc returns
 * has to go back through pal_free. Mutexes and semaphores are heap objects handed out as opaque
 * pointers, and thread start data passes from the creator to the new thread. Two atomic counters,
 * set by the test hooks, make the next allocations or mutex creations return nullptr.
 */
#include "platform/rt/pal.h"

#include <limits.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<int> gFailAllocs{0};
std::atomic<int> gFailMutexes{0};

// Takes one from a fail-next counter; true when this call must fail.
bool takeFailure(std::atomic<int>& counter) {
  // A failed exchange reloads n, so the loop retries with the current count and stops at 0. With
  // the counter at 1 and two threads here, one gets true and the other false, and the counter does
  // not go below 0.
  int n = counter.load();
  while (n > 0)
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

// Every block starts with this header so that pal_free can refuse a foreign pointer.
struct alignas(16) BlockHeader {
  uint64_t magic;
  size_t size;
};
constexpr uint64_t kLiveMagic = 0x70616c416c6c6f63ull;  // "palAlloc"
constexpr uint64_t kFreedMagic = 0x70616c4672656564ull;

}  // namespace

// Replaces whatever count was left, and 0 or a negative n switches the failures off.
void pal_test_fail_next_allocs(int n) { gFailAllocs.store(n > 0 ? n : 0); }
void pal_test_fail_next_mutexes(int n) { gFailMutexes.store(n > 0 ? n : 0); }

void* pal_alloc(size_t size, const char* tag) {
  // The upper bound also keeps sizeof(BlockHeader) + size from wrapping around in the malloc call
  // below.
  if (size == 0 || size > (SIZE_MAX >> 1)) {
    fprintf(stderr, "pal_alloc(%s): bad size %zu\n", tag ? tag : "?", size);
    return nullptr;
  }
  // Comes after the size check, so a refused size does not use up one of the requested failures.
  if (takeFailure(gFailAllocs)) return nullptr;
  auto* h = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + size));
  if (h == nullptr) {
    fprintf(stderr, "pal_alloc(%s): out of memory for %zu bytes\n", tag ? tag : "?", size);
    return nullptr;
  }
  h->magic = kLiveMagic;
  h->size = size;
  // The header's alignment makes its size a multiple of 16, so the caller's pointer stays 16-byte
  // aligned when malloc's is. pal_free steps back by the same one header.
  return h + 1;
}

void* pal_calloc(size_t count, size_t size, const char* tag) {
  // Divides instead of multiplying so that the test itself cannot overflow; count 0 skips the
  // division and then fails in pal_alloc as a zero size.
  if (count != 0 && size > (SIZE_MAX >> 1) / count) {
    fprintf(stderr, "pal_calloc(%s): %zu x %zu overflows\n", tag ? tag : "?", count, size);
    return nullptr;
  }
  void* p = pal_alloc(count * size, tag);
  if (p != nullptr) memset(p, 0, count * size);
  return p;
}

void pal_free(void* p, const char* tag) {
  if (p == nullptr) return;
  auto* h = static_cast<BlockHeader*>(p) - 1;
  if (h->magic != kLiveMagic) {
    fprintf(stderr, "pal_free(%s): %p is no live block (double free?), ignored\n", tag ? tag : "?", p);
    return;
  }
  h->magic = kFreedMagic;
  free(h);
}

struct pal_mutex {
  pthread_mutex_t m;
  std::string name;
};

pal_mutex_t pal_mutex_create(const char* name) {
  if (takeFailure(gFailMutexes)) return nullptr;
  auto* mx = new (std::nothrow) pal_mutex;
  if (mx == nullptr) return nullptr;
  mx->name = name ? name : "";
  // Recursive: some stores call their own getters while holding their lock.
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  int err = pthread_mutex_init(&mx->m, &a);
  pthread_mutexattr_destroy(&a);
  // The mutex was not initialised here, so the object is deleted without pthread_mutex_destroy.
  if (err != 0) {
    delete mx;
    return nullptr;
  }
  return mx;
}

int pal_mutex_take_mz_debug(pal_mutex_t m, const char* file, int line) {
  if (m == nullptr) {
    fprintf(stderr, "pal_mutex_take: no mutex (%s:%d)\n", file ? file : "?", line);
    return -1;
  }
  return pthread_mutex_lock(&m->m) == 0 ? 0 : -1;
}

int pal_mutex_give_mz_debug(pal_mutex_t m, const char* file, int line) {
  if (m == nullptr) {
    fprintf(stderr, "pal_mutex_give: no mutex (%s:%d)\n", file ? file : "?", line);
    return -1;
  }
  // A recursive mutex knows its owner, so unlocking from another thread returns an error instead
  // of releasing it. A thread that took it twice must give it twice before others can enter.
  if (pthread_mutex_unlock(&m->m) != 0) {
    fprintf(stderr, "pal_mutex_give(%s): not held by this thread (%s:%d)\n", m->name.c_str(),
            file ? file : "?", line);
    return -1;
  }
  return 0;
}

void pal_mutex_destroy(pal_mutex_t m) {
  if (m == nullptr) return;
  pthread_mutex_destroy(&m->m);
  delete m;
}

// A counting semaphore: count is the number of free units, and take and give change it with m
// held.
struct pal_sem {
  pthread_mutex_t m;
  pthread_cond_t cv;
  int count;
  std::string name;
};

pal_sem_t pal_sem_create(const char* name, int initial) {
  if (initial < 0) return nullptr;
  auto* s = new (std::nothrow) pal_sem;
  if (s == nullptr) return nullptr;
  s->name = name ? name : "";
  s->count = initial;
  pthread_mutex_init(&s->m, nullptr);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  // Must be the clock pal_sem_take uses for its deadline; with the monotonic clock, setting the
  // system time does not stretch or cut a wait.
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&s->cv, &ca);
  pthread_condattr_destroy(&ca);
  return s;
}

pal_sem_t pal_sem_create(const char* name, int /*flags*/, int initial) { return pal_sem_create(name, initial); }

int pal_sem_take(pal_sem_t s, int timeoutMs) {
  if (s == nullptr) return -1;
  timespec deadline{};
  // The deadline is absolute and computed once, so early wake-ups do not lengthen the wait. 2500
  // ms from 10.7 s gives 12 s and 1200000000 ns, carried over to 13 s and 200000000 ns, because
  // pthread_cond_timedwait refuses a nanosecond part of a full second or more.
  if (timeoutMs >= 0) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  pthread_mutex_lock(&s->m);
  int rc = 0;
  // Wake-ups may be spurious or another taker may be faster, so count is tested again. A unit that
  // arrives just as the time runs out is still taken, and a timeout of 0 works as a poll.
  while (s->count == 0 && rc == 0) {
    if (timeoutMs < 0)
      pthread_cond_wait(&s->cv, &s->m);
    else if (pthread_cond_timedwait(&s->cv, &s->m, &deadline) == ETIMEDOUT && s->count == 0)
      rc = -1;
  }
  if (rc == 0) --s->count;
  pthread_mutex_unlock(&s->m);
  return rc;
}

int pal_sem_give(pal_sem_t s) {
  if (s == nullptr) return -1;
  pthread_mutex_lock(&s->m);
  ++s->count;
  pthread_cond_signal(&s->cv);
  pthread_mutex_unlock(&s->m);
  return 0;
}

void pal_sem_destroy(pal_sem_t s) {
  if (s == nullptr) return;
  pthread_cond_destroy(&s->cv);
  pthread_mutex_destroy(&s->m);
  delete s;
}

namespace {
// Lives on the heap because pal_thread_create may return before the new thread has read it.
struct ThreadStart {
  pal_thread_fn fn;
  void* arg;
  char name[16];
};
void* threadMain(void* p) {
  // Copied and freed before fn runs, so a thread function that runs for ever does not hold on to
  // the block.
  ThreadStart st = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  if (st.name[0]) pthread_setname_np(pthread_self(), st.name);
  return st.fn(st.arg);
}
}  // namespace

int pal_thread_create(const char* name, size_t stackSize, int /*priority*/, pal_thread_fn fn, void* arg) {
  if (fn == nullptr) return -1;
  auto* st = new (std::nothrow) ThreadStart{fn, arg, {}};
  if (st == nullptr) return -1;
  if (name) snprintf(st->name, sizeof st->name, "%s", name);  // the kernel keeps 15 characters
  pthread_attr_t a;
  pthread_attr_init(&a);
  // Detached because no handle goes back to the caller: the thread cannot be joined, and what fn
  // returns is dropped.
  pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
  // The device's stack sizes fit its libc; this host's libc (and the sanitizers)
  // need more, so small requests are raised.
  constexpr size_t kMinStack = 256 * 1024;
  size_t stack = stackSize < kMinStack ? kMinStack : stackSize;
  if (stack < static_cast<size_t>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;
  pthread_attr_setstacksize(&a, stack);
  pthread_t t;
  int err = pthread_create(&t, &a, threadMain, st);
  pthread_attr_destroy(&a);
  if (err != 0) {
    fprintf(stderr, "pal_thread_create(%s): %s\n", name ? name : "?", strerror(err));
    // threadMain did not start, so the start data still belongs to this function.
    delete st;
    return -1;
  }
  return 0;
}

uint64_t pal_thread_self() { return static_cast<uint64_t>(pthread_self()); }
