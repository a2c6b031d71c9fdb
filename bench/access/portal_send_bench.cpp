// One portal kernel message through portal_notifyToKernel (a 28-byte client
// payload, a 44-byte frame) against a bare sendto of the same 44 bytes on the
// same socket, in the same run. Prints both and the ratio (aim: within 1.2x).
// Runs in a device (the channel's settings are the device's), where a thread
// of its own drains the frames at the module's port id:
//   ./platform/sandbox/apdev run --build BUILD --fresh -- BUILD/bench/access/bench_portal_send
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/access/portal_netlink.h"
#include "platform/rt/profile.h"

namespace {

constexpr int kRounds = 9;
constexpr int kBatches = 200;
// A batch fits the receiver's queue, so no send finds it full.
constexpr int kBatch = 50;

std::atomic<long> gReceived{0};

void drain(int fd) {
  char buf[512];
  while (recv(fd, buf, sizeof buf, 0) >= 0) gReceived.fetch_add(1, std::memory_order_relaxed);
}

// Nanoseconds a message, counting only the sends; waits for the receiver between batches.
template <typename Send>
double nanosPerMessage(Send send, long* failures) {
  double total = 0;
  for (int b = 0; b < kBatches; ++b) {
    const long before = gReceived.load();
    long failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) failed += send() != 0;
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    *failures += failed;
    while (gReceived.load() < before + kBatch - failed) std::this_thread::yield();
  }
  return total / (kBatches * kBatch);
}

}  // namespace

int main() {
  const int rx = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, getPortalNlProtocol());
  sockaddr_nl at{};
  at.nl_family = AF_NETLINK;
  at.nl_pid = getPortalNlPortId();
  if (rx < 0 || at.nl_pid == 0 || bind(rx, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    std::fprintf(stderr, "bench_portal_send: cannot bind the module's port id (run it in a device)\n");
    return 1;
  }
  const int queue = 4 << 20;
  setsockopt(rx, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue);
  std::thread(drain, rx).detach();
  if (portal_netlinkOpen() != 0) return 1;

  PortalKernelClient payload{};
  const unsigned char mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(payload.mac, mac, 6);
  std::memcpy(payload.ifName, "wlan0.1", 7);
  payload.state = 1;
  unsigned char frame[44] = {};
  const uint32_t len = sizeof frame;
  const uint16_t type = PORTAL_KMSG_ADD_USER;
  std::memcpy(frame, &len, 4);
  std::memcpy(frame + 4, &type, 2);
  std::memcpy(frame + 16, &payload, sizeof payload);
  const int fd = portal_netlinkFd();
  const auto bare = [&] {
    return sendto(fd, frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&at), sizeof at) ==
                   static_cast<ssize_t>(sizeof frame)
               ? 0
               : -1;
  };
  const auto channel = [&] { return portal_notifyToKernel(&payload, sizeof payload, PORTAL_KMSG_ADD_USER); };

  long failures = 0;
  double best = 1e30, floor = 1e30;
  // Alternating rounds: both meet the same machine load.
  for (int r = 0; r < kRounds; ++r) {
    floor = std::min(floor, nanosPerMessage(bare, &failures));
    best = std::min(best, nanosPerMessage(channel, &failures));
  }
  std::printf("portal_notifyToKernel, 44-byte frame: %.0f ns a message\n", best);
  std::printf("bare sendto, same frame and socket:    %.0f ns a message\n", floor);
  std::printf("ratio %.2f (aim: within 1.2)   [%ld failed sends]\n", best / floor, failures);
  return failures == 0 ? 0 : 1;
}
