// The listeners: telnet on port 23 of the device's addresses and on
// 127.0.0.1:2323 (each session holds a vty line and logs in), the SSH
// server's shell socket and its line service on 127.0.0.1:36 (root processes
// only, no login: the SSH server let an administrator in), and the console's
// socket. One session a connection.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/cliserver/login.h"
#include "platform/cliserver/peer_uid.h"
#include "platform/cliserver/server.h"
#include "platform/rt/helpers.h"

namespace cliserver {

namespace {

using cli::Admission;
using cli::Client;
using cli::LineReader;
using cli::Session;
using cli::SessionKind;

enum class Road { Telnet, Shell, Console };

// The person at a connection, and core, for the login dialogue.
class ConnectionPeer : public cli::LoginPeer {
 public:
  explicit ConnectionPeer(Client& c) : c_(c) {}
  void print(std::string_view text) override { c_.session->print(text); }
  bool readLine(std::string& line, bool echo) override {
    if (!echo) print(cli::kEchoOff);
    LineReader::Got got;
    {
      std::lock_guard lk(c_.readMu);
      got = c_.reader->next(line);
    }
    if (!echo) print(std::string(cli::kEchoOn) + "\r\n");
    if (got == LineReader::Got::TooLong) line.clear();
    return got != LineReader::Got::End;
  }
  int call(const char* name, imi_param_t* params) override {
    return imi_execute(cli::sessionKey(c_.session->sequence()), 0, IMI_PROC_CORE, name, params);
  }
  void pauseAfterFailure() override { sleep(1); }

 private:
  Client& c_;
};

// A vty line from core's allocator. Core checks line 0 as the console's
// password, so line 0 stays held by the server and is never handed out.
int takeVty(cli::LoginPeer& peer) {
  for (int i = 0; i < 2; ++i) {
    const int line = peer.call("imi_swCliTelnetGetAccessLineNumber", nullptr);
    if (line != 0) return line;
  }
  return -1;
}

void releaseVty(cli::LoginPeer& peer, int line) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "lineNumber", line);
  peer.call("imi_swCliTelnetReleaseLineNumber", &p);
}

// The uid at the other end of a Unix socket, or -1.
int64_t unixPeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.uid : -1;
}

// The uid behind a shell connection: the Unix socket's peer, or the owner of
// the client end of a loopback TCP connection (the line service).
int64_t shellPeerUid(int fd) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  return sa.ss_family == AF_UNIX ? unixPeerUid(fd) : cli::loopbackPeerUid(fd);
}

void serveConnection(int fd, Road road) {
  if (road == Road::Shell && shellPeerUid(fd) != 0) {
    logLine("shell socket: connection of a non-root process refused");
    close(fd);
    return;
  }
  auto c = openSession(road == Road::Console ? SessionKind::Console : SessionKind::Telnet, fd);
  Session& s = *c->session;
  ConnectionPeer peer(*c);
  int vty = -1;
  Admission how = Admission::Trusted;
  c->admitted = false;
  if (road != Road::Console) {
    vty = takeVty(peer);
    if (vty < 0) {
      s.print("% No free line\r\n");
      how = Admission::Refused;
    }
  }
  if (how != Admission::Refused) {
    if (road == Road::Telnet) how = cli::loginVty(peer, vty);
    else if (road == Road::Console) how = cli::loginConsole(peer);
  }
  if (how != Admission::Refused) {
    c->admitted = true;
    s.setEnableGate([&peer, how](Session&) { return cli::enableAllowed(peer, how); });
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
  }
  if (vty > 0) releaseVty(peer, vty);
  closeSession(c, "");
  close(fd);
}

void acceptLoop(int lfd, Road road) {
  for (;;) {
    const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      logLine("accept: %s", std::strerror(errno));
      usleep(100 * 1000);
      continue;
    }
    if (road != Road::Console) {
      int one = 1;  // fails harmlessly on a Unix socket
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::thread(serveConnection, fd, road).detach();
  }
}

int listenTelnet(uint32_t addr, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
    logLine("telnet port %d: %s", port, std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// A Unix socket of mode 0600 in a folder of mode 0700 that this process owns.
int listenUnix(const std::string& path) {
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
    logLine("socket %s: %s", path.c_str(), std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

const char* envOr(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

void serve(int lfd, Road road) {
  if (lfd >= 0) std::thread(acceptLoop, lfd, road).detach();
}

}  // namespace

void startListeners() {
  const int local = std::atoi(envOr("AP_CLI_TELNET_PORT", "2323"));
  if (local > 0) serve(listenTelnet(INADDR_LOOPBACK, local), Road::Telnet);
  const int lan = std::atoi(envOr("AP_CLI_TELNET_LAN_PORT", "23"));
  if (lan > 0) serve(listenTelnet(INADDR_ANY, lan), Road::Telnet);
  serve(listenUnix(envOr("AP_CLI_SHELL_SOCK", "/tmp/.apdev/cli/shell.sock")), Road::Shell);
  // The SSH server's shells connect here ("ipssh.loopback_shell").
  const int line = std::atoi(envOr("AP_CLI_LINE_PORT", "36"));
  if (line > 0) serve(listenTelnet(INADDR_LOOPBACK, line), Road::Shell);
  serve(listenUnix(envOr("AP_CLI_CONSOLE_SOCK", "/tmp/.apdev/cli/console.sock")), Road::Console);
}

}  // namespace cliserver
