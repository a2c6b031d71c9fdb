// Saving, showing, clearing and replaying the running configuration.
// Placeholders until the configuration-file module lands: the IMI names
// answer -1 ("not done"), never a false success.
#pragma once

#include "platform/imi/imi.h"

int cli_show_running_config(imi_conn_env* env, imi_param_t* params);
int cli_save_running_config(imi_conn_env* env, imi_param_t* params);
int imi_clear_running_config(imi_conn_env* env, imi_param_t* params);
void usrParseConfig();
void ucRestoreEditionDefaultConfig();
