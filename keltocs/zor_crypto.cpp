// RSA, digests and base64 of adoption. RSA-1024, PKCS#1 v1.5 and SHA-1 are
// the controller's, kept for it.
#include "keltocs/zor_crypto.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "keltocs/zor_log.h"
#include "platform/rt/profile.h"

namespace {

// Frees the whole chain, so a BioPtr on the head also owns what was pushed behind it.
struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// The most that is read of the key file; anything beyond it is ignored.
constexpr size_t kPemMax = 16384;

// Any other type gives nullptr, which the callers turn into -1.
const EVP_MD* mdOf(int type) {
  if (type == kZorHashMd5) return EVP_md5();
  if (type == kZorHashSha1) return EVP_sha1();
  return nullptr;
}

// A context on `key` with PKCS#1 v1.5 padding, set up by `init`; nullptr on failure.
PkeyCtxPtr rsaCtx(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*)) {
  // The order matters: padding can be set only once `init` has chosen the operation.
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) return nullptr;
  return ctx;
}

// 128 bytes for a 1024-bit key.
size_t modulusBytes(EVP_PKEY* key) { return static_cast<size_t>(EVP_PKEY_get_size(key)); }

}  // namespace

EVP_PKEY* ZOR_public_key_from_pem(const char* pem, size_t len) {
  EVP_PKEY* key = nullptr;
  // The decoder stores its result through &key. The structure name "type-specific" selects the
  // PKCS#1 form of the key.
  OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", "type-specific", "RSA",
                                                         OSSL_KEYMGMT_SELECT_PUBLIC_KEY, nullptr, nullptr);
  if (!dctx) {
    ZOR_ERR("BIO_new_mem_buf() fail");
    return nullptr;
  }
  auto data = reinterpret_cast<const unsigned char*>(pem);
  size_t left = len;
  // pem is tested first, so the decoder does not run on a null pointer. On failure the key is
  // freed and reset, and the one exit below releases the decoder and returns nullptr.
  if (!pem || OSSL_DECODER_from_data(dctx, &data, &left) != 1 || !key) {
    EVP_PKEY_free(key);
    key = nullptr;
    ZOR_ERR("PEM_read_bio_RSAPublicKey() fail");
  }
  OSSL_DECODER_CTX_free(dctx);
  return key;
}

