/*
 * Supplies the current time through an atomically held function pointer, which starts at the
 * monotonic clock and goes back to it on null.
 */
#include "core/access/radius/radius_clock.h"

#include <time.h>

#include <atomic>

namespace {

struct timeval monotonicNow() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return {ts.tv_sec, ts.tv_nsec / 1000};
}

std::atomic<struct timeval (*)()> g_clock{monotonicNow};

}  // namespace

struct timeval radiusNow() { return g_clock.load()(); }

void radiusSetClock(struct timeval (*clock)()) { g_clock.store(clock ? clock : monotonicNow); }
