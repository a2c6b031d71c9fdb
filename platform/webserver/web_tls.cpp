/*
 * Builds the TLS server context from a key and certificate kept in a folder. It first tries to
 * load the pair. If that fails for whatever reason, it makes a new self-signed pair in memory,
 * writes both files and loads them back from disk, so a first start and a later one end on the
 * same path. OpenSSL objects are held by owning pointers, so an early return frees them.
 */
#include "platform/webserver/web_tls.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "platform/rt/helpers.h"

namespace {

struct Free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(X509* x) const { X509_free(x); }
  void operator()(BIO* b) const { BIO_free(b); }
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// 20 * 365 * 86400 = 630720000 seconds, leap days not counted; this still fits a 32-bit long.
constexpr long kValidSeconds = 20L * 365 * 24 * 3600;

// The bytes belong to the BIO, so they are copied out before it is freed; an empty BIO gives an
// empty string.
std::string pemText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// Null on failure. The key is only borrowed: the certificate takes its public half and is signed
// with its private half.
Owned<X509> selfSigned(EVP_PKEY* key, const std::string& commonName) {
  Owned<X509> x(X509_new());
  unsigned char serial[8];
  if (!x || RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7f;  // a positive number
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // The number is written into the certificate's own serial field. Version 2 means X.509 v3, as
  // the count starts at 0.
  const bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get())) && X509_set_version(x.get(), 2) &&
                  X509_gmtime_adj(X509_getm_notBefore(x.get()), 0) &&
                  X509_gmtime_adj(X509_getm_notAfter(x.get()), kValidSeconds) && X509_set_pubkey(x.get(), key);
  BN_free(bn);
  X509_NAME* name = X509_get_subject_name(x.get());
  // Issuer equals subject, which makes it self-issued. Signing comes last because the signature
  // covers all the fields set before.
  if (!ok || !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) ||
      !X509_set_issuer_name(x.get(), name) || !X509_sign(x.get(), key, EVP_sha256()))
    return nullptr;
  return x;
}

// Makes a new key and certificate in `dir`; false with `error`.
bool makeFiles(const std::string& dir, const std::string& commonName, std::string& error) {
  ::mkdir(dir.c_str(), 0700);
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  Owned<X509> cert = key ? selfSigned(key.get(), commonName) : nullptr;
  Owned<BIO> keyPem(BIO_new(BIO_s_mem())), certPem(BIO_new(BIO_s_mem()));
  if (!cert || !keyPem || !certPem || !PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_X509(certPem.get(), cert.get())) {
    error = "cannot make a key and certificate";
    return false;
  }
  // The certificate last: a key without its certificate is made again.
  if (!replaceFileAtomic((dir + "/server.key").c_str(), pemText(keyPem.get())) ||
      !replaceFileAtomic((dir + "/server.crt").c_str(), pemText(certPem.get()))) {
    error = "cannot write the key and certificate in " + dir;
    return false;
  }
  return true;
}

// False also when both files parse but do not belong together, as after a write that replaced only
// the key.
bool loadFiles(SSL_CTX* ctx, const std::string& dir) {
  return SSL_CTX_use_certificate_file(ctx, (dir + "/server.crt").c_str(), SSL_FILETYPE_PEM) == 1 &&
         SSL_CTX_use_PrivateKey_file(ctx, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM) == 1 &&
         SSL_CTX_check_private_key(ctx) == 1;
}

}  // namespace

SSL_CTX* webTlsContext(const std::string& dir, const std::string& commonName, std::string& error) {
  Owned<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
    error = "no TLS context";
    return nullptr;
  }
  // httplib writes what it can and comes back with the rest.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A failed load replaces both files, so clients then see a different certificate.
  if (!loadFiles(ctx.get(), dir)) {
    if (!makeFiles(dir, commonName, error)) return nullptr;
    if (!loadFiles(ctx.get(), dir)) {
      error = "cannot load the key and certificate of " + dir;
      return nullptr;
    }
  }
  return ctx.release();
}
