// Single DES in ECB mode over a zero-padded buffer, the cipher of the factory
// test protocol (station and device must agree on it). Thin over libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t DES_MIN_BLOCK = 8;
constexpr int DES_MIN_ENCRYPT = 1;
constexpr int DES_MIN_DECRYPT = 0;

// `len` bytes of `in`, zero-padded to the next multiple of 8 (0 stays 0), are
// en- or decrypted block by block under the 8-byte key into `out`. `in` is
// never read past `len`, so a short last block needs no room behind it.
// Gives the padded length, or -1 when it exceeds `outRoom` or an argument is
// missing. `in` and `out` may be the same buffer.
int des_min_do(const uint8_t* in, size_t len, uint8_t* out, size_t outRoom, const uint8_t key[8], int direction);
