// The switch-chip adapter against the simulated chip, inside a device: every
// call runs the device's `et`; the test seeds and reads the chip's store.
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/adapters/switch/adswitch.h"
#include "platform/rt/profile.h"
#include "platform/switchsim/regstore.h"

using namespace switchsim;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Drives the switch adapter through the device's tool and checks the outcome from the other side,
// in the simulated chip's register store. The fixture resets that store before each test; a test
// then seeds registers, links or tool output, calls the adapter and compares return codes,
// registers, printed errors and the number of commands logged. Nothing here clears the command
// log, so tests compare counts taken before and after a call. Output variables are preset to odd
// values such as 99, so one that was left untouched can be told from one that was filled.
constexpr char kCommandLog[] = "/tmp/log/commands.log";

// The static helpers go straight to the store instead of through the adapter, so an adapter that
// wrote and read back the same wrong register would still be caught.
class SwitchAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(resetStore(), 0) << "store " << storePath() << ": " << std::strerror(errno);
  }

  static uint64_t reg(int page, int r, int width) {
    uint64_t v = 0;
    EXPECT_EQ(regRead(page, r, width, &v), 0);
    return v;
  }
  // ASSERT macros need a function returning void, which is why the helpers that return a value use
  // EXPECT. A failure here leaves set() only; the calling test goes on, marked as failed.
  static void set(int page, int r, uint64_t v, int width) { ASSERT_EQ(regWrite(page, r, v, width), 0); }
  static uint32_t vlan(int vid) {
    uint32_t e = 0;
    EXPECT_EQ(vlanRead(vid, &e), 0);
    return e;
  }
  static std::vector<Reg> dump() {
    std::vector<Reg> regs;
    EXPECT_EQ(dumpRegs(&regs), 0);
    return regs;
  }
  // How many recorded commands contain `what`.
  static int ran(const std::string& what) {
    // Opened anew for each count, so lines added since the last one are seen. A log that cannot be
    // opened counts as 0, and a line holding the text twice counts once.
    std::ifstream log(kCommandLog);
    int n = 0;
    for (std::string line; std::getline(log, line);) n += line.find(what) != std::string::npos;
    return n;
  }
};

// core starts again on a chip that forwards traffic: the start must neither
// reset nor rewrite what the chip already holds, nor run the tool at all.
TEST_F(SwitchAdapter, InitLeavesAConfiguredChipAlone) {
  ASSERT_EQ(adSwitchAddVlan(10, 0x1, 0x23), 0);
  ASSERT_EQ(adSwitchSetPvid(1, 10), 0);
  ASSERT_EQ(adSwitchSetTrunk(1, 2), 0);
  ASSERT_EQ(adSwitchSet8021QVlan(1), 0);
  ASSERT_EQ(adSwitchSetPortState(2, 0), 0);
  const auto before = dump();
  const int commands = ran("et ");
  // Without this, a log that could not be read would give 0 both times and the comparison after
  // the start would prove nothing.
  ASSERT_GT(commands, 0) << "the configuration went through the tool";

  EXPECT_EQ(adSwitchInit(), 0);
  EXPECT_EQ(adSwitchInit(), 0) << "a second start";
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(ran("et "), commands);
  // 0x1 shifted by 9 is 0x200, and with 0x23 the entry is 0x223, as it was before the start.
  EXPECT_EQ(vlan(10), (0x1u << 9) | 0x23);
  uint32_t state = 99;
  // Reading the port state runs the tool itself, so it has to come after the command count is
  // compared.
  ASSERT_EQ(adSwitchGetPortState(2, &state), 0);
  EXPECT_EQ(state, 0u) << "the powered-down port stays down";
}

