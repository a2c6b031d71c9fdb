// Keys of the kit: the host key file, SSH public-key blobs (RFC 4253) as
// OpenSSL keys, and their comparison.
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/sshkit/ipssh.h"
#include "platform/sshkit/sshkit_priv.h"

namespace {

// A bounded reader of the blob's strings and mpints.
struct BlobReader {
  // Moves together with left, which counts the bytes from here to the end of the blob.
  const uint8_t* p;
  size_t left;
  // Takes one field, a big-endian length and its bytes: 00 00 00 07 and "ssh-rsa" advance by 11.
  // The view points into the blob and is valid only as long as it. On failure the position does
  // not move.
  bool next(std::string_view& out) {
    if (left < 4) return false;
    const uint32_t n = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    // Subtracting from left, known to be at least 4, cannot wrap, whereas n + 4 could.
    if (n > left - 4) return false;
    out = {reinterpret_cast<const char*>(p + 4), n};
    p += 4 + n;
    left -= 4 + n;
    return true;
  }
  // The caller owns the number. A value whose top bit is set needs a leading 00 byte to count as
  // positive; an empty field, which is how zero is written, is refused too.
  BIGNUM* mpint() {
    std::string_view v;
    if (!next(v) || v.empty() || (static_cast<uint8_t>(v[0]) & 0x80)) return nullptr;  // no negatives
    return BN_bin2bn(reinterpret_cast<const uint8_t*>(v.data()), static_cast<int>(v.size()), nullptr);
  }
};

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Builds a public key from named numbers; the caller owns it. Every outcome after the builder
// exists reaches the same frees, which accept null.
EVP_PKEY* fromParams(const char* type, std::initializer_list<std::pair<const char*, const BIGNUM*>> nums) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  if (!bld) return nullptr;
  bool ok = true;
  // Once ok is false nothing more is pushed. The builder refers to the numbers until the
  // parameters are made, so the caller keeps them alive through this call.
  for (const auto& [name, bn] : nums) ok = ok && bn && OSSL_PARAM_BLD_push_BN(bld, name, bn);
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(bld) : nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_CTX* ctx = params ? EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr) : nullptr) {
    if (EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
      key = nullptr;
    EVP_PKEY_CTX_free(ctx);
  }
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return key;
}

EVP_PKEY* keyFromBlob(const uint8_t* blob, size_t len) {
  BlobReader r{blob, len};
  std::string_view type;
  if (!r.next(type)) return nullptr;
  if (type == "ssh-rsa") {
    // Declarators are initialised left to right, so this reads the exponent before the modulus,
    // the order in the blob. Swapping them would swap the numbers.
    Bn e(r.mpint()), n(r.mpint());
    // Bytes left after the last number make the blob invalid.
    if (!e || !n || r.left != 0) return nullptr;
    return fromParams("RSA", {{OSSL_PKEY_PARAM_RSA_N, n.get()}, {OSSL_PKEY_PARAM_RSA_E, e.get()}});
  }
  if (type == "ssh-dss") {
    Bn p(r.mpint()), q(r.mpint()), g(r.mpint()), y(r.mpint());
    if (!p || !q || !g || !y || r.left != 0) return nullptr;
    return fromParams("DSA", {{OSSL_PKEY_PARAM_FFC_P, p.get()},
                              {OSSL_PKEY_PARAM_FFC_Q, q.get()},
                              {OSSL_PKEY_PARAM_FFC_G, g.get()},
                              {OSSL_PKEY_PARAM_PUB_KEY, y.get()}});
  }
  return nullptr;
}

// Writes to a temporary name beside the target and renames it, so a reader of the path finds the
// former state or the whole file.
bool writeNew(const std::string& path, const char* data, size_t len) {
  const std::string tmp = path + ".tmp";
  // A leftover from an interrupted run would make O_EXCL fail.
  unlink(tmp.c_str());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t off = 0; ok && off < len;) {
    const ssize_t n = write(fd, data + off, len - off);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) off += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a power loss could leave the final name on
  // an incomplete file.
  ok = ok && fsync(fd) == 0;
  // close stands first so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

