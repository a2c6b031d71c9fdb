// The device's console: attaches this terminal to the CLI server's console
// session. Lines go as typed; the session's text comes back as it is printed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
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
      if (!writeAll(STDOUT_FILENO, {buf, static_cast<size_t>(r)})) return 1;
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
