// keltocs as a process in a device, against fakecore (core and the web
// server) and ctlsim discovery responders on the LAN side: start-up, the
// broadcast, the reset, the bridge of the management VLAN, the controller
// choice and bad responses. Times are divided by AP_KELTOCS_TIME_DIV; the
// waits for responses (1 s each) are not.
#include <cjson/cJSON.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_json.h"
#include "tests/keltocs/fake_proc.h"
#include "tests/keltocs/net_lan.h"

namespace {

// Keltocs empties this log before each spawn, so text found in it comes from the process under
// test and not from an earlier one.
constexpr const char* kZorLog = "/tmp/zor.log";
const std::string kDiv = "AP_KELTOCS_TIME_DIV=100";

// The inner JSON travels as a string, so it is wrapped in a cJSON string and printed to get its
// quotes escaped: {"vlanId":1} becomes {"reply":"{\"vlanId\":1}"}.
std::string reply(const std::string& json) {
  ZorJson s(cJSON_CreateString(json.c_str()));
  ZorJsonText t(cJSON_PrintUnformatted(s.get()));
  return std::string(R"({"reply":)") + t.get() + "}";
}

// What core answers when all is well.
std::map<std::string, std::string> coreAnswers(int vlan = 1) {
  // The VLAN number picks the bridge that keltocs reads: 1 leads to br1, 20 to br20 and 30 to
  // br30. The keys also give SetUpTestSuite the names it hands to the core fake, so a call added
  // here reaches both places.
  return {{"imi_is_system_init_finished", R"({"result":1})"},
          {"imi_cli_VlanMamage_VidGet", reply(R"({"vlanId":)" + std::to_string(vlan) + "}")},
          {"imi_keltocs_monitorSysmodRpmHtmLoad", reply(R"({"multiRadio":1})")},
          {"imi_keltocs_monitorApDevinfoRpmHtmRead", reply(R"({"name":"ap","model":"AP-2200"})")},
          {"imi_keltocs_monitorApDevmiscRpmHtmRead", reply(R"({"support_5g":true})")},
          {"imi_keltocs_PortalSetKeltocsPid", "{}"},
          {"imi_keltocs_PortalSetKeltocsManageMode", "{}"}};
}

std::vector<std::string> names(const std::map<std::string, std::string>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The names only of recorded calls.
std::vector<std::string> callNames(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  // A record without a space is kept whole, since find then gives npos and substr stops at the
  // end.
  for (const std::string& c : calls) out.push_back(c.substr(0, c.find(' ')));
  return out;
}

// One keltocs process while it lives.
class Keltocs {
 public:
  // Without `divided`, the protocol's own times.
  explicit Keltocs(bool divided = true) {
    testutil::writeFile(kZorLog, "");
    testutil::SpawnOptions opt;
    // The variable is dropped, not just left unset here, because the child could otherwise inherit
    // it from the environment of the test run.
    if (divided)
      opt.extraEnv = {kDiv};
    else
      opt.dropEnv = {"AP_KELTOCS_TIME_DIV"};
    pid_ = testutil::spawnProgram(KELTOCS_BIN, {"keltocs"}, "/tmp/keltocs.out", opt);
  }
  // The blocking waitpid reaps the child, so no keltocs from one test is still running when the
  // next one starts. A pid_ of -1 means there is nothing left to signal.
  ~Keltocs() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // With WNOHANG, waitpid gives 0 only while the child runs. A child that has ended is reaped by
  // this very call, so a test that needs the exit status must ask exitStatus first.
  bool alive() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Its exit status once it has ended (-2 when it does not end in time).
  int exitStatus() {
    int status = 0;
    if (!testutil::waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 30000)) return -2;
    // The child is reaped by now and its number may be reused, so the destructor must not signal
    // it. On the -2 path pid_ stays set and the destructor still kills the process.
    pid_ = -1;
    // -3 marks death by a signal. Real exit statuses are 0 to 255, so neither negative value can
    // be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
  }
  static std::string log() { return testutil::readFile(kZorLog); }
  // Rereads the whole log on each poll and accepts more than `times` matches, since a retrying
  // process may log further lines between two polls.
  static bool waitLog(const std::string& text, size_t times = 1, int ms = 60000) {
    return testutil::waitFor([&] { return count(log(), text) >= times; }, ms);
  }

 private:
  pid_t pid_ = -1;
};

// A discovery responder on the LAN side and the datagrams it saw.
class Ctl {
 public:
  // The log is emptied before the program starts, because names are reused ("any" across tests,
  // "a" and "b" in each case) and an old "listening" would end the wait too early. A constructor
  // cannot use ASSERT, so failure is left in `ok` for the test to check.
  Ctl(const std::string& name, std::vector<std::string> args) : log_("/tmp/ctl-" + name + ".log") {
    testutil::writeFile(log_, "");
    args.insert(args.begin(), {CTLSIM_BIN, "disc", "--log", log_});
    prog_ = std::make_unique<netlan::LanProgram>(args, log_ + ".out");
    ok = testutil::waitFor([&] { return testutil::readFile(log_).find("listening") != std::string::npos; }, 20000);
  }
  // Parses the log afresh on each call, one JSON document per line, and hands the caller ownership
  // of the results in the order logged.
  std::vector<ZorJson> datagrams() const {
    std::vector<ZorJson> out;
    const std::string all = testutil::readFile(log_);
    size_t at = 0;
    while (at < all.size()) {
      const size_t nl = all.find('\n', at);
      // Without a final newline nl is npos, and the huge length is clamped by substr to the end of
      // the text. A half-written line fails to parse, gives no "text" item and is skipped until a
      // later call.
      ZorJson line(cJSON_Parse(all.substr(at, nl - at).c_str()));
      at = nl == std::string::npos ? all.size() : nl + 1;
      if (cJSON_GetObjectItem(line.get(), "text")) out.push_back(std::move(line));
    }
    return out;
  }
  size_t unicasts() const {
    size_t n = 0;
    // Each comparison adds 1 or 0. A broadcast is logged with "to" as "any", so it is not counted
    // here.
    for (const ZorJson& d : datagrams()) n += std::string(cJSON_GetStringValue(cJSON_GetObjectItem(d.get(), "to"))) == "from";
    return n;
  }
  bool waitDatagrams(size_t n, int ms = 60000) const {
    return testutil::waitFor([&] { return datagrams().size() >= n; }, ms);
  }
  bool ok = false;

