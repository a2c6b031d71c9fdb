// RSA, digests and base64 of adoption, on OpenSSL 3's EVP interfaces. The
// controller's public key is read from the file the product profile names
// ("controller_pubkey"); no key is built into the program.
#pragma once

#include <openssl/evp.h>

#include <cstddef>

constexpr int kZorHashMd5 = 1;
constexpr int kZorHashSha1 = 2;

// The controller's 1024-bit RSA public key (PKCS#1 "RSA PUBLIC KEY" PEM);
// the caller frees it with EVP_PKEY_free. nullptr, with a log line, when the
// file is missing or does not parse.
EVP_PKEY* ZOR_get_public_key();
// The same from PEM text in memory.
EVP_PKEY* ZOR_public_key_from_pem(const char* pem, size_t len);

// PKCS#1 v1.5 signature over a DigestInfo of `digest` (type 1 MD5, 2 SHA-1): 0 or -1.
int ZOR_verify_rsa_sign(EVP_PKEY* key, int type, const unsigned char* digest, size_t digestLen,
                        const unsigned char* sig, size_t sigLen);
// Digest of `len` bytes; the first min(digest, outSize) bytes go to out.
// The digest length (16 or 20), or -1.
int ZOR_generate_hash(const void* data, size_t len, int type, unsigned char* out, size_t outSize);
// 0 when the digest has exactly expectedLen bytes equal to expected; else -1.
int ZOR_verify_hash(const void* data, size_t len, int type, const unsigned char* expected, size_t expectedLen);
// PKCS#1 v1.5 encryption for the key's holder; out holds the modulus size.
// The ciphertext length, or -1.
int ZOR_rsa_public_encrypt(EVP_PKEY* key, const unsigned char* data, size_t len, unsigned char* out);
// Recovers a PKCS#1 v1.5 type-1 block made with the private key; out holds
// the modulus size. The recovered length, or -1.
int ZOR_rsa_public_decrypt(EVP_PKEY* key, const unsigned char* data, size_t len, unsigned char* out);
// Base64 with 64-character lines each ended by "\n" (encode != 0), or the
// reverse; no NUL is added. The output length, or -1.
int ZOR_base64(const void* in, int inLen, void* out, int outSize, int encode);
