// What every ctlsim command shares: RC4 units, frames in clear or through
// RC4, and the transcript's JSON lines.
#pragma once

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace ctlwire {

using Bytes = std::vector<unsigned char>;
// An exclusive limit: recvFrame takes texts of 1 to 1048575 bytes. sendFrame does not apply it.
constexpr uint32_t kFrameMax = 1u << 20;  // the access point's packet buffer

// Returns 1 so that a command can end with `return fail(...)` as its exit status.
inline int fail(const char* what) {
  fprintf(stderr, "ctlsim: %s\n", what);
  return 1;
}

// ---- RC4 (OpenSSL's, the legacy provider in a library context of our own) ----

class Rc4 {
 public:
  // Call once per object, with a 16-byte key such as parseKey makes. RC4 lives in the legacy
  // provider; default is loaded too because an explicit load stops OpenSSL from adding it by
  // itself. After a failure the destructor still frees what was made.
  bool init(const Bytes& key) {
    key_ = key;
    lib_ = OSSL_LIB_CTX_new();
    if (!lib_ || !(legacy_ = OSSL_PROVIDER_load(lib_, "legacy")) || !(default_ = OSSL_PROVIDER_load(lib_, "default")))
      return false;
    cipher_ = EVP_CIPHER_fetch(lib_, "RC4", nullptr);
    ctx_ = EVP_CIPHER_CTX_new();
    return cipher_ && ctx_;
  }
  // The reverse of init's order: the cipher objects go before the providers and context they came
  // from.
  ~Rc4() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
    if (default_) OSSL_PROVIDER_unload(default_);
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    OSSL_LIB_CTX_free(lib_);
  }
  // One unit: a fresh keystream over `data`.
  bool unit(Bytes& data) {
    int n = 0;
    // Setting the key again restarts the keystream. RC4 only XORs, so this same call both encrypts
    // and decrypts.
    if (EVP_EncryptInit_ex2(ctx_, cipher_, key_.data(), nullptr, nullptr) != 1) return false;
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(n)) {
      // The step keeps the length within an int. 100000 bytes go as 65536 and 34464, with the
      // keystream running on between them.
      const int step = static_cast<int>(std::min<size_t>(data.size() - at, 1 << 16));
      if (EVP_EncryptUpdate(ctx_, data.data() + at, &n, data.data() + at, step) != 1 || n != step) return false;
    }
    return true;
  }

 private:
  Bytes key_;
  // Owned raw handles: a copy of the object would free them twice, hence the pointer in Channel.
  OSSL_LIB_CTX* lib_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  EVP_CIPHER* cipher_ = nullptr;
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

// ---- frames ----

inline bool recvExact(int fd, unsigned char* p, size_t n) {
  // A return of 0 from recv means the peer closed, which is a failure while bytes are still due.
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline bool sendAll(int fd, const Bytes& b) {
  size_t at = 0;
  while (at < b.size()) {
    const ssize_t r = send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    at += static_cast<size_t>(r);
  }
  return true;
}

// Owns neither member: the caller closes fd and keeps the Rc4 alive.
struct Channel {
  int fd;
  Rc4* rc4;  // nullptr: in clear

  // After false the stream may stand inside a frame, so the channel cannot be read further.
  // "closed" means no complete length word came, which echo takes as a normal end.
  bool recvFrame(Bytes& text, std::string& err) {
    Bytes len(4);
    if (!recvExact(fd, len.data(), 4)) return err = "closed", false;
    if (rc4 && !rc4->unit(len)) return err = "cipher", false;
    const uint32_t n = (uint32_t{len[0]} << 24) | (uint32_t{len[1]} << 16) | (uint32_t{len[2]} << 8) | len[3];
    if (n == 0 || n >= kFrameMax) return err = "bad length " + std::to_string(n), false;
    text.assign(n, 0);
    if (!recvExact(fd, text.data(), n)) return err = "closed mid-text", false;
    if (rc4 && !rc4->unit(text)) return err = "cipher", false;
    return true;
  }
  bool sendFrame(const Bytes& text) {
    const auto n = static_cast<uint32_t>(text.size());
    Bytes len = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                 static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    // A copy, since unit works in place and echo logs the clear text afterwards. Both units are
    // encrypted before either is sent, so a cipher failure sends nothing.
    Bytes body = text;
    if (rc4 && (!rc4->unit(len) || !rc4->unit(body))) return false;
    return sendAll(fd, len) && sendAll(fd, body);
  }
};

// ---- the log: one JSON line per frame ----

inline std::string jsonText(const Bytes& b) {
  std::string s;
  s.reserve(b.size() + 2);
  char esc[8];
  for (unsigned char c : b) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      snprintf(esc, sizeof esc, "\\u%04x", c);
      s += esc;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

inline void logFrame(FILE* log, const char* dir, const Bytes& text) {
  if (!log) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Microseconds are padded to six digits: 5000000 ns prints as .005000.
  fprintf(log, "{\"time\":%lld.%06ld,\"dir\":\"%s\",\"len\":%zu,\"text\":\"%s\"}\n", static_cast<long long>(ts.tv_sec),
          ts.tv_nsec / 1000, dir, text.size(), jsonText(text).c_str());
  fflush(log);
}

// Appends to `key`, so pass it empty. Each pair makes one byte, "0a" giving 10; a pair like "4g"
// stops strtol early and fails.
inline bool parseKey(const std::string& hex, Bytes& key) {
  if (hex.size() != 32) return false;
  for (size_t i = 0; i < 32; i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long v = strtol(pair.c_str(), &end, 16);
    if (*end) return false;
    key.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

}  // namespace ctlwire
