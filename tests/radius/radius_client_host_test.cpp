// The RADIUS client against a UDP socket of the test on loopback, with the
// client's clock driven by the test: retransmission, matching, the list limit,
// identifiers, discarded forgeries, oversized datagrams and reconfiguration.
// Also the registration side of the event loop the client relies on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/access/radius/eloop.h"
#include "core/access/radius/radius_client.h"
#include "core/access/radius/radius_clock.h"
#include "tests/radius/radius_test_util.h"

namespace {

using namespace radtest;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Plays both ends of a RADIUS exchange in one process. A typical client test sends with
// transmit(), collects the datagram with drain(), builds the answer with replyTo() and hands it
// over with deliver(), which sends it and makes the client read once. Draining has to come first,
// because it teaches the fake server where to reply. Time stands still in g_now until setNow()
// moves it, and the tests call radius_client_resend_due() themselves to get a retransmission. The
// event loop is not run: the tests inspect its tables of sockets and timeouts, which the fixtures
// reset through eloop_setup().
timeval g_now{1000, 0};
timeval fakeClock() { return g_now; }
void setNow(long sec, long usec = 0) { g_now = {sec, usec}; }

// The default on both sides: serverAt() gives it to the client and replyTo() seals with it. A
// reply sealed with other bytes counts as forged.
const Bytes kSecret = bytes("testing123");

// A UDP socket of the test playing the server.
struct FakeServer {
  int fd = -1;
  int port = 0;
  // The sender of the last datagram drain() received, and so the target of send(). It is zeroed
  // until then, so a test must drain a request before it can answer.
  sockaddr_in peer{};
  FakeServer() {
    // Non-blocking, so that drain() ends with an error on an empty queue instead of waiting.
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in sa is still 0, which lets the kernel pick a free one; getsockname() reads back
    // which it was.
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~FakeServer() { closeNow(); }
  // Also called by the destructor. Setting fd to -1 keeps a server closed in mid-test from closing
  // the same number twice.
  void closeNow() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // Every datagram waiting now (loopback delivers at send).
  std::vector<Bytes> drain() {
    std::vector<Bytes> out;
    uint8_t buf[4096];
    for (;;) {
      // recvfrom() overwrites the length with the size of the address it stored, so it is set
      // again for each datagram.
      socklen_t len = sizeof peer;
      const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
      if (n < 0) return out;
      out.emplace_back(buf, buf + n);
    }
  }
  void send(const Bytes& d) { sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer); }
};

// The address is kept in network byte order, but the port in host order, as FakeServer stores it
// after ntohs().
RadiusServer serverAt(int port, const Bytes& secret = kSecret) {
  RadiusServer s;
  s.addr.family = AF_INET;
  s.addr.v4.s_addr = htonl(INADDR_LOOPBACK);
  s.port = port;
  s.sharedSecret = secret;
  return s;
}

// A reply as a server seals it, to the request datagram it answers.
Bytes replyTo(const Bytes& request, uint8_t code, const Bytes& secret = kSecret, size_t fillTo = 0) {
  // Byte 1 of a RADIUS datagram is the identifier; the reply repeats the request's so that the
  // client can find the pending entry.
  RadiusMsgPtr r(radius_msg_create(code, request[1]));
  // For a fillTo of 2999 the filler is 2999 - 20 - 18 = 2961 bytes: eleven attributes of 255 and
  // one of 156. A nonzero fillTo must be 38 or at least 40, since 39 would leave one byte that no
  // attribute fits.
  if (fillTo) {
    // Filler attributes so the sealed reply is exactly fillTo bytes (18 go to the Message-Authenticator).
    size_t left = fillTo - 20 - 18;
    while (left) {
      size_t take = std::min<size_t>(255, left);
      // An attribute needs two bytes for its type and length. With 256 left, taking 255 would
      // strand one byte, so 254 are taken and the last two become an attribute with an empty
      // value.
      if (left - take == 1) take--;  // never leave a single byte
      const Bytes filler(take - 2, 'f');
      radius_msg_add_attr(r.get(), 25, filler.data(), filler.size());
      left -= take;
    }
  }
  // Bytes 4 to 19 of the request are its authenticator. The seal covers them, which ties the reply
  // to this request and not just to its identifier.
  radius_msg_seal_reply(r.get(), secret.data(), secret.size(), request.data() + 4);
  return wire(r.get());
}

// Waits until the socket has a datagram; the limit only guards a hang.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A pending socket error also counts: poll() reports it although only POLLIN was asked for.
  // RefusedPortIsAReceiveError depends on that.
  return poll(&p, 1, 10000) == 1;
}

