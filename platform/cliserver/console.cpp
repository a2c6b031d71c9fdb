// The device's console: attaches this terminal to the CLI server's console
// session. Lines go as typed; the session's text comes back as it is printed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rt/helpers.h"

namespace {

int connectConsole(const std::string& path) {
  sockaddr_un sa{};
  if (path.size() >= sizeof sa.sun_path) return -1;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  // The CLI server may still be starting with the device.
  for (int i = 0; i < 50; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
    close(fd);
    usleep(100 * 1000);
  }
  return -1;
}

// The server asks "its" echo (telnet's WILL ECHO) while a password is typed:
// the terminal stops echoing until it gives it back (WONT ECHO). Both
// markers are taken out of what is shown.
void followEcho(std::string& text) {
  static const std::string kOff = "\xff\xfb\x01", kOn = "\xff\xfc\x01";
  for (const auto* mark : {&kOff, &kOn}) {
    for (size_t at; (at = text.find(*mark)) != std::string::npos;) {
      text.erase(at, mark->size());
      termios t{};
      if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &t) == 0) {
        if (mark == &kOff) t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        else t.c_lflag |= ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
      }
    }
  }
}

}  // namespace

int main() {
  const char* env = std::getenv("AP_CLI_CONSOLE_SOCK");
  const std::string path = env && *env ? env : "/tmp/.apdev/cli/console.sock";
  const int fd = connectConsole(path);
  if (fd < 0) {
    std::fprintf(stderr, "console: the CLI server does not answer on %s\n", path.c_str());
    return 1;
  }
  pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}};
  char buf[4096];
  bool inputOpen = true;
  for (;;) {
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (p[1].revents) {
      const ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) return 0;  // the session ended
      std::string text(buf, static_cast<size_t>(r));
      followEcho(text);
      if (!writeAll(STDOUT_FILENO, text)) return 1;
    }
    if (inputOpen && p[0].revents) {
      const ssize_t r = read(STDIN_FILENO, buf, sizeof buf);
      if (r <= 0) {
        // No more input: let the session finish what it prints.
        shutdown(fd, SHUT_WR);
        inputOpen = false;
        p[0].fd = -1;
      } else if (!writeAll(fd, {buf, static_cast<size_t>(r)})) {
        return 1;
      }
    }
  }
}
