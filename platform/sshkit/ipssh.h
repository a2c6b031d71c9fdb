// The SSH server kit: life cycle of its daemon "ipsshd", the start table of
// its variables, the key helpers, and the callbacks it calls in the glue.
// A stand-in on libssh (server side): SSH-2 only, RSA host key, terminal
// service only (no forwarding, exec or subsystems, whatever the variables say).
#pragma once

#include <openssl/evp.h>
#include <openssl/types.h>

#include "platform/sshkit/ipcom.h"

extern "C" {

struct Ipssh_sysvar {
  const char* name;
  const char* value;
};
// The kit's start values, loaded by ipssh_configure; ends with {nullptr, nullptr}.
extern const Ipssh_sysvar ipssh_conf_sysvar[];

enum Ipssh_state : int { IPSSH_STATE_STOPPED = 0, IPSSH_STATE_RUNNING = 1, IPSSH_STATE_FAILED = 2 };

int ipssh_create();
int ipcom_init();
int ipssh_configure();
// The daemon's entry (for ipcom_proc_acreate): binds, then serves until the process ends.
void ipssh();
int ipssh_daemon_state();
// Ends every session and waits (bounded) until they are gone.
int ipssh_stop_all_spawns();
// The daemon re-reads its variables; a new address or port moves the listener.
int ipssh_reconfigure();

// [u32 big-endian length][RFC 4253 public-key blob] from the buffer's start to a key, or nullptr.
EVP_PKEY* ipssh_buffer_get_pub_key(Ipcom_buffer* buf);
// 1 when both keys are present and equal, else 0.
int ipssh_evp_pkey_cmp(const EVP_PKEY* a, const EVP_PKEY* b);

// ---- called by the kit, given by the glue ----
int ipssh_validate_userid_pw_cb(const char* user, const char* pw, int* uid);
int ipssh_validate_pubkey_cb(const char* user, EVP_PKEY* key, int* uid);
RSA* ipssh_validate_rsa_pubkey_v1_cb(const char* user, const BIGNUM* modulus, int* uid);
int ipssh_sock_shell_start_cb(int* fd, int client_sock);

}  // extern "C"
