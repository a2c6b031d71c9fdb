/*
 * Keeps the whole chipset as one State in a file that each process maps shared, so a change made
 * by one program is seen by the others. withState is the way in: it finds the folder, has mapState
 * map the file on first use, takes the file lock and runs the caller's function on the state.
 * Threads share one mapping but lock through a descriptor of their own. A new or unfit file is
 * filled by initState, which feeds the key fallbacks through takeKey. Helpers that take a State or
 * Radio do no locking themselves.
 */
#include "platform/wldrv/wlsim_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include "platform/rt/eval.h"
#include "platform/wldrv/wldrv.h"
#include "platform/wldrv/wlsim_keys.h"

namespace wlsim {
namespace {

// One mapping per process, re-made when the folder changes (host tests).
struct Mapping {
  // Compared with the wanted path on each use, which is how a changed folder is noticed.
  std::string path;
  int fd = -1;
  State* state = nullptr;
};
Mapping g_map;
std::shared_mutex g_mu;  // guards g_map: shared while a thread uses the mapping

// The lock is flock on an open file description of each thread's own. flock
// belongs to the description: threads sharing one would share one lock, and the
// first reader to unlock would free it for all. A process-shared rwlock in the
// file was the other way, but it cannot be made robust: a daemon killed inside
// it would stop every program, where the kernel drops a dead holder's flock.
struct ThreadLock {
  std::string path;
  int fd = -1;
  pid_t pid = 0;  // a forked child must not lock through its parent's description
  ThreadLock() = default;
  // A copy would hold the same descriptor number and close it a second time.
  ThreadLock(const ThreadLock&) = delete;
  ThreadLock& operator=(const ThreadLock&) = delete;
  ~ThreadLock() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
    path.clear();
  }
  // Reuses the open descriptor until the path or the process changes. After a fork the child
  // closes its inherited copy and opens its own. That leaves the parent's lock alone, as it lasts
  // while the parent still holds the description open.
  int get(const std::string& p) {
    if (fd >= 0 && path == p && pid == getpid()) return fd;
    reset();
    fd = open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) path = p, pid = getpid();
    return fd;
  }
};
thread_local ThreadLock t_lock;

void lockFd(int fd, int op) {
  // A signal can interrupt the wait, so that case is tried again.
  while (flock(fd, op) != 0 && errno == EINTR) {
  }
}

// Call with g_mu held exclusively, as other threads may be using the mapping. Does nothing harmful
// when there is none.
void unmap() {
  if (g_map.state) munmap(g_map.state, sizeof(State));
  if (g_map.fd >= 0) close(g_map.fd);
  g_map = Mapping{};
}

bool mapState(const std::string& dir) {
  std::string path = dir + "/state";
  // Checked again because another thread may have made the mapping while the caller was changing
  // from the shared to the exclusive lock.
  if (g_map.state && g_map.path == path) return true;
  unmap();
  // Creates only the last folder of the path, so its parent must exist. A folder already there is
  // the normal case.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "wlsim: cannot create %s: %s\n", dir.c_str(), strerror(errno));
    return false;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    fprintf(stderr, "wlsim: cannot open the chipset state: %s\n", strerror(errno));
    return false;
  }
  // Size and first fill under the lock, so two first users do not both fill it.
  flock(fd, LOCK_EX);
  struct stat st{};
  // A file of another size counts as new, so a State whose size has changed starts from the
  // defaults.
  bool fresh = fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(State));
  if (fresh && ftruncate(fd, sizeof(State)) != 0) {
    fprintf(stderr, "wlsim: cannot size the chipset state: %s\n", strerror(errno));
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  // Mapped only after the file has its full size, since touching a page beyond its end would raise
  // SIGBUS.
  void* p = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    fprintf(stderr, "wlsim: cannot map the chipset state: %s\n", strerror(errno));
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  auto* s = static_cast<State*>(p);
  // The size alone is not enough: a file of the right length with other content in its head is
  // also filled afresh.
  if (fresh || s->magic != kMagic || s->size != sizeof(State)) initState(*s);
  // Counts of a damaged file never lead a reader past its tables.
  s->nBlock = std::min<uint32_t>(s->nBlock, kMaxBlock);
  for (Radio& r : s->radio) {
    r.nNeighbours = std::min<uint32_t>(r.nNeighbours, kMaxNeighbours);
    for (Vap& v : r.vap) {
      v.nMac = std::min<uint32_t>(v.nMac, kMaxMacList);
      v.nSta = std::min<uint32_t>(v.nSta, kMaxStations);
    }
  }
  flock(fd, LOCK_UN);
  g_map = Mapping{path, fd, s};
  return true;
}

}  // namespace

