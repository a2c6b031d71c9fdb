// The chipset's `wl` takes what the factory test protocol sends for
// beamforming and CTF: values 0 and 1 on an existing radio, recorded in
// its command log; anything else is refused.
#include "tests/wldrv/wlsim_fixture.h"

namespace {

using QorvWl = WlsimTest;

TEST_F(QorvWl, BeamformingAndCtfCommands) {
  struct Case {
    wlsim::Args args;
    int rc;
  } cases[] = {
      {{"-i", "eth1", "txbf_imp", "0"}, 0},
      {{"-i", "eth1", "txbf_bfe_cap", "0"}, 0},
      {{"-i", "eth2", "txbf_bfr_cap", "0"}, 0},
      {{"-i", "eth2", "txbf", "1"}, 0},
      {{"ctf_enable", "1"}, 0},
      {{"-i", "eth1", "txbf", "2"}, 1},
      {{"-i", "eth1", "txbf_imp"}, 1},
      {{"-i", "eth1", "txbf_imp", "1", "1"}, 1},
      {{"-i", "eth3", "txbf", "1"}, 1},
      {{"ctf_enable", "on"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(wl(c.args), c.rc) << wlsim::joinArgs(c.args);

  std::string eth1, eth2;
  ASSERT_EQ(tool({"radio", "eth1"}, &eth1), 0);
  ASSERT_EQ(tool({"radio", "eth2"}, &eth2), 0);
  EXPECT_NE(eth1.find("\ntxbf_bfe_cap=0\n"), std::string::npos) << eth1;
  EXPECT_NE(eth1.find("\ntxbf_imp=0\n"), std::string::npos) << eth1;
  EXPECT_NE(eth2.find("\ntxbf_bfr_cap=0\n"), std::string::npos) << eth2;
  EXPECT_NE(eth2.find("\ntxbf_imp=1\n"), std::string::npos) << "factory value kept: " << eth2;
  EXPECT_NE(log().find("wl -i eth2 txbf 1\n"), std::string::npos);
  EXPECT_NE(log().find("wl ctf_enable 1\n"), std::string::npos);
}

}  // namespace
