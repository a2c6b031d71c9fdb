// acsd, eapd and nas of the chipset: recorded, and inside the device they stay
// in the background until killed, as the real daemons do, so `killall` finds them.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/rt/eval.h"
#include "platform/wldrv/wlsim_state.h"
#include "platform/wlsim/wlsim_util.h"

namespace wlsim {

int daemonMain(const std::string& prog, const Args& args, FILE* out) {
  logLine(prog + (args.empty() ? "" : " " + joinArgs(args)));
  if (!args.empty()) return fail(out, "usage: " + prog);
  bool known = false;
  if (!withState(true, [&](State& s) {
        for (Daemon& d : s.daemons)
          if (prog == d.name) known = true, ++d.starts;
      }))
    return 1;
  if (!known) return fail(out, prog + ": not a daemon of the chipset");
  if (!ap_in_device()) return 0;

  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return fail(out, prog + ": cannot start: " + strerror(errno));
  if (pid > 0) {
    withState(true, [&](State& s) {
      for (Daemon& d : s.daemons)
        if (prog == d.name) d.pid = pid;
    });
    return 0;
  }
  // The daemon: detached, no output, until a signal ends it.
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    if (null > 2) close(null);
  }
  for (;;) pause();
}

bool daemonRunning(const Daemon& d) {
  if (d.pid <= 0 || kill(d.pid, 0) != 0) return false;
  // A pid taken again by another program is no daemon of ours.
  char path[32], comm[16] = {};
  snprintf(path, sizeof path, "/proc/%d/comm", d.pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, comm, sizeof comm - 1);
  close(fd);
  return n > 0 && std::string_view(comm, n).substr(0, strlen(d.name)) == d.name;
}

}  // namespace wlsim
