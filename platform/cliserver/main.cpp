// The CLI server, IMI process 3: sessions for the console, for telnet-style
// connections on a loopback port, and for processes that drive a session over
// IMI (core's boot replay). Command definitions come from the *.cmd files of
// the definition folders.
//
// Environment: AP_CLI_CMD_DIR (definition folders, ':'-separated; default the
// "cmd" folder beside the program), AP_CLI_TELNET_PORT (default 2323),
// AP_CLI_CONSOLE_SOCK (default /tmp/.apdev/cli/console.sock).
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cliserver/server.h"
#include "platform/imi/imi.h"

namespace {

std::string programDir() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  std::string p(self);
  return p.substr(0, p.rfind('/'));
}

}  // namespace

int main() {
  // Error lines reach the log at once, also when the server dies next.
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  signal(SIGPIPE, SIG_IGN);
  using cliserver::logLine;
  const char* dirs = std::getenv("AP_CLI_CMD_DIR");
  const std::string dirList = dirs && *dirs ? dirs : programDir() + "/cmd";
  cliserver::gSet = cli::emptyCommandSet();
  std::vector<std::string> errors;
  size_t start = 0;
  while (start <= dirList.size()) {
    size_t end = dirList.find(':', start);
    if (end == std::string::npos) end = dirList.size();
    if (end > start) cli::loadDefinitionDir(dirList.substr(start, end - start), cliserver::gSet, errors);
    start = end + 1;
  }
  cliserver::gSet.finish(errors);
  for (const auto& e : errors) logLine("definitions: %s", e.c_str());
  logLine("%zu commands in %zu modes", cliserver::gSet.commands.size(), cliserver::gSet.modes.size());

  if (imi_process_init(cliserver::registerNames, cliserver::printToSession, IMI_PROC_CLI) != 0) {
    logLine("cannot serve as IMI process %d", IMI_PROC_CLI);
    return 1;
  }
  cliserver::startListeners();
  for (;;) pause();
}
