// libcrypto 3 keeps single DES only in its legacy provider for EVP; the
// block functions still work without it and need no provider at run time.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/rt/des_min.h"

#include <openssl/crypto.h>
#include <openssl/des.h>

#include <cstring>

int des_min_do(const uint8_t* in, size_t len, uint8_t* out, size_t outRoom, const uint8_t key[8], int direction) {
  if ((!in && len) || (!out && len) || !key) return -1;
  const size_t padded = (len + DES_MIN_BLOCK - 1) / DES_MIN_BLOCK * DES_MIN_BLOCK;
  if (padded > outRoom) return -1;
  DES_cblock k;
  std::memcpy(k, key, sizeof k);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  const int enc = direction == DES_MIN_ENCRYPT ? DES_ENCRYPT : DES_DECRYPT;
  for (size_t at = 0; at < padded; at += DES_MIN_BLOCK) {
    DES_cblock block = {};
    std::memcpy(block, in + at, len - at < DES_MIN_BLOCK ? len - at : DES_MIN_BLOCK);
    DES_ecb_encrypt(&block, reinterpret_cast<DES_cblock*>(out + at), &schedule, enc);
  }
  OPENSSL_cleanse(&schedule, sizeof schedule);
  OPENSSL_cleanse(k, sizeof k);
  return static_cast<int>(padded);
}
