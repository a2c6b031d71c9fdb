// The CLI, web and running-configuration names of the SSH settings.
#include <cjson/cJSON.h>

#include <cstdio>
#include <string>
#include <utility>

#include "core/access/ssh.h"
#include "core/framework/running_config.h"
#include "platform/rt/syslog.h"

namespace {

// Turns CLI and web requests into changes of one settings struct. A setter checks its parameter,
// reads the current settings, alters its own field and passes the whole struct to swSshConfigSet,
// which does the deeper checks and the storing. CLI names answer in text and return 1 for a bad
// value; the web names answer in JSON with the result code inside. The handlers are reached by
// name, so sshRegisterNames has to run before any of them can be called.
constexpr int kGroup = 1;
constexpr int kProducerModule = 34, kProducerPriority = 50;
constexpr uint32_t kLogPortSet = 0x6a11000f;
// The show's key text goes out in lines of at most this many characters.
constexpr size_t kShowLine = 80;

// The answer of a CLI name to a refused change.
int cliResult(imi_conn_env* env, ConfigResultCode rc) {
  return configResultIsSuccess(rc) ? 0 : imi_cli_error(env, rc, -1);
}

// Reads the stored settings, lets `edit` change them and applies them.
template <typename Edit>
int cliApply(imi_conn_env* env, Edit edit) {
  SshServerCfg cfg{};
  if (const ConfigResultCode rc = swSshConfigGet(&cfg); !configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  edit(cfg);
  return cliResult(env, swSshConfigSet(&cfg));
}

// An unsigned parameter, or UINT32_MAX when it is missing (which every range refuses).
uint32_t uintParam(imi_param_t* params, const char* name) {
  uint32_t v = UINT32_MAX;
  if (!params || imi_param_get_uint(params, name, &v) != 0) return UINT32_MAX;
  return v;
}

// Prints nothing at all when the key cannot be fetched, so the show command simply lacks that
// section.
void showKey(imi_conn_env* env, int32_t type, const char* label) {
  const char* text = nullptr;
  int32_t len = 0;
  if (!configResultIsSuccess(swSshKeyGet(&text, &len, type))) return;
  imi_printf(env, " %-20s%s\r\n", "Key Type: ", label);
  imi_printf(env, " %-20s\r\n", "Key File: ");
  std::string line;
  // Walks by the given length, not to a terminator.
  for (int32_t i = 0; i < len; ++i) {
    if (text[i] == '\n') {
      line += "\r\n";
      imi_print(env, line.c_str());
      line.clear();
      continue;
    }
    line += text[i];
    // A full piece is printed without a line break, so a long key line stays one line: 200
    // characters without a newline go out as 80, 80 and 40. This keeps each print small.
    if (line.size() == kShowLine) {
      imi_print(env, line.c_str());
      line.clear();
    }
  }
  if (!line.empty()) imi_print(env, line.c_str());
  imi_print(env, "\r\n");
}

}  // namespace

int imi_cli_sshEnable(imi_conn_env* env, imi_param_t* params) {
  const uint32_t on = uintParam(params, "ssh-enable");
  // Also catches a missing parameter, which arrives as UINT32_MAX.
  if (on > 1) {
    imi_print(env, " Invalid SSH server state.\r\n");
    return 1;
  }
  SshServerCfg cur{};
  // Asking for the state already in force succeeds without calling the library again. If the read
  // fails, cliApply below reads again and reports the error.
  if (configResultIsSuccess(swSshConfigGet(&cur)) && cur.serverEnable == static_cast<int32_t>(on)) return 0;
  return cliApply(env, [on](SshServerCfg& c) { c.serverEnable = static_cast<int32_t>(on); });
}

// The parameter is an index, not the protocol number: 0 selects version 1 and 1 selects version 2.
int imi_cli_sshVersion(imi_conn_env* env, imi_param_t* params) {
  const uint32_t version = uintParam(params, "ssh-version");
  if (version > 1) {
    imi_print(env, " Invalid SSH version.\r\n");
    return 1;
  }
  const uint32_t on = uintParam(params, "ssh-version-enable");
  if (on > 1) {
    imi_print(env, " Invalid SSH version state.\r\n");
    return 1;
  }
  // The conditional yields a reference to one of the two fields, so the other version's switch
  // keeps its value.
  return cliApply(env, [&](SshServerCfg& c) { (version == 0 ? c.v1Enable : c.v2Enable) = static_cast<int32_t>(on); });
}

int imi_cli_sshTimeout(imi_conn_env* env, imi_param_t* params) {
  const uint32_t t = uintParam(params, "ssh-timeout");
  // Zero is tested by itself as the value is unsigned; the upper bound also refuses a missing
  // parameter.
  if (t == 0 || t > 120) {
    imi_print(env, " Invalid idle-timeout value. It should be 1-120.\r\n");
    return 1;
  }
  return cliApply(env, [t](SshServerCfg& c) { c.idleTimeout = static_cast<int32_t>(t); });
}

int imi_cli_sshMaxClient(imi_conn_env* env, imi_param_t* params) {
  const uint32_t n = uintParam(params, "ssh-max-client");
  if (n == 0 || n > 5) {
    imi_print(env, " Invalid SSH clients number. It should be 1-5.\r\n");
    return 1;
  }
  return cliApply(env, [n](SshServerCfg& c) { c.maxClients = static_cast<int32_t>(n); });
}

int imi_cli_sshPort(imi_conn_env* env, imi_param_t* params) {
  const uint32_t port = uintParam(params, "ssh-port");
  // The upper bound is tested first, because the cast would turn a missing parameter, UINT32_MAX,
  // into -1.
  if (port > 65535 || !sshPortValid(static_cast<int32_t>(port))) {
    imi_print(env, " Invalid SSH port. It should be 22,1025-65535.\r\n");
    return 1;
  }
  SshServerCfg cfg{};
  if (const ConfigResultCode rc = swSshConfigGet(&cfg); !configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  // The same port again is a success with no apply and no log entry.
  if (cfg.port == static_cast<int32_t>(port)) return 0;
  cfg.port = static_cast<int32_t>(port);
  const ConfigResultCode rc = swSshConfigSet(&cfg);
  // The two port conflicts are handled before the general failure test: they get their own text,
  // and the code itself is returned instead of the result of imi_cli_error.
  if (rc == SSH_PORT_IS_HTTP) {
    imi_print(env, "SSH port is conflicted with http port.\r\n");
    return SSH_PORT_IS_HTTP;
  }
  if (rc == SSH_PORT_IS_HTTPS) {
    imi_print(env, "SSH port is conflicted with https port.\r\n");
    return SSH_PORT_IS_HTTPS;
  }
  if (!configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  // Logged only once the new port has been applied.
  syslogAdd(kLogPortSet, cfg.port);
  return 0;
}

int imi_cli_showSsh(imi_conn_env* env, imi_param_t*) {
  SshServerCfg cfg{};
  if (const ConfigResultCode rc = swSshConfigGet(&cfg); !configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  imi_print(env, "\r\n");
  imi_printf(env, " %-20s%s\r\n", "SSH Server: ", cfg.serverEnable ? "Enabled" : "Disabled");
  imi_printf(env, " %-20s%d\r\n", "Server Port: ", cfg.port);
  imi_print(env, "\r\n");
  showKey(env, SSH_KEY_V1, "SSH-1 RSA");
  showKey(env, SSH_KEY_V2, "SSH-2 RSA/DSA");
  return 0;
}

// The return value tells the caller what was printed: -1 for a request that is not for the main
// configuration, 0 for no lines, 1 when at least one line went out. Settings at factory values
// give no lines.
int imi_cli_ssh_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  if (!params || imi_param_get_int(params, "config_type", &type) != 0 || type != RUN_CFG_MAIN) return -1;
  const SshServerCfg* store = ucSsh_getBaseAddr();
  SshServerCfg cfg{};
  if (!store || !configResultIsSuccess(swSshConfigGet(&cfg))) {
    std::printf("%s:%d pucSsh failed.\r\n", "ucSsh_setGlobal", __LINE__);
    return 0;
  }
  const std::vector<std::string> lines = sshConfigLines(cfg);
  for (const std::string& l : lines) imi_print(env, l.c_str());
  return lines.empty() ? 0 : 1;
}

// Builds the common reply of both web names. The code goes out unchanged as errCode, and success
// is true only for 0.
void imi_http_ssh_print(imi_conn_env* env, const SshServerCfg* cfg, int32_t code) {
  if (!env || !cfg) {
    std::printf("[%s:%d]parameters error.\r\n", __func__, __LINE__);
    return;
  }
  cJSON* root = cJSON_CreateObject();
  if (!root) {
    std::printf("[%s:%d]root is NULL.\r\n", __func__, __LINE__);
    return;
  }
  cJSON_AddNumberToObject(root, "errCode", code);
  cJSON_AddBoolToObject(root, "success", code == 0);
  // The new object belongs to root, so deleting root frees both and data must not be deleted
  // separately.
  cJSON* data = cJSON_AddObjectToObject(root, "data");
  if (!data) {
    std::printf("[%s:%d]data is NULL.\r\n", __func__, __LINE__);
    cJSON_Delete(root);
    return;
  }
  cJSON_AddBoolToObject(data, "sshServerEnable", cfg->serverEnable != 0);
  cJSON_AddBoolToObject(data, "remoteEnable", false);
  cJSON_AddNumberToObject(data, "serverPort", cfg->port);
  imi_printJson(env, root);
  // The tree is still owned here after printing, so it is freed on this path too.
  cJSON_Delete(root);
}

int imi_http_sshSet(imi_conn_env* env, imi_param_t* params) {
  const uint32_t on = uintParam(params, "ssh-enable");
  const uint32_t port = uintParam(params, "ssh-port");
  // Bad input ends here without a JSON reply. For the enable flag only a missing value is refused;
  // a 2 goes on to swSshConfigSet, which runs sshCfgValid on the whole struct.
  if (on == UINT32_MAX || port > 65535 || !sshPortValid(static_cast<int32_t>(port))) {
    std::printf("[%s:%d]parameters error.\r\n", __func__, __LINE__);
    return -1;
  }
  SshServerCfg cfg{};
  // One code covers both steps, so a failed read is reported in errCode just like a refused
  // change.
  ConfigResultCode rc = swSshConfigGet(&cfg);
  if (configResultIsSuccess(rc)) {
    cfg.serverEnable = static_cast<int32_t>(on);
    cfg.port = static_cast<int32_t>(port);
    rc = swSshConfigSet(&cfg);
  }
  // The reply shows what is stored now, refused or not.
  SshServerCfg now{};
  swSshConfigGet(&now);
  imi_http_ssh_print(env, &now, static_cast<int32_t>(rc));
  // Returned for a refused change as well; the outcome is found in errCode.
  return SSH_WEB_SET_DONE;
}

int imi_http_sshGet(imi_conn_env* env, imi_param_t*) {
  // Zeroed first, so a reply can be built even when the read fails; errCode then carries the
  // reason.
  SshServerCfg cfg{};
  const ConfigResultCode rc = swSshConfigGet(&cfg);
  imi_http_ssh_print(env, &cfg, static_cast<int32_t>(rc));
  return 0;
}

// Called by swSshInit after the settings store is set up and before the library starts, so the
// handlers have settings to read.
void sshRegisterNames() {
  static constexpr std::pair<const char*, imi_handler_t> kCli[] = {
      {"imi_cli_sshEnable", imi_cli_sshEnable},       {"imi_cli_sshVersion", imi_cli_sshVersion},
      {"imi_cli_sshTimeout", imi_cli_sshTimeout},     {"imi_cli_sshMaxClient", imi_cli_sshMaxClient},
      {"imi_cli_sshPort", imi_cli_sshPort},           {"imi_cli_showSsh", imi_cli_showSsh},
      {"imi_cli_ssh_config_get", imi_cli_ssh_config_get}};
  for (const auto& [name, fn] : kCli) imi_function_register(kGroup, name, fn);
  // Names the producer by the same string as its entry in kCli; the two must stay equal when
  // either is renamed.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_ssh_config_get", kProducerPriority);
  imi_function_register(kGroup, "imi_http_sshSet", imi_http_sshSet);
  imi_function_register(kGroup, "imi_http_sshGet", imi_http_sshGet);
}
