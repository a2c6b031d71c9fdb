// The device's https certificate: an EC key and a self-signed certificate
// made at the first start and kept in a folder of the flash (key 0600).
#pragma once

#include <string>

#include <openssl/ssl.h>

inline constexpr const char* WEB_TLS_DIR = "/mnt/rwfs/data/ssl";

// A server context with the key and certificate of `dir`, made there when
// missing or unreadable; null with `error`. The caller frees it.
SSL_CTX* webTlsContext(const std::string& dir, const std::string& commonName, std::string& error);