// A client with one authentication server, the fake one. gtest builds a new fixture for each test,
// so counters start at zero and the first identifier is 0. The client points to conf, which
// therefore has to outlive it.
class RadiusClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before the client is created, because creation registers the client's socket with the
    // loop.
    eloop_setup(nullptr);
    radiusSetClock(fakeClock);
    setNow(1000);
    conf.authServers.push_back(serverAt(auth.port));
    // Taken after push_back(), which may move the elements. Any copy of the set needs this pointer
    // set again too.
    conf.authServer = &conf.authServers[0];
    client = radius_client_create(&conf);
    ASSERT_NE(client, nullptr);
    radius_client_add_handler(client, RADIUS_KIND_AUTH, radtest::keepCodes(codes));
  }
  void TearDown() override {
    // Runs for whatever client holds at the end, so a test that destroys the client itself must
    // store a replacement or null.
    radius_client_destroy(client);
    radiusSetClock(nullptr);
  }
  RadiusServer& server() { return conf.authServers[0]; }
  // Sends alice's request and returns the number of bytes sent, or -1 if the send failed. The
  // message belongs to the client after the call, so it is not freed here. Without a MAC the entry
  // is tied to no station.
  int transmit(const uint8_t* mac = nullptr) {
    RadiusMsg* m = radius_msg_create(RADIUS_CODE_ACCESS_REQUEST, radius_client_next_id(client));
    // Has to precede the password, which RADIUS hides with a digest over the secret and this
    // authenticator.
    radius_msg_new_authenticator(m, mac, mac ? 6 : 0);
    const Bytes name = bytes("alice"), pw = bytes("wonderland");
    radius_msg_add_attr(m, RADIUS_ATTR_USER_NAME, name.data(), name.size());
    radius_msg_put_user_password(m, pw.data(), pw.size(), kSecret.data(), kSecret.size());
    return radius_client_transmit(client, m, RADIUS_KIND_AUTH, mac);
  }
  // The server's datagram in, then one read by the client.
  void deliver(const Bytes& d, int sock = -1) {
    auth.send(d);
    // Looked up at the time of the call, since a failed send makes the client open another socket.
    if (sock < 0) sock = client->authServSock;
    // A failure here leaves deliver() only; the calling test carries on with its own checks.
    ASSERT_TRUE(readable(sock));
    radius_client_read(sock, client, RADIUS_KIND_AUTH);
  }
  // Identifiers in list order, newest first: after requests 0 and 1 the result is {1, 0}.
  std::vector<int> pendingIds() const {
    std::vector<int> ids;
    for (const RadiusRetransmitEntry& e : client->msgs) ids.push_back(e.msg->hdr->identifier);
    return ids;
  }

  FakeServer auth;
  RadiusServerSet conf;
  RadiusClient* client = nullptr;
  std::vector<int> codes;
};

TEST_F(RadiusClientTest, RequestCarriesLengthAndMessageAuthenticator) {
  const int sent = transmit();
  const auto got = auth.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(sent, static_cast<int>(got[0].size()));
  RadiusMsgPtr m(radius_msg_decode(got[0].data(), got[0].size()));
  ASSERT_NE(m, nullptr);
  // The length field is bytes 2 and 3, high byte first, and must equal the size of the datagram.
  EXPECT_EQ(got[0][2] << 8 | got[0][3], static_cast<int>(got[0].size()));
  EXPECT_EQ(radius_msg_attr_count(m.get(), RADIUS_ATTR_MESSAGE_AUTHENTICATOR, 16), 1);
  // No request authenticator is passed, as this message is itself the request. Zero means that it
  // verified.
  EXPECT_EQ(radius_msg_check_msg_auth(m.get(), kSecret.data(), kSecret.size(), nullptr), 0);
  EXPECT_EQ(server().counters.requests, 1u);
}

