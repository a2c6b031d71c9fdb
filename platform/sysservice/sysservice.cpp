// sysservice: the device's system service. Takes LED, GPIO and reboot
// requests (mzmsg_send) on a Unix socket, keeps the LED states, records every
// request in /tmp/log/sysmsg.log, and reboots the device on request.
//
//   sysservice [--no-reboot]     --no-reboot: record reboot requests only
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/rt/devlog.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/sysservice/service_state.h"
#include "platform/sysservice/sysmsg_wire.h"

namespace {

// Gives a listening socket at path, or -1.
int listenOn(const std::string& path) {
  sockaddr_un sa{};
  if (path.size() >= sizeof sa.sun_path) return -1;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind fails with EADDRINUSE while the old socket file exists, even if nobody listens on it.
  unlink(path.c_str());  // left by a service that ended
  // The mode is narrowed before listen, so no connection can be made while the file still has its
  // default permissions.
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The same rule connectService applies to the service: root or the same effective user.
bool peerAllowed(int fd) {
  ucred cr{};
  socklen_t len = sizeof cr;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) == 0 && (cr.uid == 0 || cr.uid == geteuid());
}

// The wait runs in a detached thread, so the accept loop goes on serving other callers until the
// reboot.
void rebootSoon() {
  // The caller's own reply (a web page, an IMI answer) still gets out first,
  // as on the board, where the reboot takes a while.
  std::thread([] {
    sleep(1);
    char* const argv[] = {const_cast<char*>("reboot"), nullptr};
    if (_eval(argv, nullptr, 0, nullptr) != 0) std::fprintf(stderr, "sysservice: reboot failed\n");
  }).detach();
}

// Handles one connection with one packet and leaves closing fd to main. Connections are served one
// after another on the main thread, so state needs no lock. The 2-second timeouts limit how long a
// silent client can hold up the others, and are shorter than the 5 seconds a client waits for its
// answer.
void serve(int fd, sysmsg::ServiceState& state, bool noReboot) {
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (!peerAllowed(fd)) {
    ap_devlog_append(sysmsg::kLogName, "bad message: caller refused");
    return;
  }
  unsigned char buf[1024];
  ssize_t n;
  // MSG_TRUNC makes recv return the packet's real length even when it exceeds buf. A 2000-byte
  // request gives n = 2000, which decode refuses by length before it reads any byte.
  do n = recv(fd, buf, sizeof buf, MSG_TRUNC);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return;
  const size_t len = static_cast<size_t>(n);
  if (buf[0] == static_cast<unsigned char>(sysmsg::kControlMark)) {
    // The length must be tested first, since a view of len - 1 bytes would run past buf for a cut
    // packet.
    const std::string reply =
        len > sizeof buf ? std::string("error: control text too long\n")
                         : state.control(std::string_view(reinterpret_cast<char*>(buf) + 1, len - 1));
    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    return;
  }
  sysmsg::ServiceState::Outcome o = state.request(buf, len);
  if (o.reboot && noReboot) o.logLine += " (recorded only)";
  // Logged before the answer goes out, so a caller that has its result can already look for its
  // line in the log.
  ap_devlog_append(sysmsg::kLogName, o.logLine);
  send(fd, &o.result, sizeof o.result, MSG_NOSIGNAL);
  // Started only after the result is sent, so the requester is answered before the countdown
  // begins.
  if (o.reboot && !noReboot) rebootSoon();
}

}  // namespace

int main(int argc, char** argv) {
  rtUnbufferedStdio();
  bool noReboot = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-reboot") == 0) {
      noReboot = true;
    } else {
      std::fprintf(stderr, "usage: sysservice [--no-reboot]\n");
      return 2;
    }
  }
  if (!ap_in_device()) {
    std::fprintf(stderr, "sysservice: refused: runs only inside the device sandbox\n");
    return 1;
  }
  const std::string path = sysmsg::socketPath();
  const int lfd = listenOn(path);
  if (lfd < 0) {
    std::fprintf(stderr, "sysservice: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  // Created only once the socket listens, so whoever waits for this file can connect at once;
  // connections queue in the backlog until the loop below accepts them. A file left from an
  // earlier run is accepted, but O_NOFOLLOW makes a symbolic link fail.
  const int ready = open(SYSMSG_READY_FILE, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (ready < 0) {
    std::fprintf(stderr, "sysservice: cannot create %s: %s\n", SYSMSG_READY_FILE, std::strerror(errno));
    return 1;
  }
  close(ready);
  std::fprintf(stderr, "sysservice: ready on %s\n", path.c_str());
  // Lives as long as the process; a restart begins with all LEDs off, no pins and no refusals.
  sysmsg::ServiceState state;
  for (;;) {
    const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These two concern a single interrupted call or a client that gave up, so the loop retries
      // at once. Other errors, such as running out of descriptors, may last, and the sleep keeps
      // the loop from spinning.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "sysservice: accept: %s\n", std::strerror(errno));
      sleep(1);
      continue;
    }
    serve(fd, state, noReboot);
    close(fd);
  }
}
