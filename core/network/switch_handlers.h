// The IMI names of the Ethernet ports and the trunk (handler group 1).
#pragma once

#include "platform/imi/imi.h"

// CLI: "userPort" is the user port (1 to N).
int imi_cli_duplex(imi_conn_env* env, imi_param_t* params);
int imi_cli_noDuplex(imi_conn_env* env, imi_param_t* params);
int imi_cli_speed(imi_conn_env* env, imi_param_t* params);
int imi_cli_showPortStatus(imi_conn_env* env, imi_param_t* params);
int imi_cli_showAllPortStatus(imi_conn_env* env, imi_param_t* params);
int imi_cli_trunkEnable(imi_conn_env* env, imi_param_t* params);
int imi_cli_trunkMode(imi_conn_env* env, imi_param_t* params);
int imi_cli_showTrunk(imi_conn_env* env, imi_param_t* params);
// Running-configuration producer: the trunk lines for "config_type" 1.
int imi_cli_switch_config_get(imi_conn_env* env, imi_param_t* params);

// Web and controller.
int imi_http_switchTrunkSet(imi_conn_env* env, imi_param_t* params);
int imi_http_switchTrunkGet(imi_conn_env* env, imi_param_t* params);
int imi_http_portNumGet(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_switchTrunkSet(imi_conn_env* env, imi_param_t* params);