// Writes the low bytes of one pattern at each accepted width and reads them back. Width 2 puts
// 0x2211 in the chip and gives the bytes 0x11, 0x22 in memory.
TEST_F(SwitchAdapter, EveryWidthRoundTripsLeastSignificantByteFirst) {
  const uint64_t pattern = 0x8877665544332211;
  for (int width : {1, 2, 4, 6, 8}) {
    // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined; width 6 gives
    // the mask 0xffffffffffff.
    const uint64_t want = width == 8 ? pattern : pattern & ((uint64_t(1) << (8 * width)) - 1);
    ASSERT_EQ(adSwitchWrite(0x20, 0x10, &pattern, width), 0) << width;
    // Read at full width, so bytes written beyond the requested width would show.
    EXPECT_EQ(reg(0x20, 0x10, 8), want) << width;

    // Two bytes longer than the widest read: with 0xee in the rest, a read that stores more than
    // `width` bytes is noticed.
    unsigned char out[10];
    std::memset(out, 0xee, sizeof out);
    ASSERT_EQ(adSwitchRead(0x20, 0x10, out, width), 0) << width;
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(out[i], i < width ? static_cast<unsigned char>(pattern >> (8 * i)) : 0xee)
          << "width " << width << " byte " << i;
  }
}

// The two directions refuse a bad width at different points: the read has already run the tool
// when it fails, while the write fails before any command. Callers see -1 and the same message in
// both cases.
TEST_F(SwitchAdapter, WidthThreeReadRunsTheToolThenFailsAndWriteRunsNothing) {
  const int reads = ran("et robord 1 0 3");
  unsigned char out[4] = {0xee, 0xee, 0xee, 0xee};
  CaptureStdout();
  EXPECT_EQ(adSwitchRead(1, 0, out, 3), -1);
  std::string text = GetCapturedStdout();
  EXPECT_EQ(text.rfind("[adSwitchRead:", 0), 0u) << text;
  EXPECT_NE(text.find("]Error len.\r\n"), std::string::npos) << text;
  EXPECT_EQ(ran("et robord 1 0 3"), reads + 1);
  EXPECT_EQ(out[0], 0xee);

  const uint32_t v = 0x1234;
  const uint64_t link = reg(1, 0, 8);  // port 0 follows eth0's wire
  const int writes = ran("robowr");
  CaptureStdout();
  EXPECT_EQ(adSwitchWrite(1, 0, &v, 3), -1);
  text = GetCapturedStdout();
  EXPECT_EQ(text.rfind("[adSwitchWrite:", 0), 0u) << text;
  EXPECT_NE(text.find("]Error len.\r\n"), std::string::npos) << text;
  EXPECT_EQ(ran("robowr"), writes);
  EXPECT_EQ(reg(1, 0, 8), link);
}

// What the tool prints and what the reader makes of it (width 4).
TEST_F(SwitchAdapter, ToolOutputIsReadAsOneNumberOrRefused) {
  struct Case {
    Output mode;
    const char* text;
    int rc;
    uint32_t value;
  };
  const Case cases[] = {
      {Output::Text, "42", 0, 42},
      {Output::Text, "0x2a", 0, 42},
      {Output::Text, "0X2A", 0, 42},
      {Output::Text, "052", 0, 42},
      {Output::Text, "0", 0, 0},
      {Output::Text, "  42  ", 0, 42},
      {Output::Text, "42\r", 0, 42},
      {Output::Text, "42\n99", 0, 42},
      // Wider than the register: its low bytes.
      {Output::Text, "0x123456789", 0, 0x23456789},
      {Output::Text, "0xffffffffffffffff", 0, 0xffffffff},
      // Not a number: refused, never 0.
      {Output::Empty, "", -1, 0},
      {Output::Text, "", -1, 0},
      {Output::Text, "abc", -1, 0},
      {Output::Text, "0x1g", -1, 0},
      {Output::Text, "0x", -1, 0},
      {Output::Text, "08", -1, 0},
      {Output::Text, "-1", -1, 0},
      {Output::Text, "+1", -1, 0},
      {Output::Text, "12 34", -1, 0},
      {Output::Text, "42 garbage", -1, 0},
      {Output::Text, "\x01\x02", -1, 0},
      // Beyond 64 bits, or longer than any register's text.
      {Output::Text, "0x10000000000000000", -1, 0},
      {Output::Text, "18446744073709551615", -1, 0},
      {Output::Text, "00000000000000000000042", -1, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setOutput(c.mode, c.text), 0);
    // A refused text must leave this value in place, so a caller never mistakes a failed read for
    // a register that holds 0.
    uint32_t v = 0xeeeeeeee;
    CaptureStdout();
    const int rc = adSwitchRead(1, 0, &v, 4);
    const std::string text = GetCapturedStdout();
    EXPECT_EQ(rc, c.rc) << '"' << c.text << '"';
    EXPECT_EQ(v, c.rc == 0 ? c.value : 0xeeeeeeee) << '"' << c.text << '"';
    // Checks both ways: the message appears on a refusal and stays away on success.
    EXPECT_EQ(text.find("]Error value:") != std::string::npos, c.rc != 0) << '"' << c.text << "\": " << text;
  }
}

