// The factory test protocol on the host: the cipher and digest against
// vectors computed elsewhere (so a fault shared by station and device shows),
// the coding of version-2 datagrams, and the dispatch of both versions for
// requests that touch neither flash nor the radios.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/framework/digest.h"
#include "core/system/qorv.h"
#include "core/system/qorv_priv.h"
#include "platform/rt/des_min.h"
#include "platform/rt/profile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits per byte, so "0102" gives {1, 2}. A single digit left at the end is dropped.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Computed with Python's hashlib and `openssl enc -des-ecb -nopad` (legacy provider).
const std::string kAccount = "abcde";
const std::string kKeyHex = "80a7c427191f9593";  // MD5("abcdeabcde"), first 8 bytes
// A get-device-id reply: version 2, type 3, code 2, status 0, 41 payload bytes
// (forty characters and a NUL) that travel as 48, bytes 8-9 and 11 carried.
const std::string kReplyHex =
    "020302000000003" "0abcd355a"
    "2f23a7525b36a628425f0e89e23715e0"
    "c5f09ce421b895b1ff6f0afb21f3299ec5f09ce421b895b1ff6f0afb21f3299ec5f09ce421b895b108bc63847e66029d";
// With its terminating NUL the array is 41 bytes long, which is the payload length used below.
const char kDeviceId[] = "0123456789abcdef0123456789abcdef01234567";

// The product profile with an account text (or none) while it lives.
class ScopedAccount {
 public:
  // Points AP_PROFILE at a temporary file and reloads, so the code under test sees this profile at
  // once. An empty account leaves the key out altogether instead of writing an empty value.
  explicit ScopedAccount(const std::string& account) {
    // Must be a writable array, because mkstemp puts the chosen name into it. The descriptor is
    // closed at once, as the file is then written by name.
    char tmpl[] = "/tmp/qorv_profile.XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before profileReload() reads it.
    std::ofstream(path_) << (account.empty() ? "" : "qorv_account=" + account + "\n") << "product_id=0x22000001\n";
    setenv("AP_PROFILE", path_.c_str(), 1);
    profileReload();
  }
  // Removes the variable rather than restoring an earlier value. After a nested object ends, an
  // outer one's profile is no longer in force, so nothing may rely on it from then on.
  ~ScopedAccount() {
    unsetenv("AP_PROFILE");
    profileReload();
    unlink(path_.c_str());
  }

 private:
  std::string path_;
};

TEST(QorvCipher, KnownVectors) {
  // The classic single-DES test vector.
  const Bytes key = fromHex("133457799bbcdff1");
  const Bytes plain = fromHex("0123456789abcdef");
  uint8_t out[8];
  ASSERT_EQ(des_min_do(plain.data(), plain.size(), out, sizeof out, key.data(), DES_MIN_ENCRYPT), 8);
  EXPECT_EQ(Bytes(out, out + 8), fromHex("85e813540f0ab405"));
  // Input and output are the same buffer here, so decryption has to work in place.
  ASSERT_EQ(des_min_do(out, 8, out, sizeof out, key.data(), DES_MIN_DECRYPT), 8) << "in place";
  EXPECT_EQ(Bytes(out, out + 8), plain);

  uint8_t digest[MD5_DIGEST_LEN];
  md5Calc(digest, "abc", 3);
  EXPECT_EQ(Bytes(digest, digest + 16), fromHex("900150983cd24fb0d6963f7d28e17f72"));

  uint8_t k[8];
  // The account text is hashed twice over, as "abcdeabcde", and the first eight digest bytes
  // become the key.
  qorvKeyOf(kAccount.c_str(), k);
  EXPECT_EQ(Bytes(k, k + 8), fromHex(kKeyHex));
}

TEST(QorvCipher, PaddingAndRoom) {
  const Bytes key = fromHex(kKeyHex);
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  uint8_t out[16];
  struct Case {
    // The result is the length rounded up to a multiple of eight, or -1 when that exceeds the
    // room. Nine bytes need 16, so a room of 8 fails; five need 8, so a room of 7 fails although
    // the plain bytes would fit. Length 0 gives 0.
    size_t len, room;
    int result;
  } cases[] = {{0, 0, 0}, {5, 8, 8}, {8, 8, 8}, {9, 16, 16}, {9, 8, -1}, {5, 7, -1}};
  // The 0xee filler behind the five bytes would change the result if the cipher read past the
  // given length instead of padding with zeros.
  std::vector<uint8_t> in(16, 0xee);
  std::memcpy(in.data(), five, sizeof five);
  for (const Case& c : cases) EXPECT_EQ(des_min_do(in.data(), c.len, out, c.room, key.data(), DES_MIN_ENCRYPT), c.result) << c.len;
  // Five bytes are coded as five bytes and three zeros, never as what lies behind them.
  uint8_t padded[8] = {1, 2, 3, 4, 5, 0, 0, 0}, a[8], b[8];
  ASSERT_EQ(des_min_do(in.data(), 5, a, 8, key.data(), DES_MIN_ENCRYPT), 8);
  ASSERT_EQ(des_min_do(padded, 8, b, 8, key.data(), DES_MIN_ENCRYPT), 8);
  EXPECT_EQ(Bytes(a, a + 8), Bytes(b, b + 8));
  EXPECT_EQ(des_min_do(nullptr, 8, out, 8, key.data(), DES_MIN_ENCRYPT), -1);
}

