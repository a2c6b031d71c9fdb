// The device clock: the host's CLOCK_REALTIME plus an offset in nanoseconds that
// lives in a small shared file of the device's per-boot /tmp, so every process of
// the device reads the same clock and a reboot puts it back to the host's time.
// Reads map the file once and then cost one clock read, no other system call.
#include "platform/rt/devclock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/rt/eval.h"

namespace {

constexpr int64_t kNsPerSec = 1000000000;

struct ClockShared {
  std::atomic<int64_t> offsetNs;
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the offset is shared between processes");

// AP_DEVCLOCK_FILE names a test clock outside the device (as AP_NVRAM_DIR does
// for nvram); in the device the file is per boot. Outside both: no offset, and
// setting is refused.
ClockShared* mapClock() {
  const char* env = getenv("AP_DEVCLOCK_FILE");
  const char* path = nullptr;
  if (env != nullptr && *env != '\0') {
    path = env;
  } else if (ap_in_device()) {
    mkdir("/tmp/.apdev", 0700);
    path = "/tmp/.apdev/devclock";
  } else {
    return nullptr;
  }
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  // Growing to the record's size zeroes it only while it is new; a file of that
  // size already holds another process's offset.
  if (fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(sizeof(ClockShared)) &&
                              ftruncate(fd, sizeof(ClockShared)) != 0)) {
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, sizeof(ClockShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<ClockShared*>(p);
}

ClockShared* shared() {
  static ClockShared* const clock = mapClock();
  return clock;
}

}  // namespace

int devClockGet(struct timespec* ts) {
  if (ts == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (clock_gettime(CLOCK_REALTIME, ts) != 0) return -1;
  ClockShared* c = shared();
  if (c == nullptr) return 0;
  const int64_t off = c->offsetNs.load(std::memory_order_relaxed);
  if (off == 0) return 0;
  int64_t ns = static_cast<int64_t>(ts->tv_nsec) + off % kNsPerSec;
  int64_t sec = static_cast<int64_t>(ts->tv_sec) + off / kNsPerSec + ns / kNsPerSec;
  ns %= kNsPerSec;
  if (ns < 0) {
    ns += kNsPerSec;
    --sec;
  }
  ts->tv_sec = static_cast<time_t>(sec);
  ts->tv_nsec = static_cast<long>(ns);
  return 0;
}

int devClockSet(const struct timespec* ts) {
  if (ts == nullptr || ts->tv_nsec < 0 || ts->tv_nsec >= kNsPerSec) {
    errno = EINVAL;
    return -1;
  }
  ClockShared* c = shared();
  if (c == nullptr) {
    errno = EPERM;
    return -1;
  }
  struct timespec host;
  if (clock_gettime(CLOCK_REALTIME, &host) != 0) return -1;
  // Within about 292 years of the host's time, so the nanoseconds cannot overflow.
  const int64_t dSec = static_cast<int64_t>(ts->tv_sec) - static_cast<int64_t>(host.tv_sec);
  if (dSec > INT64_MAX / kNsPerSec - 1 || dSec < INT64_MIN / kNsPerSec + 1) {
    errno = EINVAL;
    return -1;
  }
  c->offsetNs.store(dSec * kNsPerSec + (ts->tv_nsec - host.tv_nsec), std::memory_order_relaxed);
  return 0;
}