 private:
  std::string log_;
  std::unique_ptr<netlan::LanProgram> prog_;
};

// The two fakes live for the whole suite while each test starts its own keltocs. The bridge, the
// addresses and the files in /tmp are shared as well, so a test that changes them has to put them
// back for the tests after it.
class KeltocsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    netlan::makeBridge();
    // Several responders can then run side by side, each answering from its own address through
    // --from. BadResponsesAreLoggedAndSkipped uses all four, ControllerChoice the first two.
    for (int i = 101; i <= 104; ++i) netlan::lan("ip addr add 192.168.0." + std::to_string(i) + "/24 dev lanbr1");
    zorRegistryUp();
    core_ = new FakeProc(IMI_PROC_CORE, names(coreAnswers()));
    web_ = new FakeProc(IMI_PROC_WEB, {"imi_http_setManagedMode"});
  }
  static void TearDownTestSuite() {
    delete core_;
    delete web_;
    core_ = web_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(core_->waitFor && web_->waitFor);
    // Tests replace these answers and the fake outlives them, so the good set is put back before
    // each test.
    core_->answer("{}", coreAnswers());
    web_->answer("{}");
  }
  static std::string mac(const char* ifname) {
    const std::string s = testutil::readFile(std::string("/sys/class/net/") + ifname + "/address");
    // The sysfs file ends in a newline, which would break the comparisons with the address in the
    // messages.
    return s.substr(0, s.find('\n'));
  }
  static FakeProc* core_;
  static FakeProc* web_;
};
FakeProc* KeltocsTest::core_ = nullptr;
FakeProc* KeltocsTest::web_ = nullptr;