namespace sshkit {

bool ensureHostKey(const std::string& path) {
  if (path.empty()) return false;
  struct stat sb{};
  // An existing regular file is accepted without reading it; anything else at the path is a
  // failure, and nothing is replaced.
  if (stat(path.c_str(), &sb) == 0) return S_ISREG(sb.st_mode);
  EVP_PKEY* key = EVP_RSA_gen(3072);
  BIO* mem = key ? BIO_new(BIO_s_mem()) : nullptr;
  bool ok = mem && PEM_write_bio_PrivateKey(mem, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  char* data = nullptr;
  const long len = ok ? BIO_get_mem_data(mem, &data) : 0;
  ok = ok && len > 0 && writeNew(path, data, static_cast<size_t>(len));
  // data points into the BIO's own buffer, so the private key must be wiped before BIO_free.
  if (data) OPENSSL_cleanse(data, static_cast<size_t>(len));
  BIO_free(mem);
  EVP_PKEY_free(key);
  return ok;
}

ssh_key loadHostKey(const std::string& path) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) return nullptr;
  return key;
}

// Decodes the exported text behind a 4-byte length, the form ipssh_buffer_get_pub_key reads. The
// caller owns the result.
EVP_PKEY* evpFromSshKey(ssh_key key) {
  // libssh gives the blob only as base64.
  char* b64 = nullptr;
  if (!key || ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK) return nullptr;
  const size_t textLen = std::strlen(b64);
  EVP_PKEY* out = nullptr;
  // Four characters give three bytes, plus 4 for the length. Text that is not in whole groups gets
  // no buffer and so no key.
  Ipcom_buffer* buf = textLen % 4 == 0 ? ipcom_buffer_new(textLen / 4 * 3 + 4) : nullptr;
  if (buf) {
    uint8_t* p = ipcom_buffer_end_ptr(buf);
    const int n = EVP_DecodeBlock(p + 4, reinterpret_cast<const uint8_t*>(b64), static_cast<int>(textLen));
    // The decoder counts padding as bytes: "AAA=" gives 3, less 1 pad is 2. Without this the extra
    // zeros would count as trailing bytes and keyFromBlob would refuse the key.
    size_t pad = 0;
    while (pad < 2 && textLen > pad && b64[textLen - 1 - pad] == '=') ++pad;
    if (n > 0 && static_cast<size_t>(n) >= pad) {
      const size_t len = static_cast<size_t>(n) - pad;
      p[0] = static_cast<uint8_t>(len >> 24);
      p[1] = static_cast<uint8_t>(len >> 16);
      p[2] = static_cast<uint8_t>(len >> 8);
      p[3] = static_cast<uint8_t>(len);
      // Marks the bytes as written; the parser sees an empty buffer otherwise.
      ipcom_buffer_decr_cap(buf, len + 4);
      out = ipssh_buffer_get_pub_key(buf);
    }
    ipcom_buffer_free(buf);
  }
  ssh_string_free_char(b64);
  return out;
}

bool writeAllNoSignal(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
    // send works on sockets only; other descriptors take this way.
    if (n < 0 && errno == ENOTSOCK) n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, so the loop cannot spin without progress.
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace sshkit

extern "C" {

EVP_PKEY* ipssh_buffer_get_pub_key(Ipcom_buffer* buf) {
  if (!buf || buf->len < 4) return nullptr;
  const uint8_t* p = buf->data;
  const uint32_t n = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  // Bytes beyond the stated length are ignored; a length beyond the written bytes is refused.
  if (n > buf->len - 4) return nullptr;
  return keyFromBlob(p + 4, n);
}

// EVP_PKEY_eq can return negative values, for example for different key types, so only 1 means
// equal.
int ipssh_evp_pkey_cmp(const EVP_PKEY* a, const EVP_PKEY* b) { return a && b && EVP_PKEY_eq(a, b) == 1 ? 1 : 0; }

}  // extern "C"
