// RSA, digests and base64 of adoption against keys, signatures and blocks the
// openssl command line makes at test time (no key is kept in the source).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_crypto.h"
#include "keltocs/zor_log.h"
#include "tests/support/test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes a pointer and a count so that a test can print just the filled part of a larger buffer.
std::string toHex(const unsigned char* b, size_t n) {
  std::string s;
  char buf[3];
  for (size_t i = 0; i < n; ++i) snprintf(buf, sizeof buf, "%02x", b[i]), s += buf;
  return s;
}
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 1024-bit pair made by openssl, its public half as the PKCS#1 PEM.
class ZorCrypto : public ::testing::Test {
 protected:
  // Runs once for the suite, so all its tests share one key pair and directory. openssl writes the
  // private key to c.key and the public half to pub.pem.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zorcrypto.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    run("openssl genrsa -out " + dir_ + "/c.key 1024 2>/dev/null && openssl rsa -in " + dir_ +
        "/c.key -RSAPublicKey_out -out " + dir_ + "/pub.pem 2>/dev/null");
  }
  static void TearDownTestSuite() { run("rm -rf '" + dir_ + "'"); }
  void SetUp() override {
    ASSERT_EQ(zor_log_init((dir_ + "/zor.log").c_str()), 0);
    // The log file is shared by the whole suite. Emptying it here keeps logged() from matching a
    // line that an earlier test left behind.
    truncate((dir_ + "/zor.log").c_str(), 0);
    // Has to be in place before the next line, since ZOR_get_public_key finds the PEM through the
    // profile's controller_pubkey entry.
    profile_ = std::make_unique<testutil::ScopedProfile>("controller_pubkey=" + dir_ + "/pub.pem\n");
    key_ = ZOR_get_public_key();
    ASSERT_NE(key_, nullptr);
  }
  // The test owns the key and frees it here; EVP_PKEY_free accepts null, which covers a SetUp that
  // failed early. profile_ lives on until the fixture is destroyed.
  void TearDown() override {
    EVP_PKEY_free(key_);
    zor_log_init("/tmp/zor.log");
  }
  static std::string run(const std::string& cmd) { return testutil::runCommand(cmd); }
  static std::string path(const std::string& name) { return dir_ + "/" + name; }
  static void put(const std::string& name, const Bytes& b) { testutil::writeFile(path(name), std::string(b.begin(), b.end())); }
  static Bytes get(const std::string& name) { return bytesOf(testutil::readFile(path(name))); }
  std::string log() { return testutil::readFile(path("zor.log")); }
  bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
  // Uses EXPECT because gtest's ASSERT macros work only in functions returning void.
  Bytes sha1(const Bytes& b) {
    Bytes d(20);
    EXPECT_EQ(ZOR_generate_hash(b.data(), b.size(), kZorHashSha1, d.data(), d.size()), 20);
    return d;
  }

  static inline std::string dir_;
  std::unique_ptr<testutil::ScopedProfile> profile_;
  EVP_PKEY* key_ = nullptr;
};