TEST_F(KeltocsTest, StartUpWaitsForCoreThenCallsInOrder) {
  auto answers = coreAnswers();
  answers["imi_is_system_init_finished"] = R"({"result":0})";
  core_->answer("{}", answers);
  Keltocs k;
  // Three calls show that the question is repeated while the answer is 0, and the checks below
  // that nothing else is asked meanwhile.
  ASSERT_TRUE(testutil::waitFor([&] { return core_->calls().size() >= 3; }, 30000));
  for (const std::string& n : callNames(core_->calls())) EXPECT_EQ(n, "imi_is_system_init_finished");
  EXPECT_TRUE(callNames(web_->calls()).empty());

  core_->answer("{}", coreAnswers());
  // This is the last of the six calls compared below, so once it is recorded the five before it
  // are too.
  ASSERT_TRUE(testutil::waitFor(
      [&] { return count(testutil::readFile("/tmp/fake2.rec"), "imi_keltocs_monitorApDevmiscRpmHtmRead") >= 1; }, 30000))
      << Keltocs::log();
  std::vector<std::string> got = callNames(core_->calls());
  while (!got.empty() && got.front() == "imi_is_system_init_finished") got.erase(got.begin());
  // How many init polls came first depends on timing, so they were stripped above. The resize cuts
  // off later calls, and if fewer than six were made it pads with empty strings, so the comparison
  // fails cleanly.
  got.resize(6);
  EXPECT_EQ(got, (std::vector<std::string>{"imi_cli_VlanMamage_VidGet", "imi_keltocs_monitorSysmodRpmHtmLoad",
                                            "imi_keltocs_PortalSetKeltocsPid", "imi_cli_VlanMamage_VidGet",
                                            "imi_keltocs_monitorApDevinfoRpmHtmRead",
                                            "imi_keltocs_monitorApDevmiscRpmHtmRead"}));
  EXPECT_EQ(count(testutil::readFile("/tmp/fake2.rec"), "\"value\":" + std::to_string(k.pid())), 1u);
  EXPECT_TRUE(k.alive());
}

TEST_F(KeltocsTest, StartUpFailuresEndTheProcessAndTheBridgeLoopRetries) {
  struct Case {
    const char* what;
    std::string name, answer;
    const char* logged;
  } cases[] = {
      {"system mode without multiRadio", "imi_keltocs_monitorSysmodRpmHtmLoad", reply(R"({"multi":1})"),
       "no multiRadio item found here."},
      {"process id refused", "imi_keltocs_PortalSetKeltocsPid", R"({"result":-1})", "notify pid to kernel mode fail."},
  };
  for (const Case& c : cases) {
    auto answers = coreAnswers();
    answers[c.name] = c.answer;
    core_->answer("{}", answers);
    Keltocs k;
    // An exit status keeps only the low 8 bits, so -1 arrives as 255.
    EXPECT_EQ(k.exitStatus(), 255) << c.what;
    EXPECT_NE(Keltocs::log().find(c.logged), std::string::npos) << c.what << ": " << Keltocs::log();
  }

  // No VLAN answer, then a VLAN whose bridge is missing: retried, nothing else asked.
  auto answers = coreAnswers();
  answers["imi_cli_VlanMamage_VidGet"] = R"({"result":-1})";
  core_->answer("{}", answers);
  Keltocs k;
  // Three lines prove a loop and not a single retry. With times divided by 100, the 5 seconds of
  // each sleep shrink to 50 ms.
  ASSERT_TRUE(Keltocs::waitLog("checkBrDev fail, sleep 5 seconds.", 3)) << Keltocs::log();
  core_->answer("{}", coreAnswers(30));
  ASSERT_TRUE(Keltocs::waitLog("read_interface br30 fail, sleep 5 seconds.", 2)) << Keltocs::log();
  // This relies on answer() starting a fresh record, since the init poll made before it would
  // otherwise be in the list.
  for (const std::string& n : callNames(core_->calls())) EXPECT_EQ(n, "imi_cli_VlanMamage_VidGet");
  // The same process must now leave the loop. Reporting its pid is a step after the bridge check,
  // so that call shows it got through.
  core_->answer("{}", coreAnswers());
  EXPECT_TRUE(testutil::waitFor(
      [&] { return count(testutil::readFile("/tmp/fake2.rec"), "imi_keltocs_PortalSetKeltocsPid") == 1; }, 30000));
  EXPECT_TRUE(k.alive());
}

