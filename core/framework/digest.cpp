/*
 * Computes MD5 through OpenSSL's EVP interface, either streamed through a context or in one call
 * over a list of buffers. The one-call functions share md5Buffers, which runs init, update and
 * final on a local context, and the keyed form is built from two such digests. The void functions
 * report a failure as an all-zero digest and a line on stderr, the others through their result.
 */
#include "core/framework/digest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstring>

// EVP_MD_CTX_free accepts null, so a context never initialised, or already finished, needs no
// check.
md5Context::~md5Context() { EVP_MD_CTX_free(evp); }

// A call in the middle of a stream keeps the allocated state but drops the data fed so far. On
// failure the state is freed and set to null, so later updates return -1.
int md5Init(md5Context* ctx) {
  if (!ctx) return -1;
  if (!ctx->evp) ctx->evp = EVP_MD_CTX_new();
  if (!ctx->evp || EVP_DigestInit_ex(ctx->evp, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx->evp);
    ctx->evp = nullptr;
    return -1;
  }
  return 0;
}

int md5Update(md5Context* ctx, const void* data, size_t len) {
  if (!ctx || !ctx->evp || (!data && len)) return -1;
  // Lets an empty buffer with a null pointer count as success without reaching OpenSSL.
  if (len == 0) return 0;
  return EVP_DigestUpdate(ctx->evp, data, len) == 1 ? 0 : -1;
}

int md5Final(md5Context* ctx, uint8_t digest[MD5_DIGEST_LEN]) {
  if (!ctx || !ctx->evp || !digest) return -1;
  unsigned int outLen = 0;
  const int ok = EVP_DigestFinal_ex(ctx->evp, digest, &outLen);
  // Freed whether or not the digest succeeded, so a second md5Final without a new md5Init returns
  // -1.
  EVP_MD_CTX_free(ctx->evp);
  ctx->evp = nullptr;
  return ok == 1 && outLen == MD5_DIGEST_LEN ? 0 : -1;
}

namespace {

// Digest of the buffers one after the other; false when the digest could not run.
bool md5Buffers(size_t n, const uint8_t* const addr[], const size_t len[], uint8_t digest[MD5_DIGEST_LEN]) {
  md5Context ctx;
  if (md5Init(&ctx) != 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if (md5Update(&ctx, addr[i], len[i]) != 0) return false;
  }
  return md5Final(&ctx, digest) == 0;
}

void md5OrZero(size_t n, const uint8_t* const addr[], const size_t len[], uint8_t digest[MD5_DIGEST_LEN]) {
  if (!digest) return;
  if (!md5Buffers(n, addr, len, digest)) {
    // A zero digest never matches a real one by accident of the caller.
    std::memset(digest, 0, MD5_DIGEST_LEN);
    std::fprintf(stderr, "[md5] digest failed\n");
  }
}

}  // namespace

void md5Calc(uint8_t digest[MD5_DIGEST_LEN], const void* data, size_t len) {
  const uint8_t* addr[] = {static_cast<const uint8_t*>(data)};
  md5OrZero(1, addr, &len, digest);
}

int md5Verify(const uint8_t digest[MD5_DIGEST_LEN], const void* data, size_t len) {
  if (!digest) return 0;
  std::array<uint8_t, MD5_DIGEST_LEN> own{};
  const uint8_t* addr[] = {static_cast<const uint8_t*>(data)};
  // Calls md5Buffers rather than md5OrZero, so a digest that failed to run gives 0 and is never
  // compared as zeros.
  if (!md5Buffers(1, addr, &len, own.data())) return 0;
  return std::memcmp(own.data(), digest, MD5_DIGEST_LEN) == 0 ? 1 : 0;
}

void md5Vector(size_t n, const uint8_t* const addr[], const size_t len[], uint8_t digest[MD5_DIGEST_LEN]) {
  md5OrZero(n, addr, len, digest);
}

void hmacMd5Vector(const uint8_t* key, size_t keyLen, size_t n, const uint8_t* const addr[], const size_t len[],
                   uint8_t mac[MD5_DIGEST_LEN]) {
  constexpr size_t kBlock = 64;
  if (n > HMAC_MD5_MAX_BUFFERS || !mac || (!key && keyLen)) return;

  // Declared outside the `if` because `key` may point into it until both pads are built. A 70-byte
  // key is replaced by its 16-byte digest; one of exactly 64 bytes is used as it is.
  std::array<uint8_t, MD5_DIGEST_LEN> shortKey{};
  if (keyLen > kBlock) {
    md5Calc(shortKey.data(), key, keyLen);
    key = shortKey.data();
    keyLen = shortKey.size();
  }

  // The key padded with zeros to one block, each byte XOR `x`.
  auto keyBlock = [&](uint8_t x) {
    std::array<uint8_t, kBlock> pad{};
    // keyLen is at most 64 here, so the copy fits the block. With a 16-byte key, bytes 16 to 63
    // hold just `x`.
    if (keyLen) std::memcpy(pad.data(), key, keyLen);
    for (auto& b : pad) b ^= x;
    return pad;
  };

  const auto innerPad = keyBlock(0x36);
  // One slot more than the buffer limit, for the pad in front: five buffers fill all six entries.
  const uint8_t* inAddr[HMAC_MD5_MAX_BUFFERS + 1] = {innerPad.data()};
  size_t inLen[HMAC_MD5_MAX_BUFFERS + 1] = {kBlock};
  for (size_t i = 0; i < n; ++i) {
    inAddr[i + 1] = addr[i];
    inLen[i + 1] = len[i];
  }
  std::array<uint8_t, MD5_DIGEST_LEN> inner{};
  md5OrZero(n + 1, inAddr, inLen, inner.data());

  const auto outerPad = keyBlock(0x5c);
  const uint8_t* outAddr[] = {outerPad.data(), inner.data()};
  const size_t outLen[] = {kBlock, inner.size()};
  // The outer message is always 64 + 16 = 80 bytes, whatever the length of the data.
  md5OrZero(2, outAddr, outLen, mac);
}
