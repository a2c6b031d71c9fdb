// The controller channel's cipher and filter next to their floors, measured
// in the same run:
//   zor_rc4_bench rc4 [MIB]   zor_rc4 against OpenSSL's RC4 (EVP, legacy
//                             provider in a library context of its own)
//   zor_rc4_bench bio [MIB]   ZOR_BIO_write_until and ZOR_BIO_read_until of
//                             1 MiB over a socketpair, pauses scaled to
//                             nothing, against plain write and read
// The protocol's own pacing (5 ms per 1024 bytes) is reported apart.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/best_of.h"
#include "keltocs/zor_bio.h"
#include "keltocs/zor_log.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMiB = 1u << 20;

// Best of five runs, in seconds; floor and measured path alternate.
// Best of five.
template <typename Fn>
double best(Fn&& body) {
  return bestSeconds(5, body);
}

int benchRc4(size_t mib) {
  const unsigned char key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  std::vector<unsigned char> in(mib * kMiB, 0x5a), out(in.size()), ref(in.size());
  OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(lib, "legacy");
  OSSL_PROVIDER* def = OSSL_PROVIDER_load(lib, "default");
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(lib, "RC4", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!legacy || !def || !rc4 || !ctx) {
    std::fprintf(stderr, "no RC4 in the legacy provider\n");
    return 1;
  }
  double floor = 1e9, ours = 1e9;
  for (int round = 0; round < 3; ++round) {
    floor = std::min(floor, best([&] {
      int n = 0;
      EVP_EncryptInit_ex2(ctx, rc4, key, nullptr, nullptr);
      EVP_EncryptUpdate(ctx, ref.data(), &n, in.data(), static_cast<int>(in.size()));
    }));
    ours = std::min(ours, best([&] {
      ZorRc4 st;
      zor_rc4_set_key(&st, key, 16);
      zor_rc4(&st, in.data(), in.size(), out.data());
    }));
  }
  const bool same = out == ref;
  std::printf("rc4 %zu MiB  floor (OpenSSL EVP RC4): %.1f MB/s  zor_rc4: %.1f MB/s  ratio %.2fx (aim >= 0.5x)%s\n", mib,
              in.size() / floor / 1e6, in.size() / ours / 1e6, floor / ours, same ? "" : "  OUTPUT DIFFERS");
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(rc4);
  OSSL_PROVIDER_unload(def);
  OSSL_PROVIDER_unload(legacy);
  OSSL_LIB_CTX_free(lib);
  return same ? 0 : 1;
}

// Moves `bytes` from sv[0] to sv[1]: `send` on this thread, `recv` on another.
double timed(size_t bytes, const std::function<bool()>& send, const std::function<bool()>& recv) {
  return best([&] {
    bool okRecv = false;
    std::thread r([&] { okRecv = recv(); });
    const bool okSend = send();
    r.join();
    if (!okSend || !okRecv) std::fprintf(stderr, "transfer of %zu bytes failed\n", bytes), std::exit(1);
  });
}

bool writeAll(int fd, const unsigned char* p, size_t n) {
  while (n) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w, n -= static_cast<size_t>(w);
  }
  return true;
}
bool readAll(int fd, unsigned char* p, size_t n) {
  while (n) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r, n -= static_cast<size_t>(r);
  }
  return true;
}

int benchBio(size_t mib) {
  zor_log_init("/tmp/zor_rc4_bench.log");
  const size_t n = mib * kMiB;
  std::vector<unsigned char> text(n, 'j'), got(n);
  const unsigned char key[16] = {1};
  int pauses = 0;
  // Pauses scaled to nothing: counted, not slept.
  zor_bio_set_trace([](void* p, char kind, int) { *static_cast<int*>(p) += kind == 'p'; }, &pauses);
  double floor = 1e9, ours = 1e9;
  for (int round = 0; round < 3; ++round) {
    int plain[2], filt[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, plain);
    socketpair(AF_UNIX, SOCK_STREAM, 0, filt);
    for (int fd : filt) fcntl(fd, F_SETFL, O_NONBLOCK);
    BIO* w = BIO_new_zor(filt[0], key, 16);
    BIO* r = BIO_new_zor(filt[1], key, 16);
    floor = std::min(floor, timed(n, [&] { return writeAll(plain[0], text.data(), n); },
                                  [&] { return readAll(plain[1], got.data(), n); }));
    ours = std::min(ours, timed(n, [&] { return ZOR_BIO_write_until(w, text.data(), static_cast<int>(n)) == static_cast<int>(n); },
                                [&] { return ZOR_BIO_read_until(r, got.data(), static_cast<int>(n)) == static_cast<int>(n); }));
    BIO_free(w);
    BIO_free(r);
    for (int fd : {plain[0], plain[1], filt[0], filt[1]}) close(fd);
  }
  zor_bio_set_trace(nullptr, nullptr);
  const bool same = got == text;
  std::printf("filter %zu MiB over a socketpair  floor (write + read): %.1f MB/s  ZOR_BIO_write_until + "
              "ZOR_BIO_read_until: %.1f MB/s  ratio %.2fx (aim >= 0.5x)%s\n",
              mib, n / floor / 1e6, n / ours / 1e6, floor / ours, same ? "" : "  OUTPUT DIFFERS");
  const int perTransfer = pauses / 15;  // 3 rounds of best-of-5
  std::printf("protocol pacing apart: %d pauses of 5 ms per %zu MiB write, %.2f s of pauses\n", perTransfer, mib,
              perTransfer * 0.005);
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const size_t mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  if (what == "rc4") return benchRc4(mib);
  if (what == "bio") return benchBio(mib);
  std::fprintf(stderr, "usage: zor_rc4_bench rc4 [MIB] | bio [MIB]\n");
  return 2;
}