// The mode replaces the bits of 0x3140 and keeps the others. From 0xffff, clearing them leaves
// 0xcebf, and mode 3 adds 0x2000, giving 0xeebf.
TEST_F(SwitchAdapter, NgModeRewritesSpeedDuplexAndAutoNegotiationOnly) {
  struct Case {
    uint16_t before;
    int mode;
    uint16_t after;
    bool error;
  };
  const Case cases[] = {
      {0x1140, 4, 0x2100, false},  // auto, full and 1000 set
      {0x0000, 0, 0x1000, false}, {0x3140, 1, 0x0000, false}, {0x0000, 2, 0x0100, false},
      {0x1000, 3, 0x2000, false}, {0x1000, 5, 0x0140, false},
      {0x1940, 5, 0x0940, false},  // power-down stays
      {0xffff, 3, 0xeebf, false},  {0x0140, 6, 0x1000, true}, {0x2100, -1, 0x1000, true},
  };
  constexpr int port = 2;
  for (const Case& c : cases) {
    set(kPagePhyBase + port, 0, c.before, 2);
    CaptureStdout();
    // An unknown mode still returns 0: it prints the error and falls back to auto-negotiation,
    // 0x1000, so only the printed line tells it from mode 0.
    EXPECT_EQ(adSwitchSetPortNGMode(port, c.mode), 0) << c.mode;
    const std::string text = GetCapturedStdout();
    EXPECT_EQ(reg(kPagePhyBase + port, 0, 2), c.after) << "mode " << c.mode << " from " << c.before;
    const std::string line = "]Error ngMode:" + std::to_string(c.mode) + ".\r\n";
    EXPECT_EQ(text.find(line) != std::string::npos, c.error) << text;
  }
  EXPECT_EQ(reg(kPagePhyBase + port + 1, 0, 2), kPhyAutoNeg) << "another port's PHY changed";
}

// Power-down, bit 0x0800 of the PHY register, decides first and gives state 0 even with the link
// up. Otherwise the link gives 1 when up and 2 when down.
TEST_F(SwitchAdapter, PortStateFromPowerDownThenLink) {
  struct Case {
    uint16_t phy;
    bool link;
    uint32_t state;
  };
  const Case cases[] = {
      {0x1000, true, 1},
      {0x1000, false, 2},
      {0x0000, true, 1},
      {0x1800, true, 0},
      {0x0800, false, 0},
  };
  constexpr int port = 1;
  for (const Case& c : cases) {
    set(kPagePhyBase + port, 0, c.phy, 2);
    ASSERT_EQ(seedLink(port, c.link), 0);
    ASSERT_EQ(seedLink(0, !c.link), 0);  // the neighbour says the opposite
    // The arguments are page, register and width, so this counts reads of the link status only and
    // not the PHY read before them.
    const int linkReads = ran("et robord 1 0 2");
    uint32_t state = 99;
    EXPECT_EQ(adSwitchGetPortState(port, &state), 0);
    EXPECT_EQ(state, c.state) << "phy " << c.phy << " link " << c.link;
    // A powered-down port is answered without the link status.
    EXPECT_EQ(ran("et robord 1 0 2"), linkReads + (c.state == 0 ? 0 : 1));
  }
}

