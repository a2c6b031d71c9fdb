// The SSH server's settings, its start, the logins it asks core to decide,
// and the authorised key texts it reads. Present only on products whose
// profile includes SSH.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/config_result.h"
#include "core/access/access_start.h"
#include "platform/imi/imi.h"
// With the library's side: the exports it binds to (swSshLogin, swSshCheckUser, the key texts).
#include "sshglue/ipssh_glue.h"
#include "sshglue/ssh_server_cfg.h"

constexpr uint32_t SSH_MODULE = 0x22;
enum : uint32_t {
  SSH_FUN_CONFIG_GET = 0,
  SSH_FUN_CONFIG_SET = 1,
  SSH_FUN_KEY_CHECK = 2,
  SSH_FUN_KEY_WRITE = 3,
  SSH_FUN_KEY_DELETE = 4,
  SSH_FUN_KEY_GET = 5,
};
enum : uint32_t { SSH_ERR_REFUSED = 0x01, SSH_ERR_KEY_TEXT = 0x82 };
enum : int { SSH_PORT_IS_HTTP = 43002, SSH_PORT_IS_HTTPS = 43003, SSH_WEB_SET_DONE = 17893 };
enum : int { SSH_LOGIN_BAD_ARG = -1060, SSH_LOGIN_REFUSED = -1130, SSH_LOGIN_NO_USER = -1131 };
constexpr int32_t SSH_KEY_V1 = 1, SSH_KEY_V2 = 2;
constexpr size_t SSH_LOGIN_NAME_MAX = 64;

// ---- store ----
SshServerCfg sshFactory();
int ucSshInit();
void ucSsh_setFactory(SshServerCfg* cfg);
SshServerCfg* ucSsh_getBaseAddr();
// The running-configuration lines of `cfg`, in order (none at factory values).
std::vector<std::string> sshConfigLines(const SshServerCfg& cfg);
bool sshCfgValid(const SshServerCfg& cfg);
bool sshPortValid(int32_t port);

// ---- settings, start, logins ----
// swSshInit and swSshConfigGet: core/access/access_start.h.
ConfigResultCode swSshConfigSet(const SshServerCfg* cfg);
void swSshSetLoginUser(const char* name);
const char* swSshGetLoginUser();

// ---- key store ----
int swSshKeyFilesLoad();
ConfigResultCode swSshKeyGet(const char** text, int32_t* length, int32_t type);
ConfigResultCode swSshKeyCheck(const char* text, int32_t length, int32_t type);
ConfigResultCode swSshKeyWrite(const char* text, int32_t length, int32_t type);
ConfigResultCode swSshKeyDelete(int32_t type);

// ---- handlers ----
int imi_cli_sshEnable(imi_conn_env* env, imi_param_t* params);
int imi_cli_sshVersion(imi_conn_env* env, imi_param_t* params);
int imi_cli_sshTimeout(imi_conn_env* env, imi_param_t* params);
int imi_cli_sshMaxClient(imi_conn_env* env, imi_param_t* params);
int imi_cli_sshPort(imi_conn_env* env, imi_param_t* params);
int imi_cli_showSsh(imi_conn_env* env, imi_param_t* params);
int imi_cli_ssh_config_get(imi_conn_env* env, imi_param_t* params);
int imi_http_sshSet(imi_conn_env* env, imi_param_t* params);
int imi_http_sshGet(imi_conn_env* env, imi_param_t* params);
void imi_http_ssh_print(imi_conn_env* env, const SshServerCfg* cfg, int32_t code);
void sshRegisterNames();
