// The chipset's programs on the host: `wl` commands the adapter issues, the
// recorders that stand for daemons, killall and devmem, and the test tool.
#include "tests/wldrv/wlsim_fixture.h"

namespace {

using Programs = WlsimTest;

// All commands run in order on one state, which is read back afterwards through the test tool. As
// the refused rows come last, the readings also prove that they changed nothing: probsup is still
// 1 after the refused 2, and bandwidth is still 1000 2000 after the two bad forms.
TEST_F(Programs, WlCommandsChangeTheLiveState) {
  struct Case {
    wlsim::Args args;
    int rc;
  } cases[] = {
      {{"-i", "eth1", "up"}, 0},
      {{"-i", "eth1", "phy_ed_thresh", "0"}, 0},
      {{"-i", "eth1", "vht_features", "1"}, 0},
      {{"-i", "wl0.2", "bss", "up"}, 0},
      {{"-i", "wl0.2", "bandwidth", "1000", "2000"}, 0},
      {{"-i", "wl0.2", "probsup", "1"}, 0},
      {{"probresp_sw", "1"}, 0},
      {{"-i", "eth2", "probresp_sw", "1"}, 0},
      {{"bs_enable", "1"}, 0},
      {{"bs_threshold", "40"}, 0},
      {{"bs_gap", "8"}, 0},
      {{"bs_maxreject", "0"}, 0},
      // Refused: bad values, unknown interfaces and commands.
      {{"-i", "wl0.2", "bandwidth", "1000"}, 1},
      {{"-i", "wl0.2", "bandwidth", "-5", "10"}, 1},
      {{"-i", "wl0.2", "probsup", "2"}, 1},
      {{"-i", "wl0.2", "macmode", "3"}, 1},
      {{"-i", "wl0.2", "bss", "sideways"}, 1},
      {{"-i", "wl0.9", "up"}, 1},
      {{"-i", "eth1", "scan", "-c", "1,x"}, 1},
      {{"-i", "eth1", "frobnicate"}, 1},
      {{"-i", "eth1"}, 1},
      {{"bs_threshold"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(wl(c.args), c.rc) << wlsim::joinArgs(c.args);

  std::string radio, vap, show;
  ASSERT_EQ(tool({"radio", "eth1"}, &radio), 0);
  // The newlines on both sides make the search match a whole line; without them up=1 could also be
  // found at the end of a longer key.
  EXPECT_NE(radio.find("\nup=1\n"), std::string::npos) << radio;
  EXPECT_NE(radio.find("\nphy_ed_thresh=0\n"), std::string::npos);
  EXPECT_NE(radio.find("\nvht_features=1\n"), std::string::npos);
  // This value comes from the command given without -i, which therefore acts on eth1; the row
  // naming eth2 set the other radio.
  EXPECT_NE(radio.find("\nprobresp_sw=1\n"), std::string::npos);
  ASSERT_EQ(tool({"vap", "wl0.2"}, &vap), 0);
  EXPECT_NE(vap.find("\nup=1\n"), std::string::npos) << vap;
  EXPECT_NE(vap.find("\nbandwidth=1000 2000\n"), std::string::npos);
  EXPECT_NE(vap.find("\nprobsup=1\n"), std::string::npos);
  ASSERT_EQ(tool({"show"}, &show), 0);
  // Searching for the three lines as one text fixes their order and that nothing stands between
  // them.
  EXPECT_NE(show.find("bs_threshold=40\nbs_gap=8\nbs_maxreject=0\n"), std::string::npos) << show;
  EXPECT_NE(log().find("wl -i wl0.2 bandwidth 1000 2000"), std::string::npos);
}

// Two lists with different scope and rules. The block list takes no interface and ignores an
// address it already holds, while the mac list belongs to the VAP named by -i. Both print in the
// order of adding, and the command without an address is what prints them.
TEST_F(Programs, MacListsAndBlockList) {
  EXPECT_EQ(wl({"macblocklist", "add", "02:00:00:00:00:01"}), 0);
  // Dashes are accepted on input, but the listing below shows the same address with colons.
  EXPECT_EQ(wl({"macblocklist", "add", "02-00-00-00-00-02"}), 0);
  EXPECT_EQ(wl({"macblocklist", "add", "02:00:00:00:00:01"}), 0) << "no duplicate";
  EXPECT_EQ(wl({"macblocklist", "add", "nonsense"}), 1);
  std::string out;
  ASSERT_EQ(wl({"macblocklist"}, &out), 0);
  EXPECT_EQ(out, "02:00:00:00:00:01\n02:00:00:00:00:02\n");
  EXPECT_EQ(wl({"macblocklist", "del", "02:00:00:00:00:01"}), 0);
  ASSERT_EQ(wl({"macblocklist"}, &out), 0);
  EXPECT_EQ(out, "02:00:00:00:00:02\n");
  EXPECT_EQ(wl({"macblocklist", "clear"}), 0);
  ASSERT_EQ(wl({"macblocklist"}, &out), 0);
  EXPECT_EQ(out, "");

  // A second mac command appends instead of replacing the first address, and the word none empties
  // the list.
  EXPECT_EQ(wl({"-i", "wl0.1", "mac", "02:00:00:00:00:0a"}), 0);
  EXPECT_EQ(wl({"-i", "wl0.1", "mac", "02:00:00:00:00:0b"}), 0) << "each address is added";
  ASSERT_EQ(wl({"-i", "wl0.1", "mac"}, &out), 0);
  EXPECT_EQ(out, "02:00:00:00:00:0a\n02:00:00:00:00:0b\n");
  EXPECT_EQ(wl({"-i", "wl0.1", "mac", "none"}), 0);
  ASSERT_EQ(wl({"-i", "wl0.1", "mac"}, &out), 0);
  EXPECT_EQ(out, "");
}

// Each refusal has a single cause, which is removed before the next step: first the BSS is down,
// then the address is blocked, then the VAP's own list denies it. Changing the order would let an
// earlier cause hide a later one.
TEST_F(Programs, AssociationFollowsTheDriverRules) {
  const std::string a = "02:00:00:00:00:0a", b = "02:00:00:00:00:0b";
  EXPECT_NE(tool({"sta", "add", "wl0.1", a}), 0) << "BSS down";
  bssUp("wl0.1");
  ASSERT_EQ(wl({"macblocklist", "add", a}), 0);
  EXPECT_NE(tool({"sta", "add", "wl0.1", a}), 0) << "blocked";
  // Without this, the block list would go on refusing the address and the deny mode below would
  // prove nothing.
  ASSERT_EQ(wl({"macblocklist", "clear"}), 0);
  ASSERT_EQ(wl({"-i", "wl0.1", "mac", a}), 0);
  ASSERT_EQ(wl({"-i", "wl0.1", "macmode", "1"}), 0);
  EXPECT_NE(tool({"sta", "add", "wl0.1", a}), 0) << "listed under deny";
  EXPECT_EQ(tool({"sta", "add", "wl0.1", b}), 0);
  // The list still holds just the first address, and the mode alone turns its meaning round. The
  // second station, let in under mode 1, isn't on the list but stays associated, which is why two
  // stations are counted below.
  ASSERT_EQ(wl({"-i", "wl0.1", "macmode", "2"}), 0);
  EXPECT_EQ(tool({"sta", "add", "wl0.1", a}), 0) << "listed under allow";
  EXPECT_NE(tool({"sta", "add", "wl0.2", b}), 0) << "wl0.2 is down";
  // A bad option or address must add nothing; the count of two below would show a station left
  // behind by either call.
  EXPECT_NE(tool({"sta", "add", "wl0.1", "02:00:00:00:00:0c", "rssi=x"}), 0);
  EXPECT_NE(tool({"sta", "add", "wl0.1", "zz"}), 0);

  std::string vap;
  ASSERT_EQ(tool({"vap", "wl0.1"}, &vap), 0);
  EXPECT_NE(vap.find("stations=2\n"), std::string::npos) << vap;
  // The driver keeps stations until told otherwise: the adapter deauthenticates.
  EXPECT_EQ(wl({"-i", "wl0.1", "deauthenticate", b}), 0);
  EXPECT_EQ(wl({"-i", "wl0.1", "deauthenticate", "02:00:00:00:00:ee"}), 0) << "not associated: nothing to do";
  EXPECT_EQ(wl({"-i", "wl0.1", "deauthenticate", "junk"}), 1);
  ASSERT_EQ(tool({"vap", "wl0.1"}, &vap), 0);
  EXPECT_NE(vap.find("stations=1\n"), std::string::npos) << vap;
  // A BSS that goes down loses its stations; so does a radio.
  ASSERT_EQ(wl({"-i", "wl0.1", "bss", "down"}), 0);
  ASSERT_EQ(tool({"vap", "wl0.1"}, &vap), 0);
  EXPECT_NE(vap.find("stations=0\n"), std::string::npos) << vap;
}

// Fills the BSS to its limit, then separates a new address, which is refused, from one already
// there, which is accepted because it needs no further place.
TEST_F(Programs, BssIsFullAtItsLimit) {
  bssUp("eth2");
  for (int i = 0; i < wlsim::kMaxStations; ++i) {
    char mac[18];
    // The number is split over the last two bytes to keep the addresses distinct: 5 ends in 00:05
    // and 256 would end in 01:00.
    snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i / 256, i % 256);
    ASSERT_EQ(tool({"sta", "add", "eth2", mac}), 0) << i;
  }
  // Differs in the fourth byte, which the loop leaves at 00, so it is a new address whatever the
  // limit is.
  EXPECT_NE(tool({"sta", "add", "eth2", "02:00:00:01:00:00"}), 0);
  EXPECT_EQ(tool({"sta", "add", "eth2", "02:00:00:00:00:05", "rssi=-40"}), 0) << "a known station is updated";
  // Taking the radio down empties the BSS as well, with no deauthentication of the single
  // stations.
  ASSERT_EQ(wl({"-i", "eth2", "down"}), 0);
  std::string vap;
  ASSERT_EQ(tool({"vap", "eth2"}, &vap), 0);
  EXPECT_NE(vap.find("stations=0\n"), std::string::npos);
}

TEST_F(Programs, DaemonsAreRecorded) {
  std::string out;
  // Runs a recorder with a memory stream as its output. The buffer and length are valid once the
  // stream is closed, so fclose comes before the copy, and the buffer then has to be freed here.
  auto daemon = [&](const std::string& prog, wlsim::Args a) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    int rc = wlsim::daemonMain(prog, a, f);
    fclose(f);
    out.assign(buf, len);
    free(buf);
    return rc;
  };
  EXPECT_EQ(daemon("eapd", {}), 0);
  EXPECT_EQ(daemon("nas", {}), 0);
  EXPECT_EQ(daemon("nas", {}), 0);
  EXPECT_EQ(daemon("nas", {"-x"}), 1);
  EXPECT_EQ(daemon("udhcpc", {}), 1);
  std::string show;
  ASSERT_EQ(tool({"show"}, &show), 0);
  // Two accepted starts are counted, and the refused call with -x is not. On the host a start is a
  // record without a process, so the state stays stopped.
  EXPECT_NE(show.find("nas=stopped starts 2\n"), std::string::npos) << "no process on the host: " << show;
  EXPECT_NE(show.find("eapd=stopped starts 1\n"), std::string::npos);
  EXPECT_NE(show.find("acsd=stopped starts 0\n"), std::string::npos);
  EXPECT_NE(log().find(" nas\n"), std::string::npos);
}

// Each row is meant to fail, and any nonzero status will do. The SSID is 33 characters long, one
// more than fits, and the VAP name wl0.1 is refused where a radio is expected.
TEST_F(Programs, ToolRefusesBadInput) {
  struct Case {
    wlsim::Args args;
  } cases[] = {
      {{}},
      {{"frob"}},
      {{"vap", "wl5.1"}},
      {{"radio", "wl0.1"}},
      {{"nb", "add", "eth1", "00:11:22:33:44:55", "ssid=123456789012345678901234567890123"}},
      {{"nb", "add", "eth1", "00:11:22:33:44:55", "ie=abc"}},
      {{"nb", "add", "eth1", "00:11:22:33:44:55", "chanspec=36/80"}},  // not a 2.4 GHz channel
      {{"nb", "add", "eth1", "00:11:22:33:44:55", "rssi=5"}},
      {{"nb", "fill", "eth1", "-1"}},
      {{"nb", "add", "wl0.1", "00:11:22:33:44:55"}},
      {{"set", "eth1", "rate"}},
      {{"set", "eth1", "up=2"}},
      {{"bss", "eth1", "sideways"}},
      {{"sta", "del", "eth1", "02:00:00:00:00:01"}},
  };
  for (const Case& c : cases) EXPECT_NE(tool(c.args), 0) << wlsim::joinArgs(c.args);
}

// Help asked for is no error; bad usage is told apart from a failed command.
TEST_F(Programs, ToolUsageAndExitStatus) {
  // The status has three values: 0 when help was asked for, 2 when the command line is malformed,
  // and 1 when a well-formed command can't be carried out. Usage is printed for 0 and 2, so a
  // script must go by the status and not by the text.
  struct Case {
    wlsim::Args args;
    int rc;
    bool usage;
  } cases[] = {
      {{"--help"}, 0, true}, {{"-h"}, 0, true},           {{"help"}, 0, true},
      {{}, 2, true},         {{"frob"}, 2, true},         {{"show", "extra"}, 2, true},
      {{"sta", "add"}, 2, true}, {{"radios", "3"}, 1, false}, {{"radio", "wl0.1"}, 1, false},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(tool(c.args, &out), c.rc) << wlsim::joinArgs(c.args);
    // Searching backwards from position 0 tries that position alone, which makes this a test of
    // how the output begins. A command that failed with 1 must not start with the usage text.
    EXPECT_EQ(out.rfind("usage: wlsim show\n", 0) == 0, c.usage) << wlsim::joinArgs(c.args) << ": " << out;
  }
}

TEST_F(Programs, SecretsAreHiddenUnlessAsked) {
  // The values are written straight into the state of wl0.1, radio 0 and VAP 1, so the test
  // depends on no command for setting them. Key numbers in the output start at 1, so keys[0]
  // appears as key1.
  ASSERT_TRUE(wlsim::withState(true, [](wlsim::State& s) {
    strcpy(s.radio[0].vap[1].cfg.wpaPsk, "correct horse battery");
    strcpy(s.radio[0].vap[1].cfg.keys[0], "abcde");
  }));
  std::string vap;
  ASSERT_EQ(tool({"vap", "wl0.1"}, &vap), 0);
  EXPECT_EQ(vap.find("correct horse"), std::string::npos);
  EXPECT_NE(vap.find("wpa_psk=(hidden)\n"), std::string::npos);
  EXPECT_NE(vap.find("key2=\n"), std::string::npos) << "empty is shown as empty";
  ASSERT_EQ(tool({"vap", "wl0.1", "--secrets"}, &vap), 0);
  EXPECT_NE(vap.find("wpa_psk=correct horse battery\n"), std::string::npos);
  EXPECT_NE(vap.find("key1=abcde\n"), std::string::npos);
}

}  // namespace