class QorvCoding : public ::testing::Test {
 protected:
  // Full-size buffers for the coding calls. In each, the header takes bytes 0 to 11, the digest 12
  // to 27, and the payload starts at 28.
  std::vector<uint8_t> reply = std::vector<uint8_t>(QORV_BUF_LEN), out = std::vector<uint8_t>(QORV_BUF_LEN),
                       back = std::vector<uint8_t>(QORV_BUF_LEN);
  Bytes key = fromHex(kKeyHex);

  int buildDeviceIdReply() {
    // Bytes 4 to 7 hold the length with the highest byte first, here 41. The odd values in bytes
    // 8, 9 and 11 are there to show that they are carried through unchanged.
    const uint8_t header[12] = {2, 3, 2, 0, 0, 0, 0, 41, 0xab, 0xcd, 53, 0x5a};
    std::memcpy(reply.data(), header, sizeof header);
    std::memset(reply.data() + 12, 0x77, 16);  // a stale digest is not coded along
    std::memcpy(reply.data() + 28, kDeviceId, 41);
    std::memset(reply.data() + 69, 0x55, 10);  // nor bytes behind the payload
    return qorv_enCode(reply.data(), out.data(), key.data());
  }
};

TEST_F(QorvCoding, A41BytePayloadTravelsAs48AsComputedElsewhere) {
  ASSERT_EQ(buildDeviceIdReply(), 28 + 48);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 76), fromHex(kReplyHex));
  ASSERT_EQ(qorv_deCode(out.data(), 76, back.data(), key.data()), 0);
  const QorvHeader& h = *reinterpret_cast<const QorvHeader*>(back.data());
  // The padded length is what travels, so the decoder reports 48 and not 41. The NUL inside the
  // payload is what ends the text.
  EXPECT_EQ(qorvGetLength(h), 48u);
  EXPECT_STREQ(reinterpret_cast<const char*>(back.data() + 28), kDeviceId);
  EXPECT_EQ(Bytes(h.digest, h.digest + 16), Bytes(16, 0)) << "the decoded header carries no digest";
}

TEST_F(QorvCoding, WhatDoesNotDecode) {
  const int n = buildDeviceIdReply();
  ASSERT_GT(n, 0);
  struct Case {
    // Each case starts from a good 76-byte datagram. The header travels readable, yet flipping a
    // bit in byte 9 must fail too, so the digest covers it. The two oversized lengths test the
    // limit on both sides of the padding: 0x7f000030 is far too long as it stands, while
    // 0x00013fe4 is 81,892, which rounds up to 81,896 and no longer fits behind the 28 header
    // bytes.
    const char* what;
    std::function<void(Bytes&)> spoil;
    size_t len;
  } cases[] = {
      {"digest byte", [](Bytes& d) { d[20] ^= 1; }, 76},
      {"payload byte", [](Bytes& d) { d[40] ^= 1; }, 76},
      {"header byte", [](Bytes& d) { d[9] ^= 1; }, 76},
      {"length beyond the datagram", [](Bytes&) {}, 75},
      {"length beyond the buffer", [](Bytes& d) { d[4] = 0x7f; }, QORV_BUF_LEN},
      {"length 81,892 pads past the buffer", [](Bytes& d) { d[4] = 0, d[5] = 1, d[6] = 0x3f, d[7] = 0xe4; }, QORV_BUF_LEN},
      {"shorter than a header", [](Bytes&) {}, 27},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one case's damage does not reach the next. It is the
    // whole buffer, because two cases pass QORV_BUF_LEN as the length.
    Bytes d(out.begin(), out.end());
    c.spoil(d);
    EXPECT_EQ(qorv_deCode(d.data(), c.len, back.data(), key.data()), -1) << c.what;
  }
  const Bytes other = fromHex("0000000000000001");
  EXPECT_EQ(qorv_deCode(out.data(), 76, back.data(), other.data()), -1) << "another key";
}

