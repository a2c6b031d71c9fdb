// The firmware download next to its floor, in a device (run with apdev run):
// a 16 MiB image served by `ctlsim serve` on the LAN side over the veth, into
// the device's /tmp by _readUpgradeFile, against a plain receive loop (64 KiB
// reads, one write each) filling a file of the same tmpfs from the same
// server. Rounds alternate, so a busy machine slows both alike.
//   zor_download_bench CTLSIM [ROUNDS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "bench/support/best_of.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_session.h"
#include "keltocs/zor_upgrade.h"
#include "tests/support/test_util.h"

namespace {

// Compares two ways of fetching one generated image from the same server, and checks the result
// byte for byte before printing a rate. main brings up the bridge, writes the image, starts the
// server in the LAN namespace and learns its port from its output; only then can either download
// connect. A single ZorSession, filled by hand, is reused for all rounds. One flag, ok, links the
// steps, so the first failed download stops the rest.
constexpr const char* kDevAddr = "192.168.0.254";
constexpr const char* kLanAddr = "192.168.0.100";
constexpr size_t kImage = 16u << 20;

bool makeBridge() {
  // eth0 becomes a port of br1 and the address sits on the bridge itself. The shell chain returns
  // 0 only if every command succeeded. The ping loop follows because a new bridge port may not
  // forward traffic at once.
  return system("ip link add br1 type bridge && ip link set eth0 master br1 && ip link set eth0 up && "
                "ip link set br1 up && ip addr add 192.168.0.254/24 dev br1") == 0 &&
         testutil::waitFor([] { return system("busybox ping -c 1 -W 1 192.168.0.100 >/dev/null 2>&1") == 0; }, 60000);
}

// The floor: connect, the same clear frame, then read everything to a file.
bool plainDownload(int port, const std::string& frame, const char* path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{}, remote{};
  local.sin_family = remote.sin_family = AF_INET;
  inet_pton(AF_INET, kDevAddr, &local.sin_addr);
  inet_pton(AF_INET, kLanAddr, &remote.sin_addr);
  remote.sin_port = htons(static_cast<uint16_t>(port));
  const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The && chain stops at the first failure, so later calls never see a bad descriptor. Binding
  // fixes the source address to the device's; the port is left at 0 for the kernel to choose.
  bool ok = fd >= 0 && out >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
            send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  static char buf[65536];
  size_t got = 0;
  while (ok && got < kImage) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A close before the full image (0), a receive error (-1) and a short write all clear ok,
    // which ends the loop and makes the download fail.
    ok = n > 0 && write(out, buf, static_cast<size_t>(n)) == n;
    got += ok ? static_cast<size_t>(n) : 0;
  }
  if (fd >= 0) close(fd);
  if (out >= 0) close(out);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The comma operator prints the message and then yields the exit status: 2 for wrong usage, 1
  // for the failures further down.
  if (argc < 2) return std::fprintf(stderr, "usage: zor_download_bench CTLSIM [ROUNDS]\n"), 2;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (!makeBridge()) return std::fprintf(stderr, "zor_download_bench: no br1 reaching the LAN side\n"), 1;
  zor_log_init("/tmp/zor-bench.log");
  const std::string img = "/tmp/bench-image.bin";
  std::string bytes(kImage, '\0');
  // Fills the image with varied bytes that are the same in every run; the cast keeps bits 24 to 31
  // of the product. i = 1 gives 0x9e and i = 2 gives 0x3c, so misplaced data shows up in the final
  // comparison.
  for (size_t i = 0; i < kImage; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
  testutil::writeFile(img, bytes);
  bytes.clear();
  const std::string out = "/tmp/bench-serve.out";
  // nsenter puts the server in the LAN side's network namespace, so the data has to cross the
  // link. The count is two downloads a round: 5 rounds need 10.
  const pid_t pid = testutil::spawnProgram(
      "/usr/bin/nsenter",
      {"nsenter", "--net=/tmp/.apdev/lan.netns", argv[1], "serve", img, "--listen", kLanAddr, "--count",
       std::to_string(2 * rounds)},
      out, {.truncateLog = true});
  // Stays 0 until the server's listening event can be read from its output file, so 0 after the
  // wait means it never started.
  int port = 0;
  static const std::regex re(R"("event":"listening","port":(\d+))");
  testutil::waitFor([&] {
    std::smatch m;
    const std::string t = testutil::readFile(out);
    return std::regex_search(t, m, re) && (port = std::stoi(m[1])) > 0;
  }, 30000);
  if (port == 0)
    return std::fprintf(stderr, "zor_download_bench: ctlsim serve did not start\n%s", testutil::readFile(out).c_str()), 1;

  ZorSession sess;
  sess.pktBuf.data.reset(new uint8_t[kZorPktBufSize]);
  sess.pktBuf.cap = kZorPktBufSize;
  inet_pton(AF_INET, kDevAddr, &sess.localAddr.sin_addr);
  sess.localAddr.sin_family = AF_INET;
  inet_pton(AF_INET, kLanAddr, &zor_process().ctrlIp);
  // The explicit length is needed because the text starts with zero bytes, at which a plain C
  // string would end. The 6 bytes are 0, 0, 0, 2 and the two characters {}.
  const std::string frame = std::string("\0\0\0\2{}", 6);
  const std::string order = R"({"header":{"type":32768},"body":{"port":)" + std::to_string(port) +
                            R"(,"length":)" + std::to_string(kImage) + "}}";
  bool ok = true;
  double tFloor = 1e30, tOurs = 1e30;
  for (int r = 0; r < rounds && ok; ++r) {
    tFloor = std::min(tFloor, bestSeconds(1, [&] { ok = ok && plainDownload(port, frame, "/tmp/floor.bin"); }));
    // Parsed afresh for each round and outside the timed lambda, so this cost is not charged to
    // the download.
    sess.mngrJs.reset(cJSON_Parse(order.c_str()));
    tOurs = std::min(tOurs, bestSeconds(1, [&] { ok = ok && _readUpgradeFile(&sess) == 0; }));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // The file compared is the one the last round left. The server is stopped first, as nothing more
  // is fetched.
  if (!ok || testutil::readFile(kZorUpgradeFile) != testutil::readFile(img))
    return std::fprintf(stderr, "zor_download_bench: a download failed\n%s", testutil::readFile("/tmp/zor-bench.log").c_str()), 1;
  const double mib = static_cast<double>(kImage) / (1 << 20);
  // The ratio divides times the other way round from the rates: 0.010 s for the floor and 0.0125 s
  // for ours are 1600 and 1280 MiB/s, or 0.80x.
  std::printf("16 MiB download MiB/s  floor (plain 64 KiB receive loop): %.0f  _readUpgradeFile: %.0f  ratio %.2fx (aim >= 0.8x)\n",
              mib / tFloor, mib / tOurs, tFloor / tOurs);
  return 0;
}
