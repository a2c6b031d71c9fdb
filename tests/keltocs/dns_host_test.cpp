// The pure parts of keltocs's socket layer and DNS client: the Internet
// checksum, the label form of a name, the resolver-file reader and the answer
// parser, each on hand-made bytes.
#include <arpa/inet.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_dns.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_net.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts the checksum's two bytes together high byte first, as a receiver reads them, so the
// expected values hold whatever the byte order of the host. Bytes 0x22 0x0d in memory give 0x220d.
uint16_t wireChecksum(const Bytes& b) {
  const uint16_t sum = zor_ip_checksum(b.data(), static_cast<int>(b.size()));
  const auto* p = reinterpret_cast<const uint8_t*>(&sum);
  return static_cast<uint16_t>(p[0] << 8 | p[1]);  // the bytes as they sit in memory
}

TEST(ZorChecksum, KnownSums) {
  struct Case {
    const char* what;
    Bytes bytes;
    uint16_t sum;
  };
  // The expected values are complements of the folded sum. With an odd length the last byte is the
  // high half of a word: 0x0001 + 0xf200 = 0xf201. A carry goes back in at the low end: 0xffff +
  // 0x0001 = 0x10000, which folds to 0x0001. No bytes sum to 0, whose complement is 0xffff.
  const Case cases[] = {
      // RFC 1071's example words sum to 0xddf2.
      {"rfc 1071 words", {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0x220d},
      {"odd last byte padded", {0x00, 0x01, 0xf2}, static_cast<uint16_t>(~0xf201)},
      {"carry folded", {0xff, 0xff, 0x00, 0x01}, static_cast<uint16_t>(~0x0001)},
      {"ipv4 header", {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00, 0xc0, 0xa8, 0x00,
                       0x01, 0xc0, 0xa8, 0x00, 0xc7}, 0xb861},
      {"empty", {}, 0xffff},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sum, wireChecksum(c.bytes)) << c.what;
  // A header that carries its checksum sums to zero.
  Bytes header = cases[3].bytes;
  // Bytes 10 and 11 are the checksum field, zero in the table's row. The header is picked from the
  // table by index, so a row put in ahead of it would change what is tested here.
  header[10] = 0xb8;
  header[11] = 0x61;
  EXPECT_EQ(0, wireChecksum(header));
}

// A refusal comes back as an empty vector. It can't be mistaken for a short name, since an encoded
// name has at least its closing zero byte.
Bytes encoded(const std::string& name) {
  uint8_t out[kZorDnsEncodedMax];
  const int n = zor_dns_encode_name(out, name.c_str());
  return n < 0 ? Bytes{} : Bytes(out, out + n);
}

// Builds the expected form without the encoder under test. An empty part adds a zero length byte
// of its own, ahead of the closing zero.
Bytes labels(std::initializer_list<std::string> parts) {
  Bytes b;
  for (const std::string& p : parts) {
    b.push_back(static_cast<uint8_t>(p.size()));
    b.insert(b.end(), p.begin(), p.end());
  }
  b.push_back(0);
  return b;
}

TEST(ZorDnsEncode, LabelForms) {
  EXPECT_EQ((Bytes{2, 'a', 'b', 3, 'c', 'd', 'e', 1, 'f', 0}), encoded("ab.cde.f"));
  EXPECT_EQ(labels({"ctrl", "test", ""}), encoded("ctrl.test."));  // a trailing dot: one empty label more
  EXPECT_EQ(labels({"x"}), encoded("x"));
  // 63 is the largest length a label can state: the two top bits of the length byte are kept for
  // pointers, and 64 (0x40) would set one of them.
  const std::string l63(63, 'a');
  EXPECT_EQ(labels({l63}), encoded(l63));
  EXPECT_EQ(Bytes{}, encoded(std::string(64, 'a'))) << "a label over 63 characters is refused";
  // One bad label refuses the whole name; the good "ok" before it is not given back as a partial
  // result.
  EXPECT_EQ(Bytes{}, encoded("ok." + std::string(64, 'b') + ".test"));
  // 255 characters are the most taken: four labels of 63, dots between them,
  // and the rest is cut.
  const std::string longest = l63 + "." + l63 + "." + l63 + "." + l63 + ".more";
  // 4 * 63 characters and 3 dots make 255. Encoded, each label takes a length byte and the name a
  // closing zero: 4 * 64 + 1 = 257 bytes, the whole buffer.
  ASSERT_EQ(kZorDnsEncodedMax, encoded(longest).size());
  EXPECT_EQ(labels({l63, l63, l63, l63}), encoded(longest));
}

std::vector<uint32_t> servers(const std::string& file, int max = kZorDnsServersMax) {
  std::string copy = file;
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  uint32_t ns[8];
  const int n = zor_dns_read_servers(f, ns, max);
  fclose(f);
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(ntohl(ns[i]));
  return out;
}

TEST(ZorDnsServers, ResolverFileLines) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<uint32_t> want;
  };
  // The two long rows sit on either side of the length limit: 11 characters of "nameserver ", 180
  // blanks and 8 of the address make 199, and one blank more makes 200. The line feed is not
  // counted.
  const Case cases[] = {
      {"three servers, two taken", "nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\n",
       {0x0a000001, 0x0a000002}},
      {"comment glued to the word", "#nameserver 10.0.0.1\nnameserver 10.0.0.2\n", {0x0a000002}},
      {"indented line", " nameserver 10.0.0.1\nnameserver 10.0.0.2\n", {0x0a000002}},
      {"bad address skipped", "nameserver 10.0.0.300\nnameserver bogus\nnameserver 10.0.0.2\n", {0x0a000002}},
      {"several blanks, CRLF, no last line feed", "nameserver    10.0.0.1\r\nnameserver 10.0.0.2", {0x0a000001, 0x0a000002}},
      {"other words", "search lan\ndomain x\noptions ndots:1\nnameserver\n", {}},
      {"line of 199 characters taken", "nameserver " + std::string(188 - 8, ' ') + "10.0.0.1\n", {0x0a000001}},
      {"line of 200 characters skipped whole", "nameserver " + std::string(189 - 8, ' ') + "10.0.0.1\n", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, servers(c.file)) << c.what;
  EXPECT_EQ(std::vector<uint32_t>{0x0a000001}, servers("nameserver 10.0.0.1\nnameserver 10.0.0.2\n", 1));
}

