// Placeholders: the configuration-file module fills these in.
#include "core/framework/config_file.h"

#include "core/framework/core_start.h"

namespace {

int notDoneYet(imi_conn_env* env) {
  if (ucCfgMutexReady()) imi_print(env, "% Not available\r\n");
  return -1;
}

}  // namespace

int cli_show_running_config(imi_conn_env* env, imi_param_t*) { return notDoneYet(env); }
int cli_save_running_config(imi_conn_env* env, imi_param_t*) { return notDoneYet(env); }
int imi_clear_running_config(imi_conn_env* env, imi_param_t*) { return notDoneYet(env); }
void usrParseConfig() {}
void ucRestoreEditionDefaultConfig() {}