// Powering off turns 0x2140 into 0x2940 and powering on turns it back, so the speed and duplex
// settings survive the cycle.
TEST_F(SwitchAdapter, PowerOffAndOnTogglesOnlyThePowerDownBit) {
  constexpr int port = 1;
  set(kPagePhyBase + port, 0, 0x2140, 2);
  ASSERT_EQ(seedLink(port, true), 0);
  ASSERT_EQ(seedLink(0, true), 0);

  ASSERT_EQ(adSwitchSetPortState(port, 0), 0);
  EXPECT_EQ(reg(kPagePhyBase + port, 0, 2), 0x2940u);
  uint32_t state = 99;
  ASSERT_EQ(adSwitchGetPortState(port, &state), 0);
  EXPECT_EQ(state, 0u);
  // Both links were seeded up, giving 0x3; powering port 1 down clears bit 1 and leaves bit 0.
  EXPECT_EQ(reg(kPageStatus, kRegLink, 2), 0x1u) << "the neighbour keeps its link";

  ASSERT_EQ(adSwitchSetPortState(port, 1), 0);
  EXPECT_EQ(reg(kPagePhyBase + port, 0, 2), 0x2140u);
  ASSERT_EQ(adSwitchGetPortState(port, &state), 0);
  EXPECT_EQ(state, 2u) << "no link until the wire comes back";
}

