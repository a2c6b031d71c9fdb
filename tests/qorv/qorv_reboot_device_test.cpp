// The factory test protocol of the real core through real reboots: a MAC set
// over version 2 is the device's and the radios' MAC at the next boot, and an
// erased calibration state starts the next boot in calibration mode, where
// the protocol runs too and serves version-1 sets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>

#include "core/adapters/flash/partition.h"
#include "tests/cli/device_fixture.h"
#include "tests/support/test_util.h"

namespace {

using testutil::runCommand;

std::map<std::string, std::string> station(const std::string& args) {
  const std::string out = runCommand("nsenter --net=/tmp/.apdev/lan.netns " QORV_STATION " --timeout 10 --profile " QORV_PROFILE
                                     " " + args + " 2>&1");
  std::map<std::string, std::string> f;
  std::istringstream words(out);
  for (std::string w; words >> w;)
    if (const size_t eq = w.find('='); eq != std::string::npos) f[w.substr(0, eq)] = w.substr(eq + 1);
  f["raw"] = out;
  return f;
}

// A reboot clears the device's address; the protocol answers once core's thread runs.
bool reachable() {
  runCommand("ip addr add 192.168.0.254/24 dev eth0 2>/dev/null");
  return testutil::waitFor([] { return station("-1 product-id")["status"] == "0"; }, 120000);
}

std::string flashArea(const char* name, int len) {
  nm_test_reset();
  if (nm_init() != 0) return "<no table>";
  std::string out(static_cast<size_t>(len), '\0');
  return nm_api_readPtnFromNvram(name, out.data(), len) == len ? out : "<read failed>";
}

std::string nvramGet(const std::string& key) { return runCommand("nvram get " + key); }

TEST(QorvReboot, MacAndCalibrationEraseTakeEffectAtTheNextBoot) {
  clitest::Device device;
  ASSERT_TRUE(device.start());
  ASSERT_TRUE(reachable());
  auto r = station("set-mac 02:5a:5a:00:00:07");
  ASSERT_EQ(r["status"], "0") << r["raw"];
  const std::string radios = runCommand("nvram show | grep macaddr= | sort");
  ASSERT_NE(radios.find("et0macaddr=02:5a:5a:00:00:07"), std::string::npos) << radios;

  ASSERT_TRUE(device.restart());
  ASSERT_TRUE(reachable());
  EXPECT_EQ(flashArea("default-mac", 6), std::string("\x02\x5a\x5a\x00\x00\x07", 6));
  EXPECT_EQ(runCommand("nvram show | grep macaddr= | sort"), radios) << "the radio MACs of the set";

  r = station("erase-cal");
  ASSERT_EQ(r["status"], "0") << r["raw"];
  device.stop();
  ASSERT_TRUE(clitest::rebootDevice());
  EXPECT_EQ(nvramGet("rftestflag"), "0\n");
  // Calibration mode never finishes the normal start-up: core alone, watched by its log.
  const pid_t core = testutil::spawnProgram(clitest::coreBin(), {"core"}, "/tmp/log/core.log", {{}, false, true, {"AP_EXEC"}});
  ASSERT_GT(core, 0);
  EXPECT_TRUE(testutil::waitFor(
      [] { return testutil::readFile("/tmp/log/core.log").find("[core] Enter calibration mode!") != std::string::npos; },
      120000));
  EXPECT_TRUE(reachable());
  r = station("-1 set-region JP392");
  EXPECT_EQ(r["status"], "0") << r["raw"];
  EXPECT_EQ(flashArea("region", 8), std::string("JP392\0\0\0", 8));
  kill(core, SIGKILL);
  waitpid(core, nullptr, 0);
}

}  // namespace
