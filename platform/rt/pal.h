// Portable runtime: tagged memory, named mutexes and semaphores, threads.
#pragma once

#include <cstddef>
#include <cstdint>

void* pal_alloc(size_t size, const char* tag);
void* pal_calloc(size_t count, size_t size, const char* tag);
void pal_free(void* p, const char* tag);
// Test hook: the next `n` allocations fail.
void pal_test_fail_next_allocs(int n);

struct pal_mutex;
using pal_mutex_t = pal_mutex*;
// Recursive: the thread that holds it may take it again.
pal_mutex_t pal_mutex_create(const char* name);
int pal_mutex_take_mz_debug(pal_mutex_t m, const char* file, int line);
int pal_mutex_give_mz_debug(pal_mutex_t m, const char* file, int line);
void pal_mutex_destroy(pal_mutex_t m);
// Test hook: the next `n` mutex creations fail.
void pal_test_fail_next_mutexes(int n);

struct pal_sem;
using pal_sem_t = pal_sem*;
pal_sem_t pal_sem_create(const char* name, int initial);
// The platform's three-argument form: options (unused here), then the initial count.
pal_sem_t pal_sem_create(const char* name, int options, int initial);
void pal_sem_destroy(pal_sem_t s);
// timeoutMs < 0 waits for ever; 0 on success, -1 on time-out.
int pal_sem_take(pal_sem_t s, int timeoutMs);
int pal_sem_give(pal_sem_t s);

// Holds a mutex for a scope; the caller's file and line go to the debug take.
class PalMutexHold {
 public:
  explicit PalMutexHold(pal_mutex_t m, const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : m_(m) {
    pal_mutex_take_mz_debug(m_, file, line);
  }
  ~PalMutexHold() { pal_mutex_give_mz_debug(m_, __FILE__, __LINE__); }
  PalMutexHold(const PalMutexHold&) = delete;
  PalMutexHold& operator=(const PalMutexHold&) = delete;

 private:
  pal_mutex_t m_;
};

// Takes a semaphore (waiting for ever) for a scope.
class PalSemHold {
 public:
  explicit PalSemHold(pal_sem_t s) : s_(s) { pal_sem_take(s_, -1); }
  ~PalSemHold() { pal_sem_give(s_); }
  PalSemHold(const PalSemHold&) = delete;
  PalSemHold& operator=(const PalSemHold&) = delete;

 private:
  pal_sem_t s_;
};

using pal_thread_fn = void* (*)(void* arg);
// 0 on success. Stack sizes below what this host needs (256 KiB) are raised to it.
int pal_thread_create(const char* name, size_t stackSize, int priority, pal_thread_fn fn, void* arg);
uint64_t pal_thread_self();
