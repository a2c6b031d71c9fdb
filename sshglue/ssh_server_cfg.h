// The SSH settings record and the key-flag bits shared by core and the SSH
// server library: the library reads core's record through a pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/types.h>

struct SshServerCfg {
  int32_t serverEnable, v1Enable, v2Enable, idleTimeout, maxClients, port;
};
static_assert(sizeof(SshServerCfg) == 24);

constexpr size_t SSH_KEY_TEXT_MAX = 4096;
enum : int32_t {
  SSH_KEY_NO_V1 = 1 << 0,
  SSH_KEY_NO_V2 = 1 << 1,
  SSH_KEY_IN_MEMORY = 1 << 3,
};
