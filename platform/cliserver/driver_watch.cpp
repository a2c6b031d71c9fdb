#include "platform/cliserver/driver_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace cli {

struct ProcessWatch::State {
  int pidfd = -1;
  int cancel = -1;  // eventfd
  std::function<void()> ended;
  ~State() {
    if (pidfd >= 0) close(pidfd);
    if (cancel >= 0) close(cancel);
  }
};

pid_t imiProcessPid(int proc) {
  // The socket of each IMI process, as the IMI library names it.
  const char* dir = std::getenv("AP_IMI_DIR");
  const std::string path = std::string(dir && *dir ? dir : "/tmp/.apdev/imi") + "/" + std::to_string(proc) + ".sock";
  sockaddr_un sa{};
  if (proc <= 0 || path.size() >= sizeof sa.sun_path) return -1;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  pid_t pid = -1;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid > 0)
    pid = cred.pid;
  close(fd);
  return pid;
}

std::unique_ptr<ProcessWatch> ProcessWatch::start(pid_t pid, std::function<void()> ended) {
  if (pid <= 0) return nullptr;
  auto s = std::make_shared<State>();
  s->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  s->cancel = eventfd(0, EFD_CLOEXEC);
  if (s->pidfd < 0 || s->cancel < 0) return nullptr;
  s->ended = std::move(ended);
  std::thread([s] {
    pollfd p[2] = {{s->pidfd, POLLIN, 0}, {s->cancel, POLLIN, 0}};
    for (;;) {
      if (poll(p, 2, -1) < 0) continue;  // EINTR
      if (p[1].revents) return;
      if (p[0].revents) break;
    }
    s->ended();
  }).detach();
  return std::unique_ptr<ProcessWatch>(new ProcessWatch(std::move(s)));
}

ProcessWatch::~ProcessWatch() {
  const uint64_t one = 1;
  if (write(state_->cancel, &one, sizeof one) < 0) {
    // An eventfd write fails only on overflow: the thread has been woken already.
  }
}

}  // namespace cli