TEST_F(RadiusClientTest, UnansweredRequestIsSentTenTimesThreeSecondsApart) {
  transmit();
  std::vector<long> sendTimes;
  std::vector<Bytes> datagrams;
  CaptureStdout();
  // One step per second shows that nothing goes out between the due times. The first send is at
  // 1000 and nine more follow at steps of three, the last at 1000 + 9 * 3 = 1027.
  for (long t = 1000; t <= 1040; t++) {
    setNow(t);
    radius_client_resend_due(client, t);
    for (Bytes& d : auth.drain()) {
      sendTimes.push_back(t);
      datagrams.push_back(std::move(d));
    }
    // Nine sends are done here and the tenth is due in a second, so the entry must still be
    // listed.
    if (t == 1026) {
      EXPECT_EQ(client->msgs.size(), 1u);
    }
  }
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(sendTimes, (std::vector<long>{1000, 1003, 1006, 1009, 1012, 1015, 1018, 1021, 1024, 1027}));
  for (const Bytes& d : datagrams) EXPECT_EQ(d, datagrams[0]) << "a retransmission is the same datagram";
  EXPECT_EQ(out, "Removing un-ACKed RADIUS message due to too many failed retransmit attempts\n");
  EXPECT_TRUE(client->msgs.empty());
  // The first send alone counts as a request. Each of the nine later ones adds both a timeout and
  // a retransmission.
  EXPECT_EQ(server().counters.requests, 1u);
  EXPECT_EQ(server().counters.retransmissions, 9u);
  EXPECT_EQ(server().counters.timeouts, 9u);
}

TEST_F(RadiusClientTest, ThirtyFirstMessagePushesTheOldestOut) {
  CaptureStdout();
  // Fills the list with identifiers 0 to 29, silently. The next one, 30, evicts 0, which leaves 30
  // at the front and 1 at the back.
  for (int i = 0; i < 30; i++) transmit();
  EXPECT_EQ(GetCapturedStdout(), "");
  CaptureStdout();
  transmit();
  EXPECT_EQ(GetCapturedStdout(), "Removing the oldest un-ACKed RADIUS packet due to retransmit list limits.\n");
  const std::vector<int> ids = pendingIds();
  ASSERT_EQ(ids.size(), 30u);
  EXPECT_EQ(ids.front(), 30);
  EXPECT_EQ(ids.back(), 1);
}

TEST_F(RadiusClientTest, ReusedIdentifierDropsTheOldRequest) {
  transmit();  // identifier 0
  const Bytes old = auth.drain().at(0);
  // Uses up 1 to 255 without sending, so the next identifier wraps around to 0 while the first
  // request still holds it.
  for (int i = 1; i < 256; i++) EXPECT_EQ(radius_client_next_id(client), i);
  EXPECT_EQ(client->msgs.size(), 1u);
  transmit();  // identifier 0 again: the old request leaves the list
  ASSERT_EQ(pendingIds(), std::vector<int>{0});
  const Bytes fresh = auth.drain().at(0);
  // Both requests carry identifier 0, so the 16 authenticator bytes are what tells their replies
  // apart.
  EXPECT_NE(Bytes(old.begin() + 4, old.begin() + 20), Bytes(fresh.begin() + 4, fresh.begin() + 20));
  // A late reply to the old request is not taken for the new one's.
  CaptureStdout();
  // Matches the new request by identifier, but was sealed over the old authenticator. It therefore
  // fails verification and the new request stays pending.
  deliver(replyTo(old, RADIUS_CODE_ACCESS_ACCEPT));
  GetCapturedStdout();
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(client->msgs.size(), 1u);
  EXPECT_EQ(server().counters.badAuthenticators, 1u);
}

TEST_F(RadiusClientTest, MatchedReplyEndsTheRequestWithItsRoundTrip) {
  transmit();
  const Bytes req = auth.drain().at(0);
  setNow(1001, 250000);
  deliver(replyTo(req, RADIUS_CODE_ACCESS_ACCEPT));
  EXPECT_EQ(codes, std::vector<int>{RADIUS_CODE_ACCESS_ACCEPT});
  EXPECT_TRUE(client->msgs.empty());
  // In hundredths of a second: sent at 1000.00 and answered at 1001.25 gives 125.
  EXPECT_EQ(server().roundTripTime, 125);
  EXPECT_EQ(server().counters.accessAccepts, 1u);
  // A second copy of the reply finds no request.
  deliver(replyTo(req, RADIUS_CODE_ACCESS_ACCEPT));
  EXPECT_EQ(codes.size(), 1u);
  // Accepts are counted as they arrive, before a request is looked up, so the duplicate counts
  // although the handler does not see it.
  EXPECT_EQ(server().counters.accessAccepts, 2u);
}