// Cuts text that does not fit and always terminates it. `size` must be at least 1, or size - 1
// would wrap.
void copyText(char* dst, size_t size, std::string_view src) {
  size_t n = std::min(size - 1, src.size());
  memcpy(dst, src.data(), n);
  dst[n] = 0;
}

// The environment variable wins, even on the device. An empty result means there is no chipset:
// withState then fails and logLine writes nothing.
std::string stateDir() {
  if (const char* d = getenv("AP_WLSIM_DIR"); d && *d) return d;
  if (ap_in_device()) return "/tmp/.apdev/wlsim";
  return "";
}

std::string logPath() {
  std::string d = stateDir();
  return d.empty() ? d : d + "/commands.log";
}

// `fn` must not call withState again: that would take g_mu twice in one thread, and the inner
// call's unlock would drop the outer file lock.
bool withState(bool exclusive, const std::function<void(State&)>& fn) {
  std::string dir = stateDir();
  if (dir.empty()) {
    fprintf(stderr, "wlsim: no chipset outside the device (set AP_WLSIM_DIR for tests)\n");
    return false;
  }
  const std::string path = dir + "/state";
  for (;;) {
    {
      // Held until `fn` has returned, so no other thread can unmap the state under it.
      std::shared_lock lk(g_mu);
      if (g_map.state && g_map.path == path) {
        int fd = t_lock.get(path);
        if (fd < 0) {
          fprintf(stderr, "wlsim: cannot open the chipset state: %s\n", strerror(errno));
          return false;
        }
        lockFd(fd, exclusive ? LOCK_EX : LOCK_SH);
        // A destructor releases the file lock even if `fn` throws, and it runs before g_mu is
        // released.
        struct Unlock {
          int fd;
          ~Unlock() { flock(fd, LOCK_UN); }
        } unlock{fd};
        fn(*g_map.state);
        return true;
      }
    }
    // The shared lock has been released by now. It cannot be upgraded, so the loop maps under the
    // exclusive one and goes round to start again.
    std::unique_lock lk(g_mu);
    if (!mapState(dir)) return false;
  }
}

void initState(State& s, int vapsPerRadio) {
  memset(&s, 0, sizeof s);
  s.magic = kMagic;
  s.size = sizeof(State);
  s.vapsPerRadio = std::clamp(vapsPerRadio, 1, kMaxVaps);
  copyText(s.daemons[0].name, sizeof s.daemons[0].name, "acsd");
  copyText(s.daemons[1].name, sizeof s.daemons[1].name, "eapd");
  copyText(s.daemons[2].name, sizeof s.daemons[2].name, "nas");
  for (int u = 0; u < kMaxRadios; ++u) {
    Radio& r = s.radio[u];
    r.present = 1;
    r.band = u == 0 ? WLC_BAND_2G : WLC_BAND_5G;
    // Locally administered until the device MAC gives the radio its own.
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, static_cast<uint8_t>(u + 1)};
    memcpy(r.hwaddr, mac, 6);
    // Negative means no override, because radioRate takes 0 as a real value.
    r.rateOverride = -1;
    r.phyEdThresh = kUnsetThresh;
    r.countryRev = 79;
    copyText(r.countryCode, sizeof r.countryCode, "Q2");
    for (int v = 0; v < s.vapsPerRadio; ++v) r.vap[v].exists = 1;
    // The driver defaults, as the keys' fallbacks give them.
    for (const KeyRule& k : keyRules()) {
      if (!k.fallback) continue;
      // VAP defaults go into every slot, including those that do not exist yet. Rules without a
      // fallback were skipped, which keeps the country set above.
      for (int v = 0; v < (k.scope == KeyScope::Radio ? 1 : kMaxVaps); ++v) takeKey(k, r, v, k.fallback);
    }
  }
}

void logLine(std::string_view line) {
  std::string path = logPath();
  if (path.empty()) return;
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::string out;
  out.reserve(line.size() + 24);
  char stamp[24];
  snprintf(stamp, sizeof stamp, "%lld ", static_cast<long long>(time(nullptr)));
  out += stamp;
  // Line breaks become blanks so that one call gives one line in the log.
  for (char c : line) out += (c == '\n' || c == '\r') ? ' ' : c;
  out += '\n';
  // One write: O_APPEND keeps lines of parallel writers whole.
  ssize_t n = write(fd, out.data(), out.size());
  (void)n;
  close(fd);
}

