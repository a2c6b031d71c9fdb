#include "platform/switchsim/regstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rt/eval.h"

namespace switchsim {
namespace {

constexpr char kDefaultStore[] = "/tmp/.apdev/switch.regs";
constexpr char kMagic[8] = {'S', 'W', 'R', 'E', 'G', 'S', '0', '1'};

// File layout: header, then u64 registers by (page, offset), then the VLAN table.
struct Header {
  char magic[8];
  uint32_t output;
  uint32_t textLen;
  char text[kOutputTextMax + 1];
  uint32_t writeFault;
  uint32_t seeded;  // port map: status set by hand, no longer from the wire
  char spare[40];
};
static_assert(sizeof(Header) == 128);

constexpr off_t kRegsAt = sizeof(Header);
constexpr off_t kRegsSize = 256 * 256 * sizeof(uint64_t);
constexpr off_t kVlanAt = kRegsAt + kRegsSize;
constexpr off_t kStoreSize = kVlanAt + kVlans * sizeof(uint32_t);

// Switch port 0 is the device's Ethernet port, wired to eth0.
constexpr int kWiredPort = 0;
constexpr char kDeviceCarrier[] = "/sys/class/net/eth0/carrier";
constexpr uint64_t kPhySpeed100 = 0x2000;
constexpr uint64_t kPhySpeed1000 = 0x0040;
constexpr uint64_t kPhyFullDuplex = 0x0100;

bool validReg(int page, int reg) { return page >= 0 && page <= 0xff && reg >= 0 && reg <= 0xff; }
bool validPort(int port) { return port >= 0 && port < kPorts; }
off_t regAt(int page, int reg) { return kRegsAt + (off_t(page) * 256 + reg) * off_t(sizeof(uint64_t)); }

bool isStatusReg(int page, int reg) {
  return page == kPageStatus && (reg == kRegLink || reg == kRegSpeed || reg == kRegDuplex);
}

// What the wire says of eth0's carrier: 1, 0 (also for a link that is down,
// whose carrier does not read), or -1 where no wire is known. AP_SWITCH_CARRIER
// names another file (host tests).
int wireCarrier() {
  const char* env = std::getenv("AP_SWITCH_CARRIER");
  const char* path = env && *env ? env : ap_in_device() ? kDeviceCarrier : nullptr;
  if (!path) return -1;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char c = 0;
  const bool up = ::read(fd, &c, 1) == 1 && c == '1';
  ::close(fd);
  return up ? 1 : 0;
}

// Speed code and duplex a PHY control register settles on once linked:
// auto-negotiation gets 1000 Mb/s full from this project's link partner.
uint64_t phySpeedCode(uint64_t phy) {
  if (phy & kPhyAutoNeg) return 2;
  if (phy & kPhySpeed1000) return 2;
  return (phy & kPhySpeed100) ? 1 : 0;
}
bool phyFullDuplex(uint64_t phy) { return (phy & kPhyAutoNeg) || (phy & kPhyFullDuplex); }

int fail(int err) {
  errno = err;
  return -1;
}

// The store opened and locked for one operation; every process of the
// device serialises on the same flock.
class Locked {
 public:
  // `fresh` puts the store back into its reset state, whatever it held.
  explicit Locked(bool fresh = false) {
    const std::string path = storePath();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX) != 0 || !(fresh ? initialise() : ready())) {
      const int err = errno;
      ::close(fd_);
      fd_ = -1;
      errno = err;
    }
  }
  ~Locked() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool getBytes(off_t at, void* v, size_t n) const { return ::pread(fd_, v, n, at) == ssize_t(n); }
  template <typename T>
  bool get(off_t at, T* v) const {
    return getBytes(at, v, sizeof(T));
  }
  template <typename T>
  bool put(off_t at, const T& v) const {
    return ::pwrite(fd_, &v, sizeof(T), at) == ssize_t(sizeof(T));
  }

  uint64_t reg(int page, int reg, bool* good) const {
    uint64_t v = 0;
    *good = *good && get(regAt(page, reg), &v);
    return v;
  }

