// The system's code inside the SSH server library: core's settings to the
// kit's variables, the kit's start and the wait for it, the login callbacks
// against core's accounts and keys, and the shell's loopback connection.
#pragma once

#include <cstdint>

#include "sshglue/ssh_server_cfg.h"

extern "C" {

// ---- what core exports for the library (bound by name at load time) ----
int swSshLogin(const char* name, const char* password);
int swSshCheckUser(const char* name);
extern char gSwSshKeyV1[SSH_KEY_TEXT_MAX];
extern char gSwSshKeyV2[SSH_KEY_TEXT_MAX];
extern int32_t gSshKeyFileFlag;

// ---- what the library offers core ----
struct SshAddrInfo {
  uint32_t lock;
  char address[64];
};
static_assert(sizeof(SshAddrInfo) == 68);
extern SshAddrInfo gSshAddrInfo;

int ipssh_usrconf_init(const SshServerCfg* cfg);
int ipssh_start();
void ipssh_init_finished();
int ipssh_config_set(const SshServerCfg* cfg);
int ipssh_get_addrinfo(char* buf);
int ipssh_get_string_by_line(char* target, int maximum, const char* source);
int ipssh_validate_pubkey_ssh2(const char* user, EVP_PKEY* key, int* uid);
int ipssh_set_addrinfo(int client_sock);

// Tests point the fallback key files elsewhere; nullptr restores the device's folder.
void ipssh_glue_set_fallback_dir(const char* dir);

}  // extern "C"

enum : int {
  IPSSH_OK = 0,
  IPSSH_REFUSED = -1000,
  IPSSH_BAD_ARG = -1060,
  IPSSH_UID_PASSWORD = 4711,
  IPSSH_UID_KEY_V2 = 4712,
  IPSSH_UID_KEY_V1 = 4713,
};
