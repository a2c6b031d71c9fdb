// Time from starting core to imi_is_system_init_finished answering 1, and the
// commands the start-up ran (each a process of its own). Runs inside the
// device: apdev run --build BUILD --fresh -- bench_core_start [RUNS] [--replay]
// --replay starts the CLI server and saves a configuration first, so that every
// start replays it, as a device with daemons does. Each start's trace is kept
// in /tmp/log/core-start.log; the slowest step of the slowest starts is printed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

#include "platform/imi/imi.h"
#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"

namespace {

constexpr char kTrace[] = "/tmp/log/core-start.log";
constexpr char kConfig[] = "/mnt/rwfs/data/conf/config.mz";

size_t commandCount() {
  std::ifstream in("/tmp/log/commands.log");
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

int call(int proc, const char* name) {
  static const int key = 0;
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, proc, name, nullptr);
  imi_delete_conn_env(0, &key);
  return rc;
}

pid_t spawn(const char* path, const char* name) {
  char* args[] = {const_cast<char*>(name), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, path, &fa, nullptr, args, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// One start as the trace tells it: when init finished and its longest step.
struct StartTrace {
  double finishedMs = -1;
  std::string slowStep;
  double slowStepMs = 0;
};

std::vector<StartTrace> readTraces() {
  std::vector<StartTrace> starts;
  std::ifstream in(kTrace);
  std::string prevName;
  double prevMs = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string mode, step, name;
    double ms = 0;
    if (!(words >> mode >> step >> name >> ms)) continue;
    if (mode == "main") starts.emplace_back();
    if (starts.empty()) continue;
    StartTrace& s = starts.back();
    // A line is written as its step begins: the gap to the next line is the step before.
    if (mode != "main" && ms - prevMs > s.slowStepMs) {
      s.slowStepMs = ms - prevMs;
      s.slowStep = prevName;
    }
    if (name == "system-init-finished") s.finishedMs = ms;
    prevName = mode == "main" ? "main" : name;
    prevMs = ms;
  }
  return starts;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    std::fprintf(stderr, "bench_core_start runs inside the device only\n");
    return 2;
  }
  int runs = 10;
  bool replay = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--replay") == 0)
      replay = true;
    else
      runs = std::max(1, std::atoi(argv[i]));
  }
  imi_client_init(nullptr);
  nvram_set("rftestflag", "1");
  unlink(kTrace);
  pid_t cli = -1;
  if (replay) {
    std::ofstream(kConfig) << "!AP\r\nno led-on\r\nend\r\n";
    const auto t0 = std::chrono::steady_clock::now();
    cli = spawn(CLISERVER_BIN, "cliserver");
    while (call(IMI_PROC_CLI, "imi_cli_is_cliserver_ready") != 1) usleep(1000);
    // core's replay waits for this: a start that meets a CLI server still starting waits as long.
    std::printf("CLI server ready after %.2f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::vector<double> ms;
  size_t commands = 0;
  for (int run = 0; run < runs; ++run) {
    const size_t before = commandCount();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = spawn(CORE_BIN, "core");
    if (pid < 0) {
      std::perror("spawn core");
      return 1;
    }
    while (call(IMI_PROC_CORE, "imi_is_system_init_finished") != 1) usleep(200);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    commands = commandCount() - before;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (cli > 0) {
    kill(cli, SIGKILL);
    waitpid(cli, nullptr, 0);
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::printf("core start to system-init-finished over %d runs%s: median %.2f ms, min %.2f ms, max %.2f ms\n", runs,
              replay ? " (replaying a saved configuration)" : "", median, sorted.front(), sorted.back());
  std::printf("commands the start-up ran (processes spawned): %zu\n", commands);

  // The starts far slower than the median, with the step that took the time.
  const std::vector<StartTrace> traces = readTraces();
  int slow = 0;
  for (size_t i = 0; i < ms.size() && i < traces.size(); ++i) {
    if (ms[i] < 5 * median) continue;
    ++slow;
    std::printf("slow start %zu: %.2f ms to finished (trace %.2f ms); step %s took %.2f ms\n", i + 1, ms[i],
                traces[i].finishedMs, traces[i].slowStep.c_str(), traces[i].slowStepMs);
  }
  std::printf("starts over 5x the median: %d\n", slow);
  return 0;
}
