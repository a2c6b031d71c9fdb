// A process that drives a CLI session over IMI as core's boot replay does,
// runs one command, says so and waits to be killed: the device test checks
// that the session ends with it.
#include <unistd.h>

#include <cstdio>

#include "platform/imi/imi.h"

namespace {

void registerNothing() {}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (imi_process_init(registerNothing, nullptr, IMI_PROC_KELTOCS) != 0) return 1;
  static const char kKey[] = "replay driver";
  imi_add_conn_env(0, kKey);
  imi_param_t p;
  imi_param_clear(&p);
  if (imi_param_set_jumbo_str(&p, "cmd", "test value 31") != 0 ||
      imi_execute(kKey, 0, IMI_PROC_CLI, "imi_cli_create", nullptr) != 0 ||
      imi_execute(kKey, 0, IMI_PROC_CLI, "imi_cli_config", nullptr) != 0 ||
      imi_execute(kKey, 0, IMI_PROC_CLI, "imi_cli_exec", &p) != 0)
    return 1;
  std::printf("session open\n");
  for (;;) pause();
}
