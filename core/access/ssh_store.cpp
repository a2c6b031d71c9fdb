// The SSH settings record under "swSsh mutex lock", its factory values and
// running-configuration lines, and the key store: the authorised key texts
// the SSH server library reads, their files and the flag word.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/access/ssh.h"
#include "core/access/ssh_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"

// Written at start-up and by the key store, read by the library's sessions.
char gSwSshKeyV1[SSH_KEY_TEXT_MAX];
char gSwSshKeyV2[SSH_KEY_TEXT_MAX];
int32_t gSshKeyFileFlag;

namespace {

constexpr const char* kKeyDir = "/morvane/data/";
std::string gKeyDir = kKeyDir;

pal_mutex_t gMutex;
std::once_flag gMutexOnce;
SshServerCfg* gStore;

constexpr int32_t kTimeoutDefault = 120, kClientsDefault = 5, kPortDefault = 22;

char* keyBuffer(int32_t type) { return type == SSH_KEY_V1 ? gSwSshKeyV1 : type == SSH_KEY_V2 ? gSwSshKeyV2 : nullptr; }
int32_t noKeyBit(int32_t type) { return type == SSH_KEY_V1 ? SSH_KEY_NO_V1 : SSH_KEY_NO_V2; }

// Bit 3 is clear exactly when neither key is held.
void recomputeInMemory() {
  if ((gSshKeyFileFlag & (SSH_KEY_NO_V1 | SSH_KEY_NO_V2)) == (SSH_KEY_NO_V1 | SSH_KEY_NO_V2))
    gSshKeyFileFlag &= ~SSH_KEY_IN_MEMORY;
  else
    gSshKeyFileFlag |= SSH_KEY_IN_MEMORY;
}

// 0 loaded or missing; -1 when the file opens but gives nothing.
int loadKey(int32_t type) {
  char* buf = keyBuffer(type);
  const std::string path = sshKeyFilePath(type);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    gSshKeyFileFlag |= noKeyBit(type);
    std::memset(buf, 0, SSH_KEY_TEXT_MAX);
    return 0;
  }
  // One byte more than is kept, to tell a file that does not fit.
  char tmp[SSH_KEY_TEXT_MAX + 1];
  size_t got = 0;
  for (ssize_t n; got < sizeof tmp && (n = read(fd, tmp + got, sizeof tmp - got)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got == 0) return -1;
  std::memset(buf, 0, SSH_KEY_TEXT_MAX);
  if (got >= SSH_KEY_TEXT_MAX) {
    // Cut, it would never match, and the readers take the buffer as text.
    std::printf("ssh: %s holds more than %zu bytes; no key of type %d\r\n", path.c_str(), SSH_KEY_TEXT_MAX - 1,
                type);
    gSshKeyFileFlag |= noKeyBit(type);
    return 0;
  }
  std::memcpy(buf, tmp, got);
  gSshKeyFileFlag &= ~noKeyBit(type);
  return 0;
}

}  // namespace

void sshStoreMutexInit() {
  std::call_once(gMutexOnce, [] { gMutex = pal_mutex_create("swSsh mutex lock"); });
}

void sshSetKeyDir(const char* dir) { gKeyDir = dir ? dir : kKeyDir; }

std::string sshKeyFilePath(int32_t type) {
  if (type == SSH_KEY_V1) return gKeyDir + "ssh1_key.pub";
  if (type == SSH_KEY_V2) return gKeyDir + "ssh2_key.pk2";
  return "";
}

SshServerCfg sshFactory() { return SshServerCfg{0, 1, 1, kTimeoutDefault, kClientsDefault, kPortDefault}; }

bool sshPortValid(int32_t port) { return port == kPortDefault || (port >= 1025 && port <= 65535); }

bool sshCfgValid(const SshServerCfg& c) {
  auto flag = [](int32_t v) { return v == 0 || v == 1; };
  return flag(c.serverEnable) && flag(c.v1Enable) && flag(c.v2Enable) && c.idleTimeout >= 1 &&
         c.idleTimeout <= 120 && c.maxClients >= 1 && c.maxClients <= 5;
}

void ucSsh_setFactory(SshServerCfg* cfg) {
  if (!cfg) return;
  sshStoreMutexInit();
  {
    PalMutexHold hold(gMutex);
    *cfg = sshFactory();
  }
  swSshKeyFilesLoad();
}

int ucSshInit() {
  sshStoreMutexInit();
  if (!gStore) gStore = static_cast<SshServerCfg*>(pal_alloc(sizeof(SshServerCfg), "ssh"));
  if (!gStore) return -1;
  ucSsh_setFactory(gStore);
  return 0;
}

SshServerCfg* ucSsh_getBaseAddr() { return gStore; }