TEST_F(ZorCrypto, PublicKeyLoadsFromTheProfilesFile) {
  // A 1024-bit PKCS#1 key with exponent 65537 is 140 bytes of DER, or 188 base64 characters on
  // three lines. With their newlines that is 191, plus 31 for the BEGIN line and 29 for the END
  // line: 251.
  EXPECT_EQ(testutil::readFile(path("pub.pem")).size(), 251u);
  EXPECT_EQ(EVP_PKEY_get_bits(key_), 1024);
  struct Case {
    const char* what;
    std::string file;
    const char* text;
  };
  // The PEM frame is well formed, but its base64 holds just three zero bytes, so the failure comes
  // from the key inside.
  testutil::writeFile(path("bad.pem"), "-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n");
  // The private key's PEM is no public key of the form.
  const Case cases[] = {
      {"missing", path("none.pem"), "no controller key in"},
      {"garbage", path("bad.pem"), "PEM_read_bio_RSAPublicKey() fail"},
      {"private", path("c.key"), "PEM_read_bio_RSAPublicKey() fail"},
      {"unset", "", "no controller key in"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so each case reads its own controller_pubkey setting.
    testutil::ScopedProfile p("controller_pubkey=" + c.file + "\n");
    EXPECT_EQ(ZOR_get_public_key(), nullptr) << c.what;
    EXPECT_TRUE(logged(c.text)) << c.what;
  }
}

TEST_F(ZorCrypto, SignatureOverSha1Verifies) {
  std::mt19937 rng(1);
  Bytes auth(128);
  for (auto& c : auth) c = static_cast<unsigned char>(rng());
  put("auth.bin", auth);
  // openssl hashes the file itself before signing, so the checks below hand over the SHA-1 digest
  // of auth, not auth. The signature is as long as the modulus, 1024 / 8 = 128 bytes.
  run("openssl dgst -sha1 -sign " + path("c.key") + " -out " + path("sig") + " " + path("auth.bin"));
  const Bytes sig = get("sig");
  ASSERT_EQ(sig.size(), 128u);
  const Bytes digest = sha1(auth);
  EXPECT_EQ(ZOR_verify_rsa_sign(key_, kZorHashSha1, digest.data(), 20, sig.data(), sig.size()), 0);

  Bytes other = auth;
  // A single changed bit in the signed data gives another digest, which the untouched signature
  // must not match; further down, the signature is changed and the digest kept.
  other[5] ^= 1;
  const Bytes wrong = sha1(other);
  EXPECT_EQ(ZOR_verify_rsa_sign(key_, kZorHashSha1, wrong.data(), 20, sig.data(), sig.size()), -1);
  EXPECT_TRUE(logged("RSA_verify fail."));
  Bytes badSig = sig;
  badSig[127] ^= 1;
  EXPECT_EQ(ZOR_verify_rsa_sign(key_, kZorHashSha1, digest.data(), 20, badSig.data(), badSig.size()), -1);
  // A signature shorter than the 128-byte modulus is refused, even though its bytes are the start
  // of a good one.
  EXPECT_EQ(ZOR_verify_rsa_sign(key_, kZorHashSha1, digest.data(), 20, sig.data(), 100), -1);
  // The same bytes taken as an MD5 digest do not verify either.
  EXPECT_EQ(ZOR_verify_rsa_sign(key_, kZorHashMd5, digest.data(), 16, sig.data(), sig.size()), -1);
  EXPECT_EQ(ZOR_verify_rsa_sign(key_, 3, digest.data(), 20, sig.data(), sig.size()), -1);
  EXPECT_TRUE(logged("unkown hash type 3."));
  EXPECT_EQ(ZOR_verify_rsa_sign(nullptr, kZorHashSha1, digest.data(), 20, sig.data(), sig.size()), -1);
  EXPECT_TRUE(logged("err args."));
}

TEST_F(ZorCrypto, PublicDecryptRecoversPrivateKeyBlocks) {
  // Both strings keep their NUL, so the block is 5 + 1 + 32 + 1 = 39 bytes. It is joined from
  // pieces because a single literal with a NUL inside would be cut there when converted to
  // std::string.
  const std::string cred = std::string("admin") + '\0' + "21232F297A57A5A743894A0E4A801FC3" + '\0';
  put("cred", bytesOf(cred));
  // Without a digest option, pkeyutl pads and signs the input as it is, so the public key gives
  // back the credentials themselves and not a hash.
  run("openssl pkeyutl -sign -inkey " + path("c.key") + " -pkeyopt rsa_padding_mode:pkcs1 -in " + path("cred") +
      " -out " + path("auth"));
  const Bytes auth = get("auth");
  ASSERT_EQ(auth.size(), 128u);
  // ZOR_rsa_public_decrypt is not told how much room there is, so the buffer has the full modulus
  // size.
  unsigned char out[128];
  ASSERT_EQ(ZOR_rsa_public_decrypt(key_, auth.data(), auth.size(), out), static_cast<int>(cred.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), cred.size()), cred);
  Bytes bad = auth;
  // Changing the block spoils the padding that appears after the RSA step, or lifts the number
  // above the modulus; both end in -1.
  bad[0] ^= 0x40;
  EXPECT_EQ(ZOR_rsa_public_decrypt(key_, bad.data(), bad.size(), out), -1);
  EXPECT_TRUE(logged("public decrypt fail."));
}

TEST_F(ZorCrypto, PublicEncryptReachesTheKeysHolder) {
  const Bytes session = bytesOf("0123456789abcdef");
  unsigned char out[128];
  ASSERT_EQ(ZOR_rsa_public_encrypt(key_, session.data(), session.size(), out), 128);
  put("ct", Bytes(out, out + 128));
  // PKCS#1 encryption padding is random, so the ciphertext differs on every run and can be checked
  // only by decrypting it with the private key.
  EXPECT_EQ(run("openssl pkeyutl -decrypt -inkey " + path("c.key") + " -in " + path("ct")), "0123456789abcdef");
  // More than 117 bytes do not fit PKCS#1 v1.5 under a 1024-bit key.
  const Bytes big(118, 1);
  EXPECT_EQ(ZOR_rsa_public_encrypt(key_, big.data(), big.size(), out), -1);
  EXPECT_TRUE(logged("public encrypt fail."));
}

