// The management-access MAC list's firewall work against the cost of starting
// iptables once: one list change (four MACs) and the start-up chain set-up,
// each next to a bare `iptables -S` in the same device in the same run. Prints
// the medians and the ratios (aim: within 1.5x for a change, 2x for the start).
// Runs in a device (real iptables in its own network namespace):
//   ./platform/sandbox/apdev run --build BUILD --fresh -- BUILD/bench/access/bench_access_ctrl_mac
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/access/access_mac.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"

namespace {

constexpr int kRounds = 31;

// `prepare` runs before each timed run, outside the time.
template <typename Run, typename Prepare = int (*)()>
double medianMillis(Run run, int* failures, Prepare prepare = [] { return 0; }) {
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    *failures += run() != 0;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(ms.begin(), ms.begin() + kRounds / 2, ms.end());
  return ms[kRounds / 2];
}

int bare(const char* chain) {
  char* const argv[] = {const_cast<char*>("iptables"), const_cast<char*>("-S"), const_cast<char*>(chain), nullptr};
  return _eval(argv, ">/dev/null", 0, nullptr);
}

// The start-up appends the INPUT jump; take it out again so each round starts alike.
int dropJump() {
  char* const argv[] = {const_cast<char*>("iptables"), const_cast<char*>("-D"), const_cast<char*>("INPUT"),
                        const_cast<char*>("-p"), const_cast<char*>("tcp"), const_cast<char*>("-j"),
                        const_cast<char*>("INPUT_LAN_HTTP_CLIENT"), nullptr};
  return _eval(argv, nullptr, 0, nullptr);
}

}  // namespace

int main() {
  if (!ap_in_device()) {
    std::fprintf(stderr, "bench_access_ctrl_mac: run it in a device\n");
    return 1;
  }
  int failures = 0;
  swManagerAccessChainsInit();
  ManagerAccessMacCfg list{};
  list.enable = 1;
  for (int i = 0; i < kManagerAccessMacMax; ++i) str2ether(("02:00:00:00:00:0" + std::to_string(i + 1)).c_str(), list.macs[i]);
  const double bareChange = medianMillis([] { return bare("INPUT_MAC"); }, &failures);
  const double change = medianMillis([&] { return swManagerAccessApply(&list); }, &failures);
  const double bareStart = medianMillis([] { return bare("PORTAL_URL"); }, &failures);
  const double start = medianMillis(swManagerAccessChainsInit, &failures, dropJump);
  std::printf("iptables -S:        %8.2f ms\nlist change:        %8.2f ms  ratio %.2f (aim 1.5)\n", bareChange, change,
              change / bareChange);
  std::printf("iptables -S:        %8.2f ms\nstart-up chains:    %8.2f ms  ratio %.2f (aim 2.0)\n", bareStart, start,
              start / bareStart);
  if (failures) std::printf("failed runs: %d\n", failures);
  return failures ? 1 : 0;
}