// The error log goes to a file of the test's own, read back where a text matters.
class ZorDnsLog : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "/tmp/zor-dns-host-" + std::to_string(getpid()) + ".log";
    zor_log_init(path_.c_str());
  }
  void TearDown() override {
    unlink(path_.c_str());
    // The log is pointed away from the removed file, so that later tests don't go on writing to
    // it.
    zor_log_init("/dev/null");
  }
  std::string log() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string path_;
};

TEST_F(ZorDnsLog, FileAndArguments) {
  uint32_t ns[2];
  EXPECT_EQ(-1, _getDNSServers("/nonexistent/resolv.conf", ns, 2));
  EXPECT_EQ(-1, _getDNSServers(nullptr, ns, 2));
  EXPECT_EQ(-1, _getDNSServers("/dev/null", nullptr, 2));
  EXPECT_EQ(-1, _getDNSServers("/dev/null", ns, 0));
  // /dev/null opens but holds no lines, which gives a count of 0, apart from the -1 for a file
  // that can't be opened or a bad argument.
  EXPECT_EQ(0, _getDNSServers("/dev/null", ns, 2));
  uint32_t addr;
  EXPECT_EQ(-1, zor_getHostByName("/nonexistent/resolv.conf", "ctrl.test", 0, &addr));
  EXPECT_EQ(-1, zor_getHostByName(nullptr, "ctrl.test", 0, &addr));
  EXPECT_EQ(-1, zor_getHostByName("/dev/null", nullptr, 0, &addr));
  const std::string text = log();
  EXPECT_NE(std::string::npos, text.find(">_getDNSServers():")) << text;
  EXPECT_NE(std::string::npos, text.find("invalid parameters: resolv = (nil), ns_n = ")) << text;
  EXPECT_NE(std::string::npos, text.find(", max = 0")) << text;
  EXPECT_NE(std::string::npos, text.find(">zor_getHostByName():")) << text;
  EXPECT_NE(std::string::npos, text.find("invalid parameters: path = (nil), domain = ")) << text;
  EXPECT_EQ(std::string::npos, text.find("/nonexistent")) << "a missing file is no failure line";
}

