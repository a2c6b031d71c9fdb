// The RADIUS client in a device against real peers on the LAN side
// (192.168.0.100): FreeRADIUS for the answers a server gives, and a scripted
// responder for the ones it will not (challenges, forgeries, malformed,
// oversized and missing replies). radclient, from the device too, must get
// the same answers for the same attributes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/access/radius/eloop.h"
#include "core/access/radius/radius_client.h"
#include "core/access/radius/radius_clock.h"
#include "platform/rt/eval.h"
#include "tests/radius/radius_test_util.h"
#include "tests/support/test_util.h"

namespace {

using testutil::readFile;
using testutil::runCommand;
using testutil::waitFor;

// Exchanges Access-Requests and replies over the network between the client and two peer
// processes. Peers starts both once for the whole program and waits until their logs say they are
// ready. Each Driver then opens a client towards one of the two ports; authenticate() sends a
// request and reads one datagram, while send() alone serves the tests where no answer comes. What
// a peer saw is taken from its log, which grows across the tests, so they look only at what was
// added since they began. The silence test alone replaces the clock.
constexpr const char* kLan = "nsenter --net=/tmp/.apdev/lan.netns ";
constexpr const char* kServerAddr = "192.168.0.100";
constexpr int kFreeradiusPort = 21812;
constexpr int kResponderPort = 21813;
// Given to both peers at their start and to a Driver by default, so a test changes only its own
// side to cause a mismatch.
const std::string kSecret = "dev-secret-35";
const std::string kWork = "/tmp/radius-peers";
const std::string kFreeradiusLog = kWork + "/freeradius.log";
const std::string kResponderLog = kWork + "/responder.log";

pid_t g_freeradius = -1, g_responder = -1;

// Clears the caller's variable after reaping the child. Values of 0 and below are skipped: kill()
// would take 0 for the own process group and -1 for every process it may signal.
void stopPeer(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// gtest calls TearDown even if SetUp failed half-way, and stopPeer() then skips a peer that was
// not started.
class Peers : public testing::Environment {
 public:
  void SetUp() override {
    // Checked first, because the next step changes the addresses of eth0, which must not happen on
    // the host.
    ASSERT_EQ(ap_in_device(), 1) << "run through the device launcher";
    // Any output fails the setup, including the complaint of `ip` about an address that is already
    // there.
    ASSERT_EQ(runCommand("ip addr add 192.168.0.254/24 dev eth0 2>&1"), "");
    ASSERT_EQ(runCommand("mkdir -p " + kWork + " && " RADIUS_TEST_DIR "/freeradius_conf.sh " + kWork + " " +
                         kServerAddr + " " + std::to_string(kFreeradiusPort) + " 192.168.0.254 " + kSecret + " 2>&1"),
              "");
    // nsenter enters the network namespace and then becomes the server, and -f keeps that in the
    // foreground, so the pid is the one to stop later. -X writes the decoded requests that the
    // tests look for in the log.
    g_freeradius = testutil::spawnProgram(
        "/usr/bin/nsenter",
        {"nsenter", "--net=/tmp/.apdev/lan.netns", "freeradius", "-f", "-X", "-d", kWork + "/raddb"}, kFreeradiusLog);
    g_responder = testutil::spawnProgram("/usr/bin/nsenter",
                                         {"nsenter", "--net=/tmp/.apdev/lan.netns", "/usr/bin/python3",
                                          RADIUS_TEST_DIR "/radius_responder.py", kServerAddr,
                                          std::to_string(kResponderPort), kSecret},
                                         kResponderLog);
    ASSERT_GT(g_freeradius, 0);
    ASSERT_GT(g_responder, 0);
    // Waiting matters with UDP: a request sent before the server has bound its port would simply
    // be lost.
    ASSERT_TRUE(waitFor([] { return readFile(kFreeradiusLog).find("Ready to process requests") != std::string::npos; },
                        60000))
        << readFile(kFreeradiusLog);
    ASSERT_TRUE(waitFor([] { return readFile(kResponderLog).find("ready") != std::string::npos; }, 60000))
        << readFile(kResponderLog);
  }
  void TearDown() override {
    stopPeer(g_freeradius);
    stopPeer(g_responder);
  }
};

// Runs while globals are initialised, so the environment is registered before the tests start.
// gtest owns the object and deletes it.
const auto* const g_peers = testing::AddGlobalTestEnvironment(new Peers);

// Stays at 5000; the silence test passes the later times to radius_client_resend_due() directly.
timeval g_now{5000, 0};
timeval fakeClock() { return g_now; }

// The struct makes the array copyable, so an address can be a member of a table row.
struct Mac {
  uint8_t b[6];
};
const Mac kStation{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
const Mac kOtherStation{{0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}};

// The client with one authentication server, driven as the portal's task drives it.
class Driver {
 public:
  explicit Driver(int port, const std::string& secret = kSecret) {
    RadiusServer s;
    inet_pton(AF_INET, kServerAddr, &s.addr.v4);
    s.port = port;
    s.sharedSecret.assign(secret.begin(), secret.end());
    conf.authServers.push_back(s);
    // Set after push_back(), which may relocate the element.
    conf.authServer = &conf.authServers[0];
    client = radius_client_create(&conf);
    radius_client_add_handler(client, RADIUS_KIND_AUTH, radtest::keepCodes(codes));
  }
  ~Driver() { radius_client_destroy(client); }
  RadiusServerCounters& counters() { return conf.authServers[0].counters; }

  // An Access-Request as the portal builds it.
  int send(const std::string& user, const std::string& pw, const Mac& mac) {
    RadiusMsg* m = radius_msg_create(RADIUS_CODE_ACCESS_REQUEST, radius_client_next_id(client));
    // The password below is hidden with this authenticator, so it has to be in place first.
    radius_msg_new_authenticator(m, mac.b, sizeof mac.b);
    const RadiusBytes& secret = conf.authServer->sharedSecret;
    radius_msg_add_attr(m, RADIUS_ATTR_USER_NAME, reinterpret_cast<const uint8_t*>(user.data()), user.size());
    radius_msg_put_user_password(m, reinterpret_cast<const uint8_t*>(pw.data()), pw.size(), secret.data(),
                                 secret.size());
    // Six pairs of digits and five dashes are 17 characters, plus the terminator. The attribute
    // carries the 17 without it.
    char station[18];
    snprintf(station, sizeof station, "%02X-%02X-%02X-%02X-%02X-%02X", mac.b[0], mac.b[1], mac.b[2], mac.b[3],
             mac.b[4], mac.b[5]);
    radius_msg_add_attr(m, RADIUS_ATTR_CALLING_STATION_ID, reinterpret_cast<const uint8_t*>(station), 17);
    // 19 is the value that FreeRADIUS logs as Wireless-802.11.
    radius_msg_put_u32(m, RADIUS_ATTR_NAS_PORT_TYPE, 19);
    // Passes the message on to the client, so it is not freed here. The result is the number of
    // bytes sent, or negative on failure.
    return radius_client_transmit(client, m, RADIUS_KIND_AUTH, mac.b);
  }
  // Reads one datagram once it is there; false when none came (the limit only guards a hang).
  bool readOne() {
    pollfd p{client->authServSock, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) return false;
    radius_client_read(client->authServSock, client, RADIUS_KIND_AUTH);
    return true;
  }
  // Returns the code of the reply the handler took, 0 if a datagram came but was discarded, and -1
  // if the send failed or nothing came. The codes are cleared first so that an earlier answer is
  // not returned again.
  int authenticate(const std::string& user, const std::string& pw, const Mac& mac) {
    codes.clear();
    if (send(user, pw, mac) < 0 || !readOne()) return -1;
    return codes.empty() ? 0 : codes.back();
  }

  RadiusServerSet conf;
  RadiusClient* client = nullptr;
  std::vector<int> codes;
};

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

struct AuthCase {
  const char* user;
  const char* password;
  Mac mac;
  int code;
};
// The refusals differ from an accepted row in one respect each: a password one letter short, an
// empty one, bob's correct password from another station, and an unknown user with alice's
// password.
const AuthCase kAuthCases[] = {
    {"alice", "wonderland", kStation, RADIUS_CODE_ACCESS_ACCEPT},
    {"alice", "wonderlan", kStation, RADIUS_CODE_ACCESS_REJECT},
    {"alice", "", kStation, RADIUS_CODE_ACCESS_REJECT},
    {"bob", "builder", kStation, RADIUS_CODE_ACCESS_ACCEPT},
    {"bob", "builder", kOtherStation, RADIUS_CODE_ACCESS_REJECT},
    {"mallory", "wonderland", kStation, RADIUS_CODE_ACCESS_REJECT},
};

TEST(RadiusFreeradius, AnswersAsConfigured) {
  // One client serves all the rows, so the counters below are totals: two accepts and four
  // rejects.
  Driver d(kFreeradiusPort);
  for (const AuthCase& c : kAuthCases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    EXPECT_EQ(d.authenticate(c.user, c.password, c.mac), c.code);
    EXPECT_TRUE(d.client->msgs.empty());
  }
  EXPECT_EQ(d.counters().accessAccepts, 2u);
  EXPECT_EQ(d.counters().accessRejects, 4u);
  EXPECT_EQ(d.counters().badAuthenticators, 0u);
}

// The server's own view: the password it decoded, the station and a valid Message-Authenticator.
TEST(RadiusFreeradius, DecodesWhatTheClientSent) {
  Driver d(kFreeradiusPort);
  const size_t before = readFile(kFreeradiusLog).size();
  ASSERT_EQ(d.authenticate("alice", "wonderland", kStation), RADIUS_CODE_ACCESS_ACCEPT);
  // The reply can arrive before the server's log is written. This line comes after the decoded
  // request, so once it is there the attributes are too.
  ASSERT_TRUE(waitFor([&] { return readFile(kFreeradiusLog).find("Sent Access-Accept", before) != std::string::npos; }));
  const std::string log = readFile(kFreeradiusLog).substr(before);
  EXPECT_NE(log.find("User-Name = \"alice\""), std::string::npos) << log;
  EXPECT_NE(log.find("User-Password = \"wonderland\""), std::string::npos) << log;
  EXPECT_NE(log.find("Calling-Station-Id = \"00-11-22-33-44-55\""), std::string::npos) << log;
  EXPECT_NE(log.find("NAS-Port-Type = Wireless-802.11"), std::string::npos) << log;
  EXPECT_NE(log.find("Message-Authenticator = 0x"), std::string::npos) << log;
  EXPECT_EQ(log.find("invalid Message-Authenticator"), std::string::npos) << log;
}

// With another secret the server cannot verify the request's Message-Authenticator
// and drops it: the request stays pending and is retransmitted.
TEST(RadiusFreeradius, AnotherSecretLeavesTheRequestPending) {
  Driver d(kFreeradiusPort, "not-" + kSecret);
  const size_t before = readFile(kFreeradiusLog).size();
  // Uses send() rather than authenticate(), which would wait out its whole limit for a reply that
  // does not come.
  ASSERT_GT(d.send("alice", "wonderland", kStation), 0);
  ASSERT_TRUE(waitFor([&] {
    return readFile(kFreeradiusLog).find("invalid Message-Authenticator", before) != std::string::npos;
  }));
  EXPECT_EQ(d.client->msgs.size(), 1u);
  EXPECT_EQ(d.counters().accessAccepts + d.counters().accessRejects, 0u);
}

TEST(RadiusFreeradius, RadclientGetsTheSameAnswers) {
  for (const AuthCase& c : kAuthCases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    char station[18];
    snprintf(station, sizeof station, "%02X-%02X-%02X-%02X-%02X-%02X", c.mac.b[0], c.mac.b[1], c.mac.b[2],
             c.mac.b[3], c.mac.b[4], c.mac.b[5]);
    // The password is quoted so that the empty one still parses. The 0x00 is a placeholder that
    // radclient replaces with the computed Message-Authenticator.
    const std::string out = runCommand(
        std::string("echo 'User-Name=") + c.user + ",User-Password=\"" + c.password + "\",Calling-Station-Id=" + station +
        ",NAS-Port-Type=Wireless-802.11,Message-Authenticator=0x00' | radclient -x -r 1 -t 10 " + kServerAddr + ":" +
        std::to_string(kFreeradiusPort) + " auth " + kSecret + " 2>&1");
    const char* want = c.code == RADIUS_CODE_ACCESS_ACCEPT ? "Received Access-Accept" : "Received Access-Reject";
    EXPECT_NE(out.find(want), std::string::npos) << out;
  }
}

// The replies only the scripted responder makes.
TEST(RadiusResponder, RepliesFreeradiusWillNotMake) {
  struct Case {
    const char* user;
    int code;  // the code the handler accepted, 0 for none
    bool pending;
    const char* out;
    // A pointer to member, so each row can name the counter that its reply is expected to raise.
    uint32_t RadiusServerCounters::*counter;
  };
  const Case cases[] = {
      {"plain", RADIUS_CODE_ACCESS_ACCEPT, false, "", &RadiusServerCounters::accessAccepts},
      {"challenge", RADIUS_CODE_ACCESS_CHALLENGE, false, "", &RadiusServerCounters::accessChallenges},
      {"badauth", 0, true, "Invalid Message-Authenticator!\n", &RadiusServerCounters::badAuthenticators},
      {"twoma", 0, true, "Multiple Message-Authenticator attributes in RADIUS message\n",
       &RadiusServerCounters::badAuthenticators},
      {"trunc", 0, true, "Parsing incoming RADIUS frame failed\n", &RadiusServerCounters::malformedResponses},
      {"overlong", 0, true, "Invalid RADIUS message length\nParsing incoming RADIUS frame failed\n",
       &RadiusServerCounters::malformedResponses},
      {"big", 0, true, "Possibly too long UDP frame for our buffer - dropping it\n",
       &RadiusServerCounters::packetsDropped},
      {"big2999", RADIUS_CODE_ACCESS_ACCEPT, false, "", &RadiusServerCounters::accessAccepts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // A new client for each row starts its counters at zero, so exactly 1 can be expected.
    Driver d(kResponderPort);
    testing::internal::CaptureStdout();
    const int code = d.authenticate(c.user, "pw", kStation);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(d.client->msgs.size(), c.pending ? 1u : 0u);
    // This client never counts dropped packets: the oversized one shows in no counter.
    EXPECT_EQ(d.counters().*c.counter, c.counter == &RadiusServerCounters::packetsDropped ? 0u : 1u);
  }
}

// A silent server sees the same request ten times, three seconds apart on the client's clock.
TEST(RadiusResponder, SilenceMeansTenSends) {
  radiusSetClock(fakeClock);
  {
    Driver d(kResponderPort);
    // Counted beforehand, because the log may already hold such lines; the check below uses the
    // difference.
    const size_t before = countOf(readFile(kResponderLog), "request silent ");
    ASSERT_GT(d.send("silent", "pw", kStation), 0);
    // Sent at 5000, then again every three seconds from 5003 to 5027, which makes ten. The steps
    // up to 5030 let the client give up and drop the entry.
    for (long t = g_now.tv_sec; t <= g_now.tv_sec + 30; t++) radius_client_resend_due(d.client, t);
    EXPECT_TRUE(d.client->msgs.empty());
    // The responder logs in its own process, so the tenth line may appear only after the last send
    // has returned.
    EXPECT_TRUE(waitFor([&] { return countOf(readFile(kResponderLog), "request silent ") - before == 10; }))
        << readFile(kResponderLog);
    EXPECT_EQ(d.counters().retransmissions, 9u);
  }
  radiusSetClock(nullptr);
}

}  // namespace
