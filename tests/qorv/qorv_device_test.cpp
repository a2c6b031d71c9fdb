// The factory test protocol in a device: this process runs the protocol's
// thread as core would, the test station talks to it from the LAN side
// (192.168.0.100) and from inside the device (127.0.0.1, a second peer).
// Flash, nvram and the chipset's command log show what reached them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/adapters/flash/partition.h"
#include "core/framework/config_file.h"
#include "core/framework/core_start.h"
#include "core/system/qorv.h"
#include "core/system/sys_manage.h"
#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"
#include "tests/support/test_util.h"

namespace {

using testutil::readFile;
using testutil::runCommand;
using Strings = std::vector<std::string>;

// One station run: its exit status' text and the fields it printed.
struct Reply {
  // Keys and values as the station printed them, kept as text. A test therefore compares "0" or
  // "20", and a field printed twice keeps its last value.
  std::map<std::string, std::string> field;
  std::string raw;
  std::string operator[](const std::string& k) const {
    auto it = field.find(k);
    return it == field.end() ? "<none>" : it->second;
  }
};

Reply station(const std::string& args, bool fromLan = true) {
  const std::string cmd = std::string(fromLan ? "nsenter --net=/tmp/.apdev/lan.netns " : "") + QORV_STATION +
                          " --timeout 30 --profile " QORV_PROFILE + (fromLan ? "" : " -a 127.0.0.1") + " " + args +
                          " 2>&1";
  Reply r;
  r.raw = runCommand(cmd);
  std::istringstream in(r.raw);
  for (std::string line; std::getline(in, line);) {
    // The text and payload lines are taken whole, since their values may hold spaces or further
    // equal signs. Other lines are split at blanks, so "status=0 length=8" gives two fields and a
    // word without an equal sign is skipped.
    if (line.rfind("text=", 0) == 0 || line.rfind("payload=", 0) == 0) {
      const size_t eq = line.find('=');
      r.field[line.substr(0, eq)] = line.substr(eq + 1);
      continue;
    }
    std::istringstream words(line);
    for (std::string w; words >> w;)
      if (const size_t eq = w.find('='); eq != std::string::npos) r.field[w.substr(0, eq)] = w.substr(eq + 1);
  }
  return r;
}

// Returns exactly len bytes with any NULs kept, so expected values for padded areas must be built
// with an explicit length too.
std::string flashArea(const char* name, int len) {
  std::string out(static_cast<size_t>(len), '\0');
  const int n = nm_api_readPtnFromNvram(name, out.data(), len);
  return n == len ? out : "<read failed>";
}

// An unset key becomes "<unset>", because a std::string must not be built from a null pointer.
std::string nvram(const char* key) {
  const char* v = nvram_get(key);
  return v ? v : "<unset>";
}

// Snapshot of the whole store for before and after comparisons. The buffer holds NUL-terminated
// entries one after another, and an empty entry ends the walk; each entry becomes one line.
std::string nvramAll() {
  std::vector<char> buf(4 << 20);
  if (nvram_getall(buf.data(), static_cast<int>(buf.size())) != 0) return "<too big>";
  std::string text;
  for (const char* p = buf.data(); *p; p += strlen(p) + 1) text.append(p).push_back('\n');
  return text;
}

// A file that does not exist yet gives an empty list, so its size serves as a starting mark even
// before the first line is logged.
Strings lines(const std::string& path) {
  Strings out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The chipset's log, each line without its time stamp.
Strings chipsetLog() {
  Strings out;
  // A line without a space is kept whole: find gives npos, and npos + 1 wraps to 0.
  for (const std::string& l : lines("/tmp/.apdev/wlsim/commands.log")) out.push_back(l.substr(l.find(' ') + 1));
  return out;
}

std::string hex(const std::string& bytes) {
  std::string s;
  // Two digits and the terminating NUL.
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

// Tests use this to switch modes: after "1" coreIsNormalMode() gives 1, after "0" it gives 0. The
// assertions leave only this helper when they fail, not the calling test.
void commitRfTestFlag(const char* value) {
  ASSERT_EQ(nvram_set("rftestflag", value), 0);
  ASSERT_EQ(nvram_commit(), 0);
}

// The protocol once for the whole run, as core's start runs it.
class QorvStart : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(ap_in_device(), 1) << "run through the device launcher";
    // The command prints nothing when it succeeds, so any output, errors included, stops the setup
    // here.
    ASSERT_EQ(runCommand("ip addr add 192.168.0.254/24 dev eth0 2>&1"), "");
    // These names come back in the wl commands that the beamforming test expects, eth1 before
    // eth2.
    ASSERT_EQ(nvram_set("wl0_ifname", "eth1"), 0);
    ASSERT_EQ(nvram_set("wl1_ifname", "eth2"), 0);
    ASSERT_EQ(nm_init(), 0);
    // System management's start fills the MAC cache in core.
    ASSERT_EQ(swSysManageLoadMac(), 0);
    // Started last, after the interface names, nm_init and the MAC cache are in place.
    ASSERT_EQ(swQorvdInit(), 0);
  }
};
// Registration happens while statics are initialised, before any test runs. GoogleTest owns the
// object and deletes it.
const auto* const kStart = ::testing::AddGlobalTestEnvironment(new QorvStart);

class QorvDevice : public ::testing::Test {
 protected:
  // Only the seconds a test advances pass for the session.
  void SetUp() override {
    qorv_test_pinUptime(1000);
    // Drops the session of the preceding test, whose peer would otherwise still own it, as the
    // pinned clock never lets it go idle.
    qorv_test_reset();
    // Some tests leave the flag at 0, so each one starts by going back to normal mode.
    commitRfTestFlag("1");
    ASSERT_EQ(coreIsNormalMode(), 1);
    // The results are ignored because the directories may be there from an earlier test. The file
    // is written anew each time, since a cancel deletes it.
    mkdir("/mnt/rwfs/data", 0755);
    mkdir("/mnt/rwfs/data/conf", 0755);
    testutil::writeFile(UC_CONFIG_FILE, "!AP-2200\nled-on\n");
  }
  void TearDown() override { qorv_test_pinUptime(-1); }
};

TEST_F(QorvDevice, VersionOneReadsFromTheLanSide) {
  const std::string mac = flashArea("default-mac", 6);
  Reply r = station("-1 get-mac");
  EXPECT_EQ(r["status"], "0") << r.raw;
  EXPECT_EQ(r["length"], "8");
  // A version 1 reply is a 12-byte header and the payload, here 12 + 8. The payload is the six MAC
  // bytes and two zeros.
  EXPECT_EQ(r["bytes"], "20");
  EXPECT_EQ(r["payload"], hex(mac) + "0000");

  ASSERT_EQ(nm_api_writePtnToNvram("device-id", std::string(40, '\xff').data(), 40), 0) << "an erased area";
  r = station("-1 get-id");
  EXPECT_EQ(r["status"], "0") << r.raw;
  // Forty characters and the NUL. The erased 0xff bytes are reported as the digit 0.
  EXPECT_EQ(r["length"], "41");
  EXPECT_EQ(r["text"], std::string(40, '0'));

  ASSERT_EQ(nm_api_writePtnToNvram("region", "DE276\0\0\0", 8), 0);
  r = station("-1 get-region");
  EXPECT_EQ(r["status"], "0") << r.raw;
  EXPECT_EQ(r["text"], "DE276");
  EXPECT_EQ(r["length"], "5") << "up to the first NUL";

  r = station("-1 product-id");
  EXPECT_EQ(r["payload"], "22000001") << r.raw;
}

TEST_F(QorvDevice, NormalModeRefusesVersionOneChanges) {
  const std::string mac = flashArea("default-mac", 6), id = flashArea("device-id", 40), region = flashArea("region", 8);
  // Flash, nvram and both logs are recorded before the first request, so a single change by any of
  // the refused ones shows below.
  const std::string store = nvramAll();
  const size_t chipsetLines = chipsetLog().size(), commands = lines("/tmp/log/commands.log").size();
  for (const char* request : {"set-mac 02:aa:bb:cc:dd:ee", "set-id 0123456789012345678901234567890123456789",
                              "set-region US840", "erase-cal", "txbf-on", "txbf-off", "ctf-on", "cancel",
                              "raw 1 6 02aabbccddee", "raw 1 54 30313233"}) {
    const Reply r = station(std::string("-1 ") + request);
    EXPECT_EQ(r["status"], "2") << request << ": " << r.raw;
    EXPECT_EQ(r["length"], "0") << request;
  }
  EXPECT_EQ(flashArea("default-mac", 6), mac);
  EXPECT_EQ(flashArea("device-id", 40), id);
  EXPECT_EQ(flashArea("region", 8), region);
  EXPECT_EQ(nvramAll(), store) << "radio MACs and every other key";
  EXPECT_EQ(chipsetLog().size(), chipsetLines);
  EXPECT_EQ(lines("/tmp/log/commands.log").size(), commands) << "no command ran";
  EXPECT_EQ(access(UC_CONFIG_FILE, F_OK), 0) << "the refused cancel deletes nothing";
  struct stat st {};
  // The console can be read back only where it is a regular file; with a real device node the
  // check is left out.
  if (stat("/dev/console", &st) == 0 && S_ISREG(st.st_mode)) {
    EXPECT_NE(readFile("/dev/console").find("QORV: v1 cmd 6 refused in normal mode"), std::string::npos);
  }
}

TEST_F(QorvDevice, CalibrationModeServesVersionOneSets) {
  commitRfTestFlag("0");
  ASSERT_EQ(coreIsNormalMode(), 0);
  const std::string id = "00112233445566778899aabbccddeeff00112233";
  Reply r = station("-1 set-id " + id);
  EXPECT_EQ(r["status"], "0") << r.raw;
  EXPECT_EQ(flashArea("device-id", 40), id);
  r = station("-1 set-region US840");
  EXPECT_EQ(r["status"], "0") << r.raw;
  // Five characters are sent, and the rest of the 8-byte area must be zeros rather than remains of
  // the old region.
  EXPECT_EQ(flashArea("region", 8), std::string("US840\0\0\0", 8));
  r = station("-1 get-id");
  EXPECT_EQ(r["text"], id) << r.raw;
  r = station("-1 get-region");
  EXPECT_EQ(r["text"], "US840") << r.raw;
  EXPECT_EQ(r["length"], "5");
}

TEST_F(QorvDevice, VersionTwoStatusesAndTheSessionOwner) {
  Reply r = station("init");
  EXPECT_EQ(r["status"], "0") << r.raw;
  EXPECT_EQ(r["sub"], "12");
  r = station("product-id", false);
  EXPECT_EQ(r["status"], "8") << "a second peer: " << r.raw;
  EXPECT_EQ(r["length"], "0");
  EXPECT_EQ(station("--bad-digest product-id")["status"], "9");
  EXPECT_EQ(station("raw 3 0")["status"], "3");
  r = station("--version-byte 3 get-mac");
  // The reply to an unknown version is a bare 12-byte header, without the 28 bytes that version 2
  // puts before its payload.
  EXPECT_EQ(r["status"], "7") << r.raw;
  EXPECT_EQ(r["bytes"], "12");
  r = station("get-id");
  EXPECT_EQ(r["status"], "0") << r.raw;
  EXPECT_EQ(r["length"], "48") << "41 bytes padded";
  // 28 bytes of header and digest plus 48 of payload.
  EXPECT_EQ(r["bytes"], "76");

  // The owner's last datagram was just now: a minute later the second peer is served.
  EXPECT_EQ(station("product-id", false)["status"], "8");
  // The clock is pinned, so this call alone makes the owner idle; no real minute passes.
  qorv_test_advanceUptime(QORV_SESSION_IDLE_SECONDS);
  r = station("product-id", false);
  EXPECT_EQ(r["status"], "0") << r.raw;
  EXPECT_EQ(r["payload"], "2200000100000000");
  EXPECT_EQ(station("product-id")["status"], "8") << "the LAN station is the second peer now";
}

TEST_F(QorvDevice, VersionTwoSetMacReachesTheRadiosAndFlash) {
  const std::string before = nvramAll();
  const Reply r = station("set-mac 02:aa:bb:cc:dd:01");
  EXPECT_EQ(r["status"], "0") << r.raw;
  // None of the six bytes is zero, so the plain literal compares in full. An address with a zero
  // byte would need an explicit length.
  EXPECT_EQ(flashArea("default-mac", 6), "\x02\xaa\xbb\xcc\xdd\x01");
  EXPECT_EQ(nvram("et0macaddr"), "02:aa:bb:cc:dd:01");
  EXPECT_NE(nvramAll(), before);
  EXPECT_EQ(station("get-mac")["payload"], "02aabbccdd010000");
  // The lowest bit of the first byte marks a group address; it is set in 01 and clear in 02.
  EXPECT_EQ(station("set-mac 01:00:5e:00:00:01")["status"], "2") << "a group address";
}

TEST_F(QorvDevice, EraseCalibrationCommitsTheFlag) {
  // Taken before the refused request as well, so the exact list below also proves that the refusal
  // ran no command.
  const size_t from = lines("/tmp/log/commands.log").size();
  EXPECT_EQ(station("raw 3 17 6572617365")["status"], "2") << "not the erase word";
  Reply r = station("erase-cal");
  EXPECT_EQ(r["status"], "0") << r.raw;
  EXPECT_EQ(nvram("rftestflag"), "0");
  const Strings all = lines("/tmp/log/commands.log");
  EXPECT_EQ(Strings(all.begin() + static_cast<long>(from), all.end()),
            (Strings{"nvram set rftestflag=0", "nvram commit"}));
}

TEST_F(QorvDevice, BeamformingOnAndOff) {
  // The order of commands is part of the expectation. Each radio goes down first and up last;
  // switching on sets the capabilities before txbf, switching off clears txbf before them.
  struct Case {
    const char* request;
    const char* value;
    Strings wl;
  } cases[] = {
      {"txbf-on", "1",
       {"wl -i eth1 down", "wl -i eth1 txbf_imp 1", "wl -i eth1 txbf_bfe_cap 1", "wl -i eth1 txbf_bfr_cap 1",
        "wl -i eth1 txbf 1", "wl -i eth1 up", "wl -i eth2 down", "wl -i eth2 txbf_imp 1", "wl -i eth2 txbf_bfe_cap 1",
        "wl -i eth2 txbf_bfr_cap 1", "wl -i eth2 txbf 1", "wl -i eth2 up"}},
      {"txbf-off", "0",
       {"wl -i eth1 down", "wl -i eth1 txbf 0", "wl -i eth1 txbf_imp 0", "wl -i eth1 txbf_bfe_cap 0",
        "wl -i eth1 txbf_bfr_cap 0", "wl -i eth1 up", "wl -i eth2 down", "wl -i eth2 txbf 0", "wl -i eth2 txbf_imp 0",
        "wl -i eth2 txbf_bfe_cap 0", "wl -i eth2 txbf_bfr_cap 0", "wl -i eth2 up"}},
  };
  for (const Case& c : cases) {
    // Marked anew for each request, so the slice below holds only that request's commands.
    const size_t from = chipsetLog().size();
    const Reply r = station(c.request);
    EXPECT_EQ(r["status"], "0") << c.request << ": " << r.raw;
    const Strings log = chipsetLog();
    EXPECT_EQ(Strings(log.begin() + static_cast<long>(from), log.end()), c.wl) << c.request;
    for (const char* prefix : {"wl_", "wl0_", "wl1_"})
      for (const char* key : {"txbf_imp", "txbf_bfe_cap", "txbf_bfr_cap"})
        EXPECT_EQ(nvram((std::string(prefix) + key).c_str()), c.value) << c.request << " " << prefix << key;
  }
  const size_t from = chipsetLog().size();
  EXPECT_EQ(station("ctf-on")["status"], "0");
  const Strings log = chipsetLog();
  // A single command without an interface, unlike the per-radio lists above.
  EXPECT_EQ(Strings(log.begin() + static_cast<long>(from), log.end()), Strings{"wl ctf_enable 1"});
}

TEST_F(QorvDevice, OnlyACancelDeletesTheSavedConfiguration) {
  // 7 is the sub-type of the cancel command in version 2. In a version 1 get it is merely echoed,
  // and the saved file must stay.
  Reply r = station("-1 --sub-type 7 get-mac");
  EXPECT_EQ(r["status"], "0") << r.raw;
  EXPECT_EQ(r["sub"], "7");
  EXPECT_EQ(access(UC_CONFIG_FILE, F_OK), 0);

  r = station("cancel");
  EXPECT_EQ(r["status"], "0") << r.raw;
  // The file goes after the reply is sent.
  EXPECT_TRUE(testutil::waitFor([] { return access(UC_CONFIG_FILE, F_OK) != 0; }, 30000));
  EXPECT_EQ(station("init")["status"], "2") << "the test mode ended";
}

}  // namespace