// A forged or corrupt reply is discarded and its request waits for the real one.
TEST_F(RadiusClientTest, ReplyWithBadAuthenticatorLeavesTheRequestPending) {
  transmit();
  transmit();
  const auto reqs = auth.drain();
  CaptureStdout();
  deliver(replyTo(reqs[0], RADIUS_CODE_ACCESS_ACCEPT, bytes("forged")));
  EXPECT_EQ(GetCapturedStdout(), "Invalid Message-Authenticator!\n");
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(pendingIds(), (std::vector<int>{1, 0})) << "the request keeps its place";
  EXPECT_EQ(server().counters.badAuthenticators, 1u);
  // The genuine reply still finds request 0 after the forgery and removes that entry alone.
  deliver(replyTo(reqs[0], RADIUS_CODE_ACCESS_REJECT));
  EXPECT_EQ(codes, std::vector<int>{RADIUS_CODE_ACCESS_REJECT});
  EXPECT_EQ(pendingIds(), std::vector<int>{1});
}

TEST_F(RadiusClientTest, ReplyNoHandlerTakesRemovesItsRequest) {
  // The client from SetUp has a handler that takes replies, so a new one is made with just the
  // refusing handler.
  radius_client_destroy(client);
  client = radius_client_create(&conf);
  int calls = 0;
  radius_client_add_handler(client, RADIUS_KIND_AUTH, [&](RadiusMsg*, RadiusMsg*, const uint8_t*, size_t,
                                                          RadiusRetransmitEntry*) {
    calls++;
    return RADIUS_REPLY_NOT_MINE;
  });
  transmit();
  deliver(replyTo(auth.drain().at(0), RADIUS_CODE_ACCESS_CHALLENGE));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(client->msgs.empty());
  // A verified reply that no handler wants is counted here as well as under its own code, and its
  // request is not sent again.
  EXPECT_EQ(server().counters.unknownTypes, 1u);
  EXPECT_EQ(server().counters.accessChallenges, 1u);
  EXPECT_EQ(server().counters.badAuthenticators, 0u);
}

TEST_F(RadiusClientTest, KeptReplyBelongsToTheHandler) {
  radius_client_destroy(client);
  client = radius_client_create(&conf);
  RadiusMsg* kept = nullptr;
  radius_client_add_handler(client, RADIUS_KIND_AUTH,
                            [&](RadiusMsg* reply, RadiusMsg*, const uint8_t*, size_t, RadiusRetransmitEntry* e) {
                              // Returning RADIUS_REPLY_KEPT hands the reply to the handler, so the
                              // test frees it below. The entry is looked at inside the callback
                              // only, because it is gone from the list afterwards.
                              kept = reply;
                              EXPECT_EQ(e->addr[5], 0x55);
                              return RADIUS_REPLY_KEPT;
                            });
  const uint8_t mac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
  transmit(mac);
  deliver(replyTo(auth.drain().at(0), RADIUS_CODE_ACCESS_ACCEPT));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->hdr->code, RADIUS_CODE_ACCESS_ACCEPT);
  EXPECT_TRUE(client->msgs.empty());
  radius_msg_free(kept);
}

