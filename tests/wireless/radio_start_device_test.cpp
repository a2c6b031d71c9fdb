// core's start in a fresh device with the shipped region files: the radio
// module pushes both radios with their factory records, and the simulated
// chipset shows them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <string>

#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/nvram.h"
#include "tests/support/test_util.h"

namespace {

// core's answer to its start-finished name, through the device's client tool.
bool startFinished() {
  return testutil::runCommand("imicall -p 2 imi_is_system_init_finished 2>/dev/null").find("result: 1\n") !=
         std::string::npos;
}

// The lines of one interface's block of `wlsim show`.
std::string wlsimShow(const std::string& ifname) {
  const std::string all = testutil::runCommand("wlsim show");
  const size_t at = all.find("ifname=" + ifname + "\n");
  if (at == std::string::npos) return "";
  return all.substr(at, all.find("\n\n", at) - at + 1);
}

// The band's largest power in the installed files, as the factory record takes it.
int factoryPower(uint8_t radioID) {
  std::array<int32_t, 3> v{};
  EXPECT_EQ(ucRadioGetRegionPowerLimit(defaultRegionCode(), radioID, &v[0], &v[1], &v[2]), 0);
  EXPECT_EQ(v[1], 0) << "the shipped files carry no offsets";
  EXPECT_EQ(v[2], 0);
  return v[0];
}

TEST(RadioStart, AFreshDeviceRunsBothRadiosWithTheirFactorySettings) {
  ASSERT_EQ(defaultRegionCode(), 276);
  const pid_t core = testutil::spawnProgram(CORE_BIN, {"core"}, "/tmp/log/core-test.log");
  ASSERT_GT(core, 0);
  // A hang guard only: a loaded machine may take long.
  const bool started = testutil::waitFor(startFinished, 120000);
  const std::string eth1 = wlsimShow("eth1"), eth2 = wlsimShow("eth2");
  kill(core, SIGKILL);
  waitpid(core, nullptr, 0);
  ASSERT_TRUE(started);

  const struct {
    const char* name;
    const std::string& show;
    const char* chanspecKey;
    const char* bwCap;  // 20/40 MHz, 20/40/80 MHz
    int power;
  } radios[] = {{"2.4 GHz", eth1, "wl0_chanspec", "bw_cap=3", factoryPower(0x20)},
                {"5 GHz", eth2, "wl1_chanspec", "bw_cap=7", factoryPower(0x50)}};
  for (const auto& r : radios) {
    SCOPED_TRACE(std::string(r.name) + "\n" + r.show);
    for (const std::string line : {"up=1", "radio=1", "nmode=1", "country=EU/79", r.bwCap})
      EXPECT_NE(r.show.find("\n" + line + "\n"), std::string::npos) << line;
    // The power itself: the factory region has no offsets.
    EXPECT_NE(r.show.find("\nqtxpower=" + std::to_string(r.power * 4) + "\n"), std::string::npos) << r.power;
    const char* chanspec = nvram_get(r.chanspecKey);
    EXPECT_STREQ(chanspec ? chanspec : "", "0") << "automatic channel";
  }
  EXPECT_NE(eth1.find("\ngmode=1\n"), std::string::npos) << "802.11b/g/n";
}

}  // namespace
