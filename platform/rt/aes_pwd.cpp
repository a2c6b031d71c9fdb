/*
 * Encrypts short passwords to AES-128-ECB ciphertext, converts that ciphertext to and from hex
 * text, and computes MD5 digests. Both cipher directions go through runCipher, which fetches the
 * profile's key itself, so a missing or malformed key makes encryption and validation fail alike.
 * Incoming hex text is checked first for its form by parseHex and then by a trial decryption,
 * whose plaintext is wiped and never handed to the caller.
 */
#include "platform/rt/aes_pwd.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/rt/profile.h"

namespace {

using Key = std::array<uint8_t, 16>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not the form this platform writes
}

// The key is read at every use: a profile reloaded by a test takes effect.
std::optional<Key> profileKey() {
  const char* text = getAesPwdKey();
  if (!text || std::strlen(text) != 32) return std::nullopt;
  Key k{};
  for (size_t i = 0; i < k.size(); ++i) {
    const int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // High digit first: "4F" gives 4 << 4 | 15 = 79.
    k[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return k;
}

// One whole ECB run; gives the output length or -1.
int runCipher(bool encrypt, const uint8_t* in, size_t len, uint8_t* out) {
  const auto key = profileKey();
  if (!key) return -1;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  // Padding stays at the EVP default, on: encrypting 16 bytes writes 16 in the update and a
  // further 16 in the final call. When decrypting, the final call is what rejects bad padding.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key->data(), nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(len)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + n, &tail) != 1) {
    // A failed run may have left partial plaintext in `out`. The wipe covers len + 16 bytes, so
    // every caller must provide that much room.
    OPENSSL_cleanse(out, len + 16);
    return -1;
  }
  return n + tail;
}

// Hex text to bytes: exactly 32 or 64 upper-case digits.
bool parseHex(const char* text, uint8_t* out, uint32_t* outLen) {
  // The scan stops after 65 characters, so overlong text is refused without looking for its end;
  // null counts as length 0.
  const size_t n = text ? strnlen(text, AES_PWD_HEX_MAX + 1) : 0;
  if (n != 32 && n != 64) return false;
  for (size_t i = 0; i < n / 2; ++i) {
    const int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  *outLen = static_cast<uint32_t>(n / 2);
  return true;
}

// True when the ciphertext decrypts with valid padding to a text of 1 to 31 bytes.
bool decryptsCleanly(const uint8_t* cipher, uint32_t len) {
  uint8_t plain[AES_PWD_CIPHER_MAX + 16];
  const int n = runCipher(false, cipher, len, plain);
  OPENSSL_cleanse(plain, sizeof plain);
  // A lone block of nothing but padding decrypts to length 0 and is refused here, as is the -1 of
  // a failed run.
  return n >= 1 && static_cast<size_t>(n) <= AES_PWD_TEXT_MAX;
}

}  // namespace

int md5_calc(uint8_t digest[16], const void* data, size_t len) {
  if (!digest || (!data && len != 0)) return -1;
  unsigned int n = 0;
  return EVP_Digest(data ? data : "", len, digest, &n, EVP_md5(), nullptr) == 1 && n == 16 ? 0 : -1;
}

int swAesEncrypt(const char* text, size_t textLen, uint8_t* out, size_t outRoom, uint32_t* outLen) {
  if (!text || !out || !outLen || textLen == 0 || textLen > AES_PWD_TEXT_MAX) return -1;
  // Padding adds at least one byte, so a full block grows by another: 15 gives 16, 16 gives 32, 31
  // gives 32.
  const size_t need = (textLen / 16 + 1) * 16;
  if (outRoom < need) return -1;
  uint8_t buf[AES_PWD_CIPHER_MAX + 16];
  const int n = runCipher(true, reinterpret_cast<const uint8_t*>(text), textLen, buf);
  if (n != static_cast<int>(need)) return -1;
  std::memcpy(out, buf, need);
  OPENSSL_cleanse(buf, sizeof buf);
  *outLen = static_cast<uint32_t>(need);
  return 0;
}

int ConvertAesHexToStr(const uint8_t* cipher, uint32_t len, char* out, size_t outSize) {
  if (!cipher || !out || (len != 16 && len != 32) || outSize < 2 * len + 1) return -1;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < len; ++i) {
    out[2 * i] = kDigits[cipher[i] >> 4];
    out[2 * i + 1] = kDigits[cipher[i] & 0xf];
  }
  out[2 * len] = '\0';
  return 0;
}

int ConvertAesStrToHex(const char* text, uint8_t* out, size_t outRoom, uint32_t* outLen) {
  if (!out || !outLen) return -1;
  uint8_t buf[AES_PWD_CIPHER_MAX];
  uint32_t n = 0;
  // The order matters: parseHex sets `n`, which the room check and the decryption then use. `out`
  // and `*outLen` stay untouched on failure.
  if (!parseHex(text, buf, &n) || outRoom < n || !decryptsCleanly(buf, n)) return -1;
  std::memcpy(out, buf, n);
  *outLen = n;
  return 0;
}

int AesStrValid(const char* text) {
  uint8_t buf[AES_PWD_CIPHER_MAX];
  uint32_t n = 0;
  return parseHex(text, buf, &n) && decryptsCleanly(buf, n) ? 1 : 0;
}