TEST_F(QorvCoding, TheLargestPayloadRoundTrips) {
  const size_t big = QORV_V2_PAYLOAD_MAX / 8 * 8;  // 81,888
  reply[0] = 2;
  // The field is set to the maximum itself, not to the rounded value in big, so the encoder has to
  // do the cutting.
  qorvSetLength(*reinterpret_cast<QorvHeader*>(reply.data()), static_cast<uint32_t>(QORV_V2_PAYLOAD_MAX));
  // The pattern repeats only after 256 bytes, so neighbouring 8-byte blocks differ and a lost or
  // swapped block shows in the comparison.
  for (size_t i = 0; i < big; ++i) reply[28 + i] = static_cast<uint8_t>(i * 7);
  const int n = qorv_enCode(reply.data(), out.data(), key.data());
  ASSERT_EQ(n, int(28 + big)) << "a length field past what fits is cut to the largest padded length";
  ASSERT_EQ(qorv_deCode(out.data(), static_cast<size_t>(n), back.data(), key.data()), 0);
  EXPECT_EQ(std::memcmp(back.data() + 28, reply.data() + 28, big), 0);
}

// Dispatch through QorvPktInterfaceFunction with a station's coding.
class QorvDispatch : public ::testing::Test {
 protected:
  // Only the seconds a test advances pass.
  void SetUp() override {
    qorv_test_pinUptime(1000);
    qorv_test_reset();
  }
  void TearDown() override { qorv_test_pinUptime(-1); }

  // Sends `request` (a plain datagram) from `peer`; the reply's bytes.
  Bytes send(const Bytes& request, const char* peer = "192.168.0.100") {
    // The request sits in a full-size buffer, but only its real size is passed on, so a length
    // field may claim more than was received.
    std::vector<uint8_t> rcv(QORV_BUF_LEN), snd(QORV_BUF_LEN);
    std::copy(request.begin(), request.end(), rcv.begin());
    const int n = QorvPktInterfaceFunction(rcv.data(), static_cast<int>(request.size()), peer, snd.data());
    EXPECT_GE(n, 0);
    EXPECT_LE(n, int(QORV_BUF_LEN));
    // No reply comes back as an empty vector. A negative result fails the check above and is then
    // treated the same way, so no invalid range is built.
    return Bytes(snd.begin(), snd.begin() + std::max(n, 0));
  }
  // The length field is set apart from the payload, so a test can claim bytes it does not send.
  // Bytes 8, 9 and 11 get fixed values that the expected replies repeat.
  static Bytes v1(uint8_t type, uint8_t sub, uint32_t len = 0, Bytes payload = {}) {
    Bytes d = {1, type, 1, 0, uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len), 0x12, 0x34, sub, 0x56};
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
  }
  // A coded version-2 request of `type` and `sub` with `payload`.
  Bytes v2(uint8_t type, uint8_t sub, const Bytes& payload = {}) {
    std::vector<uint8_t> req(QORV_BUF_LEN), coded(QORV_BUF_LEN);
    req[0] = 2;
    req[1] = type;
    req[2] = 1;
    req[10] = sub;
    // The plain length goes in here; qorv_enCode pads the payload and adds the digest.
    qorvSetLength(*reinterpret_cast<QorvHeader*>(req.data()), static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), req.begin() + 28);
    const int n = qorv_enCode(req.data(), coded.data(), key.data());
    return Bytes(coded.begin(), coded.begin() + n);
  }
  // Decodes a version-2 reply; its header and payload.
  Bytes open(const Bytes& reply) {
    std::vector<uint8_t> plain(QORV_BUF_LEN);
    // A reply that does not decode, an empty one included, gives an empty vector, which status()
    // then reports as 0xff.
    if (qorv_deCode(reply.data(), reply.size(), plain.data(), key.data()) != 0) return {};
    // Cut at the decoded length, which includes the padding: a 4-byte payload comes out as 28 + 8
    // bytes.
    return Bytes(plain.begin(), plain.begin() + 28 + qorvGetLength(*reinterpret_cast<QorvHeader*>(plain.data())));
  }
  // 0xff stands for "nothing to read a status from", which lets a test check for a missing reply
  // with the same call.
  static uint8_t status(const Bytes& r) { return r.size() > 3 ? r[3] : 0xff; }

  // Puts the account in the profile before each test body, so the dispatcher derives the same key
  // that the member below uses to code requests.
  ScopedAccount account{kAccount};
  Bytes key = fromHex(kKeyHex);
};