TEST_F(ZorCrypto, Digests) {
  struct Case {
    std::string data;
    int type;
    const char* hex;
  };
  const Case cases[] = {
      {"abc", kZorHashSha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", kZorHashSha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", kZorHashMd5, "900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const Case& c : cases) {
    unsigned char out[64];
    const int n = ZOR_generate_hash(c.data.data(), c.data.size(), c.type, out, sizeof out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(toHex(out, static_cast<size_t>(n)), c.hex);
    EXPECT_EQ(ZOR_verify_hash(c.data.data(), c.data.size(), c.type, out, static_cast<size_t>(n)), 0);
  }
  // 16 bytes of room: 20 reported, 16 filled.
  unsigned char small[17];
  memset(small, 0xee, sizeof small);
  // The return value is the full digest length even when less was stored, so a caller must compare
  // it with the room it gave to notice a cut digest.
  EXPECT_EQ(ZOR_generate_hash("abc", 3, kZorHashSha1, small, 16), 20);
  EXPECT_EQ(toHex(small, 16), "a9993e364706816aba3e25717850c26c");
  EXPECT_EQ(small[16], 0xee);

  // The 16 bytes match the start of the digest, but the length is checked first. The call fails on
  // 20 against 16 and never reaches the comparison, as the missing "hash compare fail." shows.
  EXPECT_EQ(ZOR_verify_hash("abc", 3, kZorHashSha1, small, 16), -1);
  EXPECT_TRUE(logged("ZOR_generate_hash fail. ret =20(want 16)"));
  EXPECT_FALSE(logged("hash compare fail."));
  unsigned char wrong[20] = {};
  EXPECT_EQ(ZOR_verify_hash("abc", 3, kZorHashSha1, wrong, 20), -1);
  EXPECT_TRUE(logged("hash compare fail."));
  EXPECT_EQ(ZOR_generate_hash("abc", 3, 3, small, 16), -1);
  EXPECT_TRUE(logged("unkown hash type 3."));
  EXPECT_EQ(ZOR_generate_hash(nullptr, 3, kZorHashSha1, small, 16), -1);
}

TEST_F(ZorCrypto, Base64InTheProtocolsForm) {
  std::mt19937 rng(4);
  Bytes raw(128);
  for (auto& c : raw) c = static_cast<unsigned char>(rng());
  char text[200];
  // The last argument selects encoding with 1 and decoding with 0. 128 bytes make 43 groups of 4,
  // or 172 characters, split into lines of 64, 64 and 44. Three newlines bring it to 175 and fall
  // at indices 64, 129 and 174.
  ASSERT_EQ(ZOR_base64(raw.data(), 128, text, sizeof text, 1), 175);
  const std::string encoded(text, 175);
  EXPECT_EQ(encoded[64], '\n');
  EXPECT_EQ(encoded[129], '\n');
  EXPECT_EQ(encoded[174], '\n');
  put("raw", raw);
  EXPECT_EQ(run("openssl base64 -in " + path("raw")), encoded);

  // One byte less than needed is refused, and the log names both sizes.
  EXPECT_EQ(ZOR_base64(raw.data(), 128, text, 174, 1), -1);
  EXPECT_TRUE(logged("outl is too small(174), encrypt outsize is 175."));

  struct Case {
    const char* what;
    std::string in;
    int room;
    std::string want;  // empty: fails
  };
  const std::string r(raw.begin(), raw.end());
  const Case cases[] = {
      {"three lines", encoded, 128, r},
      {"last line unterminated", encoded.substr(0, 174), 128, r},
      {"one line unterminated", "YWRtaW4=", 16, "admin"},
      {"one line terminated", "YWRtaW4=\n", 16, "admin"},
      {"room too small", encoded, 127, ""},
      {"not base64", "!!!!\n", 16, ""},
      {"empty", "", 16, ""},
  };
  for (const Case& c : cases) {
    // Larger than the room passed in any case, so the limit under test is c.room and not the
    // array.
    unsigned char out[256];
    const int n = ZOR_base64(c.in.data(), static_cast<int>(c.in.size()), out, c.room, 0);
    if (c.want.empty())
      EXPECT_EQ(n, -1) << c.what;
    else
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n > 0 ? static_cast<size_t>(n) : 0), c.want) << c.what;
  }
}

}  // namespace
