// Any bytes as the adopt request on the adoption connection, through the
// frame read, base64, the field sizes, the signature, the digest and the
// public decrypt, against a key pair made when the target starts (core
// accepts every login). Nothing unsigned is accepted, no crash, and the
// request is wiped from the packet buffer afterwards.
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keltocs/zor_adopt.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "platform/rt/profile.h"

namespace {

int acceptAll(const void*, int, const char*, imi_param_t*) { return 0; }

const bool g_ready = [] {
  zor_log_init("/dev/null");
  EVP_PKEY* pair = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
  OSSL_ENCODER_CTX* ctx =
      OSSL_ENCODER_CTX_new_for_pkey(pair, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "PEM", "type-specific", nullptr);
  unsigned char* pem = nullptr;
  size_t len = 0;
  if (!ctx || OSSL_ENCODER_to_data(ctx, &pem, &len) != 1) abort();
  OSSL_ENCODER_CTX_free(ctx);
  EVP_PKEY_free(pair);
  char dir[] = "/tmp/fuzz_zor_adopt.XXXXXX";
  if (!mkdtemp(dir)) abort();
  const std::string key = std::string(dir) + "/pub.pem", profile = std::string(dir) + "/profile";
  FILE* f = fopen(key.c_str(), "w");
  fwrite(pem, 1, len, f);
  fclose(f);
  OPENSSL_free(pem);
  f = fopen(profile.c_str(), "w");
  fprintf(f, "controller_pubkey=%s\n", key.c_str());
  fclose(f);
  setenv("AP_PROFILE", profile.c_str(), 1);
  profileReload();
  zor_imi_set_exec(acceptAll);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)g_ready;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) abort();
  // The whole request, then the end: the read never waits out its 5 s.
  if (size > 0 && write(sv[1], data, size) != static_cast<ssize_t>(size)) abort();
  shutdown(sv[1], SHUT_WR);
  static ZorSession sess;
  if (!sess.pktBuf.data) {
    sess.pktBuf.data.reset(new uint8_t[kZorPktBufSize]());
    sess.pktBuf.cap = kZorPktBufSize;
  }
  sess.adoptFd.reset(sv[0]);
  int res = -1;
  ZorJsonText text = _readParseAdoptReq(&sess, &res);
  if (res == 1) abort();  // nothing signed with the key comes from the fuzzer
  if (text && res != 0) abort();
  for (size_t i = 0; i < 4096 && i < size + 1; ++i)
    if (sess.pktBuf.data[i] != 0) abort();
  sess.adoptFd.reset();
  sess.ctrlKey.reset();
  close(sv[1]);
  return 0;
}