TEST_F(QorvDispatch, VersionOneReadsAndOddRequests) {
  // The expected reply is all zeros except the status; nothing of the request's header is echoed.
  Bytes bad(12, 0);
  bad[3] = QORV_STATUS_BAD_VERSION;
  EXPECT_EQ(send({3, 3, 2, 0, 0, 0, 0, 4, 9, 9, 9, 9, 1, 2, 3, 4}), bad) << "version 3";
  EXPECT_EQ(send({}), bad) << "an empty datagram has version 0";
  EXPECT_EQ(send(v1(200, 0)), Bytes{}) << "unknown type: no reply";
  EXPECT_EQ(send(v1(3, 3)), Bytes{}) << "type 3 exists in version 2 only";

  Bytes other = v1(QORV_TYPE_GET, 9, 16);
  Bytes expected = other;
  expected.resize(28, 0);
  EXPECT_EQ(send(other), expected) << "get of another sub-type: the header and 16 zeros";
  // In 32 bits, 12 + 0xffffffff wraps to 11, so a full buffer here also shows that the length is
  // limited without such a wrap.
  EXPECT_EQ(send(v1(QORV_TYPE_SET, 9, 0xffffffffu)).size(), QORV_BUF_LEN) << "cut to the buffer";

  const Bytes product = send(v1(QORV_CMD_PRODUCT_ID, 0));
  // Type, sub-type and the bytes 0x12, 0x34 and 0x56 come back from the request, while byte 2
  // turns from 1 to 2. The product id follows with its highest byte first.
  EXPECT_EQ(product, (Bytes{1, 10, 2, 0, 0, 0, 0, 4, 0x12, 0x34, 0, 0x56, 0x22, 0x00, 0x00, 0x01}));
  // Client init answers with the request's own twelve bytes, byte 2 still being 1.
  EXPECT_EQ(send(v1(QORV_CMD_CLIENT_INIT, 0)), (Bytes{1, 4, 1, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0x56}));
  EXPECT_EQ(status(send(v1(QORV_CMD_PIN, 0, 8, Bytes(8, 1)))), QORV_STATUS_FAILED);
  // A set that does not carry the bytes it needs is refused before it writes.
  EXPECT_EQ(status(send(v1(QORV_CMD_SET_REGION, 0, 8, {'D', 'E'}))), QORV_STATUS_FAILED);
  // Claimed and carried lengths agree here, but a device id needs forty characters.
  EXPECT_EQ(status(send(v1(QORV_CMD_SET_DEVICE_ID, 0, 39, Bytes(39, 'a')))), QORV_STATUS_FAILED);
}

TEST_F(QorvDispatch, VersionTwoStatuses) {
  const Bytes product = open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_PRODUCT_ID)));
  ASSERT_EQ(product.size(), 28u + 8) << "4 bytes padded to 8";
  EXPECT_EQ(status(product), QORV_STATUS_DONE);
  EXPECT_EQ(Bytes(product.begin() + 28, product.begin() + 32), (Bytes{0x22, 0x00, 0x00, 0x01}));

  EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, 0)))), QORV_STATUS_NO_HANDLER);
  EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, 200)))), QORV_STATUS_NO_HANDLER);
  Bytes spoiled = v2(QORV_TYPE_SPECIAL, QORV_CMD_PRODUCT_ID);
  // Byte 14 lies in the digest. The reply is still coded with the shared key, so open() can read
  // its status.
  spoiled[14] ^= 0x80;
  const Bytes notDecoded = open(send(spoiled));
  EXPECT_EQ(status(notDecoded), QORV_STATUS_NOT_DECODED);
  EXPECT_EQ(notDecoded.size(), 28u) << "length 0";
  EXPECT_EQ(send(v2(QORV_TYPE_HEARTBEAT, 0)), Bytes{}) << "heartbeat: no reply";
  EXPECT_EQ(send(v2(5, QORV_CMD_PRODUCT_ID)), Bytes{}) << "other types: no reply";

  const Bytes init = open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_CLIENT_INIT)));
  EXPECT_EQ(status(init), QORV_STATUS_DONE);
  EXPECT_EQ(init[10], QORV_CMD_CLIENT_INIT);
}

TEST_F(QorvDispatch, SystemOperationWords) {
  struct Case {
    std::string word;
    uint8_t status;
  } cases[] = {
      {"init", 0}, {"reset", 0}, {"save", 0}, {"reboot", 0}, {std::string("reboot\0\0\0", 9), 0},
      {"format", 2}, {"", 2}, {"rebootx", 2}, {std::string(24, 'a'), 2},
  };
  // Words travel padded with zeros to a multiple of eight, so "init" arrives as eight bytes and
  // must match up to its first NUL. The 9-byte reboot entry carries zeros of its own and still
  // matches, while "rebootx" shows that a matching beginning is not enough. The 24 letters fill
  // three blocks and leave no NUL at all.
  for (const Case& c : cases)
    EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_SYS_OPER, Bytes(c.word.begin(), c.word.end()))))), c.status)
        << "'" << c.word << "'";
}

