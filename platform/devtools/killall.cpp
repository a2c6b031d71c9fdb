// killall [-q] [-SIGNAL | -s SIGNAL] NAME...: records the call and signals the
// device's processes of that name. Only processes of the device's own PID
// namespace are visible here; its init (PID 1) is never signalled.
#include <dirent.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devtools/recorder.h"

namespace {

struct SignalName {
  std::string_view name;
  int number;
};
constexpr std::array kSignals{
    SignalName{"HUP", SIGHUP},   SignalName{"INT", SIGINT},   SignalName{"QUIT", SIGQUIT},
    SignalName{"KILL", SIGKILL}, SignalName{"USR1", SIGUSR1}, SignalName{"USR2", SIGUSR2},
    SignalName{"TERM", SIGTERM}, SignalName{"CONT", SIGCONT}, SignalName{"STOP", SIGSTOP},
};

// Signal number from "9", "KILL" or "SIGKILL"; -1 when unknown.
int parseSignal(std::string_view s) {
  if (s.starts_with("SIG")) s.remove_prefix(3);
  if (s.empty()) return -1;
  if (s.find_first_not_of("0123456789") == std::string_view::npos) {
    if (s.size() > 2) return -1;
    int n = std::atoi(std::string(s).c_str());
    return n >= 1 && n < NSIG ? n : -1;
  }
  for (const auto& sig : kSignals)
    if (sig.name == s) return sig.number;
  return -1;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A process matches by its command name (the kernel keeps 15 bytes of it) or
// by the last part of its argv[0].
bool matches(const std::string& pid, std::string_view name) {
  std::string comm = readFile("/proc/" + pid + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (!comm.empty() && comm == name.substr(0, 15)) return true;
  std::string cmdline = readFile("/proc/" + pid + "/cmdline");
  std::string_view argv0(cmdline.c_str());
  if (auto slash = argv0.rfind('/'); slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  return !argv0.empty() && argv0 == name;
}

// Signals every matching process; the number signalled.
int signalAll(std::string_view name, int sig) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  const std::string self = std::to_string(getpid());
  int count = 0;
  while (dirent* e = readdir(proc)) {
    std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == "1" || pid == self) continue;
    if (matches(pid, name) && kill(static_cast<pid_t>(std::atol(pid.c_str())), sig) == 0) ++count;
  }
  closedir(proc);
  return count;
}

int usage() {
  fprintf(stderr, "usage: killall [-q] [-SIGNAL | -s SIGNAL] NAME...\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!recorderStart("killall", argc, argv)) return 1;
  int sig = SIGTERM;
  bool quiet = false;
  std::vector<std::string_view> names;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (!names.empty() || a.empty() || a[0] != '-') {
      names.push_back(a);
    } else if (a == "-q") {
      quiet = true;
    } else if (a == "-s") {
      if (++i == argc || (sig = parseSignal(argv[i])) < 0) return usage();
    } else if ((sig = parseSignal(a.substr(1))) < 0) {
      fprintf(stderr, "killall: unknown signal '%s'\n", argv[i]);
      return 1;
    }
  }
  if (names.empty()) return usage();
  int status = 0;
  for (auto name : names) {
    if (signalAll(name, sig) == 0) {
      if (!quiet) fprintf(stderr, "%.*s: no process found\n", static_cast<int>(name.size()), name.data());
      status = 1;
    }
  }
  return status;
}
