// Inside the SSH settings module: the SSH server library's calls, replaceable
// so that host tests record them instead of starting a server, and the key
// files' folder, which host tests move.
#pragma once

#include <string>

#include "core/access/ssh.h"
#include "sshglue/ssh_server_cfg.h"

struct SshLibCalls {
  int (*create)();
  int (*comInit)();
  int (*configure)();
  int (*usrconfInit)(const SshServerCfg* cfg);
  int (*start)();
  void (*initFinished)();
  int (*configSet)(const SshServerCfg* cfg);
};
// Null puts the library's own calls back.
void sshSetLibCalls(const SshLibCalls* calls);
const SshLibCalls& sshLib();

// The key file of type 1 or 2 ("" for another type).
std::string sshKeyFilePath(int32_t type);
// Null puts the device's folder (/morvane/data/) back.
void sshSetKeyDir(const char* dir);
// The folder of the library's host keys; null puts /mnt/rwfs/data/ssh back.
void sshSetHostKeyDir(const char* dir);
// Creates the store's mutex once.
void sshStoreMutexInit();
// Copies `cfg` into the store under its mutex; the record it replaces goes to `old`.
void sshStorePut(const SshServerCfg& cfg, SshServerCfg* old);

// Result words of the module; each call first names itself in the module's slot.
inline ConfigResultCode sshOk(uint32_t fun) { return configResultSuccess(CFG_LAYER_APPLY, SSH_MODULE, fun); }
inline ConfigResultCode sshFail(uint32_t fun, uint32_t err) {
  return configResultFailure(CFG_LAYER_APPLY, SSH_MODULE, fun, err);
}
inline uint32_t sshEnter(uint32_t fun) {
  shr_err_fun_id[errFunIdSlot(CFG_LAYER_APPLY, SSH_MODULE)] = fun;
  return fun;
}
