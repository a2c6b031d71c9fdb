// The CLI server beside a bench that plays core: the bench's command files,
// no telnet port, its output in /tmp/log/cliserver.log.
#pragma once

#include <unistd.h>

#include <string>
#include <thread>

#include "platform/imi/imi.h"
#include "tests/support/test_util.h"

inline pid_t benchStartCliServer(const char* bin, const char* cmdDirs) {
  return testutil::spawnProgram(bin, {"cliserver"}, "/tmp/log/cliserver.log",
                                {{std::string("AP_CLI_CMD_DIR=") + cmdDirs, "AP_CLI_TELNET_PORT=0"}});
}

// Waits on a thread of its own, so that the caller's first call still opens
// its connection and session cold.
inline void benchWaitCliServer() {
  std::thread([] {
    static const char probe[] = "bench-ready";
    imi_add_conn_env(0, probe);
    while (imi_execute(probe, 0, IMI_PROC_CLI, "imi_cli_is_cliserver_ready", nullptr) != 1) usleep(10 * 1000);
    imi_delete_conn_env(0, probe);
  }).join();
}
