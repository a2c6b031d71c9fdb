// A settings change until the agent answers with the new value, against
// starting snmpd directly on the same file until it answers, in the same run
// (medians of kRounds each; the ratio is the figure). Runs in a device, as
// core's SNMP module without the rest of core:
//   ./platform/sandbox/apdev run --build BUILD --fresh -- BUILD/bench/system/bench_snmp
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/snmp.h"
#include "platform/rt/eval.h"

namespace {

constexpr int kRounds = 15;
using Clock = std::chrono::steady_clock;

std::string sysName() {
  FILE* f = ap_popen("MIBS= snmpget -v2c -c pelzik -t 0.05 -r 0 -Oqv 127.0.0.1 .1.3.6.1.2.1.1.5.0 2>/dev/null");
  if (!f) return "";
  char buf[128] = "";
  if (!fgets(buf, sizeof buf, f)) buf[0] = '\0';
  ap_pclose(f);
  std::string s(buf);
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
  return s;
}

// Seconds until the agent answers `name`; -1 after 30 s (a hang guard).
double waitAnswer(Clock::time_point from, const std::string& name) {
  while (sysName() != name)
    if (Clock::now() - from > std::chrono::seconds(30)) return -1;
  return std::chrono::duration<double>(Clock::now() - from).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  if (!ap_in_device()) {
    std::fprintf(stderr, "bench_snmp: run it in a device (apdev run)\n");
    return 2;
  }
  if (ucSnmpInit() != 0) return 1;
  const char* const chain[] = {"iptables", "-N", "INPUT_SNMP", nullptr};
  _eval(const_cast<char* const*>(chain), nullptr, 20, nullptr);  // as core's start makes it
  SnmpCfg cfg = snmpFactoryCfg();
  cfg.snmpEnable = 1;
  std::vector<double> change, direct;
  for (int i = 0; i < kRounds; ++i) {
    const std::string name = "bench-" + std::to_string(i);
    std::snprintf(cfg.sysName, sizeof cfg.sysName, "%s", name.c_str());
    const auto t0 = Clock::now();
    if (swSnmpSetCfg(&cfg) != 0) return 1;
    change.push_back(waitAnswer(t0, name));

    snmpAgentStop();  // not timed: the direct start finds no agent
    const char* const argv[] = {SNMP_AGENT_PROGRAM, "-L", "-c", SNMP_CONF_FILE, "-C", nullptr};
    const auto t1 = Clock::now();
    _eval(const_cast<char* const*>(argv), nullptr, 20, nullptr);
    direct.push_back(waitAnswer(t1, name));
    if (change.back() < 0 || direct.back() < 0) {
      std::fprintf(stderr, "bench_snmp: no answer in round %d\n", i);
      return 1;
    }
  }
  snmpAgentStop();
  const double c = median(change), d = median(direct);
  std::printf("settings change until answered: %.1f ms (median of %d)\n", c * 1000, kRounds);
  std::printf("snmpd started directly until answered: %.1f ms\n", d * 1000);
  std::printf("ratio: %.2f (aim: 1.3 at most)\n", c / d);
  return 0;
}
