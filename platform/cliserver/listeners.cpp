// The line service on a loopback port (for root processes of the device only,
// until logins come) and the console's socket: one session per connection.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/cliserver/peer_uid.h"
#include "platform/cliserver/server.h"
#include "platform/rt/helpers.h"

namespace cliserver {

namespace {

using cli::LineReader;
using cli::Session;
using cli::SessionKind;

void serveConnection(int fd, SessionKind kind) {
  if (kind == SessionKind::Telnet) {
    // The session is privileged: only root of the device may have it.
    const int64_t uid = cli::loopbackPeerUid(fd);
    if (uid != 0) {
      writeAll(fd, "% The CLI serves only root processes of the device\r\n");
      logLine("line service: connection of uid %lld refused", static_cast<long long>(uid));
      // What the client typed already is read, so that it gets the line and an
      // orderly end rather than a reset; a client that keeps typing gets a reset.
      shutdown(fd, SHUT_WR);
      char sink[4096];
      pollfd p{fd, POLLIN, 0};
      for (int i = 0; i < 16 && poll(&p, 1, 200) > 0 && read(fd, sink, sizeof sink) > 0; ++i) {
      }
      close(fd);
      return;
    }
  }
  auto c = openSession(kind, fd);
  Session& s = *c->session;
  s.print("\r\n" + s.prompt());
  std::string line;
  for (;;) {
    LineReader::Got got;
    {
      std::lock_guard lk(c->readMu);
      got = c->reader->next(line);
    }
    if (got == LineReader::Got::End) break;
    std::lock_guard lk(c->runMu);
    if (got == LineReader::Got::TooLong) {
      s.print("% Line too long: at most " + std::to_string(cli::kMaxLine) + " characters\r\n");
    } else if (s.runLine(line) == Session::LineResult::Closed) {
      break;
    }
    s.print(s.prompt());
  }
  closeSession(c, "");
  close(fd);
}

void acceptLoop(int lfd, SessionKind kind) {
  for (;;) {
    const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      logLine("accept: %s", std::strerror(errno));
      usleep(100 * 1000);
      continue;
    }
    if (kind == SessionKind::Telnet) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::thread(serveConnection, fd, kind).detach();
  }
}

int listenTelnet(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the SSH server connects locally; nothing outside does
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
    logLine("telnet port %d: %s", port, std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

int listenConsole(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  struct stat sb{};
  if (lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != geteuid()) return -1;
  chmod(dir.c_str(), 0700);
  sockaddr_un sa{};
  if (path.size() >= sizeof sa.sun_path) return -1;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 4) != 0) {
    logLine("console %s: %s", path.c_str(), std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void startListeners() {
  const char* portText = std::getenv("AP_CLI_TELNET_PORT");
  const int port = portText && *portText ? std::atoi(portText) : 2323;
  if (port > 0) {
    const int tfd = listenTelnet(port);
    if (tfd >= 0) std::thread(acceptLoop, tfd, SessionKind::Telnet).detach();
  }
  const char* sock = std::getenv("AP_CLI_CONSOLE_SOCK");
  const int cfd = listenConsole(sock && *sock ? sock : "/tmp/.apdev/cli/console.sock");
  if (cfd >= 0) std::thread(acceptLoop, cfd, SessionKind::Console).detach();
}

}  // namespace cliserver
