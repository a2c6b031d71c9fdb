// portalkmod: the device's stand-in for the portal kernel module. As a daemon
// (no arguments) it binds the portal channel's netlink protocol and port id
// from the run-time settings, applies core's frames to its state, logs each
// one and keeps /tmp/portalkmod/{state.json,frames.log} current. It enforces
// nothing in the data path. The tool forms read those files after a sync
// with the daemon, or send a waiting client's report to keltocs.
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/portalkmod/kmod_state.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

constexpr const char* kDir = "/tmp/portalkmod";
constexpr const char* kStateFile = "/tmp/portalkmod/state.json";
constexpr const char* kLogFile = "/tmp/portalkmod/frames.log";
// keltocs listens for the module's reports on its own protocol (USERSOCK here).
constexpr int kKeltocsProtocol = NETLINK_USERSOCK;

int usage() {
  std::fprintf(stderr,
               "usage: portalkmod              run the stand-in (the device starts it)\n"
               "       portalkmod show         the module's state as JSON\n"
               "       portalkmod log          every frame received, decoded\n"
               "       portalkmod wait MAC IFNAME SSID RADIO\n"
               "                               report a waiting client to keltocs (type 14)\n");
  return 2;
}

sockaddr_nl nlAddr(uint32_t portId) {
  sockaddr_nl a{};
  a.nl_family = AF_NETLINK;
  a.nl_pid = portId;
  return a;
}

int openBound(int protocol, uint32_t portId) {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
  if (fd < 0) return -1;
  const sockaddr_nl a = nlAddr(portId);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int runDaemon() {
  rtUnbufferedStdio();
  const int protocol = getPortalNlProtocol();
  const uint32_t portId = getPortalNlPortId();
  if (portId == 0) {
    std::fprintf(stderr, "portalkmod: no port id set (portal_nl_port_id in the profile)\n");
    return 1;
  }
  const int fd = openBound(protocol, portId);
  if (fd < 0) {
    std::fprintf(stderr, "portalkmod: cannot bind netlink protocol %d port id %u: %s\n", protocol, portId,
                 std::strerror(errno));
    return 1;
  }
  // core sends without waiting: a burst must fit the queue. The forced size
  // needs CAP_NET_ADMIN; without it the largest the system allows is taken.
  const int queue = 8 << 20;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
  mkdir(kDir, 0755);
  FILE* log = std::fopen(kLogFile, "we");
  if (log == nullptr || !replaceFileAtomic(kStateFile, pkmStateJson({}))) {
    std::fprintf(stderr, "portalkmod: cannot write %s\n", kDir);
    return 1;
  }
  std::printf("portalkmod: protocol %d, port id %u\n", protocol, portId);
  appStartUpDone("portalkmod");
  PkmState state;
  bool dirty = false;
  // The state file is written once the queue is drained, not per frame.
  const auto flush = [&] {
    if (dirty && !replaceFileAtomic(kStateFile, pkmStateJson(state)))
      std::fprintf(stderr, "portalkmod: cannot write %s\n", kStateFile);
    dirty = false;
  };
  uint8_t buf[kPkmMaxFrame];
  for (;;) {
    sockaddr_nl from{};
    socklen_t fromLen = sizeof from;
    auto* fromAddr = reinterpret_cast<sockaddr*>(&from);
    ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_TRUNC | MSG_DONTWAIT, fromAddr, &fromLen);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      flush();
      n = recvfrom(fd, buf, sizeof buf, MSG_TRUNC, fromAddr, &fromLen);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      // ENOBUFS: frames were dropped while the queue was full; say so and go on.
      std::fprintf(stderr, "portalkmod: receive: %s\n", std::strerror(errno));
      if (errno == ENOBUFS) continue;
      return 1;
    }
    const auto size = static_cast<size_t>(n);
    if (size == kPkmHeaderLen && buf[4] == (kPkmSyncType & 0xff) && buf[5] == (kPkmSyncType >> 8)) {
      // Every earlier frame is applied and written: answer with the keltocs pid.
      flush();
      uint8_t reply[kPkmHeaderLen + 4] = {};
      const uint32_t len = sizeof reply;
      const int32_t pid = state.keltocsPid.value_or(0);
      std::memcpy(reply, &len, 4);
      std::memcpy(reply + 4, &kPkmSyncType, 2);
      std::memcpy(reply + kPkmHeaderLen, &pid, 4);
      const sockaddr_nl to = nlAddr(from.nl_pid);
      sendto(fd, reply, sizeof reply, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      continue;
    }
    const std::string line = pkmApplyFrame(state, buf, std::min(size, sizeof buf), size);
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
    dirty = true;
  }
}

