// The device's DHCP client program (/sbin/udhcpc): core starts it once per
// bridge with "-i br<vid> -R -a -x hostname:NAME" and expects it back at once.
// It leaves a supervisor behind that runs busybox's client in the foreground
// with our reporter as its script, and marks the interface's table entries
// 'X' when that client ends. Nothing here configures the interface: core does.
// The supervisor keeps this command line, so "udhcpc" and the interface name
// are whole words of it, as core's termination looks for them.
#include <fcntl.h>
#include <libgen.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/udhcpc/udhcpc_table.h"

namespace {

volatile sig_atomic_t g_child = 0;

void forward(int sig) {
  if (g_child > 1) kill(g_child, sig);
}

std::string reporterPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "udhcpc-report";
  self[n] = '\0';
  return std::string(dirname(self)) + "/udhcpc-report";
}

int usage() {
  fprintf(stderr, "usage: udhcpc -i IFNAME [-R] [-a] [-k X] [-x OPT:VAL]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ifname;
  std::vector<std::string> options;  // -x values, passed on as they came
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-i" || a == "-x" || a == "-k") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "-i") ifname = v;
      if (a == "-x") options.push_back(v);
    } else if (a != "-R" && a != "-a") {
      return usage();
    }
  }
  if (ifname.empty() || ifname.size() >= sizeof(dhcpcipc::DhcpIntf::intfname)) return usage();

  const pid_t sup = fork();
  if (sup < 0) return 1;
  if (sup > 0) return 0;  // the caller goes on while the client runs

  setsid();
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, 0);
  std::vector<std::string> args = {"busybox", "udhcpc", "-f", "-i", ifname, "-R", "-a", "-T", "2", "-A", "5",
                                   "-s", reporterPath()};
  for (const auto& o : options) {
    args.push_back("-x");
    args.push_back(o);
  }
  struct sigaction sa{};
  sa.sa_handler = forward;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
  sigaction(SIGUSR2, &sa, nullptr);
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    signal(SIGTERM, SIG_DFL);
    execvp(av[0], av.data());
    _exit(127);
  }
  if (child > 0) {
    g_child = child;
    int st = 0;
    while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
  }
  dhcpcipc::withEntriesOf(ifname.c_str(), [](dhcpcipc::DhcpIntf& e) { e.status = 'X'; });
  return 0;
}
