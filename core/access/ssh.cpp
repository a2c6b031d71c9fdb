// The SSH server's start, its settings' checks and apply, and the login
// decisions the SSH server library asks for. Every value is checked before
// the library hears of it; no password ever reaches a line or a log.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <openssl/crypto.h>

#include "core/access/ssh.h"
#include "core/access/ssh_priv.h"
#include "core/access/user.h"
#include "core/access/webserver_ctl.h"
#include "core/system/sys_debug.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"
#include "platform/sshkit/ipssh.h"
#include "sshglue/ipssh_glue.h"

namespace {

constexpr uint32_t kLogInitOk = 0x6a11000b, kLogEnable = 0x6a100001, kLogDisable = 0x6a100002,
                   kLogV1On = 0x6a100003, kLogV1Off = 0x6a100004, kLogV2On = 0x6a100005, kLogV2Off = 0x6a100006,
                   kLogPortBad = 0x3a100010, kLogPortIsHttp = 0x4a100011, kLogPortIsHttps = 0x4a100012;

const SshLibCalls kRealCalls{ipssh_create,      ipcom_init,   ipssh_configure,     ipssh_usrconf_init,
                             ipssh_start,       ipssh_init_finished, ipssh_config_set};
const SshLibCalls* gCalls = &kRealCalls;

// Written by the library's session threads at each login.
std::mutex gLoginMu;
char gLoginUser[SSH_LOGIN_NAME_MAX + 1];

bool debugOn() { return sysDebugIsOn("ssh") != 0; }

void ignoreSignal(int) {}

constexpr const char* kHostKeyDir = "/mnt/rwfs/data/ssh";
std::string gHostKeyDir = kHostKeyDir;

// mkdir -p without a shell; the last folder (the host keys') is 0700.
void makeKeyFolder() {
  for (size_t at = gHostKeyDir.find('/', 1); at != std::string::npos; at = gHostKeyDir.find('/', at + 1))
    mkdir(gHostKeyDir.substr(0, at).c_str(), 0755);
  if (mkdir(gHostKeyDir.c_str(), 0700) != 0 && errno == EEXIST) chmod(gHostKeyDir.c_str(), 0700);
}

// The account as the SSH logins see it: enabled administrators only.
int sshAccount(const char* name, UserAccount& acc) {
  if (!configResultIsSuccess(swUserGetByName(name, &acc))) return SSH_LOGIN_NO_USER;
  if (acc.status != USER_ENABLED || acc.level != USER_LEVEL_ADMIN) return SSH_LOGIN_REFUSED;
  return 0;
}

}  // namespace

void sshSetHostKeyDir(const char* dir) { gHostKeyDir = dir ? dir : kHostKeyDir; }
void sshSetLibCalls(const SshLibCalls* calls) { gCalls = calls ? calls : &kRealCalls; }
const SshLibCalls& sshLib() { return *gCalls; }

int swSshInit() {
  uint32_t include = 0;
  if (getIncludeSsh(&include) != 1 || include != 1) return 0;
  sshStoreMutexInit();
  struct sigaction sa{};
  sa.sa_handler = ignoreSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
  makeKeyFolder();
  if (ucSshInit() != 0) {
    std::printf("swSshInit: no memory for the SSH settings\r\n");
    return -1;
  }
  sshRegisterNames();
  const SshLibCalls& lib = sshLib();
  lib.create();
  lib.comInit();
  lib.configure();
  lib.usrconfInit(ucSsh_getBaseAddr());
  lib.start();
  lib.initFinished();
  syslogAdd(kLogInitOk);
  return 0;
}

ConfigResultCode swSshConfigSet(const SshServerCfg* cfg) {
  const uint32_t fun = sshEnter(SSH_FUN_CONFIG_SET);
  if (!cfg || !sshCfgValid(*cfg) || !ucSsh_getBaseAddr()) return sshFail(fun, SSH_ERR_REFUSED);
  WebServerCtlCfg web{};
  swWebServerCtlGet(&web);
  if (!sshPortValid(cfg->port)) {
    syslogAdd(kLogPortBad);
    return sshFail(fun, SSH_ERR_REFUSED);
  }
  if (cfg->port == web.httpPort) {
    syslogAdd(kLogPortIsHttp);
    return SSH_PORT_IS_HTTP;
  }
  if (cfg->port == web.httpsPort) {
    syslogAdd(kLogPortIsHttps);
    return SSH_PORT_IS_HTTPS;
  }
  if (sshLib().configSet(cfg) != 0) return sshFail(fun, SSH_ERR_REFUSED);
  SshServerCfg old{};
  sshStorePut(*cfg, &old);
  if (old.serverEnable != cfg->serverEnable) syslogAdd(cfg->serverEnable == 1 ? kLogEnable : kLogDisable);
  if (old.v1Enable != cfg->v1Enable) syslogAdd(cfg->v1Enable == 1 ? kLogV1On : kLogV1Off);
  if (old.v2Enable != cfg->v2Enable) syslogAdd(cfg->v2Enable == 1 ? kLogV2On : kLogV2Off);
  if (debugOn())
    std::printf("<SSH>[debug][%s:%d]SSH set, enable:%d, port:%d\r\n", __func__, __LINE__, cfg->serverEnable,
                cfg->port);
  return 0;
}

void swSshSetLoginUser(const char* name) {
  std::lock_guard lk(gLoginMu);
  std::snprintf(gLoginUser, sizeof gLoginUser, "%s", name ? name : "");
}

const char* swSshGetLoginUser() {
  // The buffer itself, as callers expect; a copy taken under the lock is stable.
  static thread_local char copy[SSH_LOGIN_NAME_MAX + 1];
  std::lock_guard lk(gLoginMu);
  std::memcpy(copy, gLoginUser, sizeof copy);
  return copy;
}

extern "C" int swSshLogin(const char* name, const char* password) {
  if (!name || !*name || !password || !*password) return SSH_LOGIN_BAD_ARG;
  if (debugOn()) std::printf("<SSH>[debug][%s:%d]login of user %s\r\n", __func__, __LINE__, name);
  UserAccount acc{};
  int rc = sshAccount(name, acc);
  // Compared by the stored form, in constant time; a ciphertext must also have the stored length.
  if (rc == 0 && !swUserTypedPwdMatches(acc, password)) rc = SSH_LOGIN_REFUSED;
  OPENSSL_cleanse(&acc, sizeof acc);
  if (rc == 0) swSshSetLoginUser(name);
  return rc;
}

extern "C" int swSshCheckUser(const char* name) {
  if (!name || !*name) return SSH_LOGIN_BAD_ARG;
  UserAccount acc{};
  const int rc = sshAccount(name, acc);
  OPENSSL_cleanse(&acc, sizeof acc);
  return rc == 0 ? 0 : SSH_LOGIN_NO_USER;
}
