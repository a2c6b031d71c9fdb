/*
 * Checks MD5 and HMAC-MD5 against published vectors and against the openssl command line tool.
 * Input that openssl has to hash is written to a temporary file, and the first word of the tool's
 * output is compared with the hex text of the digest computed here. The same message goes in
 * whole, as a list of buffers and through the init, update, final sequence, and all of these must
 * agree. The tests that use openssl need a shell, the tool itself and a writable /tmp.
 */
#include "core/framework/digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes the high half of each byte first, in lower case, because the results are compared as text
// with openssl's output and with the literals.
std::string hex(const uint8_t* d, size_t n = MD5_DIGEST_LEN) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[d[i] >> 4];
    s += kDigits[d[i] & 15];
  }
  return s;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string md5Hex(const std::string& s) {
  uint8_t d[MD5_DIGEST_LEN];
  md5Calc(d, s.data(), s.size());
  return hex(d);
}

// The first word that `cmd` prints.
std::string runFirstWord(const std::string& cmd) {
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return {};
  char buf[256] = {};
  // A command that prints nothing leaves got null, and the result is then empty, as it is when
  // popen fails. Callers notice this by checking for 32 digits.
  const char* got = std::fgets(buf, sizeof buf, f);
  pclose(f);
  std::string s = got ? got : "";
  // With -r openssl prints the digest, a space and the file name, so cutting at the first space
  // leaves the digest. If neither character is found, the whole text is kept.
  return s.substr(0, s.find_first_of(" \n"));
}

// Owns a file with the given bytes and deletes it on destruction, so the object must live until
// openssl has read the file. A short or failed write leaves path empty, which the tests check
// before they use it.
struct TempFile {
  std::string path;
  explicit TempFile(const std::vector<uint8_t>& data) {
    char tmpl[] = "/tmp/core_digest_XXXXXX";
    int fd = mkstemp(tmpl);
    // mkstemp replaces the X characters in place, so the name can be copied only after the call.
    path = tmpl;
    if (fd >= 0) {
      if (!data.empty() && write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) path.clear();
      close(fd);
    }
  }
  ~TempFile() { unlink(path.c_str()); }
};

// The lengths matter more than the texts. 62 bytes fit into one block, but the padding byte and
// the 8-byte length do not, so a second block is needed; 80 bytes cross the block boundary with
// data.
TEST(Md5, Rfc1321Suite) {
  const struct {
    const char* msg;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5Hex(c.msg), c.digest) << '"' << c.msg << '"';
}

TEST(Md5, VerifyAcceptsOnlyTheExactDigest) {
  const std::string msg = "abc";
  uint8_t d[MD5_DIGEST_LEN];
  md5Calc(d, msg.data(), msg.size());
  EXPECT_EQ(md5Verify(d, msg.data(), msg.size()), 1);
  // Flipping one bit of the last byte catches a comparison that stops before the end.
  d[MD5_DIGEST_LEN - 1] ^= 1;
  EXPECT_EQ(md5Verify(d, msg.data(), msg.size()), 0);
  EXPECT_EQ(md5Verify(nullptr, msg.data(), msg.size()), 0);
}

// Buffers of awkward sizes around the 64-byte block, taken as one message.
std::vector<std::vector<uint8_t>> awkwardBuffers() {
  std::vector<std::vector<uint8_t>> bufs;
  unsigned seed = 7;
  // Hashed in sequence, these lengths make later buffers start in the middle of a block. The first
  // is empty, so its data() may be null and is passed with length 0.
  for (size_t len : {0u, 1u, 63u, 64u, 65u, 100000u}) {
    std::vector<uint8_t> b(len);
    // A generator with a fixed seed gives the same bytes on every run, so a failure can be
    // repeated.
    for (auto& x : b) x = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    bufs.push_back(std::move(b));
  }
  return bufs;
}

TEST(Md5, VectorAndStreamingMatchOpensslOverTheJoinedMessage) {
  const auto bufs = awkwardBuffers();
  // addr holds pointers into bufs, which must therefore stay alive and unchanged until the last
  // digest is taken.
  std::vector<const uint8_t*> addr;
  std::vector<size_t> len;
  std::vector<uint8_t> joined;
  for (const auto& b : bufs) {
    addr.push_back(b.data());
    len.push_back(b.size());
    joined.insert(joined.end(), b.begin(), b.end());
  }
  TempFile file(joined);
  ASSERT_FALSE(file.path.empty());
  const std::string expected = runFirstWord("openssl dgst -md5 -r " + file.path);
  // Anything but 32 hex digits means that openssl did not run or could not read the file; stopping
  // here keeps that apart from a wrong digest.
  ASSERT_EQ(expected.size(), 32u);

  uint8_t d[MD5_DIGEST_LEN];
  md5Vector(addr.size(), addr.data(), len.data(), d);
  EXPECT_EQ(hex(d), expected);

  // The same context serves two messages in a row.
  md5Context ctx;
  for (int round = 0; round < 2; ++round) {
    // A finished context refuses more data, as the check after the loop shows, and takes a new
    // message only after another init.
    ASSERT_EQ(md5Init(&ctx), 0);
    for (const auto& b : bufs) ASSERT_EQ(md5Update(&ctx, b.data(), b.size()), 0);
    ASSERT_EQ(md5Final(&ctx, d), 0);
    EXPECT_EQ(hex(d), expected);
  }
  EXPECT_EQ(md5Update(&ctx, "x", 1), -1) << "update after final";
}