  // The status registers as the chip reports them: a seeded port keeps what
  // was stored; an unseeded wired port links with eth0's carrier while
  // powered, and an unseeded linked port reports what its PHY is set to.
  struct Status {
    uint64_t link, speed, duplex;
  };
  Status status(bool* good) const {
    Status st{reg(kPageStatus, kRegLink, good), reg(kPageStatus, kRegSpeed, good),
              reg(kPageStatus, kRegDuplex, good)};
    Header h{};
    *good = *good && get(0, &h);
    const uint64_t wireBit = uint64_t(1) << kWiredPort;
    if (!*good || (h.seeded & wireBit)) return st;
    const int carrier = wireCarrier();
    if (carrier < 0) return st;
    const uint64_t phy = reg(kPagePhyBase + kWiredPort, 0, good);
    if (carrier == 1 && !(phy & kPhyPowerDown)) {
      st.link |= wireBit;
      const int shift = 2 * kWiredPort;
      st.speed = (st.speed & ~(uint64_t(3) << shift)) | (phySpeedCode(phy) << shift);
      st.duplex = phyFullDuplex(phy) ? (st.duplex | wireBit) : (st.duplex & ~wireBit);
    } else {
      st.link &= ~wireBit;
    }
    return st;
  }
  // One register as read: the status view for the status registers.
  uint64_t view(int page, int r, bool* good) const {
    if (!isStatusReg(page, r)) return reg(page, r, good);
    const Status st = status(good);
    return r == kRegLink ? st.link : r == kRegSpeed ? st.speed : st.duplex;
  }
  bool markSeeded(uint32_t ports) const {
    Header h{};
    if (!get(0, &h)) return false;
    h.seeded |= ports;
    return put(0, h);
  }

  bool initialise() const {
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.output = uint32_t(Output::Value);
    if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, kStoreSize) != 0 || !put(0, h)) return false;
    for (int p = 0; p < kPorts; ++p)
      if (!put(regAt(kPagePhyBase + p, 0), kPhyAutoNeg)) return false;
    return true;
  }

 private:
  // Sets up a new (empty) store; refuses a file that is not one.
  bool ready() const {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return false;
    if (st.st_size == 0) return initialise();
    Header h{};
    if (st.st_size != kStoreSize || !get(0, &h) || std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
      errno = EPROTO;
      return false;
    }
    return true;
  }

  int fd_ = -1;
};

// Seeds one port's bit of a status register.
int seedBit(int reg, int port, bool on) {
  Locked s;
  if (!s.ok()) return -1;
  bool good = true;
  uint64_t v = s.reg(kPageStatus, reg, &good);
  v = on ? (v | (uint64_t(1) << port)) : (v & ~(uint64_t(1) << port));
  return good && s.put(regAt(kPageStatus, reg), v) && s.markSeeded(1u << port) ? 0 : fail(EIO);
}

}  // namespace

std::string storePath() {
  const char* env = std::getenv("AP_SWITCH_STORE");
  return env && *env ? env : kDefaultStore;
}

bool validWidth(int width) {
  return width == 1 || width == 2 || width == 4 || width == 6 || width == 8;
}

uint64_t widthMask(int width) {
  return width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1;
}

int regRead(int page, int reg, int width, uint64_t* value) {
  if (!validReg(page, reg) || !validWidth(width) || !value) return fail(EINVAL);
  Locked s;
  if (!s.ok()) return -1;
  bool good = true;
  const uint64_t v = s.view(page, reg, &good);
  if (!good) return fail(EIO);
  *value = v & widthMask(width);
  return 0;
}

