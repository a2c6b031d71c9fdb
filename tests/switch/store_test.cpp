// The simulated switch chip on the host: its register store and the `et` tool,
// both on a private store file.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/switchsim/regstore.h"

using namespace switchsim;
namespace fs = std::filesystem;

namespace {

// Exercises the simulated switch's register store, by library calls in the test process and then
// through the `et` program. SetUp points AP_SWITCH_STORE at a path in a fresh directory, and child
// processes inherit the variable, so both routes work on one store. The store file is not made
// beforehand, so a test's first access meets a missing file unless the test has put something
// there. Tests change state with regWrite or the seed calls and look at it through reg, vlan and
// dump. TearDown drops the variable and the directory, so no registers pass from one test to the
// next.
class SwitchStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/switchstore.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/regs";
    setenv("AP_SWITCH_STORE", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("AP_SWITCH_STORE");
    fs::remove_all(dir_);
  }

  uint64_t reg(int page, int r, int width = 8) {
    uint64_t v = 0;
    EXPECT_EQ(regRead(page, r, width, &v), 0) << std::strerror(errno);
    return v;
  }
  uint32_t vlan(int vid) {
    uint32_t e = 0;
    EXPECT_EQ(vlanRead(vid, &e), 0);
    return e;
  }
  std::vector<Reg> dump() {
    std::vector<Reg> regs;
    EXPECT_EQ(dumpRegs(&regs), 0);
    return regs;
  }

  std::string dir_, path_;
};

