// The firmware key: an RSA-1024 public key kept as a 148-byte blob whose
// base64 text (200 characters) sits in the product information, and the
// signature scheme images are checked with (PKCS#1 v1.5 over an MD5 digest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_pkey_st;

inline constexpr size_t RSA_BLOB_LEN = 148;
inline constexpr size_t RSA_BLOB_TEXT_LEN = 200;
inline constexpr size_t RSA_SIGNATURE_LEN = 128;

// 0 when `sig` is the signature of `digest` under the key of `keyText`
// (`keyLen` characters of base64 blob); -1 for a bad key, a bad signature or
// wrong lengths.
int rsaVerifySignByBase64EncodePublicKeyBlob(const char* keyText, size_t keyLen, const uint8_t* digest,
                                             size_t digestLen, const uint8_t* sig, size_t sigLen);

// The base64 blob text of an RSA-1024 key's public half; "" for another key.
std::string rsaPublicKeyBlobText(const evp_pkey_st* key);