// A query for "ctrl.test" and answers to it, built field by field.
struct Msg {
  Bytes b;
  Msg& u8(uint8_t v) { return b.push_back(v), *this; }
  // High byte first, the order of DNS fields on the wire.
  Msg& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
  Msg& raw(const Bytes& v) { return b.insert(b.end(), v.begin(), v.end()), *this; }
  // The 32-bit TTL is written as two halves, 0 and 60. RDLENGTH comes from the size of `rdata`, so
  // records cut short are put together with raw() and u16() instead.
  Msg& rr(const Bytes& owner, uint16_t type, uint16_t cls, const Bytes& rdata) {
    return raw(owner).u16(type).u16(cls).u16(0).u16(60).u16(static_cast<uint16_t>(rdata.size())).raw(rdata);
  }
};

const Bytes kQname = labels({"ctrl", "test"});
const Bytes kPtrQ = {0xc0, 12};  // points at the question's name
const Bytes kAddr = {192, 168, 0, 100};

Bytes query() { return Msg{}.u16(0x1234).u16(0x0100).u16(1).u16(0).u16(0).u16(0).raw(kQname).u16(1).u16(1).b; }

// `qd` changes the count field alone: one question is written whatever it says. Flags 0x8180 mark
// a response with RCODE 0.
Msg answerHead(uint16_t ancount, uint16_t id = 0x1234, uint16_t flags = 0x8180, uint16_t qd = 1) {
  Msg m;
  m.u16(id).u16(flags).u16(qd).u16(ancount).u16(0).u16(0).raw(kQname).u16(1).u16(1);
  return m;
}

