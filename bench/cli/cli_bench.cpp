// Timed driver, run inside a device (apdev run --fresh -- bench_cli):
//  1. boot replay of a saved configuration of 10,000 lines, each a round trip
//     core -> CLI server -> core handler that counts and applies nothing:
//     the first replay cold (new connections and sessions, as at boot), a
//     second one warm; each as a ratio to a floor measured in the same run
//     (one bare IMI round trip core -> CLI server per line);
//  2. a save with no change of a 1 MB configuration (time per save).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/cliserver_start.h"
#include "core/framework/config_file.h"
#include "core/framework/core_start.h"
#include "platform/rt/eval.h"

extern char** environ;

namespace {

std::atomic<int> gCalls{0};

int benchSet(imi_conn_env*, imi_param_t*) {
  gCalls.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
  if (!ap_in_device()) {
    std::fprintf(stderr, "bench_cli: run it inside a device (apdev run --fresh -- %s)\n", "bench_cli");
    return 2;
  }
  char root[] = "/tmp/bench_cli_XXXXXX";
  if (!mkdtemp(root)) return 1;
  ucConfigSetRootForTest(root);
  std::system((std::string("mkdir -p ") + root + "/mnt/rwfs/data/conf").c_str());
  ucCfgMutexInit();
  if (imi_process_init([] { imi_function_register(1, "imi_bench_set", benchSet); }, nullptr, IMI_PROC_CORE) != 0)
    return 1;

  const pid_t cli = benchStartCliServer(CLISERVER_BIN, CLI_CMD_DIRS);
  if (cli < 0) return 1;

  // 10,000 lines: global commands and radio blocks, as a saved file has them.
  constexpr int kLines = 10000;
  std::string text = "!AP\r\n#\r\n";
  int commands = 0, lines = 2;
  while (lines < kLines - 1) {
    if (lines % 100 == 2) {
      text += "interface dot11radio 1/1/1\r\n";
      for (int i = 0; i < 8; ++i, ++commands) text += "  bench power " + std::to_string(i) + "\r\n";
      text += "#\r\n";
      lines += 10;
    } else {
      text += "bench value " + std::to_string(lines) + "\r\n";
      ++commands;
      ++lines;
    }
  }
  text += "end\r\n";
  text.push_back('\0');
  FILE* f = std::fopen((std::string(root) + UC_CONFIG_FILE).c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);

  benchWaitCliServer();
  // The boot replay is always the first: timed cold, then warm for comparison.
  const int total = lines + 1;
  double replay[2];
  int reached[2];
  for (int run = 0; run < 2; ++run) {
    gCalls = 0;
    const auto t0 = std::chrono::steady_clock::now();
    usrParseConfig();
    replay[run] = seconds(t0, std::chrono::steady_clock::now());
    reached[run] = gCalls.load();
  }
  // Floor: one bare round trip to the CLI server per line, no session work.
  static const char key[] = "bench";
  imi_add_conn_env(0, key);
  const auto f0 = std::chrono::steady_clock::now();
  for (int i = 0; i < total; ++i) imi_execute(key, 0, IMI_PROC_CLI, "imi_cli_is_cliserver_ready", nullptr);
  const double floor = seconds(f0, std::chrono::steady_clock::now());
  imi_delete_conn_env(0, key);
  std::printf("replay (the handler counts the line and applies nothing): %d lines, %d commands reached core\n",
              total, reached[0]);
  std::printf("  cold (first, as at boot): %.3f s, %.0f lines/s, %.2f x floor\n", replay[0], total / replay[0],
              replay[0] / floor);
  std::printf("  warm (second):            %.3f s, %.0f lines/s, %.2f x floor\n", replay[1], total / replay[1],
              replay[1] / floor);
  std::printf("  floor (bare IMI round trip per line): %.3f s\n", floor);
  std::fflush(stdout);

  // 1 MB saved configuration, saved again unchanged.
  std::string big = "!AP\r\n#\r\n";
  while (big.size() < 1024 * 1024 - 64) big += "bench value 123456 with some more words on it\r\n";
  big += "end\r\n";
  big.push_back('\0');
  ucConfigEnv cfg{};
  cfg.buffer = big.data();
  cfg.total = static_cast<int32_t>(big.size());
  ucSave(&cfg);
  constexpr int kSaves = 200;
  const auto s0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kSaves; ++i) ucSave(&cfg);
  const auto s1 = std::chrono::steady_clock::now();
  std::printf("save with no change, %zu bytes: %.3f ms a save\n", big.size(), seconds(s0, s1) * 1e3 / kSaves);
  std::fflush(stdout);

  kill(cli, SIGTERM);
  waitpid(cli, nullptr, 0);
  std::system((std::string("rm -rf ") + root).c_str());
  return reached[0] == commands && reached[1] == commands ? 0 : 1;
}
