// The controller channel's stream filter: an OpenSSL BIO that RC4-encrypts
// what is written and decrypts what is read, in blocks of at most 1024 bytes.
// Frames go through ZOR_BIO_read_until / ZOR_BIO_write_until, which restart
// the keystream at every call, as the controller does.
#pragma once

#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>

constexpr int ZOR_ENCRYPT_CHUNK = 1024;
constexpr size_t kZorKeyLen = 16;

struct ZorRc4 {
  uint32_t x, y;
  uint32_t data[256];
};

// RC4 key schedule over `len` key bytes (1 to 256), and the keystream XOR.
void zor_rc4_set_key(ZorRc4* state, const unsigned char* key, int len);
void zor_rc4(ZorRc4* state, const unsigned char* in, size_t len, unsigned char* out);

struct ZorBioCtx {
  int fd;
  BIO* transport;  // socket BIO without the close flag
  BIO* rbio;
  BIO* wbio;
  ZorRc4 rc4;
  unsigned char* scratch;  // ZOR_ENCRYPT_CHUNK bytes
  unsigned char key[kZorKeyLen];
};

const BIO_METHOD* BIO_s_zor();
// A filter on the connected, non-blocking socket `fd` (never closed by it);
// the first min(keyLen, 16) key bytes count, the rest are zero. nullptr on failure.
BIO* BIO_new_zor(int fd, const unsigned char* key, int keyLen);

int zor_new(BIO* bio);
int zor_free(BIO* bio);
long zor_ctrl(BIO* bio, int cmd, long num, void* ptr);
int zor_puts(BIO* bio, const char* text);
// One block of at most 1024 bytes. A read waits for the socket up to 10 s in
// all; a write sends its encrypted block out whole (up to 10 s) or fails.
int zor_read(BIO* bio, char* out, int len);
int zor_write(BIO* bio, const char* in, int len);

// Exactly n bytes (n > 0) from the start of the keystream; n or -1.
int ZOR_BIO_read_until(BIO* bio, void* buf, int n);
int ZOR_BIO_write_until(BIO* bio, const void* buf, int n);

// Test and bench seam: sees every socket write that moved bytes (kind 'w',
// the count) and every pacing pause (kind 'p', milliseconds). While set, the
// pauses are reported instead of slept. nullptr restores the default.
using ZorBioTrace = void (*)(void* user, char kind, int n);
void zor_bio_set_trace(ZorBioTrace trace, void* user);
