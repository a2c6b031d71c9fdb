// MD5 digests and their keyed form, shared by the configuration save, the
// firmware check, the device test protocol and the RADIUS client.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

constexpr size_t MD5_DIGEST_LEN = 16;
// HMAC-MD5 covers at most this many buffers in one call.
constexpr size_t HMAC_MD5_MAX_BUFFERS = 5;

// Running state of one streaming digest: valid from md5Init until md5Final.
// A context dropped without md5Final releases its state on destruction.
struct md5Context {
  evp_md_ctx_st* evp = nullptr;
  md5Context() = default;
  md5Context(const md5Context&) = delete;
  md5Context& operator=(const md5Context&) = delete;
  ~md5Context();
};

// 0 on success, -1 when the digest could not be set up (no memory).
int md5Init(md5Context* ctx);
int md5Update(md5Context* ctx, const void* data, size_t len);
// Writes the digest and releases the state; the context may be initialised again.
int md5Final(md5Context* ctx, uint8_t digest[MD5_DIGEST_LEN]);

void md5Calc(uint8_t digest[MD5_DIGEST_LEN], const void* data, size_t len);
// 1 when the digest of the data equals `digest`, else 0.
int md5Verify(const uint8_t digest[MD5_DIGEST_LEN], const void* data, size_t len);
// The digest of n buffers taken as one message.
void md5Vector(size_t n, const uint8_t* const addr[], const size_t len[], uint8_t digest[MD5_DIGEST_LEN]);
// HMAC-MD5 of n buffers under the key; n above HMAC_MD5_MAX_BUFFERS leaves `mac` untouched.
void hmacMd5Vector(const uint8_t* key, size_t keyLen, size_t n, const uint8_t* const addr[], const size_t len[],
                   uint8_t mac[MD5_DIGEST_LEN]);