EVP_PKEY* ZOR_get_public_key() {
  const char* path = getControllerPubkey();
  BioPtr file(path && *path ? BIO_new_file(path, "r") : nullptr);
  if (!file) {
    ZOR_ERR("no controller key in %s", path ? path : "");
    return nullptr;
  }
  std::string pem(kPemMax, '\0');
  const int n = BIO_read(file.get(), pem.data(), static_cast<int>(pem.size()));
  // A failed or empty read passes length 0, so the parser reports the failure and returns nullptr.
  return ZOR_public_key_from_pem(pem.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// Takes the digest and not the message, so the caller hashes first, for instance with
// ZOR_generate_hash and the same type.
int ZOR_verify_rsa_sign(EVP_PKEY* key, int type, const unsigned char* digest, size_t digestLen,
                        const unsigned char* sig, size_t sigLen) {
  if (!key || !digest || !sig) {
    ZOR_ERR("err args.");
    return -1;
  }
  const EVP_MD* md = mdOf(type);
  if (!md) {
    ZOR_ERR("unkown hash type %d.", type);
    return -1;
  }
  PkeyCtxPtr ctx = rsaCtx(key, EVP_PKEY_verify_init);
  // The digest type must be set before the check: with it, the recovered block is compared as a
  // DigestInfo naming that algorithm, and digestLen has to fit it (16 or 20). A wrong signature
  // and an internal error both give -1.
  if (!ctx || EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0 ||
      EVP_PKEY_verify(ctx.get(), sig, sigLen, digest, digestLen) != 1) {
    ZOR_ERR("RSA_verify fail.");
    return -1;
  }
  return 0;
}

// Pushes the data through a digest BIO into a null sink. The return value is the full digest
// length even when less was copied: SHA-1 with an outSize of 16 stores 16 bytes and returns 20.
int ZOR_generate_hash(const void* data, size_t len, int type, unsigned char* out, size_t outSize) {
  if (!data || !out) {
    ZOR_ERR("err args.");
    return -1;
  }
  const EVP_MD* md = mdOf(type);
  if (!md) {
    ZOR_ERR("unkown hash type %d.", type);
    return -1;
  }
  BIO* mdBio = BIO_new(BIO_f_md());
  BIO* sink = BIO_new(BIO_s_null());
  if (!mdBio || !sink) {
    // The two are not linked yet, so each is freed on its own; BIO_free accepts nullptr.
    BIO_free(mdBio);
    BIO_free(sink);
    ZOR_ERR("BIO_new fail.");
    return -1;
  }
  BioPtr chain(BIO_push(mdBio, sink));
  BIO_set_md(mdBio, md);
  const int want = static_cast<int>(len);
  // Empty input skips the write and yields the digest of zero bytes.
  const int wrote = len ? BIO_write(chain.get(), data, want) : 0;
  if (wrote != want) {
    ZOR_ERR("BIO_write fail.ret=%d(want %d)", wrote, want);
    return -1;
  }
  unsigned char digest[64];
  // On a digest BIO this read finishes the hash and returns its length, so it has to follow the
  // last write.
  const int n = BIO_gets(mdBio, reinterpret_cast<char*>(digest), sizeof digest);
  if (n <= 0) {
    ZOR_ERR("get sha1 hash fail.ret=%d", n);
    return -1;
  }
  memcpy(out, digest, std::min(static_cast<size_t>(n), outSize));
  return n;
}

int ZOR_verify_hash(const void* data, size_t len, int type, const unsigned char* expected, size_t expectedLen) {
  unsigned char digest[64];
  const int n = ZOR_generate_hash(data, len, type, digest, sizeof digest);
  // The lengths must agree before memcmp, which keeps the comparison inside the digest: 16
  // expected bytes against SHA-1's 20 give -1.
  if (n < 0 || static_cast<size_t>(n) != expectedLen || !expected) {
    ZOR_ERR("ZOR_generate_hash fail. ret =%d(want %d)", n, static_cast<int>(expectedLen));
    return -1;
  }
  if (memcmp(digest, expected, expectedLen) != 0) {
    ZOR_ERR("hash compare fail.");
    return -1;
  }
  return 0;
}

namespace {

using RsaInit = int (*)(EVP_PKEY_CTX*);
using RsaOp = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

// One PKCS#1 v1.5 operation into out (the modulus size); its length or -1.
int rsaOneShot(EVP_PKEY* key, RsaInit init, RsaOp op, const unsigned char* data, size_t len, unsigned char* out) {
  // Null arguments leave no context and end in the same -1 as a failed set-up.
  PkeyCtxPtr ctx = key && data && out ? rsaCtx(key, init) : nullptr;
  // Goes in as the room in `out` and comes back as the number of bytes written.
  size_t outLen = ctx ? modulusBytes(key) : 0;
  if (!ctx || op(ctx.get(), out, &outLen, data, len) != 1) return -1;
  return static_cast<int>(outLen);
}

}  // namespace

// The padding takes at least 11 bytes, so a 1024-bit key accepts up to 117 bytes of data and
// yields 128.
int ZOR_rsa_public_encrypt(EVP_PKEY* key, const unsigned char* data, size_t len, unsigned char* out) {
  const int n = rsaOneShot(key, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, data, len, out);
  if (n < 0) ZOR_ERR("public encrypt fail.");
  return n;
}

// No digest type is set on the context, so the block's content comes back as it is, without a
// DigestInfo check.
int ZOR_rsa_public_decrypt(EVP_PKEY* key, const unsigned char* data, size_t len, unsigned char* out) {
  const int n = rsaOneShot(key, EVP_PKEY_verify_recover_init, EVP_PKEY_verify_recover, data, len, out);
  if (n < 0) ZOR_ERR("public decrypt fail.");
  return n;
}

// Encoding turns each 48 bytes into a 65-byte line: 100 bytes give 65 + 65 + 9 = 139. Encoding
// empty input returns 0, while decoding it returns -1.
int ZOR_base64(const void* in, int inLen, void* out, int outSize, int encode) {
  if (!in || !out || inLen < 0 || outSize < 0) {
    ZOR_ERR("err args.");
    return -1;
  }
  BIO* b64 = BIO_new(BIO_f_base64());
  if (!b64) {
    ZOR_ERR("create base64Bio fail.");
    return -1;
  }
  BIO* mem = BIO_new(BIO_s_mem());
  if (!mem) {
    BIO_free(b64);
    ZOR_ERR("create memBio fail.");
    return -1;
  }
  if (encode) {
    // The flush after the write is needed: the encoder holds back an incomplete line until then,
    // and its tail and padding would be missing.
    BioPtr chain(BIO_push(b64, mem));
    const int wrote = inLen ? BIO_write(chain.get(), in, inLen) : 0;
    if (wrote != inLen) {
      ZOR_ERR("BIO_write() fail, ret %d(want %d).", wrote, inLen);
      return -1;
    }
    (void)BIO_flush(chain.get());
    // The text belongs to the memory BIO, so it is copied out before the chain is freed on return.
    char* text = nullptr;
    const long n = BIO_get_mem_data(mem, &text);
    if (n > outSize) {
      ZOR_ERR("outl is too small(%d), encrypt outsize is %d.", outSize, static_cast<int>(n));
      return -1;
    }
    memcpy(out, text, static_cast<size_t>(n));
    return static_cast<int>(n);
  }
  // The decoder works by lines: a last line without its line feed gets one.
  const int wrote = inLen ? BIO_write(mem, in, inLen) : 0;
  const bool unterminated = inLen > 0 && static_cast<const char*>(in)[inLen - 1] != '\n';
  // The BIOs are still separate here, so both have to be freed.
  if (wrote != inLen || (unterminated && BIO_write(mem, "\n", 1) != 1)) {
    BIO_free(b64);
    BIO_free(mem);
    ZOR_ERR("BIO_write() fail, ret %d(want %d).", wrote, inLen);
    return -1;
  }
  BioPtr chain(BIO_push(b64, mem));
  auto* dst = static_cast<unsigned char*>(out);
  int got = 0, r = 0;
  while (got < outSize && (r = BIO_read(chain.get(), dst + got, outSize - got)) > 0) got += r;
  unsigned char extra;
  // A full buffer does not show whether the data ended there; one more byte read tells an exact
  // fit from a cut result.
  if (got == outSize && BIO_read(chain.get(), &extra, 1) > 0) {
    ZOR_ERR("outl is too small(%d), decode outsize is more.", outSize);
    return -1;
  }
  // Text that decodes to nothing, be it empty or malformed, counts as a failure.
  if (got <= 0) {
    ZOR_ERR("BIO_read() fail, ret = %d.", r);
    return -1;
  }
  return got;
}
