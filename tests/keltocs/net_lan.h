// What the socket and DNS device tests share: br1 at 192.168.0.254/24 over
// eth0 (core's management address makes it at boot; a device test starts no
// daemon, so it is made here), sockets and commands on the LAN side
// (192.168.0.100), and the error log of keltocs in a file of the test's own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_log.h"
#include "tests/support/test_util.h"

namespace netlan {

constexpr const char* kLanNetns = "/tmp/.apdev/lan.netns";
constexpr const char* kDevAddr = "192.168.0.254";
constexpr const char* kLanAddr = "192.168.0.100";
constexpr const char* kLog = "/tmp/zor-net-test.log";

inline uint32_t addr(const char* text) { return inet_addr(text); }

// A shell command on the LAN side; its standard output.
inline std::string lan(const std::string& cmd) {
  return testutil::runCommand(std::string("nsenter --net=") + kLanNetns + " " + cmd);
}

// A program run on the LAN side while it lives; its output to `out`.
class LanProgram {
 public:
  LanProgram(std::vector<std::string> args, const std::string& out) {
    args.insert(args.begin(), {"nsenter", std::string("--net=") + kLanNetns});
    pid_ = testutil::spawnProgram("/usr/bin/nsenter", args, out, {.truncateLog = true});
  }
  ~LanProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  LanProgram(const LanProgram&) = delete;
  LanProgram& operator=(const LanProgram&) = delete;

 private:
  pid_t pid_ = -1;
};

// A socket that lives in the LAN side's network namespace: made by a thread
// that entered it (the namespace of a socket is the one it was made in).
inline int lanSocket(int type) {
  int fd = -1;
  std::thread([&] {
    const int ns = open(kLanNetns, O_RDONLY | O_CLOEXEC);
    if (ns >= 0 && setns(ns, CLONE_NEWNET) == 0) fd = socket(AF_INET, type, 0);
    if (ns >= 0) close(ns);
  }).join();
  return fd;
}

// A LAN-side socket bound to `port` of every address, with SO_REUSEADDR.
inline int lanBound(int type, uint16_t port) {
  const int fd = lanSocket(type);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa)) << "port " << port;
  return fd;
}

// br1 with eth0 as its port and the management address, once per process.
inline void makeBridge() {
  static const bool made = [] {
    const int rc = system(
        "ip link add br1 type bridge && ip link set eth0 master br1 && ip link set eth0 up && "
        "ip link set br1 up && ip addr add 192.168.0.254/24 dev br1");
    return rc == 0 && testutil::waitFor(
                          [] { return system("busybox ping -c 1 -W 1 192.168.0.100 >/dev/null 2>&1") == 0; }, 60000);
  }();
  ASSERT_TRUE(made) << "br1 at 192.168.0.254/24 reaching the LAN side";
}

// The error log, emptied for each test.
class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    makeBridge();
    zor_log_init(kLog);
    testutil::writeFile(kLog, "");
  }
  static std::string log() { return testutil::readFile(kLog); }
};

}  // namespace netlan
