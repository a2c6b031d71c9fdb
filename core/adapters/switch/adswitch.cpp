/*
 * Controls the ports, trunk and VLANs of the switch through its registers, addressed by page and
 * register number. Port functions check their arguments first, then go through typed helpers to
 * the two access functions, which run the external et tool for each register. Most setters read a
 * register, change their own bits and write it back, while a VLAN entry is written whole in a
 * fixed sequence. No register value is cached between calls.
 */
#include "core/adapters/switch/adswitch.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

#define SW_ERR(fmt, ...) std::printf("[%s:%d]" fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace {

constexpr int kPorts = 9;
// Nine ports, bits 0 to 8.
constexpr uint32_t kPortMapMask = 0x1ff;
constexpr int kVidMax = 0xfff;
// The longest register text accepted: "0x" and 16 hex digits fit.
constexpr size_t kValueTextMax = 19;

constexpr int kPagePhyBase = 0x10;
constexpr uint16_t kPhyPowerDown = 0x0800;
constexpr uint16_t kPhySpeedDuplexMask = 0xcebf;  // clears 0x2000, 0x1000, 0x0100, 0x0040
constexpr uint16_t kPhyAutoNeg = 0x1000;

constexpr int kPageStatus = 0x01;
constexpr int kRegLink = 0x00;
constexpr int kRegSpeed = 0x04;
constexpr int kRegDuplex = 0x08;

constexpr int kPageTrunk = 0x32;
constexpr int kRegTrunkCtrl = 0x00;
constexpr int kRegTrunkGroup0 = 0x10;
constexpr uint8_t kTrunkOn = 0x08;
constexpr uint8_t kTrunkModeMask = 0x03;
constexpr uint16_t kTrunkMembers = 0x3;  // ports 0 and 1

constexpr int kPage8021Q = 0x34;
constexpr int kReg8021QCtrl = 0x00;
constexpr uint8_t k8021QOn = 0x80;
constexpr int kRegPvidBase = 0x10;  // + 2 x port
constexpr uint16_t kPvidKept = 0xf000;

constexpr int kPageVlan = 0x05;
constexpr int kRegVlanAccess = 0x80;
constexpr int kRegVlanIndex = 0x81;
constexpr int kRegVlanEntry = 0x83;
constexpr uint8_t kVlanStartWrite = 0x80;
// The untagged-port bits sit directly above the nine member bits.
constexpr int kUntagShift = 9;

bool validWidth(int width) {
  return width == 1 || width == 2 || width == 4 || width == 6 || width == 8;
}

// The whole text as one unsigned number (decimal, 0x-hex or leading-zero
// octal), blanks around it allowed; anything else is not a register value.
bool parseValue(const char* text, uint64_t* out) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  // strtoull would accept "-1" and wrap it to a huge number, so the text has to start with a
  // digit. This refuses empty text as well.
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// The caller passes its own function and line, so the message points at the call that got the bad
// port.
bool validPort(const char* func, int line, int port) {
  if (port >= 0 && port < kPorts) return true;
  std::printf("[%s:%d]Error port:%d.\r\n", func, line, port);
  return false;
}

// A getter's port and its place for the answer.
bool validPortOut(const char* func, int line, int port, const void* out) {
  if (!validPort(func, line, port)) return false;
  if (out) return true;
  std::printf("[%s:%d]Error params.\r\n", func, line);
  return false;
}

// The type of v sets the register width in bytes, so the caller's variable has to match the
// register. It is zeroed first and so has a defined value even when the read fails.
template <typename T>
bool readReg(const char* func, int page, int reg, T* v) {
  *v = 0;
  if (adSwitchRead(page, reg, v, sizeof(T)) == 0) return true;
  std::printf("[%s:%d]adSwitchRead ERROR.\r\n", func, __LINE__);
  return false;
}

// The width follows from the deduced type, so an argument that promotes to int would be written as
// 4 bytes. Callers pass a variable or a cast of the exact width.
template <typename T>
int writeReg(int page, int reg, T v) {
  return adSwitchWrite(page, reg, &v, sizeof(T));
}

}  // namespace

int adSwitchInit() { return 0; }