TEST_F(SwitchAdapter, SpeedAndDuplexArePerPort) {
  // Adjacent ports have different codes, so a read that picks the neighbour's bits gives a wrong
  // answer. Code 3 is no valid speed.
  const int speeds[kPorts] = {2, 1, 0, 3, 1, 2, 0, 3, 2};
  // Seeding is finished for every port before the first read; otherwise a port would be checked
  // while its later neighbours were still unset.
  for (int port = 0; port < kPorts; ++port) {
    ASSERT_EQ(seedSpeed(port, speeds[port]), 0);
    ASSERT_EQ(seedDuplex(port, port % 2 == 0), 0);
  }
  for (int port = 0; port < kPorts; ++port) {
    int speed = 99, duplex = 99;
    CaptureStdout();
    const int rc = adSwitchGetPortSpeed(port, &speed);
    const std::string text = GetCapturedStdout();
    // The invalid code is reported as an error and the caller's variable keeps its 99, instead of
    // 3 being passed on.
    if (speeds[port] == 3) {
      EXPECT_EQ(rc, -1) << port;
      EXPECT_EQ(speed, 99) << port;
      EXPECT_NE(text.find("]Error port speed.\r\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(rc, 0) << port;
      EXPECT_EQ(speed, speeds[port]) << port;
    }
    EXPECT_EQ(adSwitchGetPortDuplex(port, &duplex), 0);
    EXPECT_EQ(duplex, port % 2 == 0 ? 1 : 0) << port;
  }
}

// Both calls report success without doing anything: the setter writes no register, and the getter
// leaves the caller's variable unfilled, so a returned 0 does not mean that `flow` holds a value.
TEST_F(SwitchAdapter, FlowControlIsLeftAlone) {
  const auto before = dump();
  const int writes = ran("robowr");
  uint32_t flow = 0xabcd;
  EXPECT_EQ(adSwitchSetPortFlowCtrl(0, 1), 0);
  EXPECT_EQ(adSwitchGetPortFlowCtrl(0, &flow), 0);
  EXPECT_EQ(flow, 0xabcdu);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(ran("robowr"), writes);
}

// The low two bits take the mode and bit 0x08 is the on switch; other bits stay. From 0x37, on
// with mode 1 gives 0x34 | 0x08 | 0x01 = 0x3d. Any non-zero `on` counts as on, as the case with 5
// shows, and members become 0x3, ports 0 and 1, or 0 when off.
TEST_F(SwitchAdapter, TrunkControlAndMembers) {
  struct Case {
    uint8_t before;
    uint32_t on, mode;
    uint8_t after;
    uint16_t members;
  };
  const Case cases[] = {
      {0x37, 1, 1, 0x3d, 3}, {0xff, 1, 2, 0xfe, 3}, {0x00, 5, 0, 0x08, 3},
      {0x3d, 0, 1, 0x35, 0}, {0x08, 0, 0, 0x00, 0},
  };
  for (const Case& c : cases) {
    // Starting over for each case keeps the member map of an earlier case from passing for this
    // one's result.
    ASSERT_EQ(resetStore(), 0);
    set(0x32, 0x00, c.before, 1);
    EXPECT_EQ(adSwitchSetTrunk(c.on, c.mode), 0);
    EXPECT_EQ(reg(0x32, 0x00, 1), c.after) << "on " << c.on << " mode " << c.mode;
    EXPECT_EQ(reg(0x32, 0x10, 2), c.members) << "on " << c.on;
  }
  const auto before = dump();
  // Mode 4 does not fit the two mode bits; it must be refused before a write, or it would spill
  // into bit 0x04.
  EXPECT_EQ(adSwitchSetTrunk(1, 4), -1);
  EXPECT_EQ(dump(), before);
}

// Each port has a 2-byte register, at 0x10 + 2 * port, whose low 12 bits hold the VLAN ID. Port 2
// goes from 0xf123 to 0xf000 | 10 = 0xf00a.
TEST_F(SwitchAdapter, PvidKeepsTheTopBits) {
  set(0x34, 0x14, 0xf123, 2);
  set(0x34, 0x10, 0x5fff, 2);
  ASSERT_EQ(adSwitchSetPvid(2, 10), 0);
  ASSERT_EQ(adSwitchSetPvid(0, 4094), 0);
  EXPECT_EQ(reg(0x34, 0x14, 2), 0xf00au);
  EXPECT_EQ(reg(0x34, 0x10, 2), 0x5ffeu);
  // Port 1's register lies between the two just written and must not be touched.
  EXPECT_EQ(reg(0x34, 0x12, 2), 0u);
  EXPECT_EQ(adSwitchSetPvid(2, 4096), -1);
  EXPECT_EQ(adSwitchSetPvid(2, -1), -1);
  EXPECT_EQ(reg(0x34, 0x14, 2), 0xf00au);
}

// An entry packs two nine-bit port maps: the second argument from bit 9 up, the third in bits 0 to
// 8. Maps 0x1 and 0x23 give 0x223.
TEST_F(SwitchAdapter, VlanEntriesReadBackWithTheirMaps) {
  ASSERT_EQ(adSwitchAddVlan(10, 0, 0x21), 0);
  ASSERT_EQ(adSwitchAddVlan(1, 0x1, 0x23), 0);
  ASSERT_EQ(adSwitchAddVlan(4095, 0x1ff, 0x1ff), 0);
  EXPECT_EQ(vlan(10), 0x21u);
  EXPECT_EQ(vlan(1), (0x1u << 9) | 0x23);
  EXPECT_EQ(vlan(4095), (0x1ffu << 9) | 0x1ff);
  EXPECT_EQ(reg(kPageVlan, kRegVlanIndex, 2), 4095u);

  // Nothing out of range reaches the table.
  const auto before = dump();
  EXPECT_EQ(adSwitchAddVlan(4096, 0, 0x21), -1);
  EXPECT_EQ(adSwitchAddVlan(-1, 0, 0x21), -1);
  // 0x200 is bit 9, one past the nine-bit map; in the third argument such a bit would run into the
  // other map.
  EXPECT_EQ(adSwitchAddVlan(20, 0x200, 0x21), -1);
  EXPECT_EQ(adSwitchAddVlan(20, 0, 0x400), -1);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(vlan(20), 0u);
}

// Deleting writes a reduced entry instead of always clearing it. The entry 0x223 becomes 0 with
// one port and 0x3 with two, and the upper map is emptied in both cases.
TEST_F(SwitchAdapter, DelVlanKeepsPortsZeroAndOneOnTwoPortBoards) {
  struct Case {
    int ports;
    uint32_t entry;
  };
  const Case cases[] = {{1, 0x0}, {2, 0x3}};
  const std::string profile = "/tmp/switch-test.profile";
  for (const Case& c : cases) {
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before profileReload() reads it.
    std::ofstream(profile) << "port_number=" << c.ports << "\n";
    setenv("AP_PROFILE", profile.c_str(), 1);
    profileReload();
    ASSERT_EQ(getPortNumber(), c.ports);
    // Added again in each round, so the entry is full before the delete and the result cannot be
    // left over from the round before.
    ASSERT_EQ(adSwitchAddVlan(10, 0x1, 0x23), 0);
    EXPECT_EQ(adSwitchDelVlan(10), 0);
    EXPECT_EQ(vlan(10), c.entry) << c.ports << " ports";
  }
  // The profile is process-wide; later tests must get the default port number back.
  unsetenv("AP_PROFILE");
  profileReload();
}

// Only bit 0x80 follows the argument: 0x05 becomes 0x85 and goes back to 0x05.
TEST_F(SwitchAdapter, Dot1qModeBit) {
  set(0x34, 0x00, 0x05, 1);
  ASSERT_EQ(adSwitchSet8021QVlan(1), 0);
  EXPECT_EQ(reg(0x34, 0x00, 1), 0x85u);
  ASSERT_EQ(adSwitchSet8021QVlan(0), 0);
  EXPECT_EQ(reg(0x34, 0x00, 1), 0x05u);
}

// A read that fails stops every read-modify-write before it writes.
TEST_F(SwitchAdapter, FailedReadWritesNothing) {
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  uint32_t state = 0;
  int out = 0;
  const Case cases[] = {
      {"adSwitchSetPortState", [] { return adSwitchSetPortState(0, 0); }},
      {"adSwitchSetPortNGMode", [] { return adSwitchSetPortNGMode(0, 4); }},
      {"adSwitchGetPortState", [&] { return adSwitchGetPortState(0, &state); }},
      {"adSwitchGetPortSpeed", [&] { return adSwitchGetPortSpeed(0, &out); }},
      {"adSwitchGetPortDuplex", [&] { return adSwitchGetPortDuplex(0, &out); }},
      {"adSwitchSetTrunk", [] { return adSwitchSetTrunk(1, 1); }},
      {"adSwitchSetPvid", [] { return adSwitchSetPvid(0, 10); }},
      {"adSwitchSet8021QVlan", [] { return adSwitchSet8021QVlan(1); }},
  };
  // Text that is not a number makes the adapter's reads fail while the registers themselves stay
  // intact, so any change in the dump must come from a write.
  ASSERT_EQ(setOutput(Output::Text, "garbage"), 0);
  const auto before = dump();
  const int writes = ran("robowr");
  for (const Case& c : cases) {
    CaptureStdout();
    EXPECT_EQ(c.call(), -1) << c.name;
    const std::string text = GetCapturedStdout();
    // The message carries the name of the operation called, not just that of the read under it, so
    // a log shows which request failed.
    EXPECT_NE(text.find(std::string("[") + c.name + ":"), std::string::npos) << text;
    EXPECT_NE(text.find("]adSwitchRead ERROR.\r\n"), std::string::npos) << text;
  }
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(ran("robowr"), writes);
}

// A write the tool refuses is reported, and multi-write operations stop there.
TEST_F(SwitchAdapter, FailedWriteIsReportedAndStops) {
  // Reads still work here, so the read-modify-write calls get as far as their write.
  ASSERT_EQ(setWriteFault(true), 0);
  const uint16_t v = 0x1234;
  EXPECT_EQ(adSwitchWrite(1, 0, &v, 2), -1);
  EXPECT_EQ(adSwitchSetPortState(0, 0), -1);
  EXPECT_EQ(adSwitchSet8021QVlan(1), -1);

  struct Case {
    const char* name;
    std::function<int()> call;
  };
  // The delete is expected to print the name of the add, since it stores its reduced entry through
  // that call.
  const Case cases[] = {
      {"adSwitchSetTrunk", [] { return adSwitchSetTrunk(1, 1); }},
      {"adSwitchAddVlan", [] { return adSwitchAddVlan(10, 0, 0x21); }},
      {"adSwitchAddVlan", [] { return adSwitchDelVlan(10); }},
  };
  for (const Case& c : cases) {
    const int writes = ran("robowr");
    CaptureStdout();
    EXPECT_EQ(c.call(), -1) << c.name;
    const std::string text = GetCapturedStdout();
    EXPECT_NE(text.find(std::string("[") + c.name + ":"), std::string::npos) << text;
    EXPECT_NE(text.find("]adSwitchWrite ERROR.\r\n"), std::string::npos) << text;
    // Exactly one attempt: the first write ran and failed, and the writes that should follow it
    // were not tried.
    EXPECT_EQ(ran("robowr"), writes + 1) << c.name << " went on after a failed write";
  }
}

// Arguments are checked before the tool is started, so a bad port or a null output costs no
// command and cannot reach a register of another page.
TEST_F(SwitchAdapter, BadPortsAndMissingOutputsRunNothing) {
  const int commands = ran("et ");
  uint32_t state = 0;
  int out = 0;
  // kPorts is the first number past the last port, the usual off-by-one value.
  for (int port : {-1, kPorts, 1000}) {
    EXPECT_EQ(adSwitchSetPortState(port, 1), -1) << port;
    EXPECT_EQ(adSwitchSetPortNGMode(port, 0), -1) << port;
    EXPECT_EQ(adSwitchGetPortState(port, &state), -1) << port;
    EXPECT_EQ(adSwitchGetPortSpeed(port, &out), -1) << port;
    EXPECT_EQ(adSwitchGetPortDuplex(port, &out), -1) << port;
    EXPECT_EQ(adSwitchSetPvid(port, 1), -1) << port;
  }
  EXPECT_EQ(adSwitchGetPortState(0, nullptr), -1);
  EXPECT_EQ(adSwitchGetPortSpeed(0, nullptr), -1);
  EXPECT_EQ(adSwitchGetPortDuplex(0, nullptr), -1);
  EXPECT_EQ(adSwitchRead(1, 0, nullptr, 2), -1);
  EXPECT_EQ(adSwitchWrite(1, 0, nullptr, 2), -1);
  EXPECT_EQ(ran("et "), commands);
}

// Link watch, monitoring and handlers read at once: each sees its own port.
TEST_F(SwitchAdapter, ConcurrentReadersSeeOnlyTheirOwnPort) {
  struct Port {
    uint16_t phy;
    bool link;
    int speed;
    bool full;
    uint32_t state;
  };
  // No two rows are the same, so an answer mixed up between readers shows as a mismatch in one of
  // the fields.
  const Port ports[8] = {
      {0x1000, true, 2, true, 1},  {0x2100, true, 1, false, 1}, {0x1000, false, 0, false, 2},
      {0x1800, false, 2, true, 0}, {0x0100, true, 0, true, 1},  {0x2000, true, 1, true, 1},
      {0x0140, true, 2, false, 1}, {0x1000, true, 0, false, 1},
  };
  for (int p = 0; p < 8; ++p) {
    set(kPagePhyBase + p, 0, ports[p].phy, 2);
    ASSERT_EQ(seedLink(p, ports[p].link), 0);
    ASSERT_EQ(seedSpeed(p, ports[p].speed), 0);
    ASSERT_EQ(seedDuplex(p, ports[p].full), 0);
  }
  // A fixed number of rounds each, however slow the machine: the readers overlap
  // from the first round on, and a load only makes each round take longer.
  constexpr int kRounds = 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int p = 0; p < 8; ++p) {
    // `p` is copied because the loop goes on changing it while the threads run; the rest is shared
    // by reference and outlives them, as they are joined below.
    readers.emplace_back([&, p] {
      const Port& want = ports[p];
      for (int i = 0; i < kRounds; ++i) {
        uint16_t phy = 0;
        uint32_t state = 99;
        int speed = 99, duplex = 99;
        bool ok = adSwitchRead(kPagePhyBase + p, 0, &phy, 2) == 0 && phy == want.phy &&
                  adSwitchGetPortState(p, &state) == 0 && state == want.state;
        // Speed and duplex are compared only for a port whose link is up; ports in state 0 or 2
        // finish the round after the state.
        if (ok && state == 1)
          ok = adSwitchGetPortSpeed(p, &speed) == 0 && speed == want.speed &&
               adSwitchGetPortDuplex(p, &duplex) == 0 && duplex == int(want.full);
        // Threads only add to the atomic counter; the check follows the join, when the total is
        // final.
        wrong += !ok;
      }
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << 8 * kRounds << " rounds";
}

}  // namespace
