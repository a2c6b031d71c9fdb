// The adoption check's chain with any "auth", "hash" and "sign" texts:
// base64 decoding, the signature over the hash, the hash of auth and the
// public decrypt, against a key pair made when the target starts. No crash,
// no leak, and nothing that was not signed passes.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keltocs/zor_crypto.h"
#include "keltocs/zor_log.h"

namespace {

EVP_PKEY* g_key = [] {
  zor_log_init("/tmp/fuzz_zor_sign.log");
  EVP_PKEY* pair = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
  unsigned char* der = nullptr;
  // Only the public half goes on, as the access point holds it.
  const int len = i2d_PUBKEY(pair, &der);
  const unsigned char* p = der;
  EVP_PKEY* pub = len > 0 ? d2i_PUBKEY(nullptr, &p, len) : nullptr;
  OPENSSL_free(der);
  EVP_PKEY_free(pair);
  if (!pub) abort();
  return pub;
}();

// Splits at the first two NUL bytes.
bool field(const uint8_t*& data, size_t& size, std::string& out) {
  const void* nul = memchr(data, 0, size);
  const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  out.assign(reinterpret_cast<const char*>(data), n);
  data += nul ? n + 1 : n;
  size -= nul ? n + 1 : n;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string auth, hash, sign;
  field(data, size, auth);
  field(data, size, hash);
  field(data, size, sign);
  unsigned char a[256], h[64], s[256], cred[256];
  const int an = ZOR_base64(auth.data(), static_cast<int>(auth.size()), a, sizeof a, 0);
  const int hn = ZOR_base64(hash.data(), static_cast<int>(hash.size()), h, sizeof h, 0);
  const int sn = ZOR_base64(sign.data(), static_cast<int>(sign.size()), s, sizeof s, 0);
  // The adoption check takes exactly 128, 20 and 128 bytes.
  if (an != 128 || hn != 20 || sn != 128) return 0;
  const bool signedOk = ZOR_verify_rsa_sign(g_key, kZorHashSha1, h, 20, s, 128) == 0;
  const bool hashOk = ZOR_verify_hash(a, 128, kZorHashSha1, h, 20) == 0;
  const int cn = ZOR_rsa_public_decrypt(g_key, a, 128, cred);
  if (cn > 117) abort();
  // Without the private key no input can carry a valid signature.
  if (signedOk) abort();
  (void)hashOk;
  return 0;
}
