// Per-module debug switches of core, switched from the CLI by module name.
#pragma once

#include "platform/imi/imi.h"

// Fills the switch table (all off but "Qorv") and registers the two CLI names; 0.
int sysDebugModuleInit();
// 1 while the named module's verbose switch is on, else 0 (also for an unknown name).
int sysDebugIsOn(const char* moduleName);

// CLI: "moduleName" text ("all..." for every module), "status" int.
int imi_cli_sysDebugSetModules(imi_conn_env* env, imi_param_t* params);
// CLI help of the module-name argument; the number of rows, -1 without a session.
int imi_cli_helpDebugModuleName(imi_conn_env* env, imi_param_t* params);
// Accepted and without effect; 0.
int imi_cli_setDebuginfoAll(imi_conn_env* env, imi_param_t* params);
int imi_cli_showDebuginfo(imi_conn_env* env, imi_param_t* params);
