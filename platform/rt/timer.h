// Timer service: one thread of the process runs every timer's callback.
#pragma once

#include <cstdint>
#include <vector>

using timer_cb_t = void (*)(void* arg);

struct timer_period {
  uint32_t sec;
  uint32_t usec;
};

// Starts the timer thread (once); 0, or -1 when the thread cannot start.
int timer_init();
// Calls cb(arg) every period, `repeat` times (-1 for ever). The first call comes one
// period after this one. Gives the timer id (> 0), or -1 for a zero period, a repeat
// count of 0 or below -1, or no callback.
int add_timer(int periodSec, timer_cb_t cb, void* arg, int repeat);
int add_timer(const timer_period* period, timer_cb_t cb, void* arg, int repeat);
// Removes the timer; a call that is running finishes, no further call comes.
// 0, or -1 for an unknown id.
int del_timer(int id);

// Test hook: the armed timers in id order, so that a test sees what a module
// armed and can run a callback itself instead of waiting for its period.
struct timer_info {
  int id;
  timer_period period;
  timer_cb_t cb;
  void* arg;
  int remaining;  // calls still to come, -1 for ever
};
std::vector<timer_info> timer_test_list();
