// Password crypto of the platform: the MD5 of a text, and the reversible
// "password 7" form: AES-128-ECB with PKCS#7 padding under the product
// profile's key, carried as 32 or 64 upper-case hex digits.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t AES_PWD_TEXT_MAX = 31;   // longest text the form takes
constexpr size_t AES_PWD_CIPHER_MAX = 32;  // its ciphertext: 16 or 32 bytes
constexpr size_t AES_PWD_HEX_MAX = 2 * AES_PWD_CIPHER_MAX;

// MD5 of `len` bytes of `data` into `digest`; 0, or -1 for a missing argument.
int md5_calc(uint8_t digest[16], const void* data, size_t len);

// Ciphertext of a text of 1 to 31 characters: 16 bytes for 1-15, 32 for 16-31.
// 0 with `*outLen` set; -1 (nothing written) for a text of another length, a
// room below the ciphertext or when the profile holds no valid key.
int swAesEncrypt(const char* text, size_t textLen, uint8_t* out, size_t outRoom, uint32_t* outLen);
// The text of a ciphertext (16 or 32 bytes) as upper-case hex in `out`
// (room for 2 * len + 1); 0, or -1.
int ConvertAesHexToStr(const uint8_t* cipher, uint32_t len, char* out, size_t outSize);
// The ciphertext of a "password 7" text that AesStrValid accepts; 0 with
// `*outLen` set, or -1.
int ConvertAesStrToHex(const char* text, uint8_t* out, size_t outRoom, uint32_t* outLen);
// 1 when `text` is 32 or 64 upper-case hex digits whose bytes decrypt under
// the key with valid padding, else 0.
int AesStrValid(const char* text);
