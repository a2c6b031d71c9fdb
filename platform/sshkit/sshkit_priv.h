// Inside the kit: host keys and the libssh-to-OpenSSL key bridge.
#pragma once

#include <libssh/libssh.h>
#include <openssl/evp.h>

#include <cstddef>
#include <string>

namespace sshkit {

// Makes an RSA 3072 host key at `path` (0600, written whole or not at all)
// when there is none; true when a key file is there afterwards.
bool ensureHostKey(const std::string& path);
ssh_key loadHostKey(const std::string& path);
// The OpenSSL form of a client's public key (through its RFC 4253 blob), or nullptr.
EVP_PKEY* evpFromSshKey(ssh_key key);
// Every byte, retrying short writes; never raises SIGPIPE.
bool writeAllNoSignal(int fd, const char* data, size_t len);

}  // namespace sshkit