ConfigResultCode swSshConfigGet(SshServerCfg* out) {
  const uint32_t fun = sshEnter(SSH_FUN_CONFIG_GET);
  if (!out || !gStore) return sshFail(fun, SSH_ERR_REFUSED);
  PalMutexHold hold(gMutex);
  *out = *gStore;
  return 0;  // plain 0 here: the web reply's "success" tests for it
}

// Stores what the library accepted; called by swSshConfigSet only.
void sshStorePut(const SshServerCfg& cfg, SshServerCfg* old) {
  PalMutexHold hold(gMutex);
  if (old) *old = *gStore;
  *gStore = cfg;
}

std::vector<std::string> sshConfigLines(const SshServerCfg& c) {
  std::vector<std::string> out;
  if (c.serverEnable == 1) out.emplace_back("ip ssh server ");
  if (c.v1Enable == 0) out.emplace_back("no ip ssh version v1");
  if (c.v2Enable == 0) out.emplace_back("no ip ssh version v2");
  if (c.idleTimeout != kTimeoutDefault) out.push_back("ip ssh timeout " + std::to_string(c.idleTimeout));
  if (c.maxClients != kClientsDefault) out.push_back("ip ssh max-client " + std::to_string(c.maxClients));
  if (c.port != kPortDefault) out.push_back("ip ssh port " + std::to_string(c.port));
  return out;
}

// ---- key store ----

int swSshKeyFilesLoad() {
  int rc = 0;
  for (int32_t type : {SSH_KEY_V1, SSH_KEY_V2}) {
    if (loadKey(type) != 0) {
      rc = -1;  // an empty file: that type and the next keep what they had
      break;
    }
  }
  // Even then bit 3 follows bits 0 and 1: the SSH-1 key may have changed.
  recomputeInMemory();
  return rc;
}

ConfigResultCode swSshKeyGet(const char** text, int32_t* length, int32_t type) {
  const uint32_t fun = sshEnter(SSH_FUN_KEY_GET);
  if (text) *text = "";
  if (length) *length = 0;
  if (!length || !(gSshKeyFileFlag & SSH_KEY_IN_MEMORY) || !keyBuffer(type) || (gSshKeyFileFlag & noKeyBit(type)))
    return sshFail(fun, SSH_ERR_REFUSED);
  const char* buf = keyBuffer(type);
  if (text) *text = buf;
  *length = static_cast<int32_t>(strnlen(buf, SSH_KEY_TEXT_MAX));
  return sshOk(fun);
}

ConfigResultCode swSshKeyCheck(const char* text, int32_t length, int32_t type) {
  const uint32_t fun = sshEnter(SSH_FUN_KEY_CHECK);
  if (!text) return sshFail(fun, SSH_ERR_KEY_TEXT);
  if (!keyBuffer(type)) return sshFail(fun, SSH_ERR_REFUSED);
  if (length < 50 || length > static_cast<int32_t>(SSH_KEY_TEXT_MAX)) return sshFail(fun, SSH_ERR_KEY_TEXT);
  return sshOk(fun);
}

ConfigResultCode swSshKeyWrite(const char* text, int32_t length, int32_t type) {
  const uint32_t fun = sshEnter(SSH_FUN_KEY_WRITE);
  char* buf = keyBuffer(type);
  // The buffer keeps a NUL after the text: the readers take it as text.
  if (!text || length < 0 || !buf || length >= static_cast<int32_t>(SSH_KEY_TEXT_MAX))
    return sshFail(fun, SSH_ERR_REFUSED);
  gSshKeyFileFlag &= ~noKeyBit(type);
  gSshKeyFileFlag |= SSH_KEY_IN_MEMORY;
  std::memset(buf, 0, SSH_KEY_TEXT_MAX);
  std::memcpy(buf, text, static_cast<size_t>(length));
  const std::string path = sshKeyFilePath(type);
  if (!replaceFileAtomic(path.c_str(), std::string_view(text, static_cast<size_t>(length))))
    return sshFail(fun, SSH_ERR_REFUSED);
  return sshOk(fun);
}

ConfigResultCode swSshKeyDelete(int32_t type) {
  const uint32_t fun = sshEnter(SSH_FUN_KEY_DELETE);
  char* buf = keyBuffer(type);
  if (!buf) return sshFail(fun, SSH_ERR_REFUSED);
  if ((gSshKeyFileFlag & noKeyBit(type)) == 0) {
    const std::string path = sshKeyFilePath(type);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return sshFail(fun, SSH_ERR_REFUSED);
    std::memset(buf, 0, SSH_KEY_TEXT_MAX);
    gSshKeyFileFlag |= noKeyBit(type);
  }
  recomputeInMemory();
  return sshOk(fun);
}
