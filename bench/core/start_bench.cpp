// Time from starting core to imi_is_system_init_finished answering 1, and the
// commands the start-up ran (each a process of its own). Runs inside the
// device: apdev run --build BUILD --fresh -- bench_core_start [RUNS]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

#include "platform/imi/imi.h"
#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"

namespace {

size_t commandCount() {
  std::ifstream in("/tmp/log/commands.log");
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

int initFinished() {
  static const int key = 0;
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, IMI_PROC_CORE, "imi_is_system_init_finished", nullptr);
  imi_delete_conn_env(0, &key);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    std::fprintf(stderr, "bench_core_start runs inside the device only\n");
    return 2;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  imi_client_init(nullptr);
  nvram_set("rftestflag", "1");
  std::vector<double> ms;
  size_t commands = 0;
  for (int run = 0; run < runs; ++run) {
    const size_t before = commandCount();
    char* args[] = {const_cast<char*>("core"), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, CORE_BIN, &fa, nullptr, args, environ) != 0) {
      std::perror("spawn core");
      return 1;
    }
    posix_spawn_file_actions_destroy(&fa);
    while (initFinished() != 1) usleep(200);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    commands = commandCount() - before;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("core start to system-init-finished over %d runs: median %.2f ms, min %.2f ms, max %.2f ms\n", runs,
              ms[ms.size() / 2], ms.front(), ms.back());
  std::printf("commands the start-up ran (processes spawned): %zu\n", commands);
  return 0;
}