TEST(ZorDnsAnswer, AcceptsAndRefuses) {
  // The question's name ends at 22 and its type and class at 26: the first
  // record's owner is at 27 and a CNAME's target (RDATA of the first record) at 39.
  const Bytes cname = labels({"ctrl", "test"});
  struct Case {
    const char* what;
    Bytes answer;
    int want;  // -1 dropped, else addresses taken
  };
  // A fault in the header or the question drops the datagram with -1. A fault in a record ends the
  // reading there and keeps what was taken before it, so a good record followed by a cut one gives
  // 1.
  const Case cases[] = {
      {"A record", answerHead(1).rr(kPtrQ, 1, 1, kAddr).b, 1},
      {"CNAME then A", answerHead(2).rr(kPtrQ, 5, 1, cname).rr(Bytes{0xc0, 39}, 1, 1, kAddr).b, 1},
      {"uncompressed owner name", answerHead(1).rr(kQname, 1, 1, kAddr).b, 1},
      {"pointer into a label list", answerHead(1).rr(Bytes{3, 'w', 'w', 'w', 0xc0, 12}, 1, 1, kAddr).b, 1},
      {"no record", answerHead(0).b, 0},
      {"CNAME only", answerHead(1).rr(kPtrQ, 5, 1, cname).b, 0},
      {"ANCOUNT above the records present", answerHead(3).rr(kPtrQ, 5, 1, cname).b, 0},
      {"A record of RDLENGTH 16", answerHead(1).rr(kPtrQ, 1, 1, Bytes(16, 7)).b, 0},
      {"A record of RDLENGTH 2", answerHead(1).rr(kPtrQ, 1, 1, Bytes{1, 2}).b, 0},
      {"class CH", answerHead(1).rr(kPtrQ, 1, 3, kAddr).b, 0},
      {"pointer to itself", answerHead(1).rr(Bytes{0xc0, 27}, 1, 1, kAddr).b, 0},
      {"pointer forward", answerHead(1).rr(Bytes{0xc0, 60}, 1, 1, kAddr).b, 0},
      {"pointer loop", answerHead(1).rr(Bytes{1, 'a', 0xc0, 27}, 1, 1, kAddr).b, 0},
      {"extended label type", answerHead(1).rr(Bytes{0x41, 0}, 1, 1, kAddr).b, 0},
      {"owner name runs off the end", answerHead(1).raw(Bytes{9, 'a'}).b, 0},
      {"cut inside the fixed fields", answerHead(1).raw(kPtrQ).u16(1).u16(1).b, 0},
      {"cut inside RDATA", answerHead(1).raw(kPtrQ).u16(1).u16(1).u16(0).u16(60).u16(4).u8(192).u8(168).b, 0},
      {"good record, then a cut one", answerHead(2).rr(kPtrQ, 1, 1, kAddr).raw(kPtrQ).u16(1).b, 1},
      {"wrong ID", answerHead(1, 0x4321).rr(kPtrQ, 1, 1, kAddr).b, -1},
      {"QR clear (a query)", answerHead(1, 0x1234, 0x0100).rr(kPtrQ, 1, 1, kAddr).b, -1},
      {"RCODE 3", answerHead(1, 0x1234, 0x8183).rr(kPtrQ, 1, 1, kAddr).b, -1},
      {"RCODE 2", answerHead(1, 0x1234, 0x8182).rr(kPtrQ, 1, 1, kAddr).b, -1},
      {"two questions", answerHead(1, 0x1234, 0x8180, 2).rr(kPtrQ, 1, 1, kAddr).b, -1},
      {"another question", Msg{}.u16(0x1234).u16(0x8180).u16(1).u16(1).u16(0).u16(0).raw(labels({"evil", "test"}))
                               .u16(1).u16(1).rr(kPtrQ, 1, 1, kAddr).b, -1},
      {"header only", Msg{}.u16(0x1234).u16(0x8180).u16(1).u16(1).u16(0).u16(0).b, -1},
      {"empty datagram", Bytes{}, -1},
  };
  const Bytes q = query();
  for (const Case& c : cases) {
    // Starts at zero so that the check below also shows the output untouched when no address is
    // taken.
    uint32_t addr = 0;
    const int got = zor_dns_parse_answer(c.answer.data(), c.answer.size(), q.data(), q.size(), &addr, 1);
    EXPECT_EQ(c.want, got) << c.what;
    EXPECT_EQ(got == 1 ? 0xc0a80064u : 0u, ntohl(addr)) << c.what;
    // Every cut of the answer is read within its length (ASan sees an over-read).
    for (size_t len = 0; len < c.answer.size(); ++len) {
      // The cut is copied to a vector of its own length: a read past the end then leaves the
      // allocation, where in the full answer it would land on valid bytes. Results are not
      // compared, since a cut may still hold a complete record.
      Bytes cut(c.answer.begin(), c.answer.begin() + static_cast<long>(len));
      uint32_t a2 = 0;
      zor_dns_parse_answer(cut.data(), cut.size(), q.data(), q.size(), &a2, 1);
    }
  }
}

TEST(ZorDnsAnswer, StopsAtMax) {
  const Bytes q = query();
  const Bytes two = answerHead(2).rr(kPtrQ, 1, 1, kAddr).rr(kPtrQ, 1, 1, Bytes{10, 0, 0, 1}).b;
  // There is room for two addresses in both calls, so a parser that ignored a maximum of 1 would
  // show up in the second entry.
  uint32_t addrs[2] = {};
  EXPECT_EQ(1, zor_dns_parse_answer(two.data(), two.size(), q.data(), q.size(), addrs, 1));
  EXPECT_EQ(0u, addrs[1]);
  EXPECT_EQ(2, zor_dns_parse_answer(two.data(), two.size(), q.data(), q.size(), addrs, 2));
  EXPECT_EQ(0x0a000001u, ntohl(addrs[1]));
}

}  // namespace
