// The RC4 stream filter: the cipher against published vectors and the
// openssl command line, and the filter's socket calls over a socketpair.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_bio.h"
#include "keltocs/zor_log.h"
#include "tests/support/test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Turns each pair of hex digits into one byte, so "0102" gives {0x01, 0x02}. The i + 1 bound
// leaves out a lone last digit, and an empty string gives no bytes. A pair that does not start
// with a hex digit makes std::stoi throw.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}
std::string toHex(const Bytes& b) {
  std::string s;
  char buf[3];
  for (unsigned char c : b) snprintf(buf, sizeof buf, "%02x", c), s += buf;
  return s;
}
// RC4 XORs its keystream into the input, so running it over n zero bytes yields the keystream
// itself. The state is keyed afresh on each call, so the result starts at keystream byte 0.
Bytes keystream(const Bytes& key, size_t n) {
  ZorRc4 st;
  zor_rc4_set_key(&st, key.data(), static_cast<int>(key.size()));
  Bytes zero(n, 0), out(n);
  zor_rc4(&st, zero.data(), n, out.data());
  return out;
}
Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

TEST(ZorRc4, PublishedVectors) {
  struct Case {
    const char* key;
    const char* first32;  // keystream bytes 0 to 31
  };
  const Case cases[] = {
      {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c"},
  };
  for (const Case& c : cases) EXPECT_EQ(toHex(keystream(fromHex(c.key), 32)), c.first32) << c.key;
}

TEST(ZorRc4, StateCarriesAcrossCalls) {
  const Bytes key = fromHex("0102030405060708090a0b0c0d0e0f10");
  const Bytes whole = keystream(key, 1000);
  ZorRc4 st;
  zor_rc4_set_key(&st, key.data(), 16);
  Bytes zero(1000, 0), parts(1000);
  size_t at = 0;
  // The pieces add up to 1000 and start at offsets 0, 1, 3, 258 and 514. The comma runs the cipher
  // call before at moves on, so both pointers use the offset of the current piece. A state that
  // lost its place between calls would differ from the single pass.
  for (size_t n : {1u, 2u, 255u, 256u, 486u}) zor_rc4(&st, zero.data() + at, n, parts.data() + at), at += n;
  EXPECT_EQ(parts, whole);
}

TEST(ZorRc4, MatchesOpensslCommandLine) {
  char dir[] = "/tmp/zorrc4.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // A fixed seed gives the same keys and texts on every run, so a failing length can be repeated.
  std::mt19937 rng(51);
  for (size_t len : {1u, 15u, 1024u, 4097u, 70000u}) {
    const Bytes key = randomBytes(rng, 16), text = randomBytes(rng, len);
    const std::string in = std::string(dir) + "/in";
    testutil::writeFile(in, std::string(text.begin(), text.end()));
    // RC4 sits in OpenSSL's legacy provider. The default provider is named as well because loading
    // one explicitly stops the automatic loading of the default.
    const std::string theirs = testutil::runCommand("openssl enc -rc4 -K " + toHex(key) +
                                                    " -nosalt -provider legacy -provider default -in " + in);
    ZorRc4 st;
    zor_rc4_set_key(&st, key.data(), 16);
    Bytes ours(len);
    zor_rc4(&st, text.data(), len, ours.data());
    EXPECT_EQ(std::string(ours.begin(), ours.end()), theirs) << "length " << len;
  }
  testutil::runCommand("rm -rf '" + std::string(dir) + "'");
}

// A filter on one end of a stream socketpair, the other end raw; the socket
// writes and pacing pauses it makes are recorded.
class ZorBioPair : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorbio.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(zor_log_init((dir_ + "/zor.log").c_str()), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    // Only the filter's end is non-blocking. The raw end still blocks, which lets sendRaw expect a
    // full send and makes drain ask for MSG_DONTWAIT.
    fcntl(sv_[0], F_SETFL, O_NONBLOCK);
    bio_ = BIO_new_zor(sv_[0], key_.data(), static_cast<int>(key_.size()));
    ASSERT_NE(bio_, nullptr);
    // The hook is a plain function pointer, so the lambda captures nothing and reaches the fixture
    // through self. Each event adds its kind, its number and a space: a 1024-byte write becomes
    // "w1024 ".
    zor_bio_set_trace(
        [](void* self, char kind, int n) { static_cast<ZorBioPair*>(self)->trace_ += kind + std::to_string(n) + " "; },
        this);
  }
  // Runs even when an assertion in SetUp failed, hence the checks for a null filter and for
  // descriptors still at -1. The hook goes first because it points at this fixture, and the log
  // moves to another path before its directory is deleted.
  void TearDown() override {
    zor_bio_set_trace(nullptr, nullptr);
    if (bio_) BIO_free(bio_);
    for (int fd : sv_)
      if (fd >= 0) close(fd);
    zor_log_init("/tmp/zor.log");
    testutil::runCommand("rm -rf '" + dir_ + "'");
  }
  // Everything waiting on the raw end.
  Bytes drain() {
    Bytes out(1 << 20);
    // With nothing waiting, recv returns -1 at once instead of blocking, and the resize below
    // turns that, like end of stream, into an empty result.
    const ssize_t n = recv(sv_[1], out.data(), out.size(), MSG_DONTWAIT);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }
  // What one unit of `plain` is on the wire.
  Bytes unit(const Bytes& plain) {
    // A new state per call puts every unit at keystream byte 0. RC4 encrypts and decrypts with the
    // same operation, so tests also use this to build what the peer sends.
    ZorRc4 st;
    zor_rc4_set_key(&st, key_.data(), 16);
    Bytes out(plain.size());
    zor_rc4(&st, plain.data(), plain.size(), out.data());
    return out;
  }
  // Sends the half-open range from..to. A failed ASSERT leaves only this function, so the calling
  // test carries on.
  void sendRaw(const Bytes& b, size_t from, size_t to) {
    ASSERT_EQ(send(sv_[1], b.data() + from, to - from, 0), static_cast<ssize_t>(to - from));
  }
  std::string log() { return testutil::readFile(dir_ + "/zor.log"); }

  std::string dir_;
  int sv_[2] = {-1, -1};
  Bytes key_ = fromHex("00112233445566778899aabbccddeeff");
  BIO* bio_ = nullptr;
  std::string trace_;
};

