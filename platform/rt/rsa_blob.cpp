/*
 * Turns the base64 text of a fixed 148-byte blob into an OpenSSL RSA public key and back, and
 * checks signatures with a key read that way. Verification parses the key text anew on each call,
 * then gives key, digest and signature to OpenSSL. The encoder writes the same layout, so both
 * directions share the header, magic and offset constants and must change together. Numbers in the
 * blob are little-endian. No state outlives a call.
 */
#include "platform/rt/rsa_blob.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kBits = 1024;
constexpr size_t kModulusLen = kBits / 8;
// Blob header: public-key blob, version 2, reserved, RSA key-exchange algorithm.
constexpr std::array<uint8_t, 8> kHeader{0x06, 0x02, 0x00, 0x00, 0x00, 0xa4, 0x00, 0x00};
constexpr char kMagic[4] = {'R', 'S', 'A', '1'};
// 8 header bytes and 4 magic bytes put the bit count at 12; two 4-byte numbers later the modulus
// runs from 20 to 148.
constexpr size_t kBitsAt = 12, kExpAt = 16, kModAt = 20;
static_assert(kModAt + kModulusLen == RSA_BLOB_LEN);
// Padded base64 length: (148 + 2) / 3 is 50 groups, 50 * 4 is 200 characters.
static_assert((RSA_BLOB_LEN + 2) / 3 * 4 == RSA_BLOB_TEXT_LEN);

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// The top byte is widened before its shift, as 0x80 or more would reach the sign bit of an int.
// Bytes 01 00 01 00 give 65537.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

Owned<EVP_PKEY> keyFromText(const char* text, size_t len) {
  if (!text || len != RSA_BLOB_TEXT_LEN) return nullptr;
  // 150 bytes, two more than the blob, because the decoder also writes the padding's zero bytes.
  uint8_t blob[RSA_BLOB_TEXT_LEN / 4 * 3];
  // EVP_DecodeBlock counts the padding as zero bytes; the blob is the first 148.
  if (EVP_DecodeBlock(blob, reinterpret_cast<const unsigned char*>(text), static_cast<int>(len)) <
      static_cast<int>(RSA_BLOB_LEN))
    return nullptr;
  if (memcmp(blob, kHeader.data(), kHeader.size()) != 0 || memcmp(blob + 8, kMagic, 4) != 0 ||
      le32(blob + kBitsAt) != kBits)
    return nullptr;
  uint8_t modulusBe[kModulusLen];
  // BN_bin2bn wants the most significant byte first, so modulusBe[0] takes blob[147].
  for (size_t i = 0; i < kModulusLen; ++i) modulusBe[i] = blob[kModAt + kModulusLen - 1 - i];
  Owned<BIGNUM> n(BN_bin2bn(modulusBe, kModulusLen, nullptr));
  Owned<BIGNUM> e(BN_new());
  Owned<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  // The builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so both must live that
  // long.
  if (!n || !e || !bld || !BN_set_word(e.get(), le32(blob + kExpAt)) || BN_is_zero(e.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
    return nullptr;
  Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return nullptr;
  return Owned<EVP_PKEY>(key);
}

}  // namespace

int rsaVerifySignByBase64EncodePublicKeyBlob(const char* keyText, size_t keyLen, const uint8_t* digest,
                                             size_t digestLen, const uint8_t* sig, size_t sigLen) {
  if (!digest || digestLen != 16 || !sig || sigLen != RSA_SIGNATURE_LEN) return -1;
  Owned<EVP_PKEY> key = keyFromText(keyText, keyLen);
  if (!key) return -1;
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_md5()) <= 0)
    return -1;
  // A mismatch gives 0 and an error may give a negative value, so only 1 counts as verified.
  return EVP_PKEY_verify(ctx.get(), sig, sigLen, digest, digestLen) == 1 ? 0 : -1;
}

std::string rsaPublicKeyBlobText(const evp_pkey_st* key) {
  BIGNUM* nRaw = nullptr;
  BIGNUM* eRaw = nullptr;
  if (!key || EVP_PKEY_get_bits(key) != static_cast<int>(kBits) ||
      !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &nRaw) ||
      !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &eRaw)) {
    // No Owned holds the numbers yet; the modulus may have been fetched before the exponent
    // failed.
    BN_free(nRaw);
    return "";
  }
  Owned<BIGNUM> n(nRaw), e(eRaw);
  const BN_ULONG exp = BN_get_word(e.get());
  // The blob has just four bytes for the exponent.
  if (exp == 0 || exp > 0xffffffffUL) return "";
  uint8_t blob[RSA_BLOB_LEN];
  memcpy(blob, kHeader.data(), kHeader.size());
  memcpy(blob + 8, kMagic, 4);
  putLe32(blob + kBitsAt, kBits);
  putLe32(blob + kExpAt, static_cast<uint32_t>(exp));
  // Pads a short modulus with zeros to the full 128 bytes.
  if (BN_bn2lebinpad(n.get(), blob + kModAt, kModulusLen) != static_cast<int>(kModulusLen)) return "";
  // EVP_EncodeBlock adds a terminating NUL after the 200 characters.
  char text[RSA_BLOB_TEXT_LEN + 1];
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), blob, RSA_BLOB_LEN);
  return std::string(text, RSA_BLOB_TEXT_LEN);
}