int regWrite(int page, int reg, uint64_t value, int width) {
  if (!validReg(page, reg) || !validWidth(width)) return fail(EINVAL);
  value &= widthMask(width);
  Locked s;
  if (!s.ok()) return -1;
  bool good = true;
  // A status register written by hand holds for every port from now on.
  if (isStatusReg(page, reg)) good = s.markSeeded((1u << kPorts) - 1);
  const int port = page - kPagePhyBase;
  if (reg == 0 && validPort(port) && (value & kPhyPowerDown)) {
    // A powered-down PHY has no carrier.
    const uint64_t link = s.reg(kPageStatus, kRegLink, &good) & ~(uint64_t(1) << port);
    good = good && s.put(regAt(kPageStatus, kRegLink), link);
  }
  if (page == kPageVlan && reg == kRegVlanAccess && (value & kVlanStartWrite)) {
    const uint64_t vid = s.reg(kPageVlan, kRegVlanIndex, &good) & (kVlans - 1);
    const auto entry = uint32_t(s.reg(kPageVlan, kRegVlanEntry, &good));
    good = good && s.put(kVlanAt + off_t(vid * sizeof(uint32_t)), entry);
    value &= ~kVlanStartWrite;  // the chip clears the start bit when done
  }
  return good && s.put(regAt(page, reg), value) ? 0 : fail(EIO);
}

int vlanRead(int vid, uint32_t* entry) {
  if (vid < 0 || vid >= kVlans || !entry) return fail(EINVAL);
  Locked s;
  if (!s.ok()) return -1;
  return s.get(kVlanAt + off_t(vid) * off_t(sizeof(uint32_t)), entry) ? 0 : fail(EIO);
}

int seedLink(int port, bool up) {
  return validPort(port) ? seedBit(kRegLink, port, up) : fail(EINVAL);
}

int seedDuplex(int port, bool full) {
  return validPort(port) ? seedBit(kRegDuplex, port, full) : fail(EINVAL);
}

int seedSpeed(int port, int code) {
  if (!validPort(port) || code < 0 || code > 3) return fail(EINVAL);
  Locked s;
  if (!s.ok()) return -1;
  bool good = true;
  uint64_t v = s.reg(kPageStatus, kRegSpeed, &good);
  v = (v & ~(uint64_t(3) << (2 * port))) | (uint64_t(code) << (2 * port));
  return good && s.put(regAt(kPageStatus, kRegSpeed), v) && s.markSeeded(1u << port) ? 0 : fail(EIO);
}

int setOutput(Output mode, const std::string& text) {
  if (text.size() > kOutputTextMax || text.find('\0') != std::string::npos) return fail(EINVAL);
  Locked s;
  if (!s.ok()) return -1;
  Header h{};
  if (!s.get(0, &h)) return fail(EIO);
  h.output = uint32_t(mode);
  h.textLen = uint32_t(text.size());
  std::memset(h.text, 0, sizeof h.text);
  std::memcpy(h.text, text.data(), text.size());
  return s.put(0, h) ? 0 : fail(EIO);
}

int getOutput(Output* mode, std::string* text) {
  Locked s;
  if (!s.ok()) return -1;
  Header h{};
  if (!s.get(0, &h)) return fail(EIO);
  *mode = Output(h.output);
  text->assign(h.text, std::min<size_t>(h.textLen, kOutputTextMax));
  return 0;
}

int setWriteFault(bool on) {
  Locked s;
  if (!s.ok()) return -1;
  Header h{};
  if (!s.get(0, &h)) return fail(EIO);
  h.writeFault = on;
  return s.put(0, h) ? 0 : fail(EIO);
}

int getWriteFault(bool* on) {
  Locked s;
  if (!s.ok()) return -1;
  Header h{};
  if (!s.get(0, &h)) return fail(EIO);
  *on = h.writeFault != 0;
  return 0;
}

int dumpRegs(std::vector<Reg>* regs) {
  Locked s;
  if (!s.ok()) return -1;
  std::vector<uint64_t> all(256 * 256);
  if (!s.getBytes(kRegsAt, all.data(), all.size() * sizeof(uint64_t))) return fail(EIO);
  bool good = true;
  const Locked::Status st = s.status(&good);
  if (!good) return fail(EIO);
  all[kPageStatus * 256 + kRegLink] = st.link;
  all[kPageStatus * 256 + kRegSpeed] = st.speed;
  all[kPageStatus * 256 + kRegDuplex] = st.duplex;
  regs->clear();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i]) regs->push_back({int(i / 256), int(i % 256), all[i]});
  return 0;
}

int resetStore() {
  Locked s(true);
  return s.ok() ? 0 : -1;
}

}  // namespace switchsim