TEST_F(SwitchStore, NewStoreHoldsTheResetState) {
  for (int port = 0; port < kPorts; ++port) EXPECT_EQ(reg(kPagePhyBase + port, 0, 2), kPhyAutoNeg) << port;
  EXPECT_EQ(reg(kPageStatus, kRegLink), 0u);
  EXPECT_EQ(reg(kPageStatus, kRegSpeed), 0u);
  // A dump leaves out registers that are zero. Link and speed are zero after reset, so one PHY
  // control register per port is what remains.
  EXPECT_EQ(dump().size(), size_t(kPorts));
  EXPECT_EQ(vlan(1), 0u);
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SwitchStore, ValuesAreCutToTheirWidth) {
  struct Case {
    int width;
    uint64_t written, stored;
  };
  // The low bytes are kept: 0x12345 written with width 2 is 0x2345. Reading back with width 8
  // shows that nothing above the width was stored, and reading with width 1 shows that a read is
  // cut in the same way.
  const Case cases[] = {
      {1, 0x1ff, 0xff},
      {2, 0x12345, 0x2345},
      {4, 0x123456789, 0x23456789},
      {6, 0x1122334455667788, 0x334455667788},
      {8, ~uint64_t(0), ~uint64_t(0)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(regWrite(0x20, 0x10, c.written, c.width), 0);
    EXPECT_EQ(reg(0x20, 0x10, 8), c.stored) << "width " << c.width;
    EXPECT_EQ(reg(0x20, 0x10, 1), c.stored & 0xff) << "width " << c.width;
  }
}

TEST_F(SwitchStore, BadAddressesAndWidthsAreRefusedAndChangeNothing) {
  struct Case {
    int page, reg, width;
  };
  // Page and register both run from 0 to 255, and the widths taken are 1, 2, 4, 6 and 8. Each row
  // breaks one of these rules and keeps the other values valid, so a failing row points at one
  // check.
  const Case cases[] = {{-1, 0, 2}, {256, 0, 2}, {0, -1, 2}, {0, 256, 2}, {1, 0, 0},
                        {1, 0, 3},  {1, 0, 5},   {1, 0, 7},  {1, 0, 9},   {1, 0, -2}};
  const auto before = dump();
  for (const Case& c : cases) {
    uint64_t v = 0;
    errno = 0;
    EXPECT_EQ(regRead(c.page, c.reg, c.width, &v), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(regWrite(c.page, c.reg, 0xffff, c.width), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(dump(), before);
  // The seed calls have ranges of their own: ports end at kPorts - 1, and a speed code has two
  // bits, so 4 is the first value that does not fit.
  EXPECT_EQ(seedLink(kPorts, true), -1);
  EXPECT_EQ(seedSpeed(-1, 1), -1);
  EXPECT_EQ(seedSpeed(0, 4), -1);
  EXPECT_EQ(vlanRead(kVlans, nullptr), -1);
  EXPECT_EQ(setOutput(Output::Text, std::string(kOutputTextMax + 1, '1')), -1);
  EXPECT_EQ(dump(), before);
}

TEST_F(SwitchStore, PowerDownClearsOnlyThatPortsLink) {
  for (int port : {0, 1, 2}) ASSERT_EQ(seedLink(port, true), 0);
  // Links 0, 1 and 2 give 0b111. Power-down on port 1's PHY page takes out bit 1 and leaves 0b101.
  ASSERT_EQ(regWrite(kPagePhyBase + 1, 0, kPhyAutoNeg | kPhyPowerDown, 2), 0);
  EXPECT_EQ(reg(kPageStatus, kRegLink, 2), 0b101u);
  // Power back on: the link comes back only when the wire says so.
  ASSERT_EQ(regWrite(kPagePhyBase + 1, 0, kPhyAutoNeg, 2), 0);
  EXPECT_EQ(reg(kPageStatus, kRegLink, 2), 0b101u);
  // Other registers of the PHY page do not touch the link.
  ASSERT_EQ(regWrite(kPagePhyBase + 0, 2, kPhyPowerDown, 2), 0);
  EXPECT_EQ(reg(kPageStatus, kRegLink, 2), 0b101u);
}

TEST_F(SwitchStore, SpeedCodesArePerPort) {
  ASSERT_EQ(seedSpeed(0, 2), 0);
  ASSERT_EQ(seedSpeed(4, 1), 0);
  ASSERT_EQ(seedSpeed(8, 3), 0);
  // Seeding port 0 again must replace its code. If the new code were merely ORed in, 2 and 1 would
  // give 3.
  ASSERT_EQ(seedSpeed(0, 1), 0);
  // A port's code sits at bit 2 * port, so port 4 starts at bit 8 and port 8 at bit 16. That is
  // why speed is read with width 4, while link and duplex, with one bit per port, fit in 2.
  EXPECT_EQ(reg(kPageStatus, kRegSpeed, 4), 1u | (1u << 8) | (3u << 16));
  ASSERT_EQ(seedDuplex(3, true), 0);
  ASSERT_EQ(seedDuplex(8, true), 0);
  ASSERT_EQ(seedDuplex(3, false), 0);
  EXPECT_EQ(reg(kPageStatus, kRegDuplex, 2), 1u << 8);
}

TEST_F(SwitchStore, VlanEntryIsCommittedByTheStartBit) {
  // Index and entry are only staged by these two writes. The access write copies the entry into
  // the table at the index, so it has to come last.
  ASSERT_EQ(regWrite(kPageVlan, kRegVlanIndex, 10, 2), 0);
  ASSERT_EQ(regWrite(kPageVlan, kRegVlanEntry, 0x21, 4), 0);
  EXPECT_EQ(vlan(10), 0u) << "nothing is committed before the access write";
  ASSERT_EQ(regWrite(kPageVlan, kRegVlanAccess, kVlanStartWrite, 1), 0);
  EXPECT_EQ(vlan(10), 0x21u);
  EXPECT_EQ(reg(kPageVlan, kRegVlanAccess, 1), 0u) << "the start bit clears when done";
  // The index is 12 bits wide.
  ASSERT_EQ(regWrite(kPageVlan, kRegVlanIndex, 0x1005, 2), 0);
  ASSERT_EQ(regWrite(kPageVlan, kRegVlanEntry, (1u << 9) | 0x23, 4), 0);
  ASSERT_EQ(regWrite(kPageVlan, kRegVlanAccess, kVlanStartWrite, 1), 0);
  EXPECT_EQ(vlan(5), (1u << 9) | 0x23);
  EXPECT_EQ(vlan(10), 0x21u);
}

TEST_F(SwitchStore, ForeignFileIsRefusedUntouchedAndResetRepairsIt) {
  {
    std::ofstream f(path_);
    f << "not a register store";
  }
  uint64_t v = 0;
  errno = 0;
  EXPECT_EQ(regRead(1, 0, 2, &v), -1);
  EXPECT_EQ(errno, EPROTO);
  EXPECT_EQ(regWrite(1, 0, 1, 2), -1);
  // The text is 20 bytes long. An unchanged size shows that the refused write neither truncated
  // the file nor added to it.
  EXPECT_EQ(fs::file_size(path_), 20u);
  ASSERT_EQ(resetStore(), 0);
  EXPECT_EQ(reg(kPagePhyBase, 0, 2), kPhyAutoNeg);
}

TEST_F(SwitchStore, SymlinkedStoreIsNotFollowed) {
  const std::string target = dir_ + "/target";
  { std::ofstream(target) << "keep"; }
  fs::create_symlink(target, path_);
  uint64_t v = 0;
  EXPECT_EQ(regRead(1, 0, 2, &v), -1);
  // Reset repairs a foreign file but refuses a link. Otherwise it would overwrite whatever the
  // link points to, here the four bytes of \"keep\".
  EXPECT_EQ(resetStore(), -1);
  EXPECT_EQ(fs::file_size(target), 4u);
}

// Several processes updating bits of one register at once lose none of them.
TEST_F(SwitchStore, ConcurrentProcessesLoseNoUpdate) {
  // The store is made before the forks, so the children compete over updates and not over creating
  // the file.
  ASSERT_EQ(resetStore(), 0);
  std::vector<pid_t> kids;
  for (int port = 0; port < kPorts; ++port) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      // Every port shares the link and speed registers with the others, so each call is a
      // read-modify-write that can collide with another child's. The single | runs both calls even
      // when the first one fails.
      for (int i = 0; i < 200; ++i) bad |= seedLink(port, i % 2 == 0) | seedSpeed(port, i % 3);
      // The loop ends in a state nobody checks. These last two calls set the values that the
      // parent expects.
      bad |= seedLink(port, true) | seedSpeed(port, port % 3);
      // _exit keeps the child from returning into gtest, where it would run TearDown and delete
      // the directory the others still use.
      _exit(bad ? 1 : 0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  uint64_t speed = 0;
  // The codes 0, 1, 2 repeat over the ports: port 1 adds 0x4, port 2 adds 0x20, port 4 adds 0x100,
  // and so on up to 0x24924 for nine ports.
  for (int port = 0; port < kPorts; ++port) speed |= uint64_t(port % 3) << (2 * port);
  EXPECT_EQ(reg(kPageStatus, kRegLink, 2), 0x1ffu);
  EXPECT_EQ(reg(kPageStatus, kRegSpeed, 4), speed);
}

// The `et` tool: exit status and exact output of a sequence of commands.
struct EtRun {
  // The tool's exit status, or -1 when it could not be started through popen or did not exit
  // normally.
  int rc;
  std::string out;
};

// The command goes through a shell, so quotes in args work: '' reaches the tool as an empty
// argument. Error text is dropped, and out holds stdout alone.
EtRun et(const std::string& args) {
  const std::string cmd = std::string(ET_PATH) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  char buf[256];
  // Output is read to its end before pclose, so the tool is not cut off while it is still writing.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(SwitchStore, EtToolCommands) {
  struct Step {
    const char* args;
    int rc;
    const char* out;
  };
  // The steps share one store and build on each other, so their order matters. Register 1/0 is set
  // to 5, stays 5 through the refused commands, becomes 0xd when port 3's link adds 8, and returns
  // to 5 when 2048 powers that port down. Status 2 marks a refused command and 1 a failed chip
  // access. Numbers may be decimal, hex or octal: 010 is stored as 8. 18446744073709551616 is one
  // more than 64 bits can hold.
  const Step steps[] = {
      {"robord 0x10 0 2", 0, "0x1000\n"},
      {"robord 16 0 2", 0, "0x1000\n"},
      {"robowr 1 0 5 2", 0, ""},
      {"robord 1 0 2", 0, "0x5\n"},
      {"robowr 0x20 0 18446744073709551615 8", 0, ""},
      {"robord 32 0 8", 0, "0xffffffffffffffff\n"},
      {"robord 32 0 6", 0, "0xffffffffffff\n"},
      {"robowr 0x20 0 010 1", 0, ""},
      {"robord 32 0 8", 0, "0x8\n"},
      // Refused: nothing on stdout, the register stays.
      {"robord 1 0 3", 2, ""},
      {"robord 256 0 2", 2, ""},
      {"robord 1 0", 2, ""},
      {"robord 1 0 2 2", 2, ""},
      {"robowr 1 0 -1 2", 2, ""},
      {"robowr 1 0 0x1g 2", 2, ""},
      {"robowr 1 0 '' 2", 2, ""},
      {"robowr 1 0 18446744073709551616 8", 2, ""},
      {"frob", 2, ""},
      {"", 2, ""},
      {"robord 1 0 2", 0, "0x5\n"},
      // Seeds and the VLAN table.
      {"sim-link 3 1", 0, ""},
      {"sim-speed 3 2", 0, ""},
      {"sim-duplex 3 1", 0, ""},
      {"sim-link 9 1", 2, ""},
      {"sim-speed 3 4", 2, ""},
      {"robord 1 0 2", 0, "0xd\n"},
      {"robord 1 4 4", 0, "0x80\n"},
      {"robord 1 8 2", 0, "0x8\n"},
      {"robowr 0x13 0 2048 2", 0, ""},
      {"robord 1 0 2", 0, "0x5\n"},
      {"robowr 5 0x81 10 2", 0, ""},
      {"robowr 5 0x83 0x21 4", 0, ""},
      {"robowr 5 0x80 0x80 1", 0, ""},
      {"sim-vlan 10", 0, "0x21\n"},
      {"sim-vlan 4096", 2, ""},
      // What robord prints, for the reader's tests.
      {"sim-output text 0x1g", 0, ""},
      {"robord 1 0 2", 0, "0x1g\n"},
      {"sim-output empty", 0, ""},
      {"robord 1 0 2", 0, ""},
      {"sim-output value", 0, ""},
      {"robord 1 0 2", 0, "0x5\n"},
      // A failing chip access.
      {"sim-robowr fail", 0, ""},
      {"robowr 1 0 7 2", 1, ""},
      {"robord 1 0 2", 0, "0x5\n"},
      {"sim-robowr ok", 0, ""},
      {"sim-reset", 0, ""},
      {"robord 1 0 2", 0, "0x0\n"},
  };
  for (const Step& s : steps) {
    const EtRun r = et(s.args);
    EXPECT_EQ(r.rc, s.rc) << "et " << s.args;
    EXPECT_EQ(r.out, s.out) << "et " << s.args;
  }
}

TEST_F(SwitchStore, EtDumpListsEveryNonzeroRegisterAndVlan) {
  ASSERT_EQ(seedLink(1, true), 0);
  ASSERT_EQ(regWrite(0x34, 0x14, 0xf00a, 2), 0);
  ASSERT_EQ(regWrite(kPageVlan, kRegVlanIndex, 20, 2), 0);
  ASSERT_EQ(regWrite(kPageVlan, kRegVlanEntry, 0x223, 4), 0);
  ASSERT_EQ(regWrite(kPageVlan, kRegVlanAccess, kVlanStartWrite, 1), 0);
  const EtRun r = et("sim-dump");
  EXPECT_EQ(r.rc, 0);
  // Port 1's link is bit 1, hence 0x2. The VLAN index 20 and its entry remain in their registers
  // after the commit, while the access register has gone back to zero and is not listed.
  std::string want = "0x01 0x00 0x2\n0x05 0x81 0x14\n0x05 0x83 0x223\n";
  for (int port = 0; port < kPorts; ++port) {
    char line[32];
    std::snprintf(line, sizeof line, "0x%02x 0x00 0x1000\n", kPagePhyBase + port);
    want += line;
  }
  // Registers come in page order, so page 0x34 follows the PHY pages, and the VLAN table comes
  // after all registers.
  want += "0x34 0x14 0xf00a\nvlan 20 0x223\n";
  EXPECT_EQ(r.out, want);
}

}  // namespace
