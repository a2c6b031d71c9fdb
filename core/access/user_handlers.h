// The account names of the controller (group 1), the web server (group 1)
// and the CLI (group 16), registered by swUserInit.
#pragma once

#include "platform/imi/imi.h"

// Declares the entry points for account management, grouped by prefix into three families, each
// with its own register function. All the handlers share one signature, a connection environment
// plus a parameter block with an int result, so a single function pointer type can hold them all.
// The register functions return nothing, so a caller cannot learn from them whether registration
// worked.
void imi_keltocs_user_register();
void imi_http_user_register();
void imi_cli_usrManage_register();

int imi_keltocs_LoginCheck(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_getUserAccount(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_changeUserAccount(imi_conn_env* env, imi_param_t* params);

// LoginCheck, getUserAccount and changeUserAccount also exist with the keltocs prefix. They are
// separate functions, so a change to one does not reach its namesake.
int imi_http_UserManageRpmHtm(imi_conn_env* env, imi_param_t* params);
int imi_http_UserInfoRpmHtm(imi_conn_env* env, imi_param_t* params);
int imi_http_LoginCheck(imi_conn_env* env, imi_param_t* params);
int imi_http_setLoginError(imi_conn_env* env, imi_param_t* params);
int imi_http_LoginDutInfo(imi_conn_env* env, imi_param_t* params);
int imi_http_getUserAccount(imi_conn_env* env, imi_param_t* params);
int imi_http_changeUserAccount(imi_conn_env* env, imi_param_t* params);
int imi_http_forceChpwd(imi_conn_env* env, imi_param_t* params);

int imi_cli_userConfig(imi_conn_env* env, imi_param_t* params);
int imi_cli_userSetName(imi_conn_env* env, imi_param_t* params);
int imi_cli_noUserConfig(imi_conn_env* env, imi_param_t* params);
int imi_cli_showUsrAccount(imi_conn_env* env, imi_param_t* params);
int imi_cli_usrManage_config_get(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUserName(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUserPassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUnUserPassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUserPassword7(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUserType(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUserStatus(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUserPwdDspMode(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUserNode(imi_conn_env* env, imi_param_t* params);