TEST_F(ZorBioPair, WritesInChunksWithPauses) {
  struct Case {
    int n;
    const char* calls;
  };
  // A pause follows every full 1024-byte chunk, and a shorter tail has one of its own before it.
  // So 2500 is 1024 + 1024 + 452 with two pauses in a row ahead of the tail, while 2048 has no
  // tail and ends on a pause.
  const Case cases[] = {
      {2500, "w1024 p5 w1024 p5 p5 w452 "},
      {2048, "w1024 p5 w1024 p5 "},
      {4, "p5 w4 "},
      {1024, "w1024 p5 "},
      {1, "p5 w1 "},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    trace_.clear();
    const Bytes text = randomBytes(rng, static_cast<size_t>(c.n));
    EXPECT_EQ(ZOR_BIO_write_until(bio_, text.data(), c.n), c.n);
    EXPECT_EQ(trace_, c.calls) << c.n;
    // One RC4 stream from the unit's first byte, whatever the chunking.
    EXPECT_EQ(drain(), unit(text)) << c.n;
  }
}

TEST_F(ZorBioPair, EveryUnitRestartsTheKeystream) {
  // Writing the same text twice must give the same wire bytes; a keystream running on into the
  // second unit would change them. The last check rules out a filter that sends the text
  // unencrypted.
  const std::string text = "{\n\t\"header\":\t{}}";
  const Bytes plain(text.begin(), text.end());
  ASSERT_EQ(ZOR_BIO_write_until(bio_, plain.data(), static_cast<int>(plain.size())), static_cast<int>(plain.size()));
  const Bytes first = drain();
  ASSERT_EQ(ZOR_BIO_write_until(bio_, plain.data(), static_cast<int>(plain.size())), static_cast<int>(plain.size()));
  EXPECT_EQ(drain(), first);
  EXPECT_NE(first, plain);
}

TEST_F(ZorBioPair, ReadsWhatArrivesInPieces) {
  // A 4-byte length in two segments, then texts across chunk edges.
  const Bytes len = unit({0, 0, 0x01, 0x2c});
  std::thread peer([&] {
    sendRaw(len, 0, 2);
    // The gap lets the filter take the first two bytes and find its non-blocking socket empty. It
    // has to wait and then decrypt bytes 2 and 3 at keystream positions 2 and 3, not from 0 again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sendRaw(len, 2, 4);
  });
  unsigned char got[4];
  EXPECT_EQ(ZOR_BIO_read_until(bio_, got, 4), 4);
  peer.join();
  EXPECT_EQ(Bytes(got, got + 4), Bytes({0, 0, 0x01, 0x2c}));

  std::mt19937 rng(9);
  for (int n : {1, 1023, 1024, 1025, 3000}) {
    const Bytes text = randomBytes(rng, static_cast<size_t>(n)), wire = unit(text);
    std::thread sender([&] {
      // Pieces of 700 bytes do not line up with 1024-byte chunks: 3000 goes out as four of 700 and
      // one of 200, so a chunk is often filled from two pieces.
      for (size_t at = 0; at < wire.size(); at += 700) sendRaw(wire, at, std::min(wire.size(), at + 700));
    });
    Bytes out(static_cast<size_t>(n));
    EXPECT_EQ(ZOR_BIO_read_until(bio_, out.data(), n), n);
    sender.join();
    EXPECT_EQ(out, text) << n;
  }
}

