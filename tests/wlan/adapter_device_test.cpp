// The adapter inside a device: its start-up, the commands it issues and the
// board registers it writes (recorded by the device's stand-ins).
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rt/eval.h"
#include "platform/rt/profile.h"
#include "tests/wlan/table_rows.h"

namespace {

using namespace wlantest;

const char* const kCommandsLog = "/tmp/log/commands.log";
const char* const kDevmemLog = "/tmp/log/devmem.log";

// The devmem arguments of a record line (the recorder may put a time or the
// program name first).
std::string devmemArgs(const std::string& line) {
  // Cuts everything before the first "0x", so "devmem 0x18003000 32 0x88" becomes "0x18003000 32
  // 0x88". A line without any "0x" is returned whole and then fails the comparison visibly instead
  // of vanishing.
  const size_t at = line.find("0x");
  return at == std::string::npos ? line : line.substr(at);
}

// Counts lines and not occurrences: a line holding the text twice still counts once.
size_t countContaining(const std::vector<std::string>& lines, const std::string& what) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(what) != std::string::npos; });
}

// The board register writes and reads, in order; `strap` is the value at 0x18007034.
std::vector<std::string> expectedDevmem(const char* strap) {
  // An entry with just an address is a read; one with a width and a value is a write. The lists
  // are compared as text and in order, so an exchanged pair, a dropped read or hex digits in
  // another case all fail. The strap value is the one part that depends on the board.
  return {
      "0x18003000 32 0x00000088", "0x18003004 32 0x507e8200", "0x18003000",
      "0x18003004 32 0x605E0000", "0x18003000",               "0x18003004 32 0x505E0469",
      "0x18003000 32 0x00000088", "0x18003004 32 0x50fe8200", "0x18003000",
      "0x18003004 32 0x60DE0000", "0x18003000",               "0x18003004 32 0x50DE0469",
      "0x18014000 32 0x0",        "0x1800C190 32 0x0",        "0x18003000 32 0x00000088",
      "0x18003004 32 0x57FE8020", "0x18003000",               "0x18003004 32 0x57C22080",
      "0x18003000",               "0x18003004 32 0x57EA0003", "0x18003000",
      "0x18003004 32 0x57FE8010", "0x18003000",               "0x18003004 32 0x57DAFFFF",
      std::string("0x18007034 32 ") + strap,
      "0x1800702c 32 0x004A0003", "0x1800C184 32 0x23",       "0x1800C180 32 0xEA68",
      "0x1800C144 32 0x4000",     "0x1800C180 32 0x0",        "0x18105800 32 0x1",
  };
}

// Reads the complete register record, so the caller has to delete the file before the call it
// wants to observe.
std::vector<std::string> devmemRecord() {
  std::vector<std::string> out;
  for (const std::string& l : readLines(kDevmemLog)) out.push_back(devmemArgs(l));
  return out;
}

class Device : public WlanTest {
 protected:
  // The check comes first because these tests run device commands and mount over /proc. When it
  // fails, the base set-up is skipped and gtest doesn't run the test body.
  void SetUp() override {
    ASSERT_EQ(ap_in_device(), 1) << "run through the device launcher";
    WlanTest::SetUp();
  }
};

TEST_F(Device, InitRestoresDefaultsForBothBoardsAndMapsTheRadios) {
  // Leftovers of a radio unit and of a VAP, which the restore has to remove, while the generic wl_
  // keys are written from the table. The missing boardflags selects the default board.
  nvSet("wl0_frag", "256");
  nvSet("wl1.2_ssid", "stale");
  nvSet("boardflags", nullptr);
  unlink(kDevmemLog);

  EXPECT_EQ(adWlanInit(), 0);
  expectDefaultsWritten(false);
  EXPECT_EQ(nv("wl0_frag"), "<unset>");
  EXPECT_EQ(nv("wl1.2_ssid"), "<unset>");
  EXPECT_EQ(nv("wl_frag"), "2346");
  EXPECT_EQ(nv("wl1_nband"), "1");
  EXPECT_EQ(devmemRecord(), expectedDevmem("0x1E"));  // the default board has one port
  const auto cmds = readLines(kCommandsLog);
  // The whole command record is searched, so this also rules out a second bring-up of either radio
  // up to this point.
  EXPECT_EQ(countContaining(cmds, "wlconf eth1 up 2>/dev/null"), 1u);
  EXPECT_EQ(countContaining(cmds, "wlconf eth2 up 2>/dev/null"), 1u);
  EXPECT_STREQ(adWlanRadioIndexToName(0x20), "eth1");
  EXPECT_STREQ(adWlanRadioIndexToName(0x50), "eth2");

  // 0x110 contains bit 0x100, which selects the other set of interface names: no LAN interfaces,
  // and eth0.1 as WAN.
  nvSet("boardflags", "0x110");
  EXPECT_EQ(adWlanInit(), 0);
  expectDefaultsWritten(true);
  EXPECT_EQ(nv("lan_ifnames"), "");
  EXPECT_EQ(nv("wan_ifname"), "eth0.1");
}

TEST_F(Device, InitMapsSwappedBands) {
  // eth1 now reports 5 GHz and eth2 2.4 GHz. The port names a band, so 0x20 must lead to eth2
  // after the start-up has asked the radios.
  simEdit([](wlsim::State& s) {
    s.radio[0].band = WLC_BAND_5G;
    s.radio[1].band = WLC_BAND_2G;
  });
  EXPECT_EQ(adWlanInit(), 0);
  EXPECT_STREQ(adWlanRadioIndexToName(0x20), "eth2");
  EXPECT_STREQ(adWlanRadioIndexToName(0x50), "eth1");
}

