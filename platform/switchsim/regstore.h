// Register store of the simulated switch chip, shared by every process of the
// device through one small file locked with flock. The `et` tool and the tests
// use it; the daemons reach it only through `et`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace switchsim {

// Ports 0-8 (bit n of a port map; 5 is the CPU port).
constexpr int kPorts = 9;
constexpr int kVlans = 4096;

// Registers the simulation gives a meaning to (page, offset).
constexpr int kPagePhyBase = 0x10;   // + port, offset 0: PHY control
constexpr uint64_t kPhyPowerDown = 0x0800;
constexpr uint64_t kPhyAutoNeg = 0x1000;
constexpr int kPageStatus = 0x01;
constexpr int kRegLink = 0x00;
constexpr int kRegSpeed = 0x04;
constexpr int kRegDuplex = 0x08;
constexpr int kPageVlan = 0x05;
constexpr int kRegVlanAccess = 0x80;
constexpr int kRegVlanIndex = 0x81;
constexpr int kRegVlanEntry = 0x83;
constexpr uint64_t kVlanStartWrite = 0x80;

// What `et robord` prints: the register, nothing, or a fixed text (tests of
// the reader's handling of odd output).
enum class Output : uint32_t { Value = 0, Empty = 1, Text = 2 };
constexpr size_t kOutputTextMax = 63;

struct Reg {
  int page;
  int reg;
  uint64_t value;
  bool operator==(const Reg&) const = default;
};

// The store's file: env AP_SWITCH_STORE, else the device-private default.
std::string storePath();

bool validWidth(int width);
// The low `width` bytes of a value.
uint64_t widthMask(int width);

// All calls: 0 on success, -1 with errno set (EINVAL for a bad argument).
// A register never written reads as the chip's reset value.
// The status registers (link, speed, duplex) read live for switch port 0 until
// it is seeded: its link is the carrier of the device's eth0 (of the file
// AP_SWITCH_CARRIER names, for tests; none outside a device) while its PHY is
// powered, and while linked its speed and duplex are what its PHY control
// register selects (auto-negotiation: 1000 Mb/s full).
int regRead(int page, int reg, int width, uint64_t* value);
// Stores the value cut to the width. Setting a port's power-down bit clears
// its link bit; a VLAN access write with the start bit commits the entry; a
// written status register seeds every port.
int regWrite(int page, int reg, uint64_t value, int width);

int vlanRead(int vid, uint32_t* entry);

// Status the chip would learn from the wire. A seeded port keeps what it was
// given (until the next reset); the wire no longer changes it.
int seedLink(int port, bool up);
int seedSpeed(int port, int code);  // 0 10, 1 100, 2 1000 Mb/s, 3 invalid
int seedDuplex(int port, bool full);

int setOutput(Output mode, const std::string& text = {});
int getOutput(Output* mode, std::string* text);

// While on, `et robowr` refuses every write (tests of a failing chip access).
int setWriteFault(bool on);
int getWriteFault(bool* on);

// Every register that differs from zero as read, in (page, offset) order.
int dumpRegs(std::vector<Reg>* regs);
// Back to the chip's reset state.
int resetStore();

}  // namespace switchsim