struct HmacCase {
  std::vector<uint8_t> key;
  std::vector<uint8_t> data;
  const char* mac;
};

std::vector<HmacCase> rfc2202() {
  std::vector<uint8_t> key4;
  for (uint8_t i = 1; i <= 25; ++i) key4.push_back(i);
  return {
      {std::vector<uint8_t>(16, 0x0b), bytes("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
      {bytes("Jefe"), bytes("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
      {std::vector<uint8_t>(16, 0xaa), std::vector<uint8_t>(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
      {key4, std::vector<uint8_t>(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79"},
      {std::vector<uint8_t>(16, 0x0c), bytes("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
      {std::vector<uint8_t>(80, 0xaa), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {std::vector<uint8_t>(80, 0xaa),
       bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
}

// addr and len run in parallel and must have the same size, because only the size of addr is
// passed on.
std::string hmacHex(const std::vector<uint8_t>& key, const std::vector<const uint8_t*>& addr,
                    const std::vector<size_t>& len) {
  uint8_t mac[MD5_DIGEST_LEN];
  hmacMd5Vector(key.data(), key.size(), addr.size(), addr.data(), len.data(), mac);
  return hex(mac);
}

TEST(HmacMd5, Rfc2202WholeAndSplitIntoFiveBuffers) {
  for (const auto& c : rfc2202()) {
    EXPECT_EQ(hmacHex(c.key, {c.data.data()}, {c.data.size()}), c.mac);
    // Five uneven chunks, the last possibly empty.
    std::vector<const uint8_t*> addr;
    std::vector<size_t> len;
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
      // The first four chunks want 1, 4, 7 and 10 bytes, cut to what is left, and the fifth takes
      // the rest. 50 bytes split into 1, 4, 7, 10 and 28; the 8 bytes of "Hi There" into 1, 4, 3,
      // 0 and 0, so empty buffers are covered too.
      const size_t take = i == 4 ? c.data.size() - at : std::min(c.data.size() - at, size_t(i * 3 + 1));
      addr.push_back(c.data.data() + at);
      len.push_back(take);
      at += take;
    }
    EXPECT_EQ(hmacHex(c.key, addr, len), c.mac);
  }
}

TEST(HmacMd5, SixBuffersLeaveTheOutputAlone) {
  const uint8_t k[] = "key";
  const uint8_t* addr[6] = {k, k, k, k, k, k};
  const size_t len[6] = {3, 3, 3, 3, 3, 3};
  uint8_t mac[MD5_DIGEST_LEN];
  // Five buffers are accepted in the test above. With six the call must write nothing, and the
  // fill value makes even a partial write visible.
  std::fill(std::begin(mac), std::end(mac), 0x5a);
  hmacMd5Vector(k, 3, 6, addr, len, mac);
  for (uint8_t b : mac) EXPECT_EQ(b, 0x5a);
}

TEST(HmacMd5, KeysAroundTheBlockSizeMatchOpenssl) {
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  TempFile file(data);
  ASSERT_FALSE(file.path.empty());
  for (size_t keyLen : {1u, 16u, 63u, 64u, 65u, 200u}) {
    std::vector<uint8_t> key(keyLen);
    for (size_t i = 0; i < keyLen; ++i) key[i] = static_cast<uint8_t>(0xff - i);
    // The key goes to openssl in hex because its bytes, from 0xff downwards, are not printable
    // text.
    const std::string expected =
        runFirstWord("openssl dgst -md5 -mac HMAC -macopt hexkey:" + hex(key.data(), key.size()) + " -r " + file.path);
    ASSERT_EQ(expected.size(), 32u) << "key length " << keyLen;
    // The pieces of 1000, 1 and 1999 bytes add up to the 3000 in the file, so both sides hash the
    // same message.
    const std::vector<const uint8_t*> addr = {data.data(), data.data() + 1000, data.data() + 1001};
    const std::vector<size_t> len = {1000, 1, 1999};
    EXPECT_EQ(hmacHex(key, addr, len), expected) << "key length " << keyLen;
  }
}

TEST(HmacMd5, LongKeyEqualsItsDigestAsKey) {
  // 65 bytes is the shortest key that exceeds the 64-byte block and is replaced by its MD5 digest.
  // The same key cut to 64 bytes must no longer match its digest, which pins the limit from both
  // sides.
  std::vector<uint8_t> key(65, 0x42);
  uint8_t keyDigest[MD5_DIGEST_LEN];
  md5Calc(keyDigest, key.data(), key.size());
  const std::vector<uint8_t> shortKey(keyDigest, keyDigest + MD5_DIGEST_LEN);
  const auto data = bytes("message");
  EXPECT_EQ(hmacHex(key, {data.data()}, {data.size()}), hmacHex(shortKey, {data.data()}, {data.size()}));
  // 64 bytes are used as they are.
  key.resize(64);
  md5Calc(keyDigest, key.data(), key.size());
  const std::vector<uint8_t> digestOf64(keyDigest, keyDigest + MD5_DIGEST_LEN);
  EXPECT_NE(hmacHex(key, {data.data()}, {data.size()}), hmacHex(digestOf64, {data.data()}, {data.size()}));
}

}  // namespace
