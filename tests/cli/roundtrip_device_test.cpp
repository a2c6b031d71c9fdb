// The configuration round trip through a real reboot of the device: what the
// reboot empties and keeps, and the faults the round trip catches that a
// restart of the processes hides.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/rt/helpers.h"
#include "tests/cli/device_fixture.h"
#include "tests/support/test_util.h"

namespace {

using clitest::Device;
using clitest::Program;
using clitest::Telnet;
using testing::HasSubstr;
using testing::Not;

const char* const kConfig = "/mnt/rwfs/data/conf/config.mz";

Device withTestModule(std::vector<std::string> args = {}) {
  return Device({Program{clitest::testModuleBin(), "/tmp/log/testmod.log", "registered", std::move(args)}});
}

// What a command prints inside the device (a new process: it sees this boot).
std::string inDevice(const std::string& cmd) { return testutil::runCommand(cmd + " 2>&1"); }

// Starts the next case on a device without saved configuration.
void forgetConfig() {
  unlink(kConfig);
  ASSERT_TRUE(clitest::rebootDevice());
}

TEST(RoundTripReboot, KeepsReplayedSettingsAndCatchesOneKeptOnlyInTmp) {
  const struct {
    const char* what;
    std::vector<std::string> moduleArgs;
    const char* line;
    bool survives;
  } cases[] = {
      {"LED setting of core", {}, "no led-on", true},
      {"value the replay gives back", {}, "test value 5", true},
      {"quoted text with escapes", {}, "test quote \"a \\\"b\\\" \\\\ c\\td\\x01\"", true},
      {"value kept only in /tmp", {"--tmp-only"}, "test value 5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forgetConfig();
    Device device(withTestModule(c.moduleArgs));
    ASSERT_TRUE(device.start());
    const auto set = [&c](Telnet& t) { t.run(c.line); };
    const std::string shown = std::string("\r\n") + c.line + "\r\n";
    if (c.survives) {
      EXPECT_THAT(clitest::expectRoundTrip(device, set), HasSubstr(shown));
      continue;
    }
    // The fault is real: stopping and starting the processes keeps the value...
    {
      Telnet t;
      t.run("enable");
      t.run("configure terminal");
      set(t);
    }
    device.stop();
    ASSERT_TRUE(device.start());
    ASSERT_THAT(clitest::showRunningConfig(), HasSubstr(shown));
    // ...and the round trip's reboot loses it.
    EXPECT_NONFATAL_FAILURE(clitest::expectRoundTrip(device, set), "changed over save and reboot");
    EXPECT_THAT(clitest::showRunningConfig(), Not(HasSubstr(shown)));
  }
}

// A reboot is a power cycle: per-boot areas empty, the run folder kept.
TEST(RoundTripReboot, EmptiesPerBootStateAndKeepsTheRunFolder) {
  Device device(withTestModule());
  ASSERT_TRUE(device.start());
  const struct {
    const char* path;
    bool kept;
  } files[] = {
      {"/tmp/previous-boot", false}, {"/tmp/log/previous-boot", false}, {"/tmp/.apdev/previous-boot", false},
      {"/run/previous-boot", false}, {"/dev/shm/previous-boot", false}, {"/mnt/rwfs/previous-boot", true},
  };
  for (const auto& f : files) testutil::writeFile(f.path, "x");
  ASSERT_EQ(inDevice("nvram set reboot_kept=1 && nvram commit && nvram set reboot_lost=1 && nvram get reboot_lost"),
            "1\n");
  // The switch's registers and the chipset: changed now, as after power-up later.
  // The chipset's restart counters count core's start-up pushes, also those of
  // a daemon restart without a reboot: not part of the state compared.
  const std::string reg = "et robord 0xf0 0x10 2", radio = "wlsim radio eth1 | grep -v '^wlconf_'";
  const std::string regAtBoot = inDevice(reg), radioAtBoot = inDevice(radio);
  inDevice("et robowr 0xf0 0x10 0x5a 2; wlsim nb add eth1 02:00:00:00:00:99 ssid=previous-boot");
  ASSERT_NE(inDevice(reg), regAtBoot);
  ASSERT_NE(inDevice(radio), radioAtBoot);
  const int boot = clitest::bootCount();

  clitest::expectRoundTrip(device, [](Telnet& t) { t.run("test value 9"); });

  EXPECT_EQ(clitest::bootCount(), boot + 1);
  for (const auto& f : files) EXPECT_EQ(access(f.path, F_OK) == 0, f.kept) << f.path;
  EXPECT_EQ(inDevice("nvram get reboot_kept"), "1\n");
  EXPECT_EQ(inDevice("nvram get reboot_lost"), "");
  EXPECT_EQ(inDevice(reg), regAtBoot);
  EXPECT_EQ(inDevice(radio), radioAtBoot);
  unlink("/mnt/rwfs/previous-boot");
}

// A producer line of about 5,000 bytes: a quoted text full of escapes, typed,
// saved and replayed at boot.
TEST(RoundTripReboot, LongQuotedTextSurvivesSaveAndReboot) {
  std::string text, quoted(20000, '\0');
  int n = 0;
  while (n < 5000) {
    text += "He said \"hi\" \\ \t\x01 caf\xc3\xa9 # ! ";
    n = conv2CliStr(text.data(), static_cast<int>(text.size()), quoted.data(), static_cast<int>(quoted.size()));
    ASSERT_GT(n, 0);
  }
  quoted.resize(static_cast<size_t>(n));
  forgetConfig();
  Device device(withTestModule());
  ASSERT_TRUE(device.start());
  const std::string before = clitest::expectRoundTrip(device, [&](Telnet& t) { t.run("test quote " + quoted); });
  EXPECT_THAT(before, HasSubstr("\r\ntest quote " + quoted + "\r\n"));
}

}  // namespace