TEST_F(RadiusClientTest, DatagramSizesAndMalformedReplies) {
  struct Case {
    const char* name;
    size_t size;   // 0: a malformed datagram
    bool handled;  // the handler saw it
    std::string out;
  };
  const Case cases[] = {
      {"2999 bytes", 2999, true, ""},
      {"3000 bytes", 3000, false, "Possibly too long UDP frame for our buffer - dropping it\n"},
      {"truncated", 0, false, "Invalid RADIUS message length\nParsing incoming RADIUS frame failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    codes.clear();
    // Drops the request that a refused datagram left pending in the case before, so that the list
    // sizes below concern this case alone.
    radius_client_clear(client, 0);
    transmit();
    const Bytes req = auth.drain().at(0);
    // The malformed datagram is the first 25 bytes of the request. Its length field still states
    // the full size, which is more than what arrives.
    Bytes d = c.size ? replyTo(req, RADIUS_CODE_ACCESS_ACCEPT, kSecret, c.size) : Bytes(req.begin(), req.begin() + 25);
    if (c.size) {
      ASSERT_EQ(d.size(), c.size);
    }
    // The counters run on across the cases, so the check below uses the difference.
    const uint32_t malformed = server().counters.malformedResponses;
    CaptureStdout();
    deliver(d);
    EXPECT_EQ(GetCapturedStdout(), c.out);
    EXPECT_EQ(codes.size(), c.handled ? 1u : 0u);
    EXPECT_EQ(client->msgs.size(), c.handled ? 0u : 1u);
    EXPECT_EQ(server().counters.malformedResponses - malformed, c.size ? 0u : 1u);
  }
}

// The accounting side's reply carrying an authentication request's identifier.
TEST_F(RadiusClientTest, AccountingReplyMatchesNoAuthenticationRequest) {
  FakeServer acct;
  // The accounting socket is set up when a client is created, so the client is rebuilt once conf
  // has an accounting server.
  radius_client_destroy(client);
  conf.acctServers.push_back(serverAt(acct.port));
  conf.acctServer = &conf.acctServers[0];
  client = radius_client_create(&conf);
  ASSERT_NE(client, nullptr);
  int calls = 0;
  auto count = [&](RadiusMsg*, RadiusMsg*, const uint8_t*, size_t, RadiusRetransmitEntry*) {
    calls++;
    return RADIUS_REPLY_DONE;
  };
  radius_client_add_handler(client, RADIUS_KIND_AUTH, count);
  radius_client_add_handler(client, RADIUS_KIND_ACCT, count);
  transmit();
  const Bytes req = auth.drain().at(0);
  // The accounting server "answers" from its own socket, to the client's accounting socket.
  RadiusMsgPtr probe(radius_msg_create(RADIUS_CODE_ACCOUNTING_REQUEST, radius_client_next_id(client)));
  // Sent so that acct.drain() learns the address of the client's accounting socket; otherwise the
  // fake server could not reply there.
  radius_client_transmit(client, probe.release(), RADIUS_KIND_ACCT, nullptr);
  acct.drain();
  acct.send(replyTo(req, RADIUS_CODE_ACCOUNTING_RESPONSE));
  ASSERT_TRUE(readable(client->acctServSock));
  radius_client_read(client->acctServSock, client, RADIUS_KIND_ACCT);
  EXPECT_EQ(calls, 0);
  // Both requests are still waiting. The reply had the authentication request's identifier, 0, but
  // came in as accounting, where identifier 1 is pending. It still counts as a response.
  EXPECT_EQ(client->msgs.size(), 2u);
  EXPECT_EQ(conf.acctServers[0].counters.responses, 1u);
}

TEST_F(RadiusClientTest, ClearingByStationAndKind) {
  const uint8_t a[6] = {2, 0, 0, 0, 0, 1}, b[6] = {2, 0, 0, 0, 0, 2};
  transmit(a);
  transmit(b);
  transmit(a);
  // Identifiers 0 and 2 belong to station a and go; 1 belongs to b and stays.
  radius_client_clear_station(client, a);
  EXPECT_EQ(pendingIds(), std::vector<int>{1});
  radius_client_drop_interim(client, b);
  EXPECT_EQ(pendingIds(), std::vector<int>{1}) << "no interim entries";
  EXPECT_FALSE(eloop_timeouts().empty());
  radius_client_clear(client, 1);
  EXPECT_TRUE(client->msgs.empty());
  EXPECT_TRUE(eloop_timeouts().empty()) << "the retransmit timer goes with the last entry";
}

TEST_F(RadiusClientTest, ReconfigureKeepsOrReplacesTheClient) {
  transmit();
  RadiusServerSet same = conf;
  // The copied pointer still refers to conf's vector and has to be moved to the copy's own
  // element.
  same.authServer = &same.authServers[0];
  const int sock = client->authServSock;
  // With equal settings the client and its socket survive, but the pending requests are dropped.
  RadiusClient* kept = radius_client_reconfigure(client, &conf, &same);
  EXPECT_EQ(kept, client);
  EXPECT_EQ(kept->authServSock, sock);
  EXPECT_TRUE(kept->msgs.empty());
  conf = same;
  conf.authServer = &conf.authServers[0];
  // `same` ends with this test body, while TearDown still uses the client, so the client is
  // pointed back at the fixture's set.
  client->conf = &conf;

  struct Case {
    const char* name;
    void (*change)(RadiusServerSet&);
  };
  const Case changes[] = {
      {"port", [](RadiusServerSet& s) { s.authServers[0].port++; }},
      {"secret", [](RadiusServerSet& s) { s.authServers[0].sharedSecret = bytes("other"); }},
      {"address", [](RadiusServerSet& s) { s.authServers[0].addr.v4.s_addr = htonl(0x7f000002); }},
      {"retry interval", [](RadiusServerSet& s) { s.retryPrimaryInterval = 60; }},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.name);
    RadiusServerSet next = conf;
    c.change(next);
    next.authServer = &next.authServers[0];
    // The result is 0 for equal and 1 for different. The retry interval belongs to the set and not
    // to a server, so the servers compare equal in that case.
    EXPECT_EQ(radius_client_same_servers(next.authServers.data(), conf.authServers.data(), 1),
              c.name == std::string("retry interval") ? 0 : 1);
    RadiusClient* other = radius_client_create(&conf);
    // Takes over `other`; from here on only the returned client may be used and destroyed.
    RadiusClient* replaced = radius_client_reconfigure(other, &conf, &next);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->conf, &next);
    radius_client_destroy(replaced);
  }
}

