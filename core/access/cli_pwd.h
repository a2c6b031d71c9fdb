// CLI line and enable passwords: the group-1 commands the system list
// registers, in the order it registers them.
#pragma once

#include "platform/imi/imi.h"

int imi_cli_helpEndLineNumber(imi_conn_env* env, imi_param_t* params);
int imi_cli_passwdEncrypt(imi_conn_env* env, imi_param_t* params);
int imi_cli_noPasswdEncrypt(imi_conn_env* env, imi_param_t* params);
int imi_cli_EnablePassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_NoEnablePassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_checkConsole(imi_conn_env* env, imi_param_t* params);
int imi_cli_checkVtyParam(imi_conn_env* env, imi_param_t* params);
int imi_cli_noLineVty(imi_conn_env* env, imi_param_t* params);
int imi_cli_ConsoleLoginMode(imi_conn_env* env, imi_param_t* params);
int imi_cli_ConsoleLinkPassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_TelnetLinkPassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_TelnetLinkPassword7(imi_conn_env* env, imi_param_t* params);
int imi_cli_TelnetLoginMode(imi_conn_env* env, imi_param_t* params);
int imi_cli_NoTelnetLinkPassword(imi_conn_env* env, imi_param_t* params);
