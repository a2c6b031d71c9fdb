// The shortest of several timed runs: the least disturbed by the machine.
#pragma once

#include <algorithm>
#include <chrono>

template <typename Fn>
double bestSeconds(int rounds, Fn&& body) {
  double b = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return b;
}