// The reverse of findIf: radio 0 is "eth1", and its VAP 1 is "wl0.1".
std::string ifName(int unit, int vap) {
  char b[16];
  if (vap == 0)
    snprintf(b, sizeof b, "eth%d", unit + 1);
  else
    snprintf(b, sizeof b, "wl%d.%d", unit, vap);
  return b;
}

// Primary names count from 1, so "eth2" is radio 1, VAP 0, and "eth0" falls out as -1. "wl0" and
// "wl0.0" are refused, since VAP 0 goes by its eth name. The outputs change only on success.
bool findIf(const State& s, std::string_view name, int& unit, int& vap) {
  int u = -1, v = -1;
  std::string n(name.substr(0, 15));
  if (get_ifname_unit(n.c_str(), &u, &v) != 0) return false;
  if (n.rfind("eth", 0) == 0 && v == -1) {
    u -= 1;
    v = 0;
  } else if (n.rfind("wl", 0) != 0 || v < 1) {
    return false;
  }
  if (u < 0 || u >= kMaxRadios || v >= kMaxVaps) return false;
  if (!s.radio[u].present || !s.radio[u].vap[v].exists) return false;
  unit = u;
  vap = v;
  return true;
}

int64_t nowSeconds() {
  timespec ts{};
  // This clock does not jump when the date is set, so differences between two readings hold.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec;
}

// Rates are in units of 500 kbit/s. A radio that is down gives 0 even with an override.
int32_t radioRate(const Radio& r) {
  if (!r.up) return 0;
  if (r.rateOverride >= 0) return r.rateOverride;
  int width = (r.chanspec & 0x3800);
  if (r.band == WLC_BAND_5G) {
    if (width == 0x2000) return 1733;  // 866.7 Mbit/s
    if (width == 0x1800) return 800;
    return 347;
  }
  return width == 0x1800 ? 600 : 289;
}

int upBssCount(const Radio& r) {
  int n = 0;
  for (const Vap& v : r.vap) n += v.exists && v.up;
  return n;
}

uint16_t chanspecFromText(std::string_view text, int band) {
  std::string t(text.substr(0, CHANSPEC_TEXT_LEN));
  // The copy was cut at the limit, so a difference in size means the text was too long.
  if (t.size() != text.size()) return 0;
  // The leading :: reaches the global function of the same name, which this one hides.
  chanspec_t cs = ::chanspecFromText(t.c_str());
  if (!cs || !chanspecIsValid(cs)) return 0;
  chanspec_t want = band == WLC_BAND_5G ? WL_CHANSPEC_BAND_5G : WL_CHANSPEC_BAND_2G;
  // A valid spec of the other band also gives 0, the same answer as for bad text.
  return (cs & WL_CHANSPEC_BAND_MASK) == want ? cs : 0;
}

std::string chanspecText(uint16_t cs) {
  char b[CHANSPEC_TEXT_LEN];
  const char* t = chanspecToText(cs, b);
  return t ? t : "invalid";
}

// Entries beyond `max` are dropped silently. The longest list, 8 + 11 + 5 = 24 channels at 5 GHz,
// fits the 64 that wl_ioctl offers.
int validChannels(const Radio& r, int* out, int max) {
  int n = 0;
  auto add = [&](int c) {
    if (n < max) out[n++] = c;
  };
  std::string_view cc(r.countryCode, strnlen(r.countryCode, sizeof r.countryCode));
  if (r.band == WLC_BAND_2G) {
    int last = (cc == "Q2" || cc == "US" || cc == "CA") ? 11 : 13;
    for (int c = 1; c <= last; ++c) add(c);
    return n;
  }
  for (int c = 36; c <= 64; c += 4) add(c);
  for (int c = 100; c <= 140; c += 4) add(c);
  if (cc != "EU" && cc != "JP")
    for (int c = 149; c <= 165; c += 4) add(c);
  return n;
}

std::optional<long> parseNum(std::string_view t) {
  int base = 10;
  bool neg = !t.empty() && t[0] == '-';
  if (neg) t.remove_prefix(1);
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  long v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  // The whole text must be used up, so "12a" gives nothing, while "0x1F" gives 31 and "-0x10"
  // gives -16. A number too large for long is refused through `ec`.
  if (t.empty() || ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
  return neg ? -v : v;
}

std::string macText(const uint8_t m[6]) {
  // Seventeen characters and the terminator.
  char b[18];
  return ether_etoa(m, b);
}

}  // namespace wlsim