TEST_F(KeltocsTest, BroadcastThenAFailedAdoptionResetsAndRediscovers) {
  Ctl ctl("any", {});
  ASSERT_TRUE(ctl.ok);
  Keltocs k;
  ASSERT_TRUE(ctl.waitDatagrams(1)) << Keltocs::log();
  // Gone before the round ends: the reset cannot read the interface.
  ASSERT_EQ(system("ip addr del 192.168.0.254/24 dev br1"), 0);
  // datagrams() returns a temporary vector that dies with this statement, so the element is moved
  // out to keep its JSON alive.
  const ZorJson first = std::move(ctl.datagrams().front());
  const std::string text = cJSON_GetStringValue(cJSON_GetObjectItem(first.get(), "text"));
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(first.get(), "word")), static_cast<double>(text.size()));
  // Four bytes precede the text and hold its length: a text of 600 bytes has word 600 and size
  // 604.
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(first.get(), "size")), static_cast<double>(text.size() + 4));
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(first.get(), "to")), "any");
  // rfind with position 0 is a prefix test; the source port after the colon is left open.
  EXPECT_EQ(std::string(cJSON_GetStringValue(cJSON_GetObjectItem(first.get(), "from"))).rfind("192.168.0.254:", 0), 0u);
  ZorJson doc(cJSON_Parse(text.c_str()));
  ASSERT_TRUE(doc) << text;
  const cJSON* header = cJSON_GetObjectItem(doc.get(), "header");
  const cJSON* body = cJSON_GetObjectItem(doc.get(), "body");
  const cJSON* info = cJSON_GetObjectItem(body, "deviceInfo");
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(header, "version")), "MORVANE ZOR ver 1.0.0");
  EXPECT_EQ(cJSON_GetStringValue(cJSON_GetObjectItem(header, "mac")), mac("br1"));
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(header, "type")), 1);
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(header, "error")), 0);
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(info, "model")), "AP-2200");
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(info, "ip")), "192.168.0.254");
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(info, "mask")), "255.255.255.0");
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(cJSON_GetObjectItem(body, "deviceMisc"), "support_5g")));
  EXPECT_EQ(text.find('\t') != std::string::npos && text.find('\n') != std::string::npos, true) << "formatted";

  ASSERT_TRUE(Keltocs::waitLog("open tcp server fail. controller 192.168.0.100")) << Keltocs::log();
  // A second line shows that the reset is tried again for as long as br1 has no address. Each try
  // reports mode 0 to the web server and to core, hence at least two of both below.
  ASSERT_TRUE(Keltocs::waitLog("read interface failed, goto reset still ....", 2)) << Keltocs::log();
  EXPECT_GE(count(testutil::readFile("/tmp/fake4.rec"), R"("name":"managedMode","type":"uint","value":0)"), 2u);
  EXPECT_GE(count(testutil::readFile("/tmp/fake2.rec"), R"("name":"keltocsManageMode","type":"int","value":0)"), 2u);
  EXPECT_TRUE(k.alive());
  // Lets the reset finish, and gives br1 back the address that the other tests need.
  ASSERT_EQ(system("ip addr add 192.168.0.254/24 dev br1"), 0);
  EXPECT_TRUE(ctl.waitDatagrams(2)) << "rediscovery";
}

TEST_F(KeltocsTest, ManagementVlanMovesDiscoveryToItsBridge) {
  // An interface belongs to one bridge at a time, so eth0 leaves br1 first. The different address,
  // .253 against .254 on br1, shows which bridge a datagram came from.
  ASSERT_EQ(system("ip link add br20 type bridge && ip link set eth0 nomaster && ip link set eth0 master br20 && "
                   "ip link set br20 up && ip addr add 192.168.0.253/24 dev br20"),
            0);
  core_->answer("{}", coreAnswers(20));
  Ctl ctl("any", {"--answer", "none"});
  ASSERT_TRUE(ctl.ok);
  Keltocs k;
  ASSERT_TRUE(ctl.waitDatagrams(1)) << Keltocs::log();
  const std::vector<ZorJson> seen = ctl.datagrams();
  const cJSON* from = cJSON_GetObjectItem(seen.front().get(), "from");
  EXPECT_EQ(std::string(cJSON_GetStringValue(from)).rfind("192.168.0.253:", 0), 0u);
  const std::string text = cJSON_GetStringValue(cJSON_GetObjectItem(seen.front().get(), "text"));
  EXPECT_NE(text.find(mac("br20")), std::string::npos);
  EXPECT_NE(text.find("192.168.0.253"), std::string::npos);
  // Later tests need eth0 under br1 again. Deleting br20 removes its address with it.
  ASSERT_EQ(system("ip link set eth0 nomaster && ip link set eth0 master br1 && ip link del br20"), 0);
}

