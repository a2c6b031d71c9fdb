// A process that drives a CLI session over IMI as core's boot replay does,
// runs one command, says so and waits to be killed: the device test checks
// that the session ends with it.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/imi/imi.h"

namespace {

void registerNothing() {}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (imi_process_init(registerNothing, nullptr, IMI_PROC_KELTOCS) != 0) {
    std::printf("imi_process_init failed\n");
    return 1;
  }
  static const char kKey[] = "replay driver";
  imi_add_conn_env(0, kKey);
  imi_param_t p;
  imi_param_clear(&p);
  if (imi_param_set_jumbo_str(&p, "cmd", "test value 31") != 0) return 1;
  // The failing step is named, so that the test's report says where a session did not open.
  for (const char* name : {"imi_cli_create", "imi_cli_config", "imi_cli_exec"}) {
    const int rc = imi_execute(kKey, 0, IMI_PROC_CLI, name, std::string_view(name) == "imi_cli_exec" ? &p : nullptr);
    if (rc != 0) {
      std::printf("%s failed: %d\n", name, rc);
      return 1;
    }
  }
  std::printf("session open\n");
  for (;;) pause();
}
