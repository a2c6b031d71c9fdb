// The web, CLI and running-configuration names of the web-server settings.
#include <cjson/cJSON.h>

#include <utility>

#include "core/access/webserver_ctl.h"
#include "core/framework/running_config.h"

namespace {

constexpr int kGroup = 1;
constexpr int kProducerModule = 0, kProducerPriority = 50;

// The "success" member is true even when errCode is non-zero, so a client has to look at errCode
// to learn the outcome. The settings in "data" come from the cfg passed in, and the caller chooses
// whether those are the new or the stored ones.
void webReply(imi_conn_env* env, const WebServerCtlCfg& cfg, int errCode, bool relogin) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return;
  cJSON_AddBoolToObject(root, "success", true);
  cJSON_AddNumberToObject(root, "errCode", errCode);
  if (cJSON* data = cJSON_AddObjectToObject(root, "data")) {
    cJSON_AddBoolToObject(data, "relogin", relogin);
    // "newport" is present only together with a true relogin. With newportIsHttps set, httpPort 80
    // and httpsPort 443, it is 443.
    if (relogin) cJSON_AddNumberToObject(data, "newport", cfg.newportIsHttps ? cfg.httpsPort : cfg.httpPort);
    cJSON_AddBoolToObject(data, "secureConnEnable", cfg.httpsEnable != 0);
    cJSON_AddNumberToObject(data, "secureServerPort", cfg.httpsPort);
    cJSON_AddNumberToObject(data, "serverPort", cfg.httpPort);
    cJSON_AddNumberToObject(data, "sessionTimeout", cfg.sessionTimeout);
  }
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// One field of the stored settings changed through the whole apply; the CLI
// hears nothing of the result.
template <typename Edit>
int cliChange(imi_conn_env* env, imi_param_t* params, const char* name, Edit edit) {
  int32_t value = 0;
  WebServerCtlCfg cfg{};
  if (!params || imi_param_get_int(params, name, &value) != 0 || swWebServerCtlGet(&cfg) != 0) return 0;
  edit(cfg, value);
  // The record is stored only after the apply succeeds, so a refused value leaves the stored
  // settings as they were.
  if (swWebServerCtlConfig(env, &cfg, nullptr) == 0) swWebServerCtlSet(&cfg);
  return 0;
}

}  // namespace

int imi_HttpWebServerCtlSet(imi_conn_env* env, imi_param_t* params) {
  WebServerCtlCfg cfg{};
  int relogin = 0;
  // Starting at -1 sends a missing or unreadable "webserverCtl" parameter down the same error path
  // as a refused apply.
  int rc = -1;
  if (params && imi_param_get(params, "webserverCtl", &cfg, sizeof cfg) == 0)
    rc = swWebServerCtlConfig(env, &cfg, &relogin);
  if (rc == 0) {
    swWebServerCtlSet(&cfg);
    // The reply uses the same cfg object that went through the apply, so a change made to it there
    // shows up in the answer.
    webReply(env, cfg, 0, relogin != 0);
  } else {
    // A failed change answers with the stored settings, not the refused ones, and never asks for a
    // new login.
    WebServerCtlCfg stored{};
    swWebServerCtlGet(&stored);
    webReply(env, stored, rc, false);
  }
  // The return value is the same for success and failure; the outcome travels in errCode.
  return WEB_CTL_CHANGED;
}

int imi_HttpWebServerCtlGet(imi_conn_env* env, imi_param_t*) {
  WebServerCtlCfg cfg{};
  swWebServerCtlGet(&cfg);
  webReply(env, cfg, 0, false);
  return 0;
}

// Ports are cut to their low 16 bits, as the record holds them.
int imi_CliWebServerCtlHttpPort(imi_conn_env* env, imi_param_t* params) {
  // 70000 becomes 70000 - 65536 = 4464, without an error.
  return cliChange(env, params, "port",
                   [](WebServerCtlCfg& c, int32_t v) { c.httpPort = static_cast<uint16_t>(v); });
}
int imi_CliWebServerCtlHttpsPort(imi_conn_env* env, imi_param_t* params) {
  return cliChange(env, params, "httpsPort",
                   [](WebServerCtlCfg& c, int32_t v) { c.httpsPort = static_cast<uint16_t>(v); });
}
int imi_CliWebServerCtlHttpsEnable(imi_conn_env* env, imi_param_t* params) {
  // Non-zero counts as enabled both in the web reply and in the show command.
  return cliChange(env, params, "httpsEnable", [](WebServerCtlCfg& c, int32_t v) { c.httpsEnable = v; });
}
int imi_CliWebServerCtlTimeout(imi_conn_env* env, imi_param_t* params) {
  return cliChange(env, params, "timeout", [](WebServerCtlCfg& c, int32_t v) { c.sessionTimeout = v; });
}

int imi_CliWebServerCtlShow(imi_conn_env* env, imi_param_t*) {
  WebServerCtlCfg cfg{};
  swWebServerCtlGet(&cfg);
  imi_printf(env, "https status:\n\t%s\n", cfg.httpsEnable ? "enabled" : "disabled");
  imi_printf(env, "http port:\n\t%d\n", cfg.httpPort);
  imi_printf(env, "https port:\n\t%d\n", cfg.httpsPort);
  imi_printf(env, "session timeout(minute):\n\t%d\n", cfg.sessionTimeout);
  return 0;
}

int imi_CliWebCtlConfig_set(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  // Requests for another configuration type end with -1 and print nothing.
  if (!params || imi_param_get_int(params, "config_type", &type) != 0 || type != RUN_CFG_MAIN) return -1;
  WebServerCtlCfg cfg{};
  // Loading before the first print means a failure leaves no partial section in the output.
  if (swWebServerCtlGet(&cfg) != 0) return -1;
  for (const std::string& l : webServerCtlConfigLines(cfg)) imi_print(env, l.c_str());
  return 0;
}

void swWebServerCtlInit() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_HttpWebServerCtlSet", imi_HttpWebServerCtlSet},
      {"imi_HttpWebServerCtlGet", imi_HttpWebServerCtlGet},
      {"imi_CliWebServerCtlHttpPort", imi_CliWebServerCtlHttpPort},
      {"imi_CliWebServerCtlHttpsPort", imi_CliWebServerCtlHttpsPort},
      {"imi_CliWebServerCtlHttpsEnable", imi_CliWebServerCtlHttpsEnable},
      {"imi_CliWebServerCtlTimeout", imi_CliWebServerCtlTimeout},
      {"imi_CliWebServerCtlShow", imi_CliWebServerCtlShow},
      {"imi_CliWebCtlConfig_set", imi_CliWebCtlConfig_set}};
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  // The producer is registered by name, so this string has to equal its entry in kNames; renaming
  // one means renaming both.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_CliWebCtlConfig_set", kProducerPriority);
}