TEST_F(Device, BoardRegistersFollowThePortCount) {
  struct Case {
    const char* profile;
    const char* strap;
  };
  // Two ports give 0x1C; one port gives 0x1E, and so does four, which shows that only the count of
  // two is singled out among these.
  const Case cases[] = {{"port_number=2\n", "0x1C"}, {"port_number=1\n", "0x1E"}, {"port_number=4\n", "0x1E"}};
  const std::string path = "/tmp/wlan_test_profile";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    // The unnamed stream is destroyed at the end of the statement, which closes and flushes the
    // file before the profile is read again.
    std::ofstream(path) << c.profile;
    setenv("AP_PROFILE", path.c_str(), 1);
    profileReload();
    // Removes the record of the previous case, as the comparison covers the entire file.
    unlink(kDevmemLog);
    adPCIESet();
    EXPECT_EQ(devmemRecord(), expectedDevmem(c.strap));
  }
  // The variable goes first and the reload second; the other way round, the reload would read the
  // test's file again and leave its port count to later tests.
  unsetenv("AP_PROFILE");
  profileReload();
  unlink(path.c_str());
}

TEST_F(Device, TxqThresholdAtTheMemoryBoundary) {
  struct Case {
    int kb;
    const char* thresh;
  };
  // The limit is exclusive: exactly 32768 kB still gives 512, and one kilobyte more gives 1024.
  const Case cases[] = {{65536, "1024"}, {32768, "512"}, {32769, "1024"}};
  const std::string fake = "/tmp/wlan_test_meminfo";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kb);
    std::ofstream(fake) << "MemTotal:       " << c.kb << " kB\nMemFree:        1000 kB\n";
    // Covers the real /proc/meminfo with the prepared file, because the restore called here takes
    // no path. The fake stream is already closed at this point, so its contents are complete.
    ASSERT_EQ(mount(fake.c_str(), "/proc/meminfo", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    ::testing::internal::CaptureStdout();
    adWlanDefaultsRestore();
    ::testing::internal::GetCapturedStdout();
    // Undone within the same pass, so the next case mounts over the real file and not on top of
    // this one. The lazy detach works even if something still has the file open.
    umount2("/proc/meminfo", MNT_DETACH);
    EXPECT_EQ(nv("wl_txq_thresh"), c.thresh);
    EXPECT_EQ(nv("et_txq_thresh"), c.thresh);
  }
  unlink(fake.c_str());
}

TEST_F(Device, CcaThresholdOnlyForTheUnitedStates) {
  struct Case {
    const char* country;
    size_t commands;
  };
  const Case cases[] = {{"US", 1}, {"DE", 0}, {"GB", 0}, {"JP", 0}, {"AM", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    // The radio is taken down for the country change and brought up again before the starts that
    // are measured.
    adWlanDown("eth1");
    ASSERT_EQ(adWlanCountrySet("eth1", c.country), 0);
    adWlanUp("eth1");
    // At every start, after the driver has taken the settings.
    for (int round = 0; round < 2; ++round) {
      // The size of the record before the start doubles as the index of the first new line. The
      // check below uses it to require that the start command comes first, while the threshold
      // command, where there is one, must come last.
      const size_t lines = readLines(kCommandsLog).size();
      const size_t before = countContaining(readLines(kCommandsLog), "wl -i eth1 phy_ed_thresh 0");
      EXPECT_EQ(adWlanstart("eth1"), 0);
      const auto cmds = readLines(kCommandsLog);
      // The record still holds threshold commands of earlier rounds, so the difference is compared
      // and not the total.
      EXPECT_EQ(countContaining(cmds, "wl -i eth1 phy_ed_thresh 0") - before, c.commands);
      ASSERT_GT(cmds.size(), lines);
      EXPECT_EQ(cmds[lines], "wlconf eth1 start");
      if (c.commands) {
        EXPECT_EQ(cmds.back(), "wl -i eth1 phy_ed_thresh 0");
      }
    }
  }
}

TEST_F(Device, RestartAndInterfaceCommands) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    const char* command;  // last record, nullptr: none
  };
  // Down returns nothing, so its lambdas supply the 0. Note the two levels: up and down go through
  // wlconf, the interface calls through wl.
  const Case cases[] = {
      {"down", [] { adWlanDown("eth2"); return 0; }, 0, "wlconf eth2 down"},
      {"up", [] { return adWlanUp("eth2"); }, 0, "wlconf eth2 up 2>/dev/null"},
      {"interface up", [] { return adWlanRadioIfUp("eth2"); }, 0, "wl -i eth2 up"},
      {"interface down", [] { return adWlanRadioIfDown("eth2"); }, 0, "wl -i eth2 down"},
      // Never a shell command line from a name that is no plain interface name.
      {"up, unsafe name", [] { return adWlanUp("eth2;reboot"); }, -1, nullptr},
      {"up, null", [] { return adWlanUp(nullptr); }, -1, nullptr},
      {"down, null", [] { adWlanDown(nullptr); return 0; }, 0, nullptr},
      {"start, null", [] { return adWlanstart(nullptr); }, -1, nullptr},
      {"interface up, null", [] { return adWlanRadioIfUp(nullptr); }, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly one new line is expected for a call that runs, and none for a refused one, so an
    // extra command is caught as well as a missing one.
    const size_t before = readLines(kCommandsLog).size();
    EXPECT_EQ(c.call(), c.result);
    const auto cmds = readLines(kCommandsLog);
    if (c.command) {
      ASSERT_EQ(cmds.size(), before + 1);
      EXPECT_EQ(cmds.back(), c.command);
    } else {
      EXPECT_EQ(cmds.size(), before);
    }
  }
}

}  // namespace
