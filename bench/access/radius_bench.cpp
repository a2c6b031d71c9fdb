// The RADIUS client's costs against floors measured in the same run:
//  - coding: one Access-Request built, its password hidden and sealed, and one
//    reply decoded and checked, against OpenSSL's MD5 and HMAC-MD5 over the
//    same bytes (the digests are most of the work);
//  - peer (inside a device only): authentications per second against
//    FreeRADIUS on the LAN side, next to radclient sending the same requests
//    to the same server, both with up to 30 requests in flight.
// Prints the figures and the ratios.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <arpa/inet.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/access/radius/radius_client.h"
#include "platform/rt/eval.h"
#include "tests/support/test_util.h"

namespace {

constexpr int kCodingRounds = 20000;
constexpr int kPeerRequests = 3000;
// Used both as the client's window and as radclient's -p value, so the two sides meet the server
// with the same concurrency.
constexpr int kInFlight = 30;
const char kSecret[] = "bench-secret";
const uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const char kStation[] = "00-11-22-33-44-55";

// Mean seconds of one call. fn runs rounds + 1 times, because the first call is left out of the
// time, so fn must leave things fit for another call.
template <typename Fn>
double secondsPerRound(int rounds, Fn fn) {
  fn();  // warm
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
// The array's size counts the closing NUL, which is no part of the secret: 13 - 1 = 12 bytes go
// into the digests.
constexpr size_t kSecretLen = sizeof kSecret - 1;

// The portal's Access-Request, sealed as the client sends it.
RadiusMsg* buildRequest(uint8_t id) {
  // The authenticator has to be in place before the password is added, because RADIUS hides the
  // password with a digest over the secret and that authenticator. The length 17 is six pairs of
  // hex digits plus five dashes. benchCoding adds the seal itself in a separate step.
  RadiusMsg* m = radius_msg_create(RADIUS_CODE_ACCESS_REQUEST, id);
  radius_msg_new_authenticator(m, kMac, sizeof kMac);
  radius_msg_add_attr(m, RADIUS_ATTR_USER_NAME, u8("alice"), 5);
  radius_msg_put_user_password(m, u8("wonderland"), 10, u8(kSecret), kSecretLen);
  radius_msg_add_attr(m, RADIUS_ATTR_CALLING_STATION_ID, u8(kStation), 17);
  radius_msg_put_u32(m, RADIUS_ATTR_NAS_PORT_TYPE, 19);
  return m;
}

void benchCoding() {
  const double built = secondsPerRound(kCodingRounds, [] {
    RadiusMsg* m = buildRequest(1);
    // A failed seal ends the program, since the time of a failing path would say nothing about the
    // real cost.
    if (radius_msg_seal(m, u8(kSecret), kSecretLen) != 0) std::abort();
    radius_msg_free(m);
  });
  // This request outlives the reply's rounds: its authenticator goes into the reply's seal, and
  // each check reads it again. Both messages carry id 1.
  RadiusMsg* req = buildRequest(1);
  radius_msg_seal(req, u8(kSecret), kSecretLen);
  RadiusMsg* reply = radius_msg_create(RADIUS_CODE_ACCESS_ACCEPT, 1);
  radius_msg_put_u32(reply, 27, 3600);
  radius_msg_seal_reply(reply, u8(kSecret), kSecretLen, req->hdr->authenticator);
  // A copy of the reply's wire bytes, so each round decodes the same datagram into a message of
  // its own.
  const std::vector<uint8_t> datagram(reply->buf, reply->buf + reply->used);
  const double checked = secondsPerRound(kCodingRounds, [&] {
    RadiusMsg* r = radius_msg_decode(datagram.data(), datagram.size());
    if (!r || radius_msg_verify_reply(r, u8(kSecret), kSecretLen, req) != 0) std::abort();
    radius_msg_free(r);
  });

  // The same digests over the same bytes with OpenSSL's one-shot calls.
  const std::vector<uint8_t> reqBytes(req->buf, req->buf + req->used);
  // A reply's authenticator is an MD5 that ends in the shared secret, so the floor hashes the
  // datagram with the 12 secret bytes appended.
  std::vector<uint8_t> withSecret(datagram);
  withSecret.insert(withSecret.end(), kSecret, kSecret + kSecretLen);
  // Zeros will do here: MD5's work depends on the length, not the content. The longest read is 30
  // bytes, inside the 64.
  uint8_t scratch[64] = {}, digest[16];
  unsigned int len = 0;
  const double buildFloor = secondsPerRound(kCodingRounds, [&] {
    MD5(scratch, 8 + 6 + 16, digest);           // the authenticator
    // One digest is enough: the 10-character password fits a single 16-byte block. The input is 12
    // + 16 = 28 bytes.
    MD5(scratch, kSecretLen + 16, digest);      // the password's block
    HMAC(EVP_md5(), kSecret, kSecretLen, reqBytes.data(), reqBytes.size(), digest, &len);  // the seal
  });
  const double checkFloor = secondsPerRound(kCodingRounds, [&] {
    HMAC(EVP_md5(), kSecret, kSecretLen, datagram.data(), datagram.size(), digest, &len);
    MD5(withSecret.data(), withSecret.size(), digest);
  });
  // These ratios compare times, so 1.00 would mean no cost beyond the digests, and higher is
  // slower.
  std::printf("coding: request built, hidden and sealed %.2f us, bare MD5/HMAC %.2f us, ratio %.2f\n", built * 1e6,
              buildFloor * 1e6, built / buildFloor);
  std::printf("coding: reply decoded and checked %.2f us, bare HMAC/MD5 %.2f us, ratio %.2f\n", checked * 1e6,
              checkFloor * 1e6, checked / checkFloor);
  radius_msg_free(req);
  radius_msg_free(reply);
}

// Authentications per second of the client with a window of requests in flight.
double clientRate(int port) {
  RadiusServerSet conf;
  RadiusServer s;
  inet_pton(AF_INET, "192.168.0.100", &s.addr.v4);
  s.port = port;
  s.sharedSecret.assign(kSecret, kSecret + kSecretLen);
  conf.authServers.push_back(s);
  // Points into the vector, so it is set after the push_back; adding another server later could
  // move the elements and leave it dangling.
  conf.authServer = &conf.authServers[0];
  RadiusClient* client = radius_client_create(&conf);
  int accepted = 0;
  radius_client_add_handler(client, RADIUS_KIND_AUTH,
                            [&](RadiusMsg* reply, RadiusMsg* r, const uint8_t* sec, size_t n, RadiusRetransmitEntry*) {
                              // A nonzero result means the check failed, and the reply is not
                              // counted. A verified reply other than an Accept is done with, but
                              // does not raise the count either.
                              if (radius_msg_verify_reply(reply, sec, n, r)) return RADIUS_REPLY_BAD_AUTH;
                              accepted += reply->hdr->code == RADIUS_CODE_ACCESS_ACCEPT;
                              return RADIUS_REPLY_DONE;
                            });
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (accepted < kPeerRequests) {
    // Tops the window up before each wait. With 30 requests pending nothing is sent; once replies
    // bring msgs down to 28, two more go out.
    while (sent < kPeerRequests && static_cast<int>(client->msgs.size()) < kInFlight) {
      radius_client_transmit(client, buildRequest(radius_client_next_id(client)), RADIUS_KIND_AUTH, kMac);
      sent++;
    }
    pollfd p{client->authServSock, POLLIN, 0};
    // Catches both a timeout (0) and a poll error (-1). Without the limit, a lost reply could hold
    // the loop forever.
    if (poll(&p, 1, 10000) != 1) {
      std::fprintf(stderr, "peer: no reply for 10 s (%d accepted)\n", accepted);
      break;
    }
    radius_client_read(client->authServSock, client, RADIUS_KIND_AUTH);
  }
  // Read before the client is destroyed, so the teardown stays outside the time.
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  radius_client_destroy(client);
  // Divides by what was really accepted, so a run cut short gives the rate of its finished part,
  // with the wait included.
  return accepted / secs;
}

double radclientRate(int port, const std::string& work) {
  const std::string file = work + "/requests";
  {
    // The inner block closes the stream, which flushes the file before radclient reads it. Writing
    // it is not timed.
    std::ofstream out(file);
    // A blank line ends each request. The Message-Authenticator value is a placeholder that
    // radclient replaces with the computed one.
    for (int i = 0; i < kPeerRequests; i++)
      out << "User-Name=alice,User-Password=wonderland,Calling-Station-Id=" << kStation
          << ",NAS-Port-Type=Wireless-802.11,Message-Authenticator=0x00\n\n";
  }
  const std::string cmd = "radclient -q -p " + std::to_string(kInFlight) + " -f " + file + " 192.168.0.100:" +
                          std::to_string(port) + " auth " + kSecret;
  // The time includes starting the shell and radclient and reading the file, spread over 3000
  // requests.
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) std::fprintf(stderr, "peer: radclient failed (%d)\n", rc);
  return kPeerRequests / secs;
}

void benchPeer() {
  const std::string work = "/tmp/radius-bench";
  constexpr int port = 21812;
  // The semicolon makes the exit status that of mkdir, so an address that is already there from
  // before does not stop the benchmark.
  if (std::system("ip addr add 192.168.0.254/24 dev eth0 2>/dev/null; mkdir -p /tmp/radius-bench") != 0 ||
      std::system((std::string(RADIUS_TEST_DIR "/freeradius_conf.sh ") + work + " 192.168.0.100 " +
                   std::to_string(port) + " 192.168.0.254 " + kSecret)
                      .c_str()) != 0) {
    std::fprintf(stderr, "peer: cannot configure FreeRADIUS\n");
    return;
  }
  const std::string log = work + "/freeradius.log";
  // The server runs in the LAN side's network namespace. With -f it stays in the foreground, and
  // nsenter becomes it by exec, so this pid is the one to signal later. Its log goes to stdout and
  // so into the file polled below.
  const pid_t server = testutil::spawnProgram(
      "/usr/bin/nsenter", {"nsenter", "--net=/tmp/.apdev/lan.netns", "freeradius", "-f", "-l", "stdout", "-d",
                           work + "/raddb"},
      log);
  if (!testutil::waitFor([&] { return testutil::readFile(log).find("Ready to process requests") != std::string::npos; },
                         60000)) {
    std::fprintf(stderr, "peer: FreeRADIUS did not start: %s\n", testutil::readFile(log).c_str());
  } else {
    // Alternating, best of three each: the two see the same server in the same state.
    double ours = 0, theirs = 0;
    for (int i = 0; i < 3; i++) {
      ours = std::max(ours, clientRate(port));
      theirs = std::max(theirs, radclientRate(port, work));
    }
    // Here the ratio compares rates, so above 1 the client is the faster one, the reverse of the
    // coding ratios.
    std::printf("peer: %d authentications, %d in flight: client %.0f/s, radclient %.0f/s, ratio %.2f\n",
                kPeerRequests, kInFlight, ours, theirs, ours / theirs);
  }
  // Reached on both branches, so a server that never became ready is stopped and reaped too.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

}  // namespace

int main() {
  benchCoding();
  // The coding part needs no network and runs anywhere; the peer part changes eth0 and enters the
  // LAN namespace, which belong to a device.
  if (ap_in_device())
    benchPeer();
  else
    std::printf("peer: skipped outside the device (run it with apdev run --build BUILD --fresh -- ...)\n");
  return 0;
}
