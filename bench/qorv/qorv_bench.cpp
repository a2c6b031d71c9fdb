// The factory test protocol's two hot paths against floors measured in the
// same run:
//  - coding: a version-2 request of the largest payload decoded and a reply of
//    the same size encoded, against bare DES-ECB and MD5 over the same bytes;
//  - UDP (inside a device only: it runs the protocol's thread): a version-1
//    MAC read over the loopback, against a bare UDP echo of the same sizes.
// Prints the figures and the ratios.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/des.h>
#include <openssl/md5.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/system/qorv.h"
#include "platform/rt/eval.h"

namespace {

// The largest UDP payload, less the header, in whole DES blocks.
constexpr size_t kPayload = (65507 - QORV_V2_HEADER_LEN) / 8 * 8;
constexpr int kCodingRounds = 200;
constexpr int kUdpRounds = 2000;
constexpr int kUdpBatches = 10;

template <typename Fn>
double secondsPerRound(int rounds, Fn fn) {
  fn();  // warm
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void benchCoding() {
  uint8_t key[8];
  qorvKeyOf("bench", key);
  std::vector<uint8_t> request(QORV_BUF_LEN), datagram(QORV_BUF_LEN), plain(QORV_BUF_LEN), reply(QORV_BUF_LEN),
      out(QORV_BUF_LEN);
  request[0] = 2;
  request[1] = QORV_TYPE_SPECIAL;
  request[10] = QORV_CMD_PRODUCT_ID;
  qorvSetLength(*reinterpret_cast<QorvHeader*>(request.data()), kPayload);
  for (size_t i = 0; i < kPayload; ++i) request[QORV_V2_HEADER_LEN + i] = static_cast<uint8_t>(i * 31);
  const int n = qorv_enCode(request.data(), datagram.data(), key);
  if (n != int(QORV_V2_HEADER_LEN + kPayload)) {
    std::fprintf(stderr, "coding failed\n");
    return;
  }

  const double coded = secondsPerRound(kCodingRounds, [&] {
    if (qorv_deCode(datagram.data(), static_cast<size_t>(n), plain.data(), key) != 0) std::abort();
    std::memcpy(reply.data(), plain.data(), QORV_V2_HEADER_LEN + kPayload);
    qorv_enCode(reply.data(), out.data(), key);
  });

  DES_cblock k;
  std::memcpy(k, key, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&k, &ks);
  uint8_t digest[16];
  const double floor = secondsPerRound(kCodingRounds, [&] {
    for (size_t at = 0; at < kPayload; at += 8)
      DES_ecb_encrypt(reinterpret_cast<DES_cblock*>(datagram.data() + QORV_V2_HEADER_LEN + at),
                      reinterpret_cast<DES_cblock*>(plain.data() + QORV_V2_HEADER_LEN + at), &ks, DES_DECRYPT);
    MD5(plain.data(), QORV_V2_HEADER_LEN + kPayload, digest);
    MD5(plain.data(), QORV_V2_HEADER_LEN + kPayload, digest);
    for (size_t at = 0; at < kPayload; at += 8)
      DES_ecb_encrypt(reinterpret_cast<DES_cblock*>(plain.data() + QORV_V2_HEADER_LEN + at),
                      reinterpret_cast<DES_cblock*>(out.data() + QORV_V2_HEADER_LEN + at), &ks, DES_ENCRYPT);
  });
  std::printf("coding: %zu-byte payload decoded and encoded: %.1f us, bare DES-ECB and MD5: %.1f us, ratio %.2f\n",
              kPayload, coded * 1e6, floor * 1e6, coded / floor);
}

int udpSocket(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (port && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// Seconds per round trip of a 12-byte request and its reply to `port` on the loopback.
double roundTrip(int fd, uint16_t port, const uint8_t* request, size_t replyLen) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint8_t buf[64];
  return secondsPerRound(kUdpRounds, [&] {
    sendto(fd, request, QORV_V1_HEADER_LEN, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (recv(fd, buf, sizeof buf, 0) != ssize_t(replyLen)) std::abort();
  });
}

void benchUdp() {
  if (swQorvdInit() != 0) {
    std::fprintf(stderr, "udp: the protocol did not start\n");
    return;
  }
  // The echo answers as many bytes as the MAC read does.
  const uint16_t echoPort = 1041;
  const int echo = udpSocket(echoPort);
  std::thread([echo] {
    uint8_t buf[QORV_V1_HEADER_LEN + 8] = {};
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      if (recvfrom(echo, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) return;
      sendto(echo, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }).detach();
  const uint8_t getMac[QORV_V1_HEADER_LEN] = {1, QORV_CMD_GET_MAC, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Batches of both in turn; the best batch of each, so that a busy machine
  // weighs on neither more than on the other.
  const int fd = udpSocket(0);
  double echoTime = 1e9, macTime = 1e9;
  for (int batch = 0; batch < kUdpBatches; ++batch) {
    echoTime = std::min(echoTime, roundTrip(fd, echoPort, getMac, QORV_V1_HEADER_LEN + 8));
    macTime = std::min(macTime, roundTrip(fd, QORV_PORT, getMac, QORV_V1_HEADER_LEN + 8));
  }
  close(fd);
  std::printf("udp: v1 MAC read %.1f us, bare echo of the same size %.1f us, ratio %.2f\n", macTime * 1e6,
              echoTime * 1e6, macTime / echoTime);
}

}  // namespace

int main() {
  benchCoding();
  if (ap_in_device())
    benchUdp();
  else
    std::printf("udp: skipped outside the device (run it with apdev run --build BUILD --fresh -- ...)\n");
  return 0;
}