TEST_F(KeltocsTest, ControllerChoice) {
  // With no upstream servers and no hosts file, this server knows only ctl.test, so nx.test does
  // not resolve.
  netlan::LanProgram dnsmasq({"/usr/sbin/dnsmasq", "--no-daemon", "--no-resolv", "--no-hosts", "--user=root",
                              "--bind-interfaces", "--listen-address=192.168.0.100", "--pid-file=",
                              "--host-record=ctl.test,192.168.0.102"},
                             "/tmp/c6-dnsmasq.out");
  testutil::writeFile("/tmp/resolv.conf", "nameserver 192.168.0.100\n");
  const std::string ctrlFile = "/mnt/rwfs/controller_ip";
  const std::string B = "192.168.0.102";
  // A answers at once from .101, B 300 ms later from .102, so choosing B cannot come from arrival
  // order. In the last case A's four copies take four of a round's five reads and B's answer takes
  // the fifth.
  struct Case {
    const char* what;
    std::string controllerIp, acip;  // "" for no file
    std::vector<std::string> aArgs;  // extra options of A, which answers first
    bool firewall;                   // the unicast to B refused in the device
    std::string chosen;
    bool unicastToB;
  } cases[] = {
      {"nothing configured: the first", "", "", {}, false, "192.168.0.101", false},
      {"B configured and sent to: B", B, "", {}, false, B, true},
      {"B configured, the unicast refused: the first other than B", B, "", {}, true, "192.168.0.101", false},
      {"B by a name that resolves", "ctl.test", "", {}, false, B, true},
      {"a name that does not resolve: the acip file", "nx.test", B, {}, false, B, true},
      {"a name that does not resolve, no acip file: broadcast only", "nx.test", "", {}, false, "192.168.0.101", false},
      {"acip text that is no address", "", "controller", {}, false, "192.168.0.101", false},
      {"A answering four times is listed once: B still read", B, "", {"--copies", "4"}, false, B, true},
  };
  for (const Case& c : cases) {
    unlink(ctrlFile.c_str());
    unlink("/tmp/acip.txt");
    if (!c.controllerIp.empty()) testutil::writeFile(ctrlFile, c.controllerIp + std::string(1, '\0'));
    if (!c.acip.empty()) testutil::writeFile("/tmp/acip.txt", c.acip);
    if (c.firewall) {
      // The rule matches only datagrams addressed to B itself. The broadcast has another
      // destination, so B still hears it and answers, and yet must not be chosen.
      ASSERT_EQ(system("iptables -A OUTPUT -p udp -d 192.168.0.102 --dport 29810 -j DROP"), 0);
    }
    std::vector<std::string> aArgs = {"--from", "192.168.0.101"};
    aArgs.insert(aArgs.end(), c.aArgs.begin(), c.aArgs.end());
    Ctl a("a", aArgs), b("b", {"--from", B, "--delay-ms", "300"});
    ASSERT_TRUE(a.ok && b.ok) << c.what;
    {
      // The inner scope ends keltocs before the unicasts are counted, so the counts can no longer
      // change.
      Keltocs k;
      EXPECT_TRUE(Keltocs::waitLog("open tcp server fail. controller ")) << c.what << ": " << Keltocs::log();
      // The newline pins the end of the address, so a longer one with the same beginning would not
      // match.
      EXPECT_NE(Keltocs::log().find("open tcp server fail. controller " + c.chosen + "\n"), std::string::npos)
          << c.what << ": " << Keltocs::log();
    }
    EXPECT_EQ(b.unicasts() > 0, c.unicastToB) << c.what;
    EXPECT_EQ(a.unicasts(), 0u) << c.what;
    if (c.firewall) system("iptables -D OUTPUT -p udp -d 192.168.0.102 --dport 29810 -j DROP");
  }
  unlink(ctrlFile.c_str());
  unlink("/tmp/acip.txt");
}

