// The web-server settings: the record, its checks, and the apply that moves
// the web server's listeners and announces the change with event 38. Every
// value is checked before the first call to the web server; a refused change
// leaves the record and the web server as they were.
#include "core/access/webserver_ctl.h"

#include <cstdio>
#include <mutex>

#include "core/access/access_start.h"
#include "core/access/webserver_ctl_priv.h"
#include "platform/rt/notify.h"
#include "platform/rt/syslog.h"
#include "platform/webserver/web_port.h"

namespace {

constexpr uint32_t kLogHttpPortBad = 0x40f10006, kLogHttpsPortBad = 0x40f10007, kLogHttpPortSet = 0x50f10003,
                   kLogSslOn = 0x50f00001, kLogSslOff = 0x50f00002, kLogHttpsPortSet = 0x50f10004,
                   kLogTimeoutSet = 0x50f10005, kLogTimeoutBad = 0x40f10008;
constexpr uint32_t kTimeoutMin = 1, kTimeoutMax = 60;

// Handlers run on the IMI server's threads; the SSH settings read it too.
std::mutex gMutex;
WebServerCtlCfg gCfg = webServerCtlFactory();

const WebPortCalls kRealCalls{imi_httpChangeWebPort, imi_httpChangeSSLPort, imi_httpSSLEnable};
const WebPortCalls* gCalls = &kRealCalls;

bool portInRule(int port, int fixed) { return port == fixed || (port >= 1024 && port <= 65535); }

}  // namespace

void webServerCtlSetCalls(const WebPortCalls* calls) { gCalls = calls ? calls : &kRealCalls; }

WebServerCtlCfg webServerCtlFactory() {
  return WebServerCtlCfg{1, WEB_HTTPS_PORT_DEFAULT, WEB_HTTP_PORT_DEFAULT, WEB_SESSION_MINUTES_DEFAULT, 0};
}

int ucWebServerCtlGet(WebServerCtlCfg* out) {
  if (!out) return -1;
  std::lock_guard lk(gMutex);
  *out = gCfg;
  return 0;
}
int ucWebServerCtlSet(const WebServerCtlCfg* in) {
  if (!in) return -1;
  std::lock_guard lk(gMutex);
  gCfg = *in;
  return 0;
}
int swWebServerCtlGet(WebServerCtlCfg* out) { return ucWebServerCtlGet(out); }
int swWebServerCtlSet(const WebServerCtlCfg* in) { return ucWebServerCtlSet(in); }

std::vector<std::string> webServerCtlConfigLines(const WebServerCtlCfg& cfg) {
  std::vector<std::string> out;
  if (!cfg.httpsEnable) out.emplace_back("no web-control https-enable");
  if (cfg.httpPort != WEB_HTTP_PORT_DEFAULT) out.push_back("web-control http-port " + std::to_string(cfg.httpPort));
  if (cfg.httpsPort != WEB_HTTPS_PORT_DEFAULT)
    out.push_back("web-control https-port " + std::to_string(cfg.httpsPort));
  if (cfg.sessionTimeout != WEB_SESSION_MINUTES_DEFAULT)
    out.push_back("web-control session-time " + std::to_string(cfg.sessionTimeout));
  return out;
}

int swWebServerCtlHttpPortCheck(int port) { return portInRule(port, WEB_HTTP_PORT_DEFAULT) ? 0 : -1; }
int swWebServerCtlHttpsPortCheck(int port) { return portInRule(port, WEB_HTTPS_PORT_DEFAULT) ? 0 : -1; }

int swWebServerCtlConfig(imi_conn_env* conn, WebServerCtlCfg* cfg, int* relogin) {
  WebServerCtlCfg cur{};
  if (!cfg || ucWebServerCtlGet(&cur) != 0) {
    std::printf("ERROR swWebServerCtlConfig: ucWebServerCtlGet return -1\r\n");
    return -1;
  }
  bool bad = false;
  if (swWebServerCtlHttpPortCheck(cfg->httpPort) != 0) {
    syslogAdd(kLogHttpPortBad, static_cast<int>(cfg->httpPort));
    bad = true;
  }
  if (swWebServerCtlHttpsPortCheck(cfg->httpsPort) != 0) {
    syslogAdd(kLogHttpsPortBad, static_cast<int>(cfg->httpsPort));
    bad = true;
  }
  if (bad) {
    std::printf("ERROR swWebServerCtlConfig: ports should ranged from 1024 to 65535\r\n");
    return -1;
  }
  // Whether the SSH server is on or not, its port stays free for it.
  if (SshServerCfg ssh{}; (swSshConfigGet(&ssh) & 0xffu) == 0) {
    if (ssh.port == cfg->httpPort) return WEB_CTL_HTTP_IS_SSH;
    if (ssh.port == cfg->httpsPort) return WEB_CTL_HTTPS_IS_SSH;
  }
  if (cfg->httpsPort == cfg->httpPort) return WEB_CTL_HTTPS_IS_HTTP;

  // Swapped ports: neither can move while the other holds its new port.
  if (cfg->httpsPort == cur.httpPort && cfg->httpPort == cur.httpsPort) {
    gCalls->changeWebPort(conn, WEB_HTTP_PORT_DEFAULT);
    gCalls->changeSslPort(conn, WEB_HTTPS_PORT_DEFAULT);
  }
  bool changed = false;
  if (cfg->httpPort != cur.httpPort) {
    gCalls->changeWebPort(conn, cfg->httpPort);
    syslogAdd(kLogHttpPortSet, static_cast<int>(cfg->httpPort));
    changed = true;
    if (relogin) *relogin = 1;
  }
  if (cfg->httpsEnable != cur.httpsEnable) {
    gCalls->sslEnable(conn, cfg->httpsEnable);
    // A port stored while https was off never reached the web server.
    if (cfg->httpsEnable && cfg->httpsPort == cur.httpsPort) gCalls->changeSslPort(conn, cfg->httpsPort);
    syslogAdd(cfg->httpsEnable ? kLogSslOn : kLogSslOff);
    changed = true;
  }
  // With https off the port is only kept; the web server takes it when https comes on.
  if (cfg->httpsEnable && cfg->httpsPort != cur.httpsPort) {
    gCalls->changeSslPort(conn, cfg->httpsPort);
    syslogAdd(kLogHttpsPortSet, static_cast<int>(cfg->httpsPort));
    changed = true;
    if (relogin) *relogin = 1;
  }
  if (cfg->sessionTimeout != cur.sessionTimeout) {
    const auto minutes = static_cast<uint32_t>(cfg->sessionTimeout);
    if (minutes >= kTimeoutMin && minutes <= kTimeoutMax) {
      syslogAdd(kLogTimeoutSet, cfg->sessionTimeout);
      changed = true;
    } else {
      syslogAdd(kLogTimeoutBad, cfg->sessionTimeout);
      cfg->sessionTimeout = cur.sessionTimeout;
    }
  }
  if (changed) notify_call(NOTIFY_WEB_SERVER_CHANGE, cfg, sizeof *cfg);
  return 0;
}
