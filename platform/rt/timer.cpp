/*
 * Calls registered callbacks at fixed periods from one detached thread, which sleeps until the
 * earliest due time in a shared map. Adding or removing a timer changes the map under the service
 * mutex and wakes the thread to choose again. Callbacks run one after another with the mutex
 * released, so they may add or remove timers themselves, but a slow one delays the rest.
 */
#include "platform/rt/timer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  Clock::time_point next;
  Clock::duration period;
  timer_cb_t cb;
  void* arg;
  int remaining;  // -1 for ever
};

struct Service {
  std::mutex m;
  std::condition_variable cv;
  std::map<int, Timer> timers;
  int lastId = 0;
  bool started = false;
};

// Never destroyed: the thread may still wait on it while the process exits.
Service& service() {
  static Service* s = new Service;
  return *s;
}

void run(Service* s) {
  std::unique_lock<std::mutex> lk(s->m);
  while (true) {
    auto due = s->timers.end();
    // The strict comparison lets the lowest id win when two timers are due at the same moment.
    for (auto it = s->timers.begin(); it != s->timers.end(); ++it)
      if (due == s->timers.end() || it->second.next < due->second.next) due = it;
    if (due == s->timers.end()) {
      s->cv.wait(lk);
      continue;
    }
    if (Clock::now() < due->second.next) {
      const Clock::time_point when = due->second.next;  // the node may go while we wait
      s->cv.wait_until(lk, when);
      continue;  // the set may have changed
    }
    // Copied because the entry may be erased below, or by del_timer once the lock is released.
    Timer t = due->second;
    // A repeat of 2 drops to 1 and is rearmed, then drops to 0 and is erased before its last
    // callback runs. -1 skips the countdown. The next time is counted from the planned one, so
    // late calls do not shift the schedule.
    if (t.remaining > 0 && --due->second.remaining == 0)
      s->timers.erase(due);
    else
      due->second.next += t.period;
    lk.unlock();
    t.cb(t.arg);
    lk.lock();
  }
}

int startLocked(Service& s) {
  if (s.started) return 0;
  try {
    // The caller holds the mutex, so the new thread waits in run until the caller releases it.
    std::thread(run, &s).detach();
  } catch (const std::exception& e) {
    fprintf(stderr, "timer_init: cannot start the timer thread: %s\n", e.what());
    return -1;
  }
  s.started = true;
  return 0;
}

}  // namespace

int timer_init() {
  Service& s = service();
  std::lock_guard<std::mutex> g(s.m);
  return startLocked(s);
}

int add_timer(const timer_period* period, timer_cb_t cb, void* arg, int repeat) {
  if (period == nullptr || cb == nullptr || repeat == 0 || repeat < -1) return -1;
  // {1, 500000} becomes 1500000 microseconds.
  auto p = std::chrono::seconds(period->sec) + std::chrono::microseconds(period->usec);
  if (p.count() <= 0) return -1;
  Service& s = service();
  std::lock_guard<std::mutex> g(s.m);
  if (startLocked(s) != 0) return -1;
  int id = s.lastId;
  do {
    // Ids wrap to 1 and skip those still armed, so they stay positive and unique.
    id = id == 0x7fffffff ? 1 : id + 1;
  } while (s.timers.count(id));
  s.lastId = id;
  s.timers[id] = Timer{Clock::now() + p, p, cb, arg, repeat};
  s.cv.notify_one();
  return id;
}

int add_timer(int periodSec, timer_cb_t cb, void* arg, int repeat) {
  if (periodSec <= 0) return -1;
  timer_period p{static_cast<uint32_t>(periodSec), 0};
  return add_timer(&p, cb, arg, repeat);
}

int del_timer(int id) {
  Service& s = service();
  std::lock_guard<std::mutex> g(s.m);
  if (s.timers.erase(id) == 0) return -1;
  s.cv.notify_one();
  return 0;
}

std::vector<timer_info> timer_test_list() {
  Service& s = service();
  std::lock_guard<std::mutex> g(s.m);
  std::vector<timer_info> out;
  for (const auto& [id, t] : s.timers) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.period).count();
    out.push_back({id, {static_cast<uint32_t>(us / 1000000), static_cast<uint32_t>(us % 1000000)}, t.cb, t.arg,
                   t.remaining});
  }
  return out;
}