TEST_F(QorvDispatch, OnePeerOwnsTheSessionUntilIdleForAMinute) {
  EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_PRODUCT_ID), "10.0.0.1"))), QORV_STATUS_DONE);
  const Bytes busy = open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_PRODUCT_ID), "10.0.0.2"));
  EXPECT_EQ(status(busy), QORV_STATUS_BUSY);
  EXPECT_EQ(busy.size(), 28u);
  // The session starts at 1000, so this is 1059. The heartbeat then renews it, the next step
  // reaches 1118, 59 s later, and the last one 1119, where the full minute is up. The second
  // peer's refused request at 1118 must not count as activity, or it would still be busy then.
  qorv_test_advanceUptime(59);
  EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_PRODUCT_ID), "10.0.0.2"))), QORV_STATUS_BUSY);
  // A heartbeat gets no reply, hence 0xff; its effect shows only in the refusal after the next
  // step.
  EXPECT_EQ(status(open(send(v2(QORV_TYPE_HEARTBEAT, 0), "10.0.0.1"))), 0xff) << "the owner's heartbeat";
  qorv_test_advanceUptime(59);
  EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_PRODUCT_ID), "10.0.0.2"))), QORV_STATUS_BUSY)
      << "59 s after the heartbeat";
  qorv_test_advanceUptime(1);
  EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_PRODUCT_ID), "10.0.0.2"))), QORV_STATUS_DONE);
  EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_PRODUCT_ID), "10.0.0.1"))), QORV_STATUS_BUSY);
  // A cancel frees the session and ends the test mode: client init is refused after it.
  EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_CANCEL), "10.0.0.2"))), QORV_STATUS_DONE);
  // The status is failed rather than busy, which shows both effects: another peer gets through,
  // and the test mode is over.
  EXPECT_EQ(status(open(send(v2(QORV_TYPE_SPECIAL, QORV_CMD_CLIENT_INIT), "10.0.0.1"))), QORV_STATUS_FAILED);
}

TEST_F(QorvDispatch, WithoutAnAccountTextNothingDecodes) {
  // Replaces the fixture's profile for the rest of the test. The request is still coded with the
  // fixture's key, but the dispatcher now has no account text to derive one from.
  ScopedAccount none("");
  const Bytes reply = send(v2(QORV_TYPE_SPECIAL, QORV_CMD_PRODUCT_ID));
  // Read directly, without open(): the reply is the 28 header and digest bytes, with the status
  // readable in byte 3.
  ASSERT_EQ(reply.size(), 28u);
  EXPECT_EQ(status(reply), QORV_STATUS_NOT_DECODED);
}

// The Part's table, copied here by hand.
TEST(QorvSpecialCommands, TheNineteenRows) {
  // Several handlers appear under two sub-types, such as 17 and 99 or 54 and 100, so a changed
  // handler affects both numbers.
  const struct {
    uint32_t sub;
    QorvCmdHandler handler;
  } rows[] = {
      {12, qorv_sysInit},      {3, parseCmdSysOperFunc}, {10, testGetProductId},   {6, testConfigMacAddr},
      {64, testGetMacAddr},    {13, testConfigPin},      {7, qorv_cancelTest},     {99, qorv_eraseWlanCal},
      {17, qorv_eraseWlanCal}, {54, testConfigDeviceID}, {53, testGetDeviceID},    {55, testGetMacAddr},
      {100, testConfigDeviceID}, {101, testGetDeviceID}, {31, qorv_set_region},    {32, qorv_get_region},
      {120, qorv_setTxbfOn},   {121, qorv_setTxbfOff},   {122, qorv_enableCtf},
  };
  // Counting over the whole range of a byte catches extra rows. With exactly 19 found and the 19
  // different sub-types below all present, the table can hold no others in that range.
  int found = 0;
  for (uint32_t sub = 0; sub < 256; ++sub) found += qorvFindSpecialCmd(sub) != nullptr;
  EXPECT_EQ(found, 19);
  for (const auto& r : rows) {
    const QorvSpecialCmd* row = qorvFindSpecialCmd(r.sub);
    // Stops the test on a missing row, since the next line dereferences the pointer.
    ASSERT_NE(row, nullptr) << r.sub;
    EXPECT_EQ(row->handler, r.handler) << r.sub;
  }
}

}  // namespace
