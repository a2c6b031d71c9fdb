// The SSH server library's key readers from arbitrary bytes: the SSH-2 key
// text (core's 4096-byte buffer, which need not hold a NUL, or the fallback
// file) and the SSH-1 key lines. Never a read past the buffer, never a crash;
// a refusal is -1000 and an SSH-1 key found has the offered modulus.
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/sshkit/ipssh.h"
#include "sshglue/ipssh_glue.h"

extern "C" {
char gSwSshKeyV1[SSH_KEY_TEXT_MAX];
char gSwSshKeyV2[SSH_KEY_TEXT_MAX];
int32_t gSshKeyFileFlag;
int swSshLogin(const char*, const char*) { return 0; }
int swSshCheckUser(const char*) { return 0; }
}

namespace {

struct Fixture {
  std::string dir;
  EVP_PKEY* key = nullptr;
  BIGNUM* modulus = nullptr;
  Fixture() {
    char tmpl[] = "/tmp/fuzz_ssh_keytext.XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    ipssh_glue_set_fallback_dir(dir.c_str());
    key = EVP_RSA_gen(1024);
    BN_dec2bn(&modulus, "123456789");
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fx;
  if (size < 1 || !fx.key) return 0;
  const uint8_t sel = data[0];
  ++data;
  --size;
  const size_t n = std::min(size, SSH_KEY_TEXT_MAX);
  const bool fromFile = sel & 1;
  gSshKeyFileFlag = fromFile ? 3 : 8;
  if (sel & 2) {
    std::memset(gSwSshKeyV1, 0, sizeof gSwSshKeyV1);
    std::memcpy(gSwSshKeyV1, data, n);
    if (fromFile) writeFile(fx.dir + "ssh1_key.pub", data, size);
    int uid = 0;
    RSA* rsa = ipssh_validate_rsa_pubkey_v1_cb("admin", fx.modulus, &uid);
    if (rsa) {
      const BIGNUM* m = nullptr;
      RSA_get0_key(rsa, &m, nullptr, nullptr);
      if (BN_cmp(m, fx.modulus) != 0) abort();
      RSA_free(rsa);
    }
  } else {
    // The whole buffer, so that a text without a NUL reaches its last byte.
    std::memset(gSwSshKeyV2, sel & 4 ? 'A' : 0, sizeof gSwSshKeyV2);
    std::memcpy(gSwSshKeyV2, data, n);
    if (fromFile) writeFile(fx.dir + "ssh2_key.pk2", data, size);
    int uid = 0;
    const int rc = ipssh_validate_pubkey_cb("admin", fx.key, &uid);
    if (rc != 0 && rc != -1000) abort();
  }
  return 0;
}