TEST_F(ZorBioPair, PeerClosingMidTextFails) {
  const Bytes wire = unit(Bytes(300, 'x'));
  sendRaw(wire, 0, 100);
  // Ends the stream after the 100 bytes already sent while keeping the descriptor for TearDown.
  // The filter reads those 100, then gets 0 with 200 of 300 still to come, which are the numbers
  // in the log line.
  shutdown(sv_[1], SHUT_WR);
  Bytes out(300);
  EXPECT_EQ(ZOR_BIO_read_until(bio_, out.data(), 300), -1);
  EXPECT_NE(log().find("ret=0, remain= 200, wantReadLen=300, hasReadLen=100."), std::string::npos) << log();
}

TEST_F(ZorBioPair, OversizeBlocksAndBadArgumentsTouchNothing) {
  // These bytes are queued first so that a refused call that still touched the socket would be
  // noticed: the peek below must find all 8.
  sendRaw(Bytes(8, 1), 0, 8);
  char buf[1025] = {};
  // zor_read and zor_write take at most one chunk and refuse 1025 outright, unlike the _until
  // calls, which split longer texts.
  EXPECT_EQ(zor_read(bio_, buf, 1025), -1);
  EXPECT_EQ(zor_write(bio_, buf, 1025), -1);
  EXPECT_EQ(zor_read(bio_, nullptr, 4), -1);
  EXPECT_EQ(ZOR_BIO_read_until(bio_, buf, 0), -1);
  EXPECT_EQ(ZOR_BIO_write_until(nullptr, buf, 4), -1);
  EXPECT_EQ(trace_, "");
  // The 8 bytes are still waiting on the filter's side, and nothing reached the peer.
  char peek[16];
  EXPECT_EQ(recv(sv_[0], peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT), 8);
  EXPECT_TRUE(drain().empty());
  const std::string text = log();
  EXPECT_NE(text.find("outl:1025, ZOR_ENCRYPT_CHUNK:1024"), std::string::npos);
  EXPECT_NE(text.find("inl:1025, ZOR_ENCRYPT_CHUNK:1024"), std::string::npos);
  EXPECT_NE(text.find("out is NULL."), std::string::npos);
}

TEST_F(ZorBioPair, FreeingTheFilterLeavesTheSocketOpen) {
  EXPECT_EQ(zor_ctrl(bio_, BIO_CTRL_FLUSH, 0, nullptr), 1);
  EXPECT_EQ(zor_puts(bio_, "hello"), 5);
  BIO_free(bio_);
  // Cleared so that TearDown does not free the filter a second time.
  bio_ = nullptr;
  // F_GETFD gives the descriptor's flags, 0 here, but -1 if freeing the filter had closed it.
  EXPECT_EQ(fcntl(sv_[0], F_GETFD), 0);
  EXPECT_EQ(drain().size(), 5u);
}

TEST_F(ZorBioPair, SlowReceiverWithTinyBuffersGetsEveryByte) {
  const int tiny = 1;  // the kernel rounds it up to its minimum
  setsockopt(sv_[0], SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny);
  setsockopt(sv_[1], SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
  std::mt19937 rng(3);
  const Bytes text = randomBytes(rng, 100000);
  Bytes wire;
  // The reader needs its own thread because 100000 bytes do not fit in the shrunken buffers: the
  // write can finish only while someone empties them. It then has to resume after partial sends
  // without losing its place in the text or the keystream.
  std::thread receiver([&] {
    unsigned char buf[97];
    while (wire.size() < text.size()) {
      const ssize_t n = recv(sv_[1], buf, sizeof buf, 0);
      if (n <= 0) break;
      wire.insert(wire.end(), buf, buf + n);
      // With full 97-byte reads the total is a multiple of 7 at every seventh read, so the reader
      // stalls now and then and the sender meets full buffers.
      if (wire.size() % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  EXPECT_EQ(ZOR_BIO_write_until(bio_, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
  // wire is shared without a lock, so it may be compared only after the join.
  receiver.join();
  EXPECT_EQ(wire, unit(text));
}

}  // namespace
