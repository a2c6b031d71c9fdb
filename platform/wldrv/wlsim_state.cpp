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

namespace wlsim {
namespace {

// One mapping per process, re-made when the folder changes (host tests).
struct Mapping {
  std::string path;
  int fd = -1;
  State* state = nullptr;
};
Mapping g_map;
std::shared_mutex g_mu;  // flock does not separate threads of one process

void unmap() {
  if (g_map.state) munmap(g_map.state, sizeof(State));
  if (g_map.fd >= 0) close(g_map.fd);
  g_map = Mapping{};
}

bool mapState(const std::string& dir) {
  std::string path = dir + "/state";
  if (g_map.state && g_map.path == path) return true;
  unmap();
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
  bool fresh = fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(State));
  if (fresh && ftruncate(fd, sizeof(State)) != 0) {
    fprintf(stderr, "wlsim: cannot size the chipset state: %s\n", strerror(errno));
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  void* p = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    fprintf(stderr, "wlsim: cannot map the chipset state: %s\n", strerror(errno));
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  auto* s = static_cast<State*>(p);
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

void copyText(char* dst, size_t size, std::string_view src) {
  size_t n = std::min(size - 1, src.size());
  memcpy(dst, src.data(), n);
  dst[n] = 0;
}

std::string stateDir() {
  if (const char* d = getenv("AP_WLSIM_DIR"); d && *d) return d;
  if (ap_in_device()) return "/tmp/.apdev/wlsim";
  return "";
}

std::string logPath() {
  std::string d = stateDir();
  return d.empty() ? d : d + "/commands.log";
}

bool withState(bool exclusive, const std::function<void(State&)>& fn) {
  std::string dir = stateDir();
  if (dir.empty()) {
    fprintf(stderr, "wlsim: no chipset outside the device (set AP_WLSIM_DIR for tests)\n");
    return false;
  }
  if (exclusive) {
    std::unique_lock lk(g_mu);
    if (!mapState(dir)) return false;
    flock(g_map.fd, LOCK_EX);
    fn(*g_map.state);
    flock(g_map.fd, LOCK_UN);
    return true;
  }
  {
    std::unique_lock lk(g_mu);
    if (!mapState(dir)) return false;
  }
  std::shared_lock lk(g_mu);
  flock(g_map.fd, LOCK_SH);
  fn(*g_map.state);
  flock(g_map.fd, LOCK_UN);
  return true;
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
    r.radioOn = 1;
    r.bwCap = 1;
    r.nmode = -1;
    r.gmode = 1;
    r.rateOverride = -1;
    r.phyEdThresh = kUnsetThresh;
    r.maxassoc = 128;
    r.countryRev = 79;
    copyText(r.countryCode, sizeof r.countryCode, "Q2");
    for (int v = 0; v < s.vapsPerRadio; ++v) {
      Vap& vp = r.vap[v];
      vp.exists = 1;
      vp.cfg.radiusPort = 1812;
      vp.cfg.maxassoc = 128;
      copyText(vp.cfg.wep, sizeof vp.cfg.wep, "disabled");
      copyText(vp.cfg.authMode, sizeof vp.cfg.authMode, "none");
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
  for (char c : line) out += (c == '\n' || c == '\r') ? ' ' : c;
  out += '\n';
  // One write: O_APPEND keeps lines of parallel writers whole.
  ssize_t n = write(fd, out.data(), out.size());
  (void)n;
  close(fd);
}

std::string ifName(int unit, int vap) {
  char b[16];
  if (vap == 0)
    snprintf(b, sizeof b, "eth%d", unit + 1);
  else
    snprintf(b, sizeof b, "wl%d.%d", unit, vap);
  return b;
}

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
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec;
}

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

namespace {
constexpr int k40Centres[] = {38, 46, 54, 62, 102, 110, 118, 126, 134, 142, 151, 159};
constexpr int k80Centres[] = {42, 58, 106, 122, 138, 155};

bool parseInt(std::string_view& t, int& v) {
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || p == t.data()) return false;
  t.remove_prefix(p - t.data());
  return true;
}
}  // namespace

uint16_t chanspecFromText(std::string_view t, int band) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  int ch = 0;
  if (!parseInt(t, ch) || ch < 0 || ch > 224) return 0;
  uint16_t bandBits = band == WLC_BAND_5G ? 0xC000 : 0x0000;
  if (ch == 0) return 0;
  if (t.empty() || t == "/20") return bandBits | 0x1000 | ch;
  if (t == "l" || t == "u" || t == "/40l" || t == "/40u" ||
      (t == "/40" && band == WLC_BAND_5G)) {
    bool upper = t.back() == 'u';
    int centre;
    if (t == "/40") {
      centre = 0;
      for (int c : k40Centres)
        if (ch == c - 2 || ch == c + 2) centre = c, upper = ch == c + 2;
      if (!centre) return 0;
    } else {
      centre = upper ? ch - 2 : ch + 2;
    }
    if (centre < 1) return 0;
    return bandBits | 0x1800 | (upper ? 0x100 : 0) | centre;
  }
  if (t == "/80" && band == WLC_BAND_5G) {
    for (int c : k80Centres) {
      int low = c - 6;
      if (ch >= low && ch <= c + 6 && (ch - low) % 4 == 0)
        return bandBits | 0x2000 | (((ch - low) / 4) << 8) | c;
    }
  }
  return 0;
}

uint8_t chanspecCtlChannel(uint16_t cs) {
  int ch = cs & 0xFF;
  int sb = (cs >> 8) & 7;
  switch (cs & 0x3800) {
    case 0x1800: return static_cast<uint8_t>(ch - 2 + 4 * sb);
    case 0x2000: return static_cast<uint8_t>(ch - 6 + 4 * sb);
    case 0x2800: return static_cast<uint8_t>(ch - 14 + 4 * sb);
    default: return static_cast<uint8_t>(ch);
  }
}

std::string chanspecText(uint16_t cs) {
  char b[20];
  int ctl = chanspecCtlChannel(cs);
  switch (cs & 0x3800) {
    case 0x1800: snprintf(b, sizeof b, "%d%s", ctl, (cs & 0x100) ? "u" : "l"); break;
    case 0x2000: snprintf(b, sizeof b, "%d/80", ctl); break;
    default: snprintf(b, sizeof b, "%d", ctl); break;
  }
  return b;
}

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

std::string macText(const uint8_t m[6]) {
  char b[18];
  return ether_etoa(m, b);
}

}  // namespace wlsim
