// The CPU sampler, the memory percent and the two load alarms. Only the poll
// thread writes the samples and the alarm state; the percents and N are read
// by handlers on other threads, so they are atomics.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/monitoring/monitoring.h"
#include "core/monitoring/monitoring_priv.h"
#include "platform/rt/syslog.h"

namespace {

constexpr uint32_t kLogCpuAlarm = 0x50A10001, kLogMemAlarm = 0x50A10002;
constexpr uint32_t kCpuHigh = 90, kMemHigh = 80, kCpuRepeat = 255;

struct MonitoringCpuSample {
  uint64_t user, nice, system, idle, iowait, steal, irq, softirq, guest;
};

std::atomic<uint32_t> gSamples{0};  // N; 0 while the sampler is off
std::array<std::atomic<uint32_t>, MONITORING_CPU_SAMPLES_MAX> gPercents{};
std::atomic<uint32_t> gMemPercent{0};
std::vector<MonitoringCpuSample> gPrev, gCur;  // poll thread only

// Alarm state (poll thread only).
uint32_t gHighSeconds = 0, gLastHigh = 0, gMemAlarm = 0;

// Calls each(line) for the lines of /proc/stat until it gives false; false
// when the file cannot be read.
template <class F>
bool forEachStatLine(F&& each) {
  FILE* f = fopen(monitoringProcPath("stat").c_str(), "re");
  if (f == nullptr) return false;
  char line[512];
  while (fgets(line, sizeof line, f) != nullptr && each(line)) {
  }
  fclose(f);
  return true;
}

// The sample index of a line ("cpu" 0, "cpu<i>" i + 1), or -1.
int sampleIndex(const char* line, const char** rest, uint32_t n) {
  if (strncmp(line, "cpu", 3) != 0) return -1;
  const char* p = line + 3;
  if (*p == ' ' || *p == '\t') {
    *rest = p;
    return 0;
  }
  char* end = nullptr;
  if (*p < '0' || *p > '9') return -1;
  const unsigned long i = strtoul(p, &end, 10);
  if (*end != ' ' && *end != '\t') return -1;
  if (i + 1 >= n) return -1;
  *rest = end;
  return static_cast<int>(i + 1);
}

MonitoringCpuSample parseSample(const char* p) {
  // The line's order: user nice system idle iowait irq softirq steal guest.
  uint64_t v[9] = {};
  for (uint64_t& x : v) {
    char* end = nullptr;
    x = strtoull(p, &end, 10);
    if (end == p) break;  // a short or garbled line keeps zeros from here
    p = end;
  }
  return {v[0], v[1], v[2], v[3], v[4], v[7], v[5], v[6], v[8]};
}

void readSamples(std::vector<MonitoringCpuSample>& into) {
  const uint32_t n = static_cast<uint32_t>(into.size());
  // The CPU lines lead the file: the long "intr" line after them is not parsed.
  bool inCpuLines = false;
  forEachStatLine([&](const char* line) {
    const char* rest = nullptr;
    const int i = sampleIndex(line, &rest, n);
    if (i >= 0) into[static_cast<size_t>(i)] = parseSample(rest);
    const bool cpu = strncmp(line, "cpu", 3) == 0;
    if (cpu) inCpuLines = true;
    return cpu || !inCpuLines;
  });
}

uint32_t cpuPercent(const MonitoringCpuSample& prev, const MonitoringCpuSample& cur) {
  const uint64_t totalPrev = prev.user + prev.nice + prev.system + prev.idle;
  const uint64_t totalCur = cur.user + cur.nice + cur.system + cur.idle;
  const uint64_t busyPrev = prev.user + prev.system, busyCur = cur.user + cur.system;
  if (totalCur <= totalPrev || busyCur < busyPrev) return MONITORING_CPU_UNKNOWN;
  const double share = static_cast<double>(busyCur - busyPrev) / static_cast<double>(totalCur - totalPrev);
  return static_cast<uint32_t>(share * 100.0);
}

uint32_t memPercentOf(const struct sysinfo& info) {
  if (info.totalram == 0) return 0;
  return 100 - static_cast<uint32_t>(static_cast<double>(info.freeram) * 100.0 / static_cast<double>(info.totalram));
}

void cpuAlarm(uint32_t percent) {
  if (percent >= kCpuHigh) {  // unknown (0xFFFFFFFF) counts as high, compared unsigned
    gLastHigh = percent;
    ++gHighSeconds;
    MON_DEBUG("***%u***", gHighSeconds);
    if (gHighSeconds > kCpuRepeat) {
      syslogAdd(kLogCpuAlarm, percent, gHighSeconds, 0, 0, 0, 0);
      gHighSeconds = 0;
    }
    return;
  }
  if (gHighSeconds > 1) syslogAdd(kLogCpuAlarm, gLastHigh, gHighSeconds, 0, 0, 0, 0);
  gHighSeconds = 0;
}

void memAlarm(uint32_t percent) {
  if (percent >= kMemHigh && gMemAlarm == 0) {
    syslogAdd(kLogMemAlarm, percent, 0, 0, 0, 0, 0);
    gMemAlarm = 1;
  } else if (percent < kMemHigh && gMemAlarm == 1) {
    syslogAdd(kLogMemAlarm, percent, 0, 0, 0, 0, 0);
    gMemAlarm = 0;
  }
}

}  // namespace

int swMonitoringApDevinfoReadStatisInit() {
  uint32_t n = 0;
  const bool read = forEachStatLine([&](const char* line) {
    if (strstr(line, "cpu") != nullptr) ++n;
    return true;
  });
  MON_DEBUG("CPUs count =%u", n);
  if (!read || n < 2) return -1;
  n = std::min(n, MONITORING_CPU_SAMPLES_MAX);
  gPrev.assign(n, MonitoringCpuSample{});
  gCur.assign(n, MonitoringCpuSample{});
  for (auto& p : gPercents) p.store(0);
  readSamples(gPrev);
  gSamples.store(n);
  return 0;
}

void swMonitoringApDevinfoReadStatis() {
  const uint32_t n = gSamples.load();
  if (n != 0) {
    readSamples(gCur);
    for (uint32_t i = 0; i < n; ++i) gPercents[i].store(cpuPercent(gPrev[i], gCur[i]));
    gPrev = gCur;  // same size: no allocation
  }
  struct sysinfo info{};
  const uint32_t mem = monitoringSysinfo(&info) == 0 ? memPercentOf(info) : 0;
  gMemPercent.store(mem);
  if (n != 0) cpuAlarm(gPercents[0].load());
  memAlarm(mem);
}

int monitoringGetCpuPercents(uint32_t* out) {
  const uint32_t n = gSamples.load();
  if (out == nullptr || n < 2) return -1;
  out[0] = n;
  for (uint32_t i = 0; i < n; ++i) {
    out[i + 1] = gPercents[i].load();
    if (out[i + 1] > 100) return -1;
  }
  return 0;
}

int monitoringGetMemPercent(uint32_t* out) {
  if (out == nullptr) return -1;
  struct sysinfo info{};
  if (monitoringSysinfo(&info) != 0) return -1;
  *out = memPercentOf(info);
  return 0;
}

uint32_t monitoringLastMemPercent() { return gMemPercent.load(); }

void monitoringLoadReset() {
  gSamples.store(0);
  gPrev.clear();
  gCur.clear();
  for (auto& p : gPercents) p.store(0);
  gMemPercent.store(0);
  gHighSeconds = gLastHigh = gMemAlarm = 0;
}