TEST_F(RadiusClientTest, CountersText) {
  transmit();
  char buf[2048];
  const int n = radius_client_counters_text(client, buf, sizeof buf);
  EXPECT_EQ(n, static_cast<int>(strlen(buf)));
  const std::string text = buf;
  for (const std::string& line : std::vector<std::string>{
           "radiusAuthServerIndex=0\n", "radiusAuthServerAddress=127.0.0.1\n",
        "radiusAuthClientServerPortNumber=" + std::to_string(auth.port) + "\n", "radiusAuthClientAccessRequests=1\n",
        "radiusAuthClientPendingRequests=1\n", "radiusAuthClientPacketsDropped=0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // No accounting server is configured, so the text has no accounting block.
  EXPECT_EQ(text.find("radiusAcc"), std::string::npos);
  char small[30];
  // A short buffer gets a cut text that is still terminated: 29 characters and the null byte fill
  // the 30.
  EXPECT_EQ(radius_client_counters_text(client, small, sizeof small), 29);
  EXPECT_EQ(std::string(small), text.substr(0, 29));
}

TEST_F(RadiusClientTest, RefusedPortIsAReceiveError) {
  transmit();
  auth.closeNow();
  RadiusMsg* m = radius_msg_create(RADIUS_CODE_ACCESS_REQUEST, radius_client_next_id(client));
  // Nothing listens on the port by now, so the kernel notes the refusal on the connected socket
  // and the client's next receive returns it.
  radius_client_transmit(client, m, RADIUS_KIND_AUTH, nullptr);
  ASSERT_TRUE(readable(client->authServSock));
  CaptureStderr();
  radius_client_read(client->authServSock, client, RADIUS_KIND_AUTH);
  EXPECT_EQ(GetCapturedStderr(), "recv[RADIUS]: Connection refused\n");
}

// A socket gone bad is reopened; the message stays queued and goes out at its next try.
TEST_F(RadiusClientTest, FailedSendRepairsTheSocket) {
  transmit();
  auth.drain();
  // Dissolving the association leaves a socket that cannot send.
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  // connect() with AF_UNSPEC removes the peer address of a UDP socket, so a plain send() then
  // fails for want of a destination.
  ASSERT_EQ(connect(client->authServSock, &unspec, sizeof unspec), 0);
  CaptureStderr();
  EXPECT_EQ(transmit(), -1);
  EXPECT_EQ(GetCapturedStderr(), "send[RADIUS]: Destination address required\n");
  ASSERT_GE(client->authServSock, 0);
  EXPECT_EQ(client->authSock, client->authServSock);
  // A single entry, for the current socket, shows that the old one was unregistered when the new
  // one was added.
  ASSERT_EQ(eloop_table(ELOOP_READ)->entries.size(), 1u);
  EXPECT_EQ(eloop_table(ELOOP_READ)->entries[0].sock, client->authServSock);
  EXPECT_EQ(client->msgs.size(), 2u) << "the earlier request is still pending";
  EXPECT_TRUE(auth.drain().empty());
  setNow(1003);
  radius_client_resend_due(client, 1003);
  // Draining also records the address of the new socket; replies to the earlier one would not
  // arrive.
  const auto got = auth.drain();
  ASSERT_EQ(got.size(), 2u);
  for (const Bytes& req : got) deliver(replyTo(req, RADIUS_CODE_ACCESS_ACCEPT));
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_TRUE(client->msgs.empty());
}

TEST_F(RadiusClientTest, NothingIsQueuedOnceTheLoopWasStopped) {
  eloop_stop();
  // The request still goes out, but without an entry it has no retransmission and no reply can be
  // matched to it.
  EXPECT_GT(transmit(), 0);
  EXPECT_TRUE(client->msgs.empty());
}

TEST_F(RadiusClientTest, RegistersWithTheEventLoop) {
  const EloopSockTable* reads = eloop_table(ELOOP_READ);
  ASSERT_EQ(reads->entries.size(), 1u);
  EXPECT_EQ(reads->entries[0].sock, client->authServSock);
  EXPECT_EQ(reads->entries[0].ctx, client);
  transmit();
  ASSERT_EQ(eloop_timeouts().size(), 1u);
  // The clock stands at 1000 and the first retry is three seconds later.
  EXPECT_EQ(eloop_timeouts()[0].due.tv_sec, 1003);
  EXPECT_EQ(eloop_timeouts()[0].ctx, client);
  radius_client_destroy(client);
  // TearDown destroys whatever client holds, so the destroyed pointer must not stay there.
  client = nullptr;
  EXPECT_TRUE(reads->entries.empty());
  EXPECT_TRUE(eloop_timeouts().empty());
}

TEST(RadiusAddr, DiffersAndText) {
  RadiusAddr a, b, v6;
  a.v4.s_addr = htonl(0x0a000001);
  b.v4.s_addr = htonl(0x0a000002);
  v6.family = AF_INET6;
  RadiusAddr v6b = v6;
  // Changes the IPv4 field of an address whose family is IPv6; the comparison below must ignore
  // it.
  v6b.v4.s_addr = 5;
  EXPECT_EQ(ip_addr_differs(nullptr, nullptr), 0);
  EXPECT_EQ(ip_addr_differs(&a, nullptr), 1);
  EXPECT_EQ(ip_addr_differs(nullptr, &a), 1);
  EXPECT_EQ(ip_addr_differs(&a, &a), 0);
  EXPECT_EQ(ip_addr_differs(&a, &b), 1);
  EXPECT_EQ(ip_addr_differs(&v6, &v6b), 0);
  char buf[16];
  EXPECT_STREQ(ip_addr_text(&a, buf, sizeof buf), "10.0.0.1");
  EXPECT_STREQ(ip_addr_text(&v6, buf, sizeof buf), "");
  EXPECT_EQ(ip_addr_text(&a, buf, 0), nullptr);
}

// The registration side of the event loop.
class EloopTest : public testing::Test {
 protected:
  void SetUp() override {
    eloop_setup(nullptr);
    radiusSetClock(fakeClock);
    // The 900000 microseconds make the sums in the timeout tests carry into the seconds.
    setNow(500, 900000);
  }
  void TearDown() override { radiusSetClock(nullptr); }
  // The three handlers do nothing, as the loop is not run here. They serve as distinct values to
  // register and to match on removal.
  static void h1(int, void*, void*) {}
  static void t1(void*, void*) {}
  static void t2(void*, void*) {}
};

TEST_F(EloopTest, SocketTables) {
  for (int kind : {ELOOP_READ, ELOOP_WRITE, ELOOP_EXCEPTION}) EXPECT_EQ(eloop_add_socket(5, kind, h1, nullptr, nullptr), 0);
  EXPECT_EQ(eloop_add_socket(6, 3, h1, nullptr, nullptr), -1);
  EXPECT_EQ(eloop_table(3), nullptr);
  EXPECT_EQ(eloop_add_socket(1024, ELOOP_READ, h1, nullptr, nullptr), -1);
  EXPECT_EQ(eloop_add_socket(-1, ELOOP_READ, h1, nullptr, nullptr), -1);
  EXPECT_EQ(eloop_add_reader(9, h1, nullptr, nullptr), 0);
  EXPECT_EQ(eloop_highest_socket(), 9);
  auto socks = [](int kind) {
    std::vector<int> s;
    for (const EloopSockEntry& e : eloop_table(kind)->entries) s.push_back(e.sock);
    return s;
  };
  EXPECT_EQ(socks(ELOOP_READ), (std::vector<int>{5, 9}));
  // A second setup empties the tables, so the reads that follow start with socket 4 alone.
  eloop_setup(nullptr);
  eloop_add_reader(4, h1, nullptr, nullptr);
  // Cleared by hand, since adding the reader may have set it; only then does the check below show
  // that a removal without a match leaves it alone.
  const_cast<EloopSockTable*>(eloop_table(ELOOP_READ))->changed = false;
  eloop_remove_reader(7);
  EXPECT_EQ(socks(ELOOP_READ), std::vector<int>{4}) << "removing an unknown socket changes nothing";
  EXPECT_FALSE(eloop_table(ELOOP_READ)->changed);
  eloop_remove_reader(4);
  EXPECT_TRUE(socks(ELOOP_READ).empty());
  EXPECT_TRUE(eloop_table(ELOOP_READ)->changed);
  eloop_remove_reader(4);
  EXPECT_TRUE(socks(ELOOP_READ).empty());
}

TEST_F(EloopTest, TimeoutsSortedByDueTime) {
  int a, b, c;
  // 900000 + 1500000 is 2400000 microseconds, so two whole seconds carry over: 500 + 2 and 400000
  // left.
  EXPECT_EQ(eloop_add_timeout(0, 1500000, t1, &a, nullptr), 0);  // due 502.400000
  EXPECT_EQ(eloop_add_timeout(1, 0, t1, &b, nullptr), 0);        // due 501.900000
  EXPECT_EQ(eloop_add_timeout(1, 0, t2, &c, nullptr), 0);        // same due time: after b
  EXPECT_EQ(eloop_add_timeout(0, 0, t2, &a, &b), 0);             // due now
  const auto& list = eloop_timeouts();
  ASSERT_EQ(list.size(), 4u);
  // &a is the context of two entries. The one due now has moved to the front, though it was added
  // last, and the one due at 502.4 is at the end.
  EXPECT_EQ(list[0].ctx, &a);
  EXPECT_EQ(list[1].ctx, &b);
  EXPECT_EQ(list[2].ctx, &c);
  EXPECT_EQ(list[3].ctx, &a);
  EXPECT_EQ(list[3].due.tv_sec, 502);
  EXPECT_EQ(list[3].due.tv_usec, 400000);
  EXPECT_EQ(list[1].due.tv_sec, 501);
  EXPECT_EQ(list[1].due.tv_usec, 900000);
}

TEST_F(EloopTest, RemoveTimeoutsMatchesHandlerAndArguments) {
  int a, b;
  eloop_add_timeout(1, 0, t1, &a, &a);
  eloop_add_timeout(2, 0, t1, &a, &b);
  eloop_add_timeout(3, 0, t1, &b, &b);
  eloop_add_timeout(4, 0, t2, &a, &a);
  // Both arguments must match the same entry: t1 is registered with &b and with &a, but not in
  // this pairing.
  EXPECT_EQ(eloop_remove_timeouts(t1, &b, &a), 0);
  // ELOOP_ALL matches any value in its place, so both t1 entries with &a go. The t2 entry with &a
  // stays because its handler differs.
  EXPECT_EQ(eloop_remove_timeouts(t1, &a, ELOOP_ALL), 2);
  EXPECT_EQ(eloop_timeouts().size(), 2u);
  EXPECT_EQ(eloop_remove_timeouts(t1, ELOOP_ALL, ELOOP_ALL), 1);
  ASSERT_EQ(eloop_timeouts().size(), 1u);
  EXPECT_EQ(eloop_timeouts()[0].handler, &t2);
}

TEST_F(EloopTest, StopFlag) {
  EXPECT_EQ(eloop_stopped(), 0);
  eloop_stop();
  EXPECT_EQ(eloop_stopped(), 1);
  // Setup clears the flag, so a test that stopped the loop does not affect the next one.
  eloop_setup(nullptr);
  EXPECT_EQ(eloop_stopped(), 0);
}

}  // namespace