// Asks the daemon to confirm that every frame sent before is applied; the
// keltocs pid it knows in *keltocsPid. false when it does not answer.
bool syncWithDaemon(int32_t* keltocsPid) {
  const int fd = openBound(getPortalNlProtocol(), 0);
  if (fd < 0) return false;
  timeval tmo{30, 0};  // a loaded machine may be slow; the daemon answers at once
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tmo, sizeof tmo);
  uint8_t req[kPkmHeaderLen] = {};
  const uint32_t len = sizeof req;
  std::memcpy(req, &len, 4);
  std::memcpy(req + 4, &kPkmSyncType, 2);
  const sockaddr_nl to = nlAddr(getPortalNlPortId());
  bool ok = sendto(fd, req, sizeof req, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == sizeof req;
  uint8_t reply[kPkmHeaderLen + 4] = {};
  ok = ok && recv(fd, reply, sizeof reply, 0) == sizeof reply;
  if (ok) std::memcpy(keltocsPid, reply + kPkmHeaderLen, 4);
  close(fd);
  return ok;
}

int printFile(const char* path) {
  int32_t pid = 0;
  if (!syncWithDaemon(&pid)) {
    std::fprintf(stderr, "portalkmod: the stand-in does not answer (is it running?)\n");
    return 1;
  }
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) {
    std::fprintf(stderr, "portalkmod: cannot read %s\n", path);
    return 1;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) std::fwrite(buf, 1, n, stdout);
  std::fclose(f);
  return 0;
}

int sendWait(const char* macText, const char* ifName, const char* ssid, const char* radioText) {
  PkmMac mac;
  char* end = nullptr;
  const long radio = std::strtol(radioText, &end, 10);
  if (str2ether(macText, mac.data()) != 0 || *radioText == '\0' || *end != '\0' || radio < 0 || radio > 255) {
    std::fprintf(stderr, "portalkmod: bad MAC or radio\n");
    return 2;
  }
  const std::string frame = pkmWaitFrame(mac, ifName, ssid, static_cast<uint8_t>(radio));
  if (frame.empty()) {
    std::fprintf(stderr, "portalkmod: IFNAME over 16 or SSID over 32 characters\n");
    return 2;
  }
  int32_t pid = 0;
  if (!syncWithDaemon(&pid)) {
    std::fprintf(stderr, "portalkmod: the stand-in does not answer (is it running?)\n");
    return 1;
  }
  if (pid <= 0) {
    std::fprintf(stderr, "portalkmod: no keltocs pid yet (type 10)\n");
    return 1;
  }
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, kKeltocsProtocol);
  const sockaddr_nl to = nlAddr(static_cast<uint32_t>(pid));
  const bool ok = fd >= 0 && sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                                    sizeof to) == static_cast<ssize_t>(frame.size());
  if (!ok) std::fprintf(stderr, "portalkmod: send to keltocs pid %d: %s\n", pid, std::strerror(errno));
  if (fd >= 0) close(fd);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return runDaemon();
  const std::string cmd = argv[1];
  if (cmd == "show" && argc == 2) return printFile(kStateFile);
  if (cmd == "log" && argc == 2) return printFile(kLogFile);
  if (cmd == "wait" && argc == 6) return sendWait(argv[2], argv[3], argv[4], argv[5]);
  return usage();
}