TEST_F(KeltocsTest, BadResponsesAreLoggedAndSkipped) {
  struct Case {
    const char* how;
    std::string logged;
  } cases[] = {
      {"upper", "mac check failed, mac = "},
      {"badip", "invalid ip = controller"},
      {"allones", "invalid ip = 255.255.255.255"},
      {"badlen", "recv err. ret="},
  };
  std::vector<std::unique_ptr<Ctl>> ctls;
  int n = 101;
  for (const Case& c : cases) {
    // Each responder has its own address, .101 to .104, and its own kind of bad answer. All are
    // listening before keltocs starts, so they hear the first broadcast.
    ctls.push_back(std::make_unique<Ctl>(c.how, std::vector<std::string>{"--from", "192.168.0." + std::to_string(n++),
                                                                           "--answer", c.how}));
    ASSERT_TRUE(ctls.back()->ok);
  }
  Keltocs k;
  for (const Case& c : cases) {
    EXPECT_TRUE(Keltocs::waitLog(c.logged, 2)) << c.how << ": " << Keltocs::log();
  }
  const std::string log = Keltocs::log();
  // Four bad answers in each of two rounds make 8. The waits above have already seen every kind
  // twice.
  EXPECT_GE(count(log, "read and parase discover response failed."), 8u);
  EXPECT_EQ(log.find("open tcp server fail."), std::string::npos) << "no responder was taken";
  // The address from sysfs is in lower case, and the "upper" responder sends it back in capitals,
  // so this line shows that the comparison is case-sensitive.
  std::string upper = mac("br1");
  for (char& ch : upper) ch = static_cast<char>(toupper(ch));
  EXPECT_NE(log.find("mac check failed, mac = " + upper + ", ethAddr = " + mac("br1")), std::string::npos) << log;
}

// Five bad answers to every broadcast: each round ends after its five reads
// (else each would wait out its seconds), and one socket serves 24 rounds.
TEST_F(KeltocsTest, FiveReadsEndARoundAndTheSocketIsRenewedAfter24Rounds) {
  Ctl ctl("five", {"--answer", "upper", "--copies", "5"});
  ASSERT_TRUE(ctl.ok);
  Keltocs k;
  ASSERT_TRUE(ctl.waitDatagrams(26, 60000)) << ctl.datagrams().size() << " rounds";
  const std::vector<ZorJson> seen = ctl.datagrams();
  // The source port stands for the socket: it stays the same while one socket is in use, and a
  // change means that a new one was opened.
  const auto port = [&](size_t i) {
    const std::string from = cJSON_GetStringValue(cJSON_GetObjectItem(seen[i].get(), "from"));
    return from.substr(from.find(':') + 1);
  };
  // Index i is round i + 1, so indexes 0 to 23 are the 24 rounds of the first socket and index 24
  // is the first round of the second.
  for (size_t i = 1; i < 24; ++i) EXPECT_EQ(port(i), port(0)) << "round " << i + 1;
  EXPECT_NE(port(24), port(0)) << "round 25";
  EXPECT_EQ(port(25), port(24)) << "round 26";
  EXPECT_EQ(Keltocs::log().find("open tcp server fail."), std::string::npos);
}

// The one case at the protocol's own pace: start-up waits 15 to 34 s after
// reading the interface, so the first broadcast comes no sooner.
TEST_F(KeltocsTest, FirstBroadcastWaitsAtLeast15Seconds) {
  Ctl ctl("slow", {"--answer", "none"});
  ASSERT_TRUE(ctl.ok);
  timespec started;
  // Wall-clock time, because it is compared with the "time" that another process logged. It is
  // taken before the spawn, so the measured gap includes the process's own start.
  clock_gettime(CLOCK_REALTIME, &started);
  Keltocs k(false);
  // 90 s leaves room for the longest wait of 34 s; only the lower bound of 15 s is checked.
  ASSERT_TRUE(ctl.waitDatagrams(1, 90000)) << Keltocs::log();
  const double first = cJSON_GetNumberValue(cJSON_GetObjectItem(ctl.datagrams().front().get(), "time"));
  EXPECT_GE(first - (static_cast<double>(started.tv_sec) + started.tv_nsec / 1e9), 15.0);
}

}  // namespace