int adSwitchRead(int page, int reg, void* value, int width) {
  if (!value) {
    SW_ERR("Error params.\r\n");
    return -1;
  }
  char cmd[64];
  std::snprintf(cmd, sizeof cmd, "et robord %d %d %d", page, reg, width);
  // Through a pipe: no shared temporary file for concurrent readers to clobber.
  FILE* out = ap_popen(cmd);
  if (!out) {
    SW_ERR("et robord open failed.\r\n");
    return -1;
  }
  // Room for one character more than a value may have, to tell a cut line.
  char line[kValueTextMax + 2] = {};
  // fgets takes at most 20 characters here, one above the limit, so an overlong line shows up as
  // too long and is not parsed as a shortened number.
  const bool got = std::fgets(line, sizeof line, out) != nullptr;
  line[std::strcspn(line, "\n")] = '\0';
  // Let the tool finish its output before it is reaped.
  for (char rest[256]; std::fgets(rest, sizeof rest, out);) {
  }
  ap_pclose(out);

  if (!validWidth(width)) {
    SW_ERR("Error len.\r\n");
    return -1;
  }
  uint64_t v = 0;
  if (!got || std::strlen(line) > kValueTextMax || !parseValue(line, &v)) {
    SW_ERR("Error value:\"%s\".\r\n", printable(line).c_str());
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(value);
  // Lowest byte first: 0x1234 with width 2 stores 0x34, then 0x12. Bits above the width are
  // dropped.
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  return 0;
}

int adSwitchWrite(int page, int reg, const void* value, int width) {
  if (!validWidth(width)) {
    SW_ERR("Error len.\r\n");
    return -1;
  }
  if (!value) {
    SW_ERR("Error params.\r\n");
    return -1;
  }
  const auto* bytes = static_cast<const unsigned char*>(value);
  unsigned long long v = 0;
  // The reverse of the read: the bytes 0x34, 0x12 become 0x1234, passed to the tool in decimal as
  // 4660.
  for (int i = 0; i < width; ++i) v |= static_cast<unsigned long long>(bytes[i]) << (8 * i);

  // The value needs at most 20 digits for 64 bits, and the other fields at most 11 characters for
  // an int, so nothing is cut.
  char pageText[12], regText[12], valueText[24], widthText[12];
  std::snprintf(pageText, sizeof pageText, "%d", page);
  std::snprintf(regText, sizeof regText, "%d", reg);
  std::snprintf(valueText, sizeof valueText, "%llu", v);
  std::snprintf(widthText, sizeof widthText, "%d", width);
  char et[] = "et", robowr[] = "robowr";
  // The words go to the tool as separate arguments ending in a null pointer. They are writable
  // arrays because argv takes char pointers.
  char* const argv[] = {et, robowr, pageText, regText, valueText, widthText, nullptr};
  // A write the tool refused is a failed write.
  return _eval(argv, nullptr, 0, nullptr) == 0 ? 0 : -1;
}

int adSwitchSetPortState(int port, int on) {
  if (!validPort(__func__, __LINE__, port)) return -1;
  uint16_t v = 0;
  if (!readReg(__func__, kPagePhyBase + port, 0, &v)) return -1;
  // Switching on clears the power-down bit and switching off sets it; the other bits go back as
  // read.
  v = on ? (v & ~kPhyPowerDown) : (v | kPhyPowerDown);
  return writeReg(kPagePhyBase + port, 0, v);
}

// Clears the four mode bits, then sets those of the chosen mode: 0x3100 with mode 4 becomes 0,
// then 0x2100. Mode 1 leaves all four clear.
int adSwitchSetPortNGMode(int port, int mode) {
  if (!validPort(__func__, __LINE__, port)) return -1;
  uint16_t v = 0;
  if (!readReg(__func__, kPagePhyBase + port, 0, &v)) return -1;
  v &= kPhySpeedDuplexMask;
  switch (mode) {
    case 0: v |= kPhyAutoNeg; break;
    case 1: break;
    case 2: v |= 0x0100; break;
    case 3: v |= 0x2000; break;
    case 4: v |= 0x2100; break;
    case 5: v |= 0x0140; break;
    default:
      // An unknown mode is reported but still applied as mode 0, and the result is that of the
      // write.
      SW_ERR("Error ngMode:%d.\r\n", mode);
      v |= kPhyAutoNeg;
      break;
  }
  return writeReg(kPagePhyBase + port, 0, v);
}

int adSwitchSetPortFlowCtrl(int port, uint32_t setting) { return 0; }

// Gives 0 for a port that is powered down, 1 for one with link and 2 for one that is powered but
// has no link. The power bit is tested first, so a powered-down port needs no link read.
int adSwitchGetPortState(int port, uint32_t* state) {
  if (!validPortOut(__func__, __LINE__, port, state)) return -1;
  uint16_t phy = 0;
  if (!readReg(__func__, kPagePhyBase + port, 0, &phy)) return -1;
  if (phy & kPhyPowerDown) {
    *state = 0;
    return 0;
  }
  uint16_t link = 0;
  if (!readReg(__func__, kPageStatus, kRegLink, &link)) return -1;
  *state = (link >> port) & 1 ? 1 : 2;
  return 0;
}

int adSwitchGetPortSpeed(int port, int* speed) {
  if (!validPortOut(__func__, __LINE__, port, speed)) return -1;
  uint32_t v = 0;
  if (!readReg(__func__, kPageStatus, kRegSpeed, &v)) return -1;
  // Two bits per port: for port 3 they are bits 6 and 7, so 0x80 gives 2. Port 8 uses bits 16 and
  // 17, hence the 32-bit read. Code 3 is refused and leaves the caller's value unchanged.
  const int code = (v >> (2 * port)) & 3;
  if (code == 3) {
    SW_ERR("Error port speed.\r\n");
    return -1;
  }
  *speed = code;
  return 0;
}

int adSwitchGetPortDuplex(int port, int* duplex) {
  if (!validPortOut(__func__, __LINE__, port, duplex)) return -1;
  uint16_t v = 0;
  if (!readReg(__func__, kPageStatus, kRegDuplex, &v)) return -1;
  *duplex = (v >> port) & 1;
  return 0;
}

int adSwitchGetPortFlowCtrl(int port, uint32_t* flowCtrl) { return 0; }

int adSwitchSetTrunk(uint32_t on, uint32_t mode) {
  // Checked even when switching off, because a larger mode would spill into other control bits.
  if (mode > kTrunkModeMask) {
    SW_ERR("Error trunk mode:%u.\r\n", mode);
    return -1;
  }
  uint8_t ctrl = 0;
  if (!readReg(__func__, kPageTrunk, kRegTrunkCtrl, &ctrl)) return -1;
  // Switching on replaces the old mode: 0x01 with mode 2 becomes 0x0a. Switching off clears the
  // enable bit and leaves the mode bits.
  if (on)
    ctrl = (ctrl & ~(kTrunkModeMask | kTrunkOn)) | mode | kTrunkOn;
  else
    ctrl &= ~kTrunkOn;
  // The member ports are written only when switching on, and only after the control register was
  // accepted.
  if (writeReg(kPageTrunk, kRegTrunkCtrl, ctrl) != 0 ||
      (on && writeReg(kPageTrunk, kRegTrunkGroup0, kTrunkMembers) != 0)) {
    SW_ERR("adSwitchWrite ERROR.\r\n");
    return -1;
  }
  return 0;
}

int adSwitchSetPvid(int port, int vid) {
  if (!validPort(__func__, __LINE__, port)) return -1;
  if (vid < 0 || vid > kVidMax) {
    SW_ERR("Error vid:%d.\r\n", vid);
    return -1;
  }
  uint16_t v = 0;
  // The registers are two apart, so port 3 uses 0x16.
  if (!readReg(__func__, kPage8021Q, kRegPvidBase + 2 * port, &v)) return -1;
  // The top four bits are kept: 0xa001 with vid 100 becomes 0xa064.
  v = (v & kPvidKept) | static_cast<uint16_t>(vid);
  return writeReg(kPage8021Q, kRegPvidBase + 2 * port, v);
}

int adSwitchAddVlan(int vid, uint32_t untagMap, uint32_t memberMap) {
  if (vid < 0 || vid > kVidMax) {
    SW_ERR("Error vid:%d.\r\n", vid);
    return -1;
  }
  // A member bit above port 8 would land in the untagged field of the entry, so such maps are
  // refused before a register is written.
  if ((untagMap | memberMap) & ~kPortMapMask) {
    SW_ERR("Error port map:0x%x 0x%x.\r\n", untagMap, memberMap);
    return -1;
  }
  // The order matters: index and entry are filled in before the start command, and a failure stops
  // the chain so that the command is not issued for incomplete data. Untagged 0x1 with members 0x3
  // gives the entry 0x203.
  if (writeReg(kPageVlan, kRegVlanIndex, static_cast<uint16_t>(vid)) != 0 ||
      writeReg(kPageVlan, kRegVlanEntry, (untagMap << kUntagShift) | memberMap) != 0 ||
      writeReg(kPageVlan, kRegVlanAccess, kVlanStartWrite) != 0) {
    SW_ERR("adSwitchWrite ERROR.\r\n");
    return -1;
  }
  return 0;
}

// Deleting means overwriting the entry with empty port maps, so it has the same vid check and
// write sequence as adding.
int adSwitchDelVlan(int vid) {
  // On two-port boards ports 0 and 1 stay in the entry.
  return adSwitchAddVlan(vid, 0, getPortNumber() == 2 ? 0x3 : 0);
}

int adSwitchSet8021QVlan(int on) {
  uint8_t v = 0;
  if (!readReg(__func__, kPage8021Q, kReg8021QCtrl, &v)) return -1;
  // Changes the enable bit alone; the other control bits go back as read.
  v = on ? (v | k8021QOn) : (v & ~k8021QOn);
  return writeReg(kPage8021Q, kReg8021QCtrl, v);
}
