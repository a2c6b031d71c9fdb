// The web server's settings (ports, https, idle time of a web login) and the
// one web login session of the device. The settings move the web server for
// real through its IMI calls and are announced with event 38.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/notify_events.h"
#include "platform/imi/imi.h"

constexpr uint16_t WEB_HTTP_PORT_DEFAULT = 80;
constexpr uint16_t WEB_HTTPS_PORT_DEFAULT = 443;
constexpr int32_t WEB_SESSION_MINUTES_DEFAULT = 15;
constexpr int WEB_CTL_CHANGED = 17893;  // a web set handler that has replied
enum : int {
  WEB_CTL_HTTPS_IS_HTTP = 40008,
  WEB_CTL_HTTP_IS_SSH = 40009,
  WEB_CTL_HTTPS_IS_SSH = 40010,
};

WebServerCtlCfg webServerCtlFactory();

// ---- store ----
int swWebServerCtlGet(WebServerCtlCfg* out);
int ucWebServerCtlGet(WebServerCtlCfg* out);
int swWebServerCtlSet(const WebServerCtlCfg* in);
int ucWebServerCtlSet(const WebServerCtlCfg* in);
// The running-configuration lines of these settings, in order.
std::vector<std::string> webServerCtlConfigLines(const WebServerCtlCfg& cfg);

// ---- checks and apply ----
int swWebServerCtlHttpPortCheck(int port);
int swWebServerCtlHttpsPortCheck(int port);
// Validates `cfg` and moves the web server; the caller stores it when 0.
// A time-out outside 1 to 60 is put back to the current one in `cfg`.
int swWebServerCtlConfig(imi_conn_env* conn, WebServerCtlCfg* cfg, int* relogin);
void swWebServerCtlInit();

// ---- handlers ----
int imi_HttpWebServerCtlSet(imi_conn_env* env, imi_param_t* params);
int imi_HttpWebServerCtlGet(imi_conn_env* env, imi_param_t* params);
int imi_CliWebServerCtlHttpPort(imi_conn_env* env, imi_param_t* params);
int imi_CliWebServerCtlHttpsPort(imi_conn_env* env, imi_param_t* params);
int imi_CliWebServerCtlHttpsEnable(imi_conn_env* env, imi_param_t* params);
int imi_CliWebServerCtlTimeout(imi_conn_env* env, imi_param_t* params);
int imi_CliWebServerCtlShow(imi_conn_env* env, imi_param_t* params);
int imi_CliWebCtlConfig_set(imi_conn_env* env, imi_param_t* params);
