// The subsystem's whole configuration as a boot saves and replays it, inside a
// device (apdev run --build BUILD --fresh -- bench_portal_replay [ROUNDS]):
// accounts in three forms, enable secret and password, encryption, web-server
// settings and the portal with 16 free rules. Build time of the running
// configuration, and its replay through the CLI server into the handlers next
// to as many lines of a handler that only counts them, in the same run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/best_of.h"
#include "bench/support/cliserver_start.h"
#include "bench/support/replay_config.h"
#include "core/access/access_start.h"
#include "core/access/portal.h"
#include "core/framework/config_file.h"
#include "core/framework/core_start.h"
#include "core/system/sys_manage.h"
#include "platform/rt/eval.h"

namespace {

std::atomic<int> gCalls{0};
int benchSet(imi_conn_env*, imi_param_t*) {
  gCalls.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// The lines of the configuration file between its header and its end.
int countLines(const std::string& text) {
  int n = 0;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = text.substr(at, nl - at);
    if (!line.empty() && line[0] != '!' && line[0] != '#' && line.rfind("end", 0) != 0) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    std::fprintf(stderr, "bench_portal_replay: run it inside a device (apdev run --fresh -- ...)\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char root[] = "/tmp/bench_portal_XXXXXX";
  if (!mkdtemp(root)) return 1;
  ucConfigSetRootForTest(root);
  std::system((std::string("mkdir -p ") + root + "/mnt/rwfs/data/conf").c_str());
  ucCfgMutexInit();
  if (imi_process_init([] { imi_function_register(1, "imi_bench_set", benchSet); }, coreImiPrint, IMI_PROC_CORE) !=
      0)
    return 1;
  // The kernel module's stand-in takes the portal's frames, as in a device.
  const pid_t kmod = testutil::spawnProgram(PORTALKMOD_BIN, {"portalkmod"}, "/tmp/log/portalkmod.log");
  if (kmod < 0 || !testutil::waitFor([] {
        return testutil::runCommand(std::string(PORTALKMOD_BIN) + " show 2>/dev/null").find("\"frames\"") !=
               std::string::npos;
      }, 60000))
    return 1;
  swSysManageInit();
  swWebServerCtlInit();
  if (swUserInit() != 0 || swPortalInit() != 0) return 1;
  const pid_t cli = benchStartCliServer(CLISERVER_BIN, CLI_CMD_DIRS);
  if (cli < 0) return 1;
  benchWaitCliServer();

  // The configuration, typed once through the CLI server as a replay would.
  std::string typed =
      "service password-encryption\r\n"
      "user name \"quoted name\" privilege admin password Quoted-1\r\n"
      "user name guest1 privilege guest password Guest-1 status disable\r\n"
      "user name op5 privilege admin secret Op-5\r\n"
      "enable secret En-sec-1\r\nenable password En-pw-1\r\nweb-control session-time 30\r\n"
      "portal auth-type radius 10.0.0.2 1812 \"Se cret\" \"http://ext.example/login\"\r\n"
      "portal time-out custom 29/23/59\r\nportal redirect \"http://after.example/a b\"\r\n";
  for (int i = 0; i < 16; ++i)
    typed += "portal free-rule \"rule " + std::to_string(i) + "\" src-ip 10." + std::to_string(i) +
             ".0.0 src-mask 16 dst-ip 172.16.0.1 dst-mask 32 src-mac 02:00:00:00:00:" + (i < 10 ? "0" : "") +
             std::to_string(i) + " dst-port " + std::to_string(1000 + i) + " status enable\r\n";
  benchWriteConfig(root, typed);
  usrParseConfig();

  // Build time: the whole running configuration, saved.
  const double build = bestSeconds(rounds, [] { ucSaveRunningConfig(); });
  int size = 0;
  char* saved = ucGetConfig(&size);
  if (!saved) return 1;
  const std::string text(saved, static_cast<size_t>(size));
  pal_free(saved, nullptr);
  const int lines = countLines(text);
  PortalFreeRuleTable rules{};
  swPortalGetFreeRuleTable(&rules);
  const bool complete = rules.count == 16 && text.find("portal redirect") != std::string::npos &&
                        text.find("quoted name") != std::string::npos;

  const double replay = bestSeconds(rounds, [] { usrParseConfig(); });
  std::string trivial;
  for (int i = 0; i < lines; ++i) trivial += "bench value " + std::to_string(i) + "\r\n";
  benchWriteConfig(root, trivial);
  const double floor = bestSeconds(rounds, [] {
    gCalls = 0;
    usrParseConfig();
  });
  const bool reached = gCalls.load() == lines;

  if (!(complete && reached) || getenv("BENCH_SHOW")) std::printf("%s\n", text.c_str());
  std::printf("running configuration of %d lines (%zu bytes): built and saved in %.2f ms (best of %d)\n", lines,
              text.size(), build * 1e3, rounds);
  std::printf("its replay: %.0f lines/s\n", lines / replay);
  std::printf("the same number of trivial lines: %.0f lines/s\n", lines / floor);
  std::printf("ratio %.2f (aim at least 0.8)%s\n", floor / replay,
              complete && reached ? "" : "  [not every line reached its handler]");
  std::fflush(stdout);
  for (pid_t p : {cli, kmod}) {
    kill(p, SIGTERM);
    waitpid(p, nullptr, 0);
  }
  std::system((std::string("rm -rf ") + root).c_str());
  return complete && reached ? 0 : 1;
}
