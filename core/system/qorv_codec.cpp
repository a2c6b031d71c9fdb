// Coding of version-2 datagrams: DES-ECB over the zero-padded payload and an
// MD5 digest over the header (digest field zeroed) and the padded payload.
// Shared by the device and the test station; the key never leaves these calls.
#include <cstring>

#include <openssl/crypto.h>

#include "core/framework/digest.h"
#include "core/system/qorv.h"
#include "platform/rt/des_min.h"

namespace {

// The largest payload a coded reply can carry in the buffer.
constexpr size_t kPaddedMax = QORV_V2_PAYLOAD_MAX / DES_MIN_BLOCK * DES_MIN_BLOCK;

void digestOf(const uint8_t* datagram, size_t payloadLen, uint8_t out[MD5_DIGEST_LEN]) {
  md5Calc(out, datagram, QORV_V2_HEADER_LEN + payloadLen);
}

}  // namespace

void qorvKeyOf(const char* account, uint8_t key[8]) {
  if (!account) account = "";
  char twice[2 * QORV_ACCOUNT_MAX + 1] = {};
  const size_t n = strnlen(account, QORV_ACCOUNT_MAX);
  std::memcpy(twice, account, n);
  std::memcpy(twice + n, account, n);
  uint8_t digest[MD5_DIGEST_LEN];
  md5Calc(digest, twice, 2 * n);
  std::memcpy(key, digest, 8);
  OPENSSL_cleanse(twice, sizeof twice);
  OPENSSL_cleanse(digest, sizeof digest);
}

int qorv_deCode(const uint8_t* in, size_t len, uint8_t* out, const uint8_t key[8]) {
  if (!in || !out || !key || len < QORV_V2_HEADER_LEN) return -1;
  std::memcpy(out, in, QORV_V2_HEADER_LEN);
  auto& h = *reinterpret_cast<QorvHeader*>(out);
  const uint32_t payload = qorvGetLength(h);
  if (payload > QORV_V2_PAYLOAD_MAX || payload > len - QORV_V2_HEADER_LEN) return -1;
  const int plain = des_min_do(in + QORV_V2_HEADER_LEN, payload, out + QORV_V2_HEADER_LEN, QORV_V2_PAYLOAD_MAX, key,
                               DES_MIN_DECRYPT);
  if (plain < 0) return -1;
  uint8_t taken[MD5_DIGEST_LEN];
  std::memcpy(taken, h.digest, sizeof taken);
  std::memset(h.digest, 0, sizeof h.digest);
  uint8_t computed[MD5_DIGEST_LEN];
  digestOf(out, static_cast<size_t>(plain), computed);
  if (CRYPTO_memcmp(taken, computed, sizeof taken) != 0) return -1;
  // The padding leaves room behind the payload: des_min_do refused anything longer.
  if (QORV_V2_HEADER_LEN + payload < QORV_BUF_LEN) out[QORV_V2_HEADER_LEN + payload] = 0;
  return 0;
}

int qorv_enCode(uint8_t* reply, uint8_t* out, const uint8_t key[8]) {
  auto& h = *reinterpret_cast<QorvHeader*>(reply);
  std::memset(h.digest, 0, sizeof h.digest);
  size_t payload = qorvGetLength(h);
  // A length field left as a request gave it may not fit: cut to what does.
  if (payload > kPaddedMax) payload = kPaddedMax;
  const size_t padded = (payload + DES_MIN_BLOCK - 1) / DES_MIN_BLOCK * DES_MIN_BLOCK;
  std::memset(reply + QORV_V2_HEADER_LEN + payload, 0, padded - payload);
  qorvSetLength(h, static_cast<uint32_t>(padded));
  digestOf(reply, padded, h.digest);
  std::memcpy(out, reply, QORV_V2_HEADER_LEN);
  const int coded = des_min_do(reply + QORV_V2_HEADER_LEN, padded, out + QORV_V2_HEADER_LEN, QORV_V2_PAYLOAD_MAX, key,
                               DES_MIN_ENCRYPT);
  return coded < 0 ? -1 : static_cast<int>(QORV_V2_HEADER_LEN) + coded;
}
