/*
 * Scales waits by one divisor, read from the environment at the first call and then kept for the
 * life of the process.
 */
#include "keltocs/zor_clock.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/rt/eval.h"

int zor_time_div() {
  static const int div = [] {
    const char* v = std::getenv("AP_KELTOCS_TIME_DIV");
    int d = 1;
    if (!v || !ap_in_device()) return 1;
    const char* end = v + std::strlen(v);
    auto [p, ec] = std::from_chars(v, end, d);
    // The whole text must be a number in range: "10x" and "0" both give 1.
    return ec == std::errc() && p == end && d >= 1 && d <= 1000 ? d : 1;
  }();
  return div;
}

std::chrono::milliseconds zor_wait_time(std::chrono::milliseconds t) {
  // With a divisor of 1000, 270 s becomes 270 ms, while 5 ms would truncate to 0 and is raised to
  // 1 ms.
  const auto d = t / zor_time_div();
  return d < std::chrono::milliseconds(1) ? std::chrono::milliseconds(1) : d;
}

void zor_sleep(std::chrono::milliseconds t) { std::this_thread::sleep_for(zor_wait_time(t)); }
